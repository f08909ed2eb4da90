// The connect over the families against simulated readers: what is entered
// into the table, what is read from each reader, and what travels.
#include "usb_sim_env.h"

#include "core/product_ids.h"
#include "sim/zarn_reader.h"
#include "core/device_list.h"
#include "usb/discovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using kaveno::sim::Match;
using kaveno::sim::Report;
using kaveno::sim::TrafficRecord;
using kaveno::test::UsbSimEnv;

// Requests with this command (and sub-code) that reached the device, refused
// ones included.
size_t sentRequests(const kaveno::sim::SimulatedDevice& device, int command, int sub = -1) {
    return static_cast<size_t>(std::count_if(
        device.traffic().begin(), device.traffic().end(), [&](const TrafficRecord& r) {
            return r.direction == TrafficRecord::Direction::ToDevice && r.bytes[0] == command &&
                   (sub < 0 || r.bytes[1] == sub);
        }));
}

TEST(Connect, OneMultiConfigurationReaderIsEnteredAndFullyRead) {
    UsbSimEnv env("zarn");
    int64_t deviceId = 0;
    ASSERT_EQ(env.connect(&deviceId), 1);
    EXPECT_EQ(deviceId, 0x0920);
    EXPECT_EQ(GetDevCnt(), 1);
    EXPECT_EQ(GetActDev(), 0);
    EXPECT_EQ(GetProduct(), KAVENO_PRODUCT_KAVENO);
    EXPECT_EQ(GetMaxConfig(), 3);
    EXPECT_EQ(GetActConfig(), 0);
    const tsDevDat& dev = DevDat[0];
    EXPECT_EQ(dev.iDevType, 0);
    EXPECT_EQ(dev.iVidPidIndex, -1);
    EXPECT_EQ(dev.bInUse, 1);
    EXPECT_STREQ(dev.szDevName, env.sim->path(0).c_str());

    // Every configuration read, each with its own card type.
    auto& reader = env.reader(0);
    for (int c = 0; c <= 3; ++c) {
        SCOPED_TRACE(c);
        const tsProxCfg& cfg = dev.sCfg[c];
        EXPECT_EQ(cfg.bCfgValid, 1);
        EXPECT_EQ(cfg.iCardType, reader.config(kaveno::sim::StoredSet::Working, c).cardType);
        EXPECT_EQ(cfg.IDDispParms.iFACDispLen,
                  reader.config(kaveno::sim::StoredSet::Working, c).blocks[0][0]);
    }
    EXPECT_EQ(dev.sCfg[4].bCfgValid, 0);
    // Highest first, then the active one again.
    std::vector<int> selected;
    for (const Report& r : reader.requests(0x89, 0x81)) selected.push_back(r[2]);
    EXPECT_EQ(selected, (std::vector<int>{3, 2, 1, 0, 0}));
    EXPECT_EQ(reader.selectedConfig(), 0);

    // Card type list and firmware versions.
    auto& zarn = env.sim->model<kaveno::sim::ZarnReader>(0);
    ASSERT_EQ(zarn.cardTypes().size(), 9u);
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(dev.iCardTypeList[i], zarn.cardTypes()[i] & 0xFF0F);
    EXPECT_EQ(dev.iCardTypeList[9], 0);
    EXPECT_EQ(IsCardTypeInList(0x0305), 1);
    EXPECT_EQ(IsCardTypeInList(0x0999), 0);
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(static_cast<uint32_t>(GetFirmwareVersion(p, i)), zarn.firmwareWord(p, i))
                << p << i;

    EXPECT_STREQ(GetFWFilename(), "Z2KV0251.bin");
    EXPECT_STREQ(getPartNumberString(), "KVZ2-4000-U1");
    EXPECT_STREQ(GetFullFWVersion(), "2.5.1.0-1187");
    EXPECT_EQ(GetLUID(), 0x1234);
    // Nothing was refused, so no report was retried.
    EXPECT_TRUE(env.pauses().empty());
    EXPECT_TRUE(reader.beeps().empty());
}

