// The HID driver: report sends with their retries and pauses, receives,
// handles that address no device, enumeration and matching.
#include "usb_sim_env.h"

#include "core/device_list.h"
#include "core/product_ids.h"
#include "serial/port_search.h"
#include "usb/hid_backend.h"
#include "usb/usb_driver.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using kaveno::test::UsbSimEnv;

// A device that records the raw buffers the driver hands down and refuses
// the first `refusals` sends.
class RecordingDevice : public kaveno::usb::HidDevice {
public:
    // One send as the device received it: a copy of exactly `length` bytes from the driver's
    // buffer, report ID byte included.
    struct Call {
        std::vector<uint8_t> bytes;
    };
    // Sends still to refuse; each refused send decrements it, so 2 makes the third send succeed.
    // Refused sends are still recorded in `sends`.
    int refusals = 0;
    // When false, getFeatureReport fails without writing any byte.
    bool answerOk = true;
    std::vector<Call> sends;
    // Counts every receive, failed or not.
    int gets = 0;

    bool sendFeatureReport(const uint8_t* data, size_t length) override {
        sends.push_back({std::vector<uint8_t>(data, data + length)});
        if (refusals > 0) {
            --refusals;
            return false;
        }
        return true;
    }
    bool getFeatureReport(uint8_t* data, size_t length) override {
        ++gets;
        if (!answerOk) return false;
        // Byte 0, the report ID, is left as the caller set it; byte i gets 0xA0 + i, so with
        // length 9 bytes 1 to 8 read 0xA1 to 0xA8.
        for (size_t i = 1; i < length; ++i) data[i] = static_cast<uint8_t>(0xA0 + i);
        return true;
    }
};

struct DriverTest : ::testing::Test {
    kaveno::test::TableGuard table;
    kaveno::platform::ScopedTestClock clock;
    RecordingDevice device;

    // Gives the recording device to a fresh table entry, which the tests and TearDown address as
    // DevDat[0].
    void SetUp() override { kaveno::test::addDevice().hHidDev = &device; }
    // The entry does not own the recording device.
    void TearDown() override { DevDat[0].hHidDev = KAVENO_HID_NONE; }
};

// With report ID 0 the driver passes all nine bytes unchanged, the ID plus eight data bytes, and a
// first-try success makes no pause.
TEST_F(DriverTest, SendWithReportIdZeroHandsDownIdAndEightDataBytes) {
    uint8_t buf[9] = {0, 0x8A, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(UsbDriver_SendFR(8, 0, buf), 1);
    ASSERT_EQ(device.sends.size(), 1u);
    EXPECT_EQ(device.sends[0].bytes, std::vector<uint8_t>(buf, buf + 9));
    EXPECT_TRUE(clock->pauses().empty());
}

TEST_F(DriverTest, SendWithNonZeroReportIdIsSentWhole) {
    uint8_t buf[9] = {5, 0x8A, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(UsbDriver_SendFR(8, 0, buf), 1);
    ASSERT_EQ(device.sends.size(), 1u);
    EXPECT_EQ(device.sends[0].bytes.size(), 9u);
    EXPECT_EQ(device.sends[0].bytes[0], 5);
}

// With more refusals than attempts, the send stops after six tries and pauses 80 ms after each
// refusal, the last one included, so a failed send costs 6 × 80 = 480 ms of test clock.
TEST_F(DriverTest, RefusedSendIsTriedSixTimesWithEightyMillisecondsAfterEach) {
    device.refusals = 100;
    uint8_t buf[9] = {0, 0x80};
    EXPECT_EQ(UsbDriver_SendFR(8, 0, buf), 0);
    EXPECT_EQ(device.sends.size(), 6u);
    EXPECT_EQ(clock->pauses(), std::vector<uint32_t>(6, 80));
}

// Two refusals, then success: three sends, with pauses only after the two refused ones.
TEST_F(DriverTest, SendAcceptedOnThirdAttemptPausesTwice) {
    device.refusals = 2;
    uint8_t buf[9] = {0, 0x80};
    EXPECT_EQ(UsbDriver_SendFR(8, 0, buf), 1);
    EXPECT_EQ(device.sends.size(), 3u);
    EXPECT_EQ(clock->pauses(), std::vector<uint32_t>(2, 80));
}

// A receive is tried once: the second call's failure leaves gets at 2 and no pause.
TEST_F(DriverTest, ReceiveFillsBytesAfterTheReportIdWithoutRetry) {
    uint8_t buf[9] = {};
    EXPECT_EQ(UsbDriver_RecvFR(8, 0, buf), 1);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], 0xA1);
    EXPECT_EQ(buf[8], 0xA8);
    device.answerOk = false;
    EXPECT_EQ(UsbDriver_RecvFR(8, 0, buf), 0);
    EXPECT_EQ(device.gets, 2);
    EXPECT_TRUE(clock->pauses().empty());
}

