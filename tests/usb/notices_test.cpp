// Arrival and removal notices, table compaction, the search kinds, Ping and
// the disconnect.
#include "usb_sim_env.h"

#include "table/entries.h"
#include "protocol/connect.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

using kaveno::test::UsbSimEnv;

// Interface-style arrival name whose prefix names the family's ID pair. Tests pass it raw and
// upper-cased.
const char kInterfaceName[] = "\\\\?\\HID#Vid_f1a0&Pid_0a01#7&1a2b3c4d&0&0000#{4d1e55b2}";

// toupper needs a value representable as unsigned char (or EOF). The cast keeps high bytes from
// becoming negative arguments.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Before any connect no device is active. The arrival is answered with the code set by
// SetUnsupportedProductErrorCode (-7 here), and nothing is entered.
TEST(ArrivalNotice, NeedsAnActiveDeviceToDispatch) {
    UsbSimEnv env("zarn");
    SetUnsupportedProductErrorCode(-7);
    EXPECT_EQ(ChkAddArrival(kInterfaceName), -7);
    EXPECT_EQ(GetDevCnt(), 0);
}

TEST(ArrivalNotice, InterfaceNameOfTheFamilyPairAddsAnEntryWithoutFamily) {
    UsbSimEnv env("zarn");
    ASSERT_EQ(env.connect(), 1);
    SetActDev(0);
    // The prefix is compared ignoring case.
    EXPECT_EQ(ChkAddArrival(upper(kInterfaceName).c_str()), 1);
    ASSERT_EQ(GetDevCnt(), 2);
    // The interface-name entry has zero product, type and device ID. Its name is stored exactly as
    // given, upper case included.
    EXPECT_EQ(DevDat[1].iProduct, 0);
    EXPECT_EQ(DevDat[1].iDevType, 0);
    EXPECT_EQ(DevDat[1].iDID, 0);
    EXPECT_STREQ(DevDat[1].szDevName, upper(kInterfaceName).c_str());
    EXPECT_EQ(GetActDev(), 0);
    // Calls addressed to it do not apply.
    SetActDev(1);
    SetUnsupportedProductErrorCode(-3);
    // With the family-less entry active, ReadCfg returns the unsupported-product code instead of
    // talking to a device.
    EXPECT_EQ(ReadCfg(), -3);
}