TEST(Connect, TwoReadersOfTwoGenerations) {
    UsbSimEnv env("zarn,singleband");
    ASSERT_EQ(env.connect(), 1);
    ASSERT_EQ(GetDevCnt(), 2);
    EXPECT_EQ(DevDat[0].iPlusState, 2);
    EXPECT_EQ(DevDat[1].iPlusState, 1);
    EXPECT_EQ(DevDat[1].iProduct, KAVENO_PRODUCT_KAVENO);
    EXPECT_EQ(DevDat[1].sCfg[0].bCfgValid, 1);
    EXPECT_EQ(DevDat[1].iDID, 0x0813);
    EXPECT_EQ(GetActDev(), 0);

    // The single-configuration reader was asked once whether it holds
    // several configurations (six refused attempts); nothing else of 0x89.
    auto& single = env.reader(1);
    EXPECT_EQ(sentRequests(single, 0x89), 6u);
    EXPECT_EQ(sentRequests(single, 0x89, 0x01), 6u);
    EXPECT_EQ(env.pauses(), std::vector<uint32_t>(6, 80));

    ASSERT_EQ(SetActDev(1), 1);
    EXPECT_EQ(GetMaxConfig(), 0);
    EXPECT_EQ(GetActConfig(), 0);
    EXPECT_EQ(GetCardType(), -1);
    EXPECT_EQ(GetCardPriority(), -1);
    EXPECT_EQ(GetFirmwareVersion(0, 0), 0);
    EXPECT_STREQ(getPartNumberString(), "KV-SB-1250");
    EXPECT_STREQ(GetFWFilename(), "");

    // A second read of the single-configuration reader sends no 0x89 at all.
    single.clearTraffic();
    EXPECT_EQ(ReadCfg(), 1);
    EXPECT_EQ(sentRequests(single, 0x89), 0u);
    EXPECT_EQ(single.requests(0x80).size(), 1u);
}

TEST(Connect, NoReaderFindsNothing) {
    UsbSimEnv env("");
    int64_t deviceId = 77;
    EXPECT_EQ(env.connect(&deviceId), 0);
    EXPECT_EQ(deviceId, 77);
    EXPECT_EQ(GetDevCnt(), 0);
    // Every family and kind is searched by default; the peKudo connect, the
    // last of them, starts by clearing the connect word.
    EXPECT_EQ(lLastCnctErr, 0);
    EXPECT_EQ(ReadCfg(), 0);
    // Without the sensors the word keeps what the kaVeno and luMaro serial
    // searches left: they ran and found no reader (no port has a path).
    ASSERT_EQ(SetConnectProduct(KAVENO_PRODUCT_KAVENO | KAVENO_PRODUCT_LUMARO), 1);
    EXPECT_EQ(env.connect(&deviceId), 0);
    EXPECT_EQ(lLastCnctErr, KV_CNCT_ERR_NOT_FOUND_OR_READ);
    SetConnectProduct(-1);
    ASSERT_EQ(SetDevTypeSrch(0), 1);
    EXPECT_EQ(env.connect(&deviceId), 0);
    EXPECT_EQ(lLastCnctErr, 0) << "USB only: no serial search";
    SetDevTypeSrch(0xFFFF);
}

TEST(Connect, NullDeviceIdPointerStillConnects) {
    UsbSimEnv env("legacy");
    EXPECT_EQ(env.connect(nullptr), 1);
    EXPECT_EQ(usbConnect(), 1);
    EXPECT_EQ(GetDevCnt(), 1);
}

TEST(Connect, DeviceListRowAndDefaultPairInPlatformOrder) {
    UsbSimEnv env("zarn,singleband");
    // The built-in list's first row; the label starts with its IDs.
    env.wrapper.relabel(env.sim->path(1), 0xF1A1, 0x0101);
    ASSERT_EQ(env.connect(), 1);
    ASSERT_EQ(GetDevCnt(), 2);
    EXPECT_EQ(DevDat[0].iVidPidIndex, -1);
    EXPECT_EQ(DevDat[1].iVidPidIndex, 0);
    EXPECT_EQ(DevDat[1].bVantro, 0);
    EXPECT_STREQ(GetVidPidVendorName(), kaveno::ids::kDefaultLabel);
    SetActDev(1);
    EXPECT_EQ(std::string(GetVidPidVendorName()).rfind("F1A1:0101 ", 0), 0u);
}

TEST(Connect, VantroRowMarksTheEntry) {
    UsbSimEnv env("legacy");
    env.wrapper.relabel(env.sim->path(0), kaveno::ids::kVantroVid, kaveno::ids::kVantroPid);
    ASSERT_EQ(env.connect(), 1);
    EXPECT_EQ(DevDat[0].bVantro, 1);
    EXPECT_GE(DevDat[0].iVidPidIndex, 0);
}