// The index argument 0 is ignored; iActDev = 1 sends the report to the second entry instead.
TEST_F(DriverTest, ExchangesAddressTheActiveDeviceWhateverTheIndexArgument) {
    RecordingDevice second;
    kaveno::test::addDevice().hHidDev = &second;
    iActDev = 1;
    uint8_t buf[9] = {0, 0x80};
    EXPECT_EQ(UsbDriver_SendFR(8, 0, buf), 1);
    EXPECT_EQ(second.sends.size(), 1u);
    EXPECT_TRUE(device.sends.empty());
    // Resets the second entry's handle before `second` goes out of scope.
    DevDat[1].hHidDev = KAVENO_HID_NONE;
}

// Both the KAVENO_HID_NONE marker and a null handle count as no device.
TEST_F(DriverTest, NoDeviceHandleFailsWithoutReachingThePlatformOrPausing) {
    for (void* handle : {KAVENO_HID_NONE, static_cast<void*>(nullptr)}) {
        DevDat[0].hHidDev = handle;
        uint8_t buf[9] = {0, 0x80};
        EXPECT_EQ(UsbDriver_SendFR(8, 0, buf), 0);
        EXPECT_EQ(UsbDriver_RecvFR(8, 0, buf), 0);
    }
    EXPECT_TRUE(device.sends.empty());
    EXPECT_EQ(device.gets, 0);
    EXPECT_TRUE(clock->pauses().empty());
}

// An index one past the table end and -1 both fail without reaching the device.
TEST_F(DriverTest, ActiveIndexOutsideTheTableFailsWithoutReachingThePlatform) {
    iActDev = KAVENO_MAX_DEVICES;
    uint8_t buf[9] = {0, 0x80};
    EXPECT_EQ(UsbDriver_SendFR(8, 0, buf), 0);
    iActDev = -1;
    EXPECT_EQ(UsbDriver_RecvFR(8, 0, buf), 0);
    // Restores the active index so later steps address entry 0 again.
    iActDev = 0;
    EXPECT_TRUE(device.sends.empty());
}

// Close succeeds even for null or empty handles, both file openers give null, the ownership check
// and data wait answer 1 for these arguments, and after the virtual COM map is built none of these
// ports, 0, 256 and -1 among them, is mapped.
TEST(DriverSmallOperations, AnswerAsOnThisPlatform) {
    EXPECT_EQ(UsbDriver_Close(nullptr), 1);
    EXPECT_EQ(UsbDriver_Close(KAVENO_HID_NONE), 1);
    EXPECT_EQ(UsbDriver_CreateFile("x"), nullptr);
    EXPECT_EQ(UsbDriver_vantro_CreateFile("x"), nullptr);
    EXPECT_EQ(UsbDriver_IsDevOurs("x", 1, 2, nullptr), 1);
    EXPECT_EQ(UsbDriver_WaitForData(nullptr, 100, nullptr), 1);
    BuildVirtualComMap();
    for (int port : {0, 1, 256, 257, -1}) EXPECT_EQ(CheckVirtualMap(port), 0) << port;
}

// ---------------------------------------------------------------------------
// Enumeration and matching
// ---------------------------------------------------------------------------

struct Handed {
    std::string path;
    int32_t row;
};
// Global so that recordCallback, a plain function pointer, can collect what the generator hands
// over; the fixture clears it.
std::vector<Handed> handed;

// Records the path and row, then closes the handle at once so no device stays open; returns the
// running count, 1 on the first call and 2 on the second.
int recordCallback(const char* path, void* handle, int32_t row) {
    handed.push_back({path, row});
    UsbDriver_Close(handle);
    return static_cast<int>(handed.size());
}

struct EnumerationTest : ::testing::Test {
    // Three simulated devices, in this order, are the enumeration's inputs.
    UsbSimEnv env{"zarn,singleband,legacy"};
    void SetUp() override {
        handed.clear();
        // Resets listIndex to 0 before the list file is loaded into kaVenoVidPid.
        listIndex = 0;
        LoadkaVenoVidPidListFile();
    }
    void TearDown() override { handed.clear(); }
    const tsVidPidRow& row(int i) { return kaVenoVidPid.row[i]; }
};

