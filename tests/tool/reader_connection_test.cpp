// Connection checks: USB search and connect, one device, supported kind
// (single-band or Zarn/Fiss), device on USB.
#include "errorCodes.h"
#include "tool_test_support.h"

using namespace toolTest;
using ::testing::NiceMock;
using ::testing::Return;

namespace {

// One table row: the attached reader, the value connectingReader is expected to return, every
// error code it should leave queued (empty for none), and the single-band flag expected
// afterwards.
struct ReaderCase {
    const char* name;
    ReaderModel model;
    int16_t accepted;
    std::vector<int> codes;
    bool singleBand;
};

// Takes the model by value, so the shared base stays as it is and each row gets its own copy with
// the firmware word, highest configuration index and firmware file name replaced.
ReaderModel with(ReaderModel model, uint16_t word, uint16_t maxConfig, const char* fileName) {
    model.firmwareWord = word;
    model.maxConfig = maxConfig;
    model.firmwareFileName = fileName;
    return model;
}

// A reader that passes search and connect but reports count devices, so only the device-count
// check can refuse it.
ReaderModel counted(int16_t count) {
    ReaderModel model;
    model.deviceCount = count;
    return model;
}

}  // namespace

class ReaderConnectionTest : public ToolStateTest {};

TEST_F(ReaderConnectionTest, AcceptsOnlyOneSupportedUsbReader) {
    // base is the default Zarn reader; each variant below changes one answer so that a single
    // check fails.
    const ReaderModel base;
    ReaderModel searchRefused;
    searchRefused.searchAccepted = 0;
    ReaderModel connectNotOne;
    connectNotOne.connectResult = 2;
    ReaderModel onSerial;
    onSerial.deviceType = 1;

    // From the rows: a reader counts as single-band when its firmware number is at least 813 and
    // kvGetMaxConfig returns 0, and that test is made before the file-name test. A Zarn/Fiss name
    // is refused with index 1 or 2 and accepted with 3 or 10, and its first letter is matched in
    // either case.
    const ReaderCase cases[] = {
        // Single-band: one configuration and firmware 08.13 or later.
        {"0813 single configuration", with(base, 0x0813, 0, nullptr), 1, {}, true},
        {"0900 single configuration", with(base, 0x0900, 0, ""), 1, {}, true},
        {"1000 single configuration", with(base, 0x1000, 0, ""), 1, {}, true},
        {"0A13 reads as 1013", with(base, 0x0A13, 0, ""), 1, {}, true},
        {"0812 without file name", with(base, 0x0812, 0, nullptr), 0, {4}, false},
        {"0812 with Zarn file name", with(base, 0x0812, 0, "Z2AB"), 1, {}, false},
        {"0813 with four configurations", with(base, 0x0813, 3, ""), 0, {4}, false},
        {"single-band test first", with(base, 0x0813, 0, "Z2AB"), 1, {}, true},
        // Zarn/Fiss: file name "Z" or "F" and a letter or digit; not 2 or 3 configurations.
        {"Z2 with index 3", with(base, 0x0200, 3, "Z2AB0100"), 1, {}, false},
        {"Z2 with index 1", with(base, 0x0200, 1, "Z2AB0100"), 0, {4}, false},
        {"Z2 with index 2", with(base, 0x0200, 2, "Z2AB0100"), 0, {4}, false},
        {"Z2 with index 10", with(base, 0x0200, 10, "Z2AB0100"), 1, {}, false},
        {"lower-case f and letter", with(base, 0x0200, 3, "fa01"), 1, {}, false},
        {"F and digit", with(base, 0x0200, 3, "F9"), 1, {}, false},
        {"Z and hyphen", with(base, 0x0200, 3, "Z-01"), 0, {4}, false},
        {"Z alone", with(base, 0x0200, 3, "Z"), 0, {4}, false},
        {"other initial", with(base, 0x0200, 3, "X2AB"), 0, {4}, false},
        {"empty name", with(base, 0x0200, 3, ""), 0, {4}, false},
        {"null name", with(base, 0x0200, 3, nullptr), 0, {4}, false},
        // Connection and device count.
        {"search type refused", searchRefused, 0, {2}, false},
        {"no reader", noReader(), 0, {2}, false},
        {"connect result other than 1", connectNotOne, 0, {2}, false},
        {"count 0 after connect", counted(0), 0, {6}, false},
        {"two readers", counted(2), 0, {6}, false},
        {"supported but not on USB", onSerial, 0, {4}, false},
    };
    // resetState is needed on every row because the single-band flag is process-wide and a later
    // connection does not clear it.
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetState();
        NiceMock<MockKaVenoSDK> sdk;
        attachReader(sdk, c.model);
        USBReaderConnection connection(&sdk);
        EXPECT_EQ(connection.connectingReader(), c.accepted);
        EXPECT_EQ(queuedCodes(), c.codes);
        EXPECT_EQ(USBReaderConnection::getSingleBandReaderStatus(), c.singleBand);
    }
}