TEST(Connect, Zq4ReaderGetsTheUnlockBeepOthersDoNot) {
    UsbSimEnv env("zarn");
    env.wrapper.relabel(env.sim->path(0), kaveno::ids::kZq4Vid, kaveno::ids::kZq4Pid);
    ASSERT_EQ(env.connect(), 1);
    EXPECT_EQ(isZQ4Reader(), 1);
    EXPECT_EQ(env.reader(0).beeps(), std::vector<uint8_t>{0});
    const std::vector<Report> beeps = env.reader(0).requests(0x8C, 0x03);
    ASSERT_EQ(beeps.size(), 1u);
    EXPECT_EQ(beeps[0], (Report{0x8C, 0x03, 0, 0, 0, 0, 0, 0}));
}

TEST(Connect, ProductMaskWithoutKaVenoSkipsTheSearchAndTheList) {
    UsbSimEnv env("zarn");
    EXPECT_EQ(SetConnectProduct(2), 1);
    EXPECT_EQ(env.connect(), 0);
    EXPECT_EQ(GetDevCnt(), 0);
    EXPECT_EQ(listIndex, 0);
    EXPECT_EQ(env.wrapper.opened(), 0);
    EXPECT_TRUE(env.reader(0).traffic().empty());
}

TEST(Connect, SerialOrNetworkOnlySearchSkipsTheUsbEnumeration) {
    for (uint16_t kind : {uint16_t{1}, uint16_t{2}}) {
        UsbSimEnv env("zarn");
        ASSERT_EQ(SetDevTypeSrch(kind), 1);
        EXPECT_EQ(env.connect(), 0);
        EXPECT_EQ(env.wrapper.opened(), 0) << kind;
    }
}

TEST(Connect, FailedConfigurationReadAbortsWithTheConnectBit) {
    UsbSimEnv env("zarn,legacy");
    env.reader(0).refuseAnswers(1, Match::request(0x81));
    EXPECT_EQ(env.connect(), 0);
    EXPECT_NE(lLastCnctErr & KV_CNCT_ERR_NOT_FOUND_OR_READ, 0);
    EXPECT_EQ(GetDevCnt(), 2);
    EXPECT_EQ(GetActDev(), 0);
    EXPECT_NE(GetLastLibErr() & KV_ERR_READ_FAILED, 0);
    // The reader's active configuration was selected again; the device after
    // the failed one was not read.
    EXPECT_EQ(env.reader(0).requests(0x89, 0x81).back()[2], 0);
    EXPECT_TRUE(env.reader(1).requests(0x80).empty());
}

TEST(Connect, ReconnectClosesTheHandlesOfThePreviousConnect) {
    UsbSimEnv env("zarn,singleband,legacy");
    ASSERT_EQ(env.connect(), 1);
    EXPECT_EQ(env.wrapper.openDevices(), 3);
    ASSERT_EQ(env.connect(), 1);
    EXPECT_EQ(env.wrapper.opened(), 6);
    EXPECT_EQ(env.wrapper.openDevices(), 3);
    EXPECT_EQ(USBDisconnect(), 1);
    EXPECT_EQ(env.wrapper.openDevices(), 0);
}

TEST(Connect, FullTableClosesTheHandleItRefuses) {
    UsbSimEnv env("zarn");
    iDevsFnd = KAVENO_MAX_DEVICES;
    cbIndex = KAVENO_MAX_DEVICES;
    uint16_t deviceId = 0;
    EXPECT_EQ(kaveno_USBDeviceConnect(kaveno::ids::kKaVenoDefaultVid,
                                      kaveno::ids::kKaVenoDefaultPid, &deviceId),
              KAVENO_HID_NONE);
    EXPECT_EQ(env.wrapper.opened(), 1);
    EXPECT_EQ(env.wrapper.openDevices(), 0);
    EXPECT_EQ(iDevsFnd, KAVENO_MAX_DEVICES);
}

TEST(Connect, DeviceConnectGivesTheFirstAddedHandleAndItsDeviceId) {
    UsbSimEnv env("legacy,zarn");
    uint16_t deviceId = 0;
    void* handle = kaveno_USBDeviceConnect(kaveno::ids::kKaVenoDefaultVid,
                                           kaveno::ids::kKaVenoDefaultPid, &deviceId);
    EXPECT_EQ(iDevsFnd, 2);
    EXPECT_EQ(handle, DevDat[0].hHidDev);
    EXPECT_NE(handle, KAVENO_HID_NONE);
    // Nothing has been read yet: the device ID is the entry's.
    EXPECT_EQ(deviceId, DevDat[0].iDID);
    EXPECT_EQ(kaveno_USBDeviceConnect(kaveno::ids::kKaVenoDefaultVid,
                                      kaveno::ids::kKaVenoDefaultPid, nullptr),
              KAVENO_HID_NONE);
}

}  // namespace