TEST(ArrivalNotice, RefusedNamesChangeNothing) {
    UsbSimEnv env("zarn");
    ASSERT_EQ(env.connect(), 1);
    const std::string tooLong(KAVENO_DEV_NAME_SIZE, 'a');
    // Rejected names: a foreign ID prefix, an unknown simulator path, a name KAVENO_DEV_NAME_SIZE
    // characters long, and null. Each returns 0 and the count stays 1.
    for (const char* name : {"\\\\?\\HID#Vid_1234&Pid_0a01#x", "sim:nothing@9", tooLong.c_str(),
                             static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(ChkAddArrival(name), 0);
    }
    EXPECT_EQ(GetDevCnt(), 1);
}

TEST(ArrivalNotice, PlatformPathOfARemovedReaderEntersItAgain) {
    UsbSimEnv env("zarn,singleband");
    ASSERT_EQ(env.connect(), 1);
    ASSERT_EQ(GetDevCnt(), 2);
    const std::string path = env.sim->path(1);
    // Removal matches the path in any case and closes that entry's handle, so open handles drop
    // from 2 to 1.
    EXPECT_EQ(ChkDelRemoval(upper(path).c_str()), 1);
    EXPECT_EQ(GetDevCnt(), 1);
    EXPECT_EQ(env.wrapper.openDevices(), 1);

    EXPECT_EQ(ChkAddArrival(path.c_str()), 1);
    ASSERT_EQ(GetDevCnt(), 2);
    EXPECT_EQ(env.wrapper.openDevices(), 2);
    EXPECT_EQ(DevDat[1].iProduct, KAVENO_PRODUCT_KAVENO);
    EXPECT_STREQ(DevDat[1].szDevName, path.c_str());
    ASSERT_EQ(SetActDev(1), 1);
    // ReadCfg on the re-entered reader reads the same device ID the first connect saw, showing the
    // reopened handle is live.
    EXPECT_EQ(ReadCfg(), 1);
    EXPECT_EQ(DevDat[1].iDID, 0x0813);
}

TEST(ArrivalNotice, PlatformPathThatCannotBeOpenedOrIsNotOfTheFamily) {
    UsbSimEnv env("zarn,singleband,legacy");
    ASSERT_EQ(env.connect(), 1);
    ChkDelRemoval(env.sim->path(1).c_str());
    ChkDelRemoval(env.sim->path(2).c_str());
    ASSERT_EQ(GetDevCnt(), 1);
    // A refused open reports KV_CNCT_ERR_OPEN_FAILED. IDs outside the family, set by relabel,
    // report KV_CNCT_ERR_NOT_FAMILY.
    env.wrapper.refuseOpen(env.sim->path(1));
    EXPECT_EQ(ChkAddArrival(env.sim->path(1).c_str()), 0);
    EXPECT_EQ(lLastCnctErr, KV_CNCT_ERR_OPEN_FAILED);
    env.wrapper.relabel(env.sim->path(2), 0x1234, 0x5678);
    EXPECT_EQ(ChkAddArrival(env.sim->path(2).c_str()), 0);
    EXPECT_EQ(lLastCnctErr, KV_CNCT_ERR_NOT_FAMILY);
    EXPECT_EQ(GetDevCnt(), 1);
}

TEST(ArrivalNotice, FullTableClosesTheOpenedHandle) {
    UsbSimEnv env("zarn");
    kaveno::test::addDevice();
    // The found count is forced to the maximum so the table reads as full. The arrival opens the
    // path once, and that handle must be closed again.
    iDevsFnd = KAVENO_MAX_DEVICES;
    EXPECT_EQ(ChkAddArrival(env.sim->path(0).c_str()), 0);
    EXPECT_EQ(env.wrapper.opened(), 1);
    EXPECT_EQ(env.wrapper.openDevices(), 0);
}

TEST(ArrivalNotice, ADeviceAlreadyInTheTableIsNotEnteredTwice) {
    UsbSimEnv env("zarn");
    ASSERT_EQ(env.connect(), 1);
    EXPECT_EQ(ChkAddArrival(env.sim->path(0).c_str()), 0);
    EXPECT_EQ(ChkAddArrival(upper(env.sim->path(0)).c_str()), 0);
    EXPECT_EQ(GetDevCnt(), 1);
    EXPECT_EQ(env.wrapper.openDevices(), 1) << "no second handle";
    // The interface name is entered once. A second notice with the same name is refused.
    EXPECT_EQ(ChkAddArrival(kInterfaceName), 1);
    EXPECT_EQ(ChkAddArrival(kInterfaceName), 0);
    EXPECT_EQ(GetDevCnt(), 2);
}

TEST(RemovalNotice, RemovesTheEntryAndMovesTheOthersDown) {
    UsbSimEnv env("zarn,singleband,legacy");
    ASSERT_EQ(env.connect(), 1);
    SetActDev(2);
    // Removing entry 0 shifts entries 1 and 2 down one place. The active index, which was 2, reads
    // 0 afterwards.
    EXPECT_EQ(ChkDelRemoval(upper(env.sim->path(0)).c_str()), 1);
    ASSERT_EQ(GetDevCnt(), 2);
    EXPECT_EQ(GetActDev(), 0);
    EXPECT_STREQ(DevDat[0].szDevName, env.sim->path(1).c_str());
    EXPECT_STREQ(DevDat[1].szDevName, env.sim->path(2).c_str());
    EXPECT_EQ(DevDat[0].iDID, 0x0813);
    // The place the last entry left holds nothing open.
    EXPECT_EQ(DevDat[2].hHidDev, KAVENO_HID_NONE);
    EXPECT_EQ(env.wrapper.openDevices(), 2);
    // The moved entries still talk to their readers.
    EXPECT_EQ(ReadCfg(), 1);
    EXPECT_EQ(DevDat[0].iDID, 0x0813);

    EXPECT_EQ(ChkDelRemoval("sim:none@5"), 0);
    EXPECT_EQ(ChkDelRemoval(nullptr), 0);
    EXPECT_EQ(ChkDelRemoval(std::string(KAVENO_DEV_NAME_SIZE, 's').c_str()), 0);
    EXPECT_EQ(GetDevCnt(), 2);
}

TEST(RemovalNotice, EntryOutsideTheTableIsNotRemoved) {
    kaveno::test::TableGuard table;
    kaveno::test::addDevice();
    // Only one entry exists, so DevDat[5] lies beyond the count, and ResetDevLst refuses it with
    // 0.
    EXPECT_EQ(ResetDevLst(&DevDat[5], 1), 0);
    EXPECT_EQ(GetDevCnt(), 1);
}

TEST(NoticeNames, BuiltCharacterByCharacter) {
    UsbSimEnv env("zarn,singleband");
    ASSERT_EQ(env.connect(), 1);
    const std::string path = env.sim->path(1);
    // A longer name first: index 0 clears what it left.
    const std::string longer = path + "-trailing";
    for (size_t i = 0; i < longer.size(); ++i)
        EXPECT_EQ(chkDelRemoval_char(static_cast<int16_t>(i), longer[i]), 1);
    for (size_t i = 0; i < path.size(); ++i)
        EXPECT_EQ(chkDelRemoval_char(static_cast<int16_t>(i), path[i]), 1);
    // Index 255 with a zero character submits the collected name as a notice.
    EXPECT_EQ(chkDelRemoval_char(255, 0), 1);
    EXPECT_EQ(GetDevCnt(), 1);

    for (size_t i = 0; i < path.size(); ++i) chkAddArrival_char(static_cast<int16_t>(i), path[i]);
    EXPECT_EQ(chkAddArrival_char(255, 0), 1);
    EXPECT_EQ(GetDevCnt(), 2);

    // Indices outside 0..255 are rejected by both builders with 0.
    for (int16_t index : {int16_t{256}, int16_t{-1}, int16_t{1000}}) {
        EXPECT_EQ(chkAddArrival_char(index, 'x'), 0);
        EXPECT_EQ(chkDelRemoval_char(index, 'x'), 0);
    }
}

TEST(SearchKind, OnlyTheFourKindsAreAccepted) {
    kaveno::test::UsbSimEnv env;
    struct Case {
        uint16_t kind;
        int16_t result;
        uint16_t after;
    };
    // Order matters: each refused kind leaves the previous value in place. Kind 3 leaves 2, and
    // 0xFFFE leaves 0xFFFF.
    const Case cases[] = {{0, 1, 0}, {1, 1, 1},           {2, 1, 2},
                          {3, 0, 2}, {0xFFFF, 1, 0xFFFF}, {0xFFFE, 0, 0xFFFF}};
    for (const Case& c : cases) {
        EXPECT_EQ(SetDevTypeSrch(c.kind), c.result) << c.kind;
        EXPECT_EQ(iCnctDevType, c.after) << c.kind;
    }
}

TEST(Ping, AnswersOnlyForAPresentReader) {
    UsbSimEnv env("zarn");
    EXPECT_EQ(Ping(), 0);
    ASSERT_EQ(env.connect(), 1);
    env.reader(0).clearTraffic();
    // The test clock stands still: the shortest time is reported.
    EXPECT_EQ(Ping(), 1);
    const std::vector<kaveno::sim::Report> probes = env.reader(0).requests(0x8A);
    ASSERT_EQ(probes.size(), 1u);
    // Ping sends one probe, command 0x8A with seven zero bytes.
    EXPECT_EQ(probes[0], (kaveno::sim::Report{0x8A, 0, 0, 0, 0, 0, 0, 0}));
    env.reader(0).setSilent(true);
    // A silent reader makes both Ping and the presence check answer 0.
    EXPECT_EQ(Ping(), 0);
    EXPECT_EQ(kaveno_IsDevicePresent(), 0);
}

TEST(Disconnect, TwiceIsHarmlessAndKeepsTheSearchKind) {
    UsbSimEnv env("zarn,legacy");
    ASSERT_EQ(env.connect(), 1);
    SetDevTypeSrch(0);
    EXPECT_EQ(USBDisconnect(), 1);
    // A second disconnect still returns 1. The counts, product, active index and card-type list
    // are cleared, but the search kind set before stays 0.
    EXPECT_EQ(USBDisconnect(), 1);
    EXPECT_EQ(GetDevCnt(), 0);
    EXPECT_EQ(GetProduct(), 0);
    EXPECT_EQ(GetActDev(), 0);
    EXPECT_EQ(listIndex, 0);
    EXPECT_EQ(iCnctDevType, 0);
    EXPECT_EQ(env.wrapper.openDevices(), 0);
    EXPECT_EQ(DevDat[0].iCardTypeList[0], 0);
    // The configuration slots keep what was read.
    EXPECT_EQ(DevDat[0].sCfg[0].bCfgValid, 1);
}

}  // namespace

