// Connecting luMaro readers over USB: the connect reads the reader's
// identity and settings, one luMaro reader over USB at a time, the probe and
// its second try, the notices.
#include "lumaro_fixture.h"

#include "core/product_ids.h"

#include <algorithm>
#include <cstring>

namespace {

using kaveno::test::UsbSimEnv;
using lumarotest::LuMaroTest;

// The reader's LUID is set before the connect, so GetLUID returning 0x1234 shows that the settings
// were read during the connect.
TEST(LuMaroConnect, ConnectFindsTheReaderAndReadsItsIdentityAndSettings) {
    UsbSimEnv env("lumaro");
    auto& reader = env.sim->model<kaveno::sim::LuMaroReader>(0);
    reader.settings().luid = 0x1234;
    int64_t deviceId = 0;
    ASSERT_EQ(env.connect(&deviceId), 1);
    EXPECT_EQ(GetDevCnt(), 1);
    EXPECT_EQ(GetProduct(), KAVENO_PRODUCT_LUMARO);
    EXPECT_EQ(GetDevType(), 0);
    EXPECT_EQ(deviceId, 0x0214);
    EXPECT_EQ(GetDID(), 0x0214);
    // Firmware version 0,0 is the DID, 0,1 is the auxiliary version, and any other first argument
    // gives 0.
    EXPECT_EQ(DevDat[0].iAuxFWVersion, 0x0103);
    EXPECT_EQ(GetFirmwareVersion(0, 0), 0x0214);
    EXPECT_EQ(GetFirmwareVersion(0, 1), 0x0103);
    EXPECT_EQ(GetFirmwareVersion(1, 0), 0);
    // The 21 characters after "RRZ": 20 of text and the carriage return as
    // a blank.
    EXPECT_STREQ(getPartNumberString(), "MSR3-USB LM2 FW2.140 ");
    EXPECT_EQ(GetLUID(), 0x1234);
    EXPECT_EQ(DevDat[0].sLuMaroBlk.bUsbAttached, 1);
    EXPECT_EQ(DevDat[0].sLuMaroBlk.LedColor[4], 3);
    // LedColor[4] = 3 and KeyPressTime = 16 are the values the simulated reader starts with, read
    // in during the connect.
    EXPECT_EQ(DevDat[0].sLuMaroBlk.KeyPressTime, 16);
}

// With a Zarn and a luMaro reader both present, the default connect stops at the kaVeno device,
// and the luMaro reader receives no frame at all. Selecting the luMaro product then connects the
// luMaro reader.
TEST(LuMaroConnect, KaVenoSearchComesFirstAndTheLuMaroSearchOnlyWhenNothingWasFound) {
    UsbSimEnv env("zarn,lumaro");
    ASSERT_EQ(env.connect(), 1);
    EXPECT_EQ(GetDevCnt(), 1);
    EXPECT_EQ(GetProduct(), KAVENO_PRODUCT_KAVENO);
    EXPECT_TRUE(env.sim->model<kaveno::sim::LuMaroReader>(1).frames().empty());

    SetConnectProduct(KAVENO_PRODUCT_LUMARO);
    ASSERT_EQ(env.connect(), 1);
    EXPECT_EQ(GetDevCnt(), 1);
    EXPECT_EQ(GetProduct(), KAVENO_PRODUCT_LUMARO);
}

// The mask leaves out the luMaro bit, and iCnctDevType is set to 0, so the only reader present is
// never tried.
TEST(LuMaroConnect, ProductMaskWithoutTheLuMaroBitSkipsTheReader) {
    UsbSimEnv env("lumaro");
    SetConnectProduct(KAVENO_PRODUCT_KAVENO | KAVENO_PRODUCT_PEKUDO);
    iCnctDevType = 0;
    EXPECT_EQ(env.connect(), 0);
    EXPECT_EQ(GetDevCnt(), 0);
}

// The fixture already holds a luMaro entry, so the internal connect refuses, sets the
// not-found-or-read bit, and sends nothing.
TEST_F(LuMaroTest, SecondUsbConnectWhileAReaderIsInTheTableFailsWithTheConnectBit) {
    EXPECT_EQ(lumaro_USBConnect(), 0);
    EXPECT_EQ(lLastCnctErr, KV_CNCT_ERR_NOT_FOUND_OR_READ);
    EXPECT_EQ(GetDevCnt(), 1);
    EXPECT_TRUE(sent().empty());
    // The exported connect empties the table first, so it finds the reader
    // again.
    EXPECT_EQ(usbConnect(), 1);
    EXPECT_EQ(GetDevCnt(), 1);
    // After a disconnect the flag of the old entry does not block a connect.
    EXPECT_EQ(USBDisconnect(), 1);
    EXPECT_EQ(usbConnect(), 1);
}

// An empty simulation: both the USB search and the serial search come up empty, and the connect
// error keeps the not-found-or-read bit.
TEST(LuMaroConnect, NoReaderOnAnySearchedKindAddsTheConnectBit) {
    UsbSimEnv env("");
    SetConnectProduct(KAVENO_PRODUCT_LUMARO);
    EXPECT_EQ(env.connect(), 0);
    // The serial search of the luMaro connect found nothing either.
    EXPECT_EQ(lLastCnctErr & KV_CNCT_ERR_NOT_FOUND_OR_READ, KV_CNCT_ERR_NOT_FOUND_OR_READ);
}

// "QRZ" is refused once. The connect waits 25 ms, asks again, and then reads the part number
// normally.
TEST(LuMaroConnect, AReaderThatAnswersTheIdentityOnlyAtTheSecondTryIsReadNormally) {
    UsbSimEnv env("lumaro");
    auto& reader = env.sim->model<kaveno::sim::LuMaroReader>(0);
    reader.refuseCommand("QRZ", 1);
    SetConnectProduct(KAVENO_PRODUCT_LUMARO);
    ASSERT_EQ(env.connect(), 1);
    EXPECT_STREQ(getPartNumberString(), "MSR3-USB LM2 FW2.140 ");
    const std::vector<uint32_t>& p = env.pauses();
    EXPECT_NE(std::find(p.begin(), p.end(), 25u), p.end()) << "25 ms before the second QRZ";
}

// Refusing "QRZ" twice uses up the retry, so the connect fails with error word 0x20000.
TEST(LuMaroConnect, IdentityRefusedTwiceFailsTheReadWithItsErrorWord) {
    UsbSimEnv env("lumaro");
    auto& reader = env.sim->model<kaveno::sim::LuMaroReader>(0);
    reader.refuseCommand("QRZ", 2);
    SetConnectProduct(KAVENO_PRODUCT_LUMARO);
    EXPECT_EQ(env.connect(), 0);
    EXPECT_EQ(lLastCnctErr & KV_CNCT_ERR_NOT_FOUND_OR_READ, KV_CNCT_ERR_NOT_FOUND_OR_READ);
    EXPECT_EQ(GetLastLibErr(), 0x20000);
}

// Ping sends one "QRZ" report, compared over its first 23 characters. If the answer is dropped
// once, Ping sends a second report and still succeeds. Two wrong answers ("RRX") make it return 0
// after two sends.
TEST_F(LuMaroTest, PingProbesWithTheIdentityQueryAndRetriesOnce) {
    EXPECT_GE(Ping(), 1);
    EXPECT_EQ(sent(), std::vector<std::string>{lumarotest::frameOf("QRZ").substr(0, 23)});
    reader().clearFrames();
    reader().dropAnswer("QRZ", 1);
    env.clock->clearPauses();
    EXPECT_GE(Ping(), 1);
    EXPECT_EQ(sent().size(), 2u);
    reader().clearFrames();
    reader().replaceAnswer("QRZ", "RRX", 2);
    EXPECT_EQ(Ping(), 0);
    EXPECT_EQ(sent().size(), 2u);
}

TEST_F(LuMaroTest, ArrivalOfAPathAlreadyInTheTableAddsNothing) {
    const std::string path = DevDat[0].szDevName;
    EXPECT_EQ(ChkAddArrival(path.c_str()), 0);
    EXPECT_EQ(GetDevCnt(), 1);
}

TEST_F(LuMaroTest, ArrivalAndRemovalOfThisPlatformsPaths) {
    const std::string path = DevDat[0].szDevName;
    ASSERT_EQ(ChkDelRemoval(path.c_str()), 1);
    EXPECT_EQ(GetDevCnt(), 0);
    // The notices dispatch on the active device, so a luMaro entry stands by.
    tsDevDat& other = kaveno::test::addDevice(KAVENO_PRODUCT_LUMARO);
    std::strcpy(other.szDevName, "sim:other@9");
    ASSERT_EQ(ChkAddArrival(path.c_str()), 1);
    EXPECT_EQ(GetDevCnt(), 2);
    EXPECT_EQ(DevDat[1].iProduct, KAVENO_PRODUCT_LUMARO);
    EXPECT_EQ(DevDat[1].sLuMaroBlk.bUsbAttached, 1);
    SetActDev(1);
    EXPECT_EQ(ReadCfg(), 1);
    // A path the enumeration does not list, and one of another family.
    SetActDev(0);
    // Arrival of a path that the enumeration does not list adds nothing. The removal match ignores
    // letter case, so "SIM:OTHER@9" removes "sim:other@9".
    EXPECT_EQ(ChkAddArrival("sim:nothing@7"), 0);
    EXPECT_EQ(lumaro_ChkDelRemoval("SIM:OTHER@9"), 1);
    EXPECT_EQ(GetDevCnt(), 1);
}

// A Windows interface path with the hot-plug product ID is accepted and stored as given. A path
// with the default product ID written in lowercase hex is refused, and so are a 600-character name
// and null.
TEST_F(LuMaroTest, ArrivalOfAnInterfacePathWithTheHotPlugProductId) {
    char name[128];
    std::snprintf(name, sizeof name, "\\\\?\\HID#VID_%04X&PID_%04X#7&1a2b",
                  kaveno::ids::kLuMaroDefaultVid, kaveno::ids::kLuMaroHotPlugPid);
    EXPECT_EQ(ChkAddArrival(name), 1);
    EXPECT_EQ(GetDevCnt(), 2);
    EXPECT_STREQ(DevDat[1].szDevName, name);
    char other[128];
    std::snprintf(other, sizeof other, "\\\\?\\HID#Vid_%04x&Pid_%04x#1",
                  kaveno::ids::kLuMaroDefaultVid, kaveno::ids::kLuMaroDefaultPid);
    EXPECT_EQ(ChkAddArrival(other), 0);
    std::string longName(600, 'x');
    EXPECT_EQ(ChkAddArrival(longName.c_str()), 0);
    EXPECT_EQ(ChkAddArrival(nullptr), 0);
}

}  // namespace
