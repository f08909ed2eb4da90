/*
 * Checks the library's global device table and the queries built on it. These include the
 * load-time image of DevDat, the recursive apiLock, the active-device and active-configuration
 * setters, the error, name and LUID queries, the card-type list, the version strings and USB
 * disconnect. Each test owns a TableGuard, so the table is set up before the test body runs and
 * handed back after it. Most tests fill entries with addDevice. The expectations show that each
 * call makes one more index valid: after two calls, index 1 is accepted and index 2 is refused.
 * Queries read the entry named by the exported iActDev, checked against iDevsFnd or the array size
 * depending on the query.
 */
#include "device_table.h"

#include <gtest/gtest.h>

#include <cstring>

// C-linkage image of one tsDevDat, the bytes every table entry is loaded with.
extern "C" const tsDevDat kavenoLoadedEntry;

namespace {

using kaveno::test::addDevice;

class StateTest : public ::testing::Test {
protected:
    // Built before each test body and destroyed after it; the first test relies on it leaving
    // every entry in the load-time state.
    kaveno::test::TableGuard table;
};

TEST_F(StateTest, LoadTimeStateOfTheTable) {
    // The guard clears entries exactly as the load does.
    for (const tsDevDat& d : DevDat) {
        EXPECT_EQ(d.hHidDev, KAVENO_HID_NONE);
        // Slots 0 to 9 of sCfg start with first SFD byte 12 and slot 10 starts with 0, so a change
        // to the load image must keep this split.
        for (int slot = 0; slot < 10; ++slot) EXPECT_EQ(d.sCfg[slot].SFD.ucBytes[0], 12);
        EXPECT_EQ(d.sCfg[10].SFD.ucBytes[0], 0);
    }
    int recursive = 0;
    // The type is read from the exported attribute Attr. The second lock below succeeds only
    // because the mutex is recursive; a default mutex would block the test. The two unlocks
    // balance the two locks.
    pthread_mutexattr_gettype(&Attr, &recursive);
    EXPECT_EQ(recursive, PTHREAD_MUTEX_RECURSIVE);
    ASSERT_EQ(pthread_mutex_lock(&apiLock), 0);
    EXPECT_EQ(pthread_mutex_lock(&apiLock), 0) << "the library lock is recursive";
    pthread_mutex_unlock(&apiLock);
    pthread_mutex_unlock(&apiLock);
}

TEST_F(StateTest, InitialisationProducesTheImageTheTableIsLoadedWith) {
    // The load skips the table's initialisation because the library file
    // carries its result; both must agree byte for byte, in every entry.
    for (tsDevDat& d : DevDat) {
        // Fields in several sub-blocks are disturbed, so a reset that skipped any of them would
        // fail the byte comparison.
        d.bSFDSupported = 0;
        d.sLuMaroBlk.iIDLength = 7;
        d.sPeKudoBlk.sSonar.PingRateS = 3;
        d.iPlusState = 2;
    }
    kaveno::resetLibraryState();
    for (int i = 0; i < KAVENO_MAX_DEVICES; ++i)
        EXPECT_EQ(std::memcmp(&DevDat[i], &kavenoLoadedEntry, sizeof(tsDevDat)), 0)
            << "entry " << i;
    // Spot checks on the image itself, so a zero-filled table cannot match it.
    EXPECT_EQ(kavenoLoadedEntry.hHidDev, KAVENO_HID_NONE);
    EXPECT_EQ(kavenoLoadedEntry.sLuMaroBlk.iIDTerm, 255);
}

TEST_F(StateTest, SetActDevOnEmptyAndFilledTables) {
    // iActDev starts out of range. On an empty table SetActDev fails, returning 0, yet still
    // forces the active index to 0.
    iActDev = 5;
    EXPECT_EQ(SetActDev(0), 0);
    EXPECT_EQ(GetActDev(), 0) << "an empty table forces the active index to 0";

    addDevice();
    addDevice();
    EXPECT_EQ(SetActDev(1), 1);
    EXPECT_EQ(GetActDev(), 1);
    // Valid indexes run from 0 to iDevsFnd-1. With two devices, indexes 2 and -1 are refused and
    // the active index stays 1.
    EXPECT_EQ(SetActDev(2), 0) << "an index equal to the device count is refused";
    EXPECT_EQ(GetActDev(), 1);
    EXPECT_EQ(SetActDev(-1), 0);
    EXPECT_EQ(GetActDev(), 1);

    // 127 is one past the array's last entry, 126.
    EXPECT_EQ(kaveno_SetActDev(0), 1);
    EXPECT_EQ(kaveno_SetActDev(127), 0);
}

TEST_F(StateTest, ConfigurationSelectionNeedsAMultiConfigurationKaVenoReader) {
    struct Case {
        int32_t product;
        int plusState;
        uint16_t maxConfig;
        uint8_t slot;
        uint8_t expected;
    } cases[] = {
        {KAVENO_PRODUCT_KAVENO, 1, 0, 0, 0},  // single-configuration reader
        {KAVENO_PRODUCT_KAVENO, 2, 3, 3, 1},  // highest slot
        {KAVENO_PRODUCT_KAVENO, 2, 3, 4, 0},  // above the highest slot
        {KAVENO_PRODUCT_LUMARO, 2, 3, 1, 0},  // other family
    };
    for (const Case& c : cases) {
        kaveno::test::resetTable();
        // Each case starts from an empty table holding one device with the given product, plus
        // state and highest configuration.
        tsDevDat& d = addDevice(c.product, c.plusState, c.maxConfig);
        d.iActConfig = 0;
        // A slot is accepted only for a kaVeno product in plus state 2 and only up to maxConfig:
        // slot 3 with maximum 3 gives 1, slot 4 gives 0. A refused call leaves iActConfig at 0.
        EXPECT_EQ(SetActConfig(c.slot), c.expected) << int(c.slot);
        EXPECT_EQ(d.iActConfig, c.expected ? c.slot : 0);
        // GetMaxConfig reports maxConfig only for product 1 in plus state 2, and 0 otherwise.
        EXPECT_EQ(GetMaxConfig(), c.product == 1 && c.plusState == 2 ? c.maxConfig : 0);
    }
    // After the loop the active entry is the luMaro device from the last case.
    EXPECT_EQ(GetActConfig(), 0) << "luMaro device";
}

TEST_F(StateTest, LastLibErrAndTheUnsupportedCode) {
    EXPECT_EQ(GetLastLibErr(), 0);
    // With no device, GetLastLibErr falls back to the unsupported-product code. GetDevName returns
    // that code as well and leaves the buffer unwritten.
    SetUnsupportedProductErrorCode(-5);
    EXPECT_EQ(GetUnsupportedProductErrorCode(), -5);
    EXPECT_EQ(GetLastLibErr(), -5) << "widened with its sign";
    char name[KAVENO_DEV_NAME_SIZE] = "untouched";
    EXPECT_EQ(GetDevName(name), -5);
    EXPECT_STREQ(name, "untouched");

    tsDevDat& d = addDevice();
    // Once a device exists, its own lLastLibErr is reported instead.
    d.lLastLibErr = 0x201012;
    EXPECT_EQ(GetLastLibErr(), 0x201012);
}

TEST_F(StateTest, DeviceNames) {
    tsDevDat& d = addDevice();
    std::strcpy(d.szDevName, "IOService:/usb/reader@1");
    char name[KAVENO_DEV_NAME_SIZE] = {};
    // GetDevName returns 999 for an entry with iDevType 0 and 0 for one with iDevType 1.
    EXPECT_EQ(GetDevName(name), 999);
    EXPECT_STREQ(name, "IOService:/usb/reader@1");
    EXPECT_EQ(getDevName_char(0), 'I');
    // Index 512 and negative indexes give 0 rather than a character.
    EXPECT_EQ(getDevName_char(512), 0);
    EXPECT_EQ(getDevName_char(-1), 0);
    d.iDevType = 1;
    EXPECT_EQ(GetDevName(name), 0) << "a serial entry returns its port number";
}

TEST_F(StateTest, LuidQueriesAndDeviceSearch) {
    // LUID 7 sits at entries 0 and 2. The second argument is where the search starts, so starting
    // at 1 finds 2, while starting at 3 or at -1 finds nothing.
    addDevice().iLUID = 7;
    addDevice().iLUID = 9;
    addDevice().iLUID = 7;
    EXPECT_EQ(GetDevByLUID(7, 0), 0);
    EXPECT_EQ(GetDevByLUID(7, 1), 2);
    EXPECT_EQ(GetDevByLUID(7, 3), -1);
    EXPECT_EQ(GetDevByLUID(7, -1), -1);
    EXPECT_EQ(GetDevByLUID(8, 0), -1);

    // SetLUID writes the active entry 0 and raises its bLUIDChanged flag.
    EXPECT_EQ(SetLUID(0x1234), 1);
    EXPECT_EQ(GetLUID(), 0x1234);
    EXPECT_EQ(DevDat[0].bLUIDChanged, 1);
}

TEST_F(StateTest, QueriesOfTheActiveEntryCheckTheIndexesACallerStored) {
    // iActDev and iDevsFnd are exported: whatever a caller stores there, the
    // queries read nothing and SetLUID writes nothing outside the table's
    // array.
    addDevice().iLUID = 0x0101;
    DevDat[0].lSerialNum = 77;
    struct Case {
        int16_t actDev, devsFnd;
    };
    // Each case pairs an invalid iActDev with an iDevsFnd that may reach past the array or hit the
    // int16 limits. Every query must answer with its empty value, and SetLUID must return 0.
    const Case cases[] = {{-1, 1}, {127, 1000}, {5000, 6000}, {32767, 32767}, {-32768, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "iActDev " << c.actDev << ", iDevsFnd " << c.devsFnd);
        iActDev = c.actDev;
        iDevsFnd = c.devsFnd;
        EXPECT_EQ(GetDevType(), -1);
        EXPECT_EQ(rf_GetDevType(), -1);
        EXPECT_EQ(GetProduct(), 0);
        EXPECT_EQ(GetLUID(), 0);
        EXPECT_EQ(GetDID(), 0);
        EXPECT_EQ(GetSN(), 0);
        EXPECT_EQ(SetLUID(0x1234), 0);
        // Entries from 127 on are outside the table, whatever iDevsFnd says.
        EXPECT_EQ(GetDevByLUID(0, 127), -1);
        // A search from 0 still finds entry 0 whenever iDevsFnd is at least 1, even when iDevsFnd
        // exceeds the array.
        EXPECT_EQ(GetDevByLUID(0x0101, 0), c.devsFnd >= 1 ? 0 : -1);
    }
    iActDev = 0;
    iDevsFnd = 1;
    // Restoring valid indexes shows that the loop left entry 0's LUID, flag and serial number
    // unchanged.
    EXPECT_EQ(GetLUID(), 0x0101) << "the entry in use was not written";
    EXPECT_EQ(DevDat[0].bLUIDChanged, 0);
    EXPECT_EQ(GetSN(), 77);
    for (int i = 1; i < KAVENO_MAX_DEVICES; ++i) EXPECT_EQ(DevDat[i].bLUIDChanged, 0) << i;
}

// GetDevType, GetLUID, SetLUID, GetDID and GetSN do not ask whether a device
// is connected: inside the table's array they work on the entry iActDev
// names, in use or not; with an empty table that is entry 0. The other
// queries of the active entry still want a device there.
TEST_F(StateTest, IdentityQueriesWorkOnAnyEntryOfTheArray) {
    struct Case {
        const char* what;
        int16_t actDev, devsFnd;
    };
    const Case cases[] = {
        {"empty table", 0, 0},
        {"entry past the one in use", 1, 1},
        {"last entry of the array", 126, 1},
        {"entry in use", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kaveno::test::resetTable();
        // The entry is written directly, even past iDevsFnd, so the identity queries are seen to
        // ignore the device count.
        tsDevDat& entry = DevDat[c.actDev];
        entry.iDevType = 1;
        entry.iDID = 0x0813;
        entry.lSerialNum = 0x123456789;
        iActDev = c.actDev;
        iDevsFnd = c.devsFnd;
        EXPECT_EQ(GetDevType(), 1);
        EXPECT_EQ(rf_GetDevType(), 1);
        EXPECT_EQ(GetDID(), 0x0813);
        EXPECT_EQ(GetSN(), 0x123456789);
        EXPECT_EQ(SetLUID(0x1234), 1);
        EXPECT_EQ(GetLUID(), 0x1234);
        EXPECT_EQ(entry.iLUID, 0x1234);
        EXPECT_EQ(entry.bLUIDChanged, 1);
        // Only the addressed entry's flag may change.
        for (int i = 0; i < KAVENO_MAX_DEVICES; ++i) {
            if (i == c.actDev) continue;
            EXPECT_EQ(DevDat[i].bLUIDChanged, 0) << i;
        }
        entry.iDevType = 0;
        EXPECT_EQ(GetDevType(), 0);
        // GetProduct does check the count: it returns the entry's product only when actDev is
        // below devsFnd.
        EXPECT_EQ(GetProduct(), c.devsFnd > c.actDev ? entry.iProduct : 0);
    }
}

// A freshly initialised library: nothing connected, and the identity
// queries answer for entry 0.
TEST_F(StateTest, EmptyTableAfterInitialisation) {
    // After _APIinit nothing is connected, so the last error equals the unsupported-product code.
    _APIinit();
    EXPECT_EQ(GetDevCnt(), 0);
    EXPECT_EQ(GetDevType(), 0);
    EXPECT_EQ(GetLUID(), 0);
    EXPECT_EQ(SetLUID(0x1234), 1);
    EXPECT_EQ(GetLUID(), 0x1234);
    EXPECT_EQ(GetDID(), 0);
    EXPECT_EQ(GetSN(), 0);
    EXPECT_EQ(GetProduct(), 0);
    EXPECT_EQ(GetLastLibErr(), iUnsupportedProductErr);
}

TEST_F(StateTest, CardTypeList) {
    // The value is masked first, and 0x00F0 masks to 0, which is accepted even with no device.
    EXPECT_EQ(IsCardTypeInList(0x00F0), 1) << "masked value 0";
    EXPECT_EQ(IsCardTypeInList(0x0101), 0) << "no device";
    tsDevDat& d = addDevice(KAVENO_PRODUCT_KAVENO, 2, 3);
    // A device without a read list accepts every card type.
    EXPECT_EQ(IsCardTypeInList(0x0101), 1) << "no list read";
    d.iCardTypeList[0] = 0x0201;
    d.iCardTypeList[1] = 0x0301;
    // 0x03F1 masked with 0xFF0F gives 0x0301, which matches the second list entry.
    EXPECT_EQ(IsCardTypeInList(0x03F1), 1) << "compared under the mask 0xFF0F";
    EXPECT_EQ(IsCardTypeInList(0x0401), 0);
    d.iProduct = KAVENO_PRODUCT_LUMARO;
    // The list is consulted only for a kaVeno product; a luMaro product refuses a type that is in
    // the list.
    EXPECT_EQ(IsCardTypeInList(0x0201), 0);
}

TEST_F(StateTest, VersionQueries) {
    // Null output pointers are accepted.
    EXPECT_EQ(GetLibVersion(nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(getLibraryVersion_Major(), 7);
    EXPECT_EQ(getLibraryVersion_Minor(), 7);
    EXPECT_EQ(getLibraryVersion_Build(), 2);
    EXPECT_STREQ(getLibraryVersion_Beta(), "");
    const char* guid = nullptr;
    EXPECT_EQ(GetHIDGuid(&guid), 1);
    EXPECT_STREQ(guid, "linux");
}

TEST_F(StateTest, DisconnectEmptiesTheTableAndKeepsSettings) {
    addDevice();
    addDevice(KAVENO_PRODUCT_KAVENO, 2, 3);
    SetActDev(1);
    // iCnctDevType is set to 0 first to show that disconnect does not change it, then set to
    // 0xFFFF at the end so the next test does not start from this test's value.
    iCnctDevType = 0;
    EXPECT_EQ(USBDisconnect(), 1);
    EXPECT_EQ(GetDevCnt(), 0);
    EXPECT_EQ(GetProduct(), 0);
    EXPECT_EQ(GetActDev(), 0);
    EXPECT_EQ(iCnctDevType, 0);
    iCnctDevType = 0xFFFF;
}

}  // namespace