namespace {

// A notice for a device the table already holds, by its path in any letter
// case, enters nothing and opens nothing.
TEST(ArrivalNotice, PathAlreadyInTheTableAddsNothing) {
    UsbSimEnv env("zarn,singleband");
    ASSERT_EQ(env.connect(), 1);
    ASSERT_EQ(GetDevCnt(), 2);
    // Snapshot of total opens. Any open caused by the loop would raise it.
    const int opened = env.wrapper.opened();
    for (const std::string& name : {env.sim->path(0), upper(env.sim->path(1))}) {
        EXPECT_EQ(ChkAddArrival(name.c_str()), 0) << name;
        EXPECT_EQ(GetDevCnt(), 2) << name;
    }
    EXPECT_EQ(env.wrapper.opened(), opened);
    EXPECT_EQ(env.wrapper.openDevices(), 2);
}

// Initialising the library again after a connect closes what the table held
// open before it empties the table.
TEST(LibraryInit, AgainAfterAConnectClosesEveryOpenHandle) {
    UsbSimEnv env("zarn,singleband");
    ASSERT_EQ(env.connect(), 1);
    ASSERT_EQ(env.wrapper.openDevices(), 2);
    // _APIinit closes every open handle before emptying the table. Each slot is then
    // KAVENO_HID_NONE.
    _APIinit();
    EXPECT_EQ(env.wrapper.openDevices(), 0);
    EXPECT_EQ(GetDevCnt(), 0);
    for (const tsDevDat& entry : DevDat) EXPECT_EQ(entry.hHidDev, KAVENO_HID_NONE);
    // The library works as after loading: a connect enters both again.
    EXPECT_EQ(env.connect(), 1);
    EXPECT_EQ(env.wrapper.openDevices(), 2);
}

// Initialising the library again puts back every setting a program changed
// through the calls, as a fresh load has them.
TEST(LibraryInit, AgainPutsBackTheSettingsAsLoaded) {
    kaveno::test::TableGuard table;
    SetBaudRate(19200);
    ASSERT_EQ(SetComSrchRange(3, 5), 1);
    ASSERT_EQ(SetComLinux(1, "/dev/null"), 1);
    ASSERT_EQ(SetDevTypeSrch(1), 1);
    SetConnectProduct(KAVENO_PRODUCT_LUMARO);
    // A connect on port 0 with no path fails and leaves lLastCnctErr non-zero, so its reset to 0
    // below can be seen.
    ASSERT_EQ(ComConnectPort(0, nullptr), 0);
    ASSERT_NE(lLastCnctErr, 0);
    _APIinit();
    // Settings as loaded: 9600 baud, COM range 1 to 8, an empty Linux path, search kind 0xFFFF and
    // connect product -1.
    EXPECT_EQ(defaultbaudrate, 9600);
    EXPECT_EQ(baudrate, 9600);
    EXPECT_EQ(iComPortMin, 1);
    EXPECT_EQ(iComPortMax, 8);
    EXPECT_STREQ(LinuxDevPath[1], "");
    EXPECT_EQ(iCnctDevType, 0xFFFF);
    EXPECT_EQ(iConnectProduct, -1);
    EXPECT_EQ(lLastCnctErr, 0);
}

}  // namespace