// Asked for the default pair, each of the three devices is handed over with row -1, in the
// simulator's path order, and none is left open.
TEST_F(EnumerationTest, DefaultPairMatchesWithoutRowInPlatformOrder) {
    EXPECT_EQ(UsbDriver_Generator(kaveno::ids::kKaVenoDefaultVid, kaveno::ids::kKaVenoDefaultPid,
                                  recordCallback),
              1);
    ASSERT_EQ(handed.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(handed[i].path, env.sim->path(i));
        EXPECT_EQ(handed[i].row, -1);
    }
    EXPECT_EQ(env.wrapper.openDevices(), 0);
}

TEST_F(EnumerationTest, ListedDeviceMatchesItsRowAndTheLastMatchingRowWins) {
    // Needs at least three rows so that row(1) exists; a further row is then written at listIndex,
    // past the loaded ones.
    ASSERT_GE(listIndex, 3);
    env.wrapper.relabel(env.sim->path(1), row(1).VID, row(1).PID);
    // A second row with the same pair further down the list.
    kaVenoVidPid.row[listIndex].VID = row(1).VID;
    kaVenoVidPid.row[listIndex].PID = row(1).PID;
    const int32_t lastRow = listIndex;
    // A device with IDs in no row is not handed over.
    env.wrapper.relabel(env.sim->path(2), 0x1111, 0x2222);
    EXPECT_EQ(UsbDriver_Generator(kaveno::ids::kKaVenoDefaultVid, kaveno::ids::kKaVenoDefaultPid,
                                  recordCallback),
              1);
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[0].row, -1);
    // Device 1 matches both row 1 and the added row and is handed the later one; device 0 keeps
    // the default pair and row -1, and device 2 is skipped.
    EXPECT_EQ(handed[1].row, lastRow);
}

// A pair that no device carries gives 0 and no callback; asked for luMaro's default, only the
// device with that pair is handed, not the one relabelled to a kaVeno row.
TEST_F(EnumerationTest, OtherPairsFindOnlyTheirFamilysDefaultPair) {
    EXPECT_EQ(UsbDriver_Generator(0x1234, 0x5678, recordCallback), 0);
    EXPECT_TRUE(handed.empty());
    // A listed kaVeno row is no match when another pair is asked for.
    env.wrapper.relabel(env.sim->path(0), row(0).VID, row(0).PID);
    env.wrapper.relabel(env.sim->path(2), kaveno::ids::kLuMaroDefaultVid,
                        kaveno::ids::kLuMaroDefaultPid);
    EXPECT_EQ(UsbDriver_Generator(kaveno::ids::kLuMaroDefaultVid, kaveno::ids::kLuMaroDefaultPid,
                                  recordCallback),
              1);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].path, env.sim->path(2));
    EXPECT_EQ(handed[0].row, -1);
}

// Opening fails at the second device: the first was already handed, the third is never reached,
// and the generator returns 0.
TEST_F(EnumerationTest, DeviceThatCannotBeOpenedEndsTheEnumerationWithZero) {
    env.wrapper.refuseOpen(env.sim->path(1));
    EXPECT_EQ(UsbDriver_Generator(kaveno::ids::kKaVenoDefaultVid, kaveno::ids::kKaVenoDefaultPid,
                                  recordCallback),
              0);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].path, env.sim->path(0));
}

// The unplugged device is left out while the other two are handed.
TEST_F(EnumerationTest, UnpluggedDeviceIsNotEnumerated) {
    env.sim->device(0).setUnplugged(true);
    EXPECT_EQ(UsbDriver_Generator(kaveno::ids::kKaVenoDefaultVid, kaveno::ids::kKaVenoDefaultPid,
                                  recordCallback),
              1);
    EXPECT_EQ(handed.size(), 2u);
}

// Runs against the host's real hidapi, so it checks only that every enumerated entry has a path
// and that an unknown path opens to null.
TEST(HidapiBackend, EnumeratesWithoutCrashingAndOpensNoUnknownPath) {
    std::unique_ptr<kaveno::usb::HidBackend> hid = kaveno::usb::makeHidapiBackend();
    ASSERT_TRUE(hid);
    const std::vector<kaveno::usb::HidDeviceInfo> devices = hid->enumerate();
    for (const kaveno::usb::HidDeviceInfo& info : devices) EXPECT_FALSE(info.path.empty());
    EXPECT_EQ(hid->open("/nonexistent/hidraw-kaveno-test"), nullptr);
}

}  // namespace