// The strict mock fails on any call not listed, so this shows kvSetDevTypeSrch(0) comes first and
// that nothing follows a zero answer.
TEST_F(ReaderConnectionTest, SearchesUsbFirstAndStopsWhenTheSearchIsRefused) {
    ::testing::StrictMock<MockKaVenoSDK> sdk;
    EXPECT_CALL(sdk, kvSetDevTypeSrch(0)).WillOnce(Return(0));
    USBReaderConnection connection(&sdk);
    EXPECT_EQ(connection.connectingReader(), 0);
    EXPECT_EQ(queuedCodes(), std::vector<int>{ErrorCode::ReaderNotConnected});
}

// Only search, connect and count are allowed, so a count of 2 must be refused before kvGetDevType,
// kvGetDeviceID, kvGetMaxConfig or kvGetFWFilename is asked.
TEST_F(ReaderConnectionTest, TwoReadersAreRefusedBeforeTheirKindIsLookedAt) {
    ::testing::StrictMock<MockKaVenoSDK> sdk;
    EXPECT_CALL(sdk, kvSetDevTypeSrch(0)).WillOnce(Return(1));
    EXPECT_CALL(sdk, kvUsbConnect()).WillOnce(Return(1));
    EXPECT_CALL(sdk, kvGetDevCnt()).WillOnce(Return(2));
    USBReaderConnection connection(&sdk);
    EXPECT_EQ(connection.connectingReader(), 0);
    EXPECT_EQ(queuedCodes(), std::vector<int>{ErrorCode::MultipleReaders});
}

TEST_F(ReaderConnectionTest, SingleBandFlagStaysSetForTheProcess) {
    NiceMock<MockKaVenoSDK> sdk;
    attachReader(sdk, singleBandReader());
    USBReaderConnection connection(&sdk);
    ASSERT_EQ(connection.connectingReader(), 1);
    EXPECT_TRUE(USBReaderConnection::getSingleBandReaderStatus());

    NiceMock<MockKaVenoSDK> other;
    attachReader(other, zarnReader());
    // A Zarn reader connected later leaves the flag true rather than setting it back to false.
    USBReaderConnection second(&other);
    ASSERT_EQ(second.connectingReader(), 1);
    EXPECT_TRUE(USBReaderConnection::getSingleBandReaderStatus());
}

// Each four-bit digit is read as a decimal digit weighted 1000, 100, 10 and 1: 0x0A13 gives
// 0+1000+10+3 = 1013, and 0xFFFF gives 15000+1500+150+15 = 16665.
TEST(ReaderFirmwareNumber, FourBitDigitsReadAsDecimal) {
    EXPECT_EQ(USBReaderConnection::firmwareNumber(0x0813), 813);
    EXPECT_EQ(USBReaderConnection::firmwareNumber(0x0812), 812);
    EXPECT_EQ(USBReaderConnection::firmwareNumber(0x1000), 1000);
    EXPECT_EQ(USBReaderConnection::firmwareNumber(0x0A13), 1013);
    EXPECT_EQ(USBReaderConnection::firmwareNumber(0xFFFF), 16665);
}
