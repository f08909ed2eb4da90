// Device actions and feature settings against the simulated readers: beep
// count rules, block moves between the stored sets, beeper volume, BTLE,
// baud rate over USB, secure references and the settings kept in the record.
#include "core/product_ids.h"
#include "write_sim_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kaveno::sim::Match;
using kaveno::sim::Report;
using kaveno::sim::StoredSet;

// Builds a whole report from its leading bytes, with every later byte left zero, matching the zero
// padding in the expected traffic.
Report rep(std::initializer_list<uint8_t> bytes) {
    Report r{};
    std::copy(bytes.begin(), bytes.end(), r.begin());
    return r;
}

// Fixture whose pretendFamily lets a connected singleband or zarn reader pass as another product
// family, so family checks run without another simulator.
class Actions : public kaveno::test::SimReaderTest {
protected:
    // Makes the connected device look like one of another family; the
    // original family is put back before the disconnect.
    void pretendFamily(int32_t product) {
        // savedProduct_ stays 0 until this runs, and TearDown reads 0 as nothing to put back.
        savedProduct_ = device().iProduct;
        device().iProduct = product;
    }
    void TearDown() override {
        // The product is restored before the base TearDown runs.
        if (savedProduct_ != 0) DevDat[0].iProduct = savedProduct_;
        SimReaderTest::TearDown();
    }
    int32_t savedProduct_ = 0;
};

// --- Beep -------------------------------------------------------------------

struct BeepCase {
    // count and longBeep go straight to BeepNow, and sent is the single byte the reader must
    // record.
    uint8_t count;
    int16_t longBeep;
    uint8_t sent;
};

class BeepCount : public Actions, public ::testing::WithParamInterface<BeepCase> {};

TEST_P(BeepCount, SendsTheLimitedCountByte) {
    connect("singleband");
    ASSERT_EQ(BeepNow(GetParam().count, GetParam().longBeep), 1);
    EXPECT_EQ(reader().beeps(), std::vector<uint8_t>{GetParam().sent});
    EXPECT_EQ(device().lLastLibErr, 0);
}

// The cases show the rules: without longBeep the count is raised to 1 and capped at 5, so 9 and
// 255 give 5 and 0 gives 1. Any non-zero longBeep, negative included, sets bit 0x80 and caps the
// count at 2, so 9 with 1 gives 0x82 and 0 with 1 gives 0x81.
INSTANTIATE_TEST_SUITE_P(Rules, BeepCount,
                         ::testing::Values(BeepCase{9, 0, 5}, BeepCase{9, 1, 0x82},
                                           BeepCase{0, 0, 1}, BeepCase{3, 0, 3}, BeepCase{5, 0, 5},
                                           BeepCase{2, 7, 0x82}, BeepCase{1, -1, 0x81},
                                           BeepCase{0, 1, 0x81}, BeepCase{255, 0, 5}));

// A reader found through the ZQ4 row of the device list keeps a count of 0.
TEST_F(Actions, ZeroCountStaysZeroOnAZQ4Reader) {
    connect("singleband");
    // The row is searched for in the device list, and if several match, the last one wins.
    int zq4Row = -1;
    for (int i = 0; i < listIndex; ++i)
        if (kaVenoVidPid.row[i].VID == kaveno::ids::kZq4Vid &&
            kaVenoVidPid.row[i].PID == kaveno::ids::kZq4Pid)
            zq4Row = i;
    ASSERT_GE(zq4Row, 0);
    device().iVidPidIndex = zq4Row;
    ASSERT_EQ(BeepNow(0, 0), 1);
    ASSERT_EQ(BeepNow(0, 1), 1);
    ASSERT_EQ(BeepNow(7, 0), 1);
    // On ZQ4 a count of 0 is sent as it is (0x00, and 0x80 with longBeep), while 7 is still capped
    // at 5.
    EXPECT_EQ(reader().beeps(), (std::vector<uint8_t>{0x00, 0x80, 0x05}));
}

TEST_F(Actions, BeepOutsideTheKaVenoFamily) {
    connect("singleband");
    // A non-zero unsupported-product code tells the family refusal (-7) apart from a plain failure
    // (0). It is reset to 0 at the end for later tests.
    SetUnsupportedProductErrorCode(-7);
    pretendFamily(KAVENO_PRODUCT_PEKUDO);
    EXPECT_EQ(BeepNow(2, 0), -7);
    // The family check comes before any report, so nothing reaches the reader.
    EXPECT_TRUE(sent().empty());
    SetUnsupportedProductErrorCode(0);
}

TEST_F(Actions, BeepWithoutDeviceGivesZero) {
    SetUnsupportedProductErrorCode(-7);
    // With no device the beep gives 0, not the unsupported-product code.
    EXPECT_EQ(BeepNow(1, 0), 0);
    SetUnsupportedProductErrorCode(0);
}

TEST_F(Actions, RefusedBeepSetsTheCommandBit) {
    connect("singleband");
    // The beep goes out as request 0x8C 0x03, and refusing its one answer gives 0 with the command
    // bit set.
    reader().refuseAnswers(1, Match::request(0x8C, 0x03));
    EXPECT_EQ(BeepNow(1, 0), 0);
    EXPECT_EQ(device().lLastLibErr, KV_ERR_COMMAND_FAILED);
}

// --- Stored configuration sets --------------------------------------------

TEST_F(Actions, BlockMovesCopyBetweenTheStoredSets) {
    connect("zarn");
    // A changed working configuration, saved as the user defaults.
    ASSERT_EQ(setIDDispParms_iELDelim(0x09), 1);
    ASSERT_EQ(WriteCfg(), 1);
    // Traffic is cleared between steps, so each requests() check sees only that step's own move
    // requests.
    forgetTraffic();
    ASSERT_EQ(SaveUserDflts(), 1);
    // Byte 2 is the source set and byte 3 the destination: here 1 (working) to 2 (user defaults),
    // as the set comparison after it confirms.
    EXPECT_EQ(requests(0x89, 0x82), std::vector<Report>{rep({0x89, 0x82, 1, 2, 0x00, 0xFF})});
    EXPECT_EQ(reader().set(StoredSet::UserDefaults), reader().set(StoredSet::Working));

    forgetTraffic();
    ASSERT_EQ(kaVenoPlusDefaults(), 1);
    // kaVenoPlusDefaults copies the factory set (3) first to the user defaults (2), then to the
    // working set (1).
    EXPECT_EQ(requests(0x89, 0x82), (std::vector<Report>{rep({0x89, 0x82, 3, 2, 0x00, 0xFF}),
                                                         rep({0x89, 0x82, 3, 1, 0x00, 0xFF})}));
    EXPECT_EQ(reader().set(StoredSet::Working), reader().set(StoredSet::FactoryDefaults));
    EXPECT_EQ(reader().set(StoredSet::UserDefaults), reader().set(StoredSet::FactoryDefaults));

    forgetTraffic();
    ASSERT_EQ(ResetUserDflts(), 1);
    // The reverse of the save: user defaults (2) to working (1).
    EXPECT_EQ(requests(0x89, 0x82), std::vector<Report>{rep({0x89, 0x82, 2, 1, 0x00, 0xFF})});
}

TEST_F(Actions, BlockMovesNeedAMultiConfigurationReader) {
    connect("singleband");
    // A single-configuration reader is refused with a plain 0 before anything is sent. Only a
    // foreign family gets the unsupported-product code.
    EXPECT_EQ(SaveUserDflts(), 0);
    EXPECT_EQ(ResetUserDflts(), 0);
    EXPECT_EQ(kaVenoPlusDefaults(), 0);
    EXPECT_TRUE(sent().empty());

    SetUnsupportedProductErrorCode(-7);
    pretendFamily(KAVENO_PRODUCT_LUMARO);
    EXPECT_EQ(SaveUserDflts(), -7);
    EXPECT_EQ(kaVenoPlusDefaults(), -7);
    SetUnsupportedProductErrorCode(0);
}

// --- Beeper volume ----------------------------------------------------------

TEST_F(Actions, BeeperVolumeIsSetAndRead) {
    connect("singleband");
    ASSERT_EQ(SetBeeperVolume(4), 1);
    EXPECT_EQ(reader().beeperVolume(), 4);
    EXPECT_EQ(GetBeeperVolume(), 4);
    // The volume travels as byte 2 of request 0x8C 0x86.
    EXPECT_EQ(requests(0x8C, 0x86), std::vector<Report>{rep({0x8C, 0x86, 4})});
}

TEST_F(Actions, AllZeroVolumeAnswerMeansNoVolume) {
    connect("singleband");
    // An all-zero answer to the read request 0x8C 0x06 means the reader has no volume, so -1 comes
    // back without an error bit, unlike the legacy reader below.
    reader().answerWith(Report{}, 1, Match::request(0x8C, 0x06));
    EXPECT_EQ(GetBeeperVolume(), -1);
    EXPECT_EQ(device().lLastLibErr, 0);
    // The same all-zero answer to the set request counts as a failed set.
    reader().answerWith(Report{}, 1, Match::request(0x8C, 0x86));
    EXPECT_EQ(SetBeeperVolume(1), 0);
}

TEST_F(Actions, ReaderWithoutVolume) {
    connect("legacy");
    EXPECT_EQ(GetBeeperVolume(), -1);
    EXPECT_EQ(device().lLastLibErr, KV_ERR_COMMAND_FAILED);
    EXPECT_EQ(SetBeeperVolume(1), 0);
    EXPECT_EQ(device().lLastLibErr, KV_ERR_COMMAND_FAILED);
}

TEST_F(Actions, VolumeWithoutDevice) {
    // Without a device, getters give -1 and setters the unsupported-product code, while the two
    // reference writes give 0.
    SetUnsupportedProductErrorCode(-7);
    EXPECT_EQ(GetBeeperVolume(), -1);
    EXPECT_EQ(SetBeeperVolume(1), -7);
    EXPECT_EQ(GetBTLEConfiguration(), -1);
    EXPECT_EQ(IsBTLEPresent(), -1);
    EXPECT_EQ(SetBTLEConfiguration(1), -7);
    EXPECT_EQ(ReadBaudRate(), -1);
    EXPECT_EQ(WriteBaudRate(1), -7);
    const uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_EQ(WriteSEKeyRefrence(data, 4, 1), 0);
    EXPECT_EQ(WriteEV1FileRefrence(data, 4), 0);
    SetUnsupportedProductErrorCode(0);
}

// --- BTLE -------------------------------------------------------------------

struct BtleCase {
    uint8_t answerByte2;
    int16_t config;
    int16_t present;
};

class BtleAnswer : public Actions, public ::testing::WithParamInterface<BtleCase> {};

TEST_P(BtleAnswer, ReadsPresenceAndConfiguration) {
    connect("zarn");
    // The answer is given twice because GetBTLEConfiguration and IsBTLEPresent each send their own
    // 0x8C 0x07 query.
    reader().answerWith(rep({0x8C, 0x07, GetParam().answerByte2}), 2, Match::request(0x8C, 0x07));
    EXPECT_EQ(GetBTLEConfiguration(), GetParam().config);
    EXPECT_EQ(IsBTLEPresent(), GetParam().present);
}

// The cases fit bit 0x80 as presence and the low two bits as the configuration: 0xFE gives present
// and 2, and 0x83 gives 3. Without the top bit, both 0x01 and 0x00 give -1 and not present.
INSTANTIATE_TEST_SUITE_P(Answers, BtleAnswer,
                         ::testing::Values(BtleCase{0x81, 1, 1}, BtleCase{0x01, -1, 0},
                                           BtleCase{0x83, 3, 1}, BtleCase{0xFE, 2, 1},
                                           BtleCase{0x00, -1, 0}));

TEST_F(Actions, BtleConfigurationIsSet) {
    connect("zarn");
    ASSERT_EQ(SetBTLEConfiguration(2), 1);
    EXPECT_EQ(zarn().btleConfig(), 2);
    EXPECT_EQ(GetBTLEConfiguration(), 2);
    EXPECT_EQ(IsBTLEPresent(), 1);
}

TEST_F(Actions, BtleFailuresHaveTheirOwnBits) {
    connect("singleband");  // no BTLE: the set is refused
    EXPECT_EQ(SetBTLEConfiguration(1), 0);
    EXPECT_EQ(device().lLastLibErr, KV_ERR_BTLE_SET);
    // Both following queries get a refused answer, and the presence check then gives 0 with the
    // same query bit as the configuration read.
    reader().refuseAnswers(2, Match::request(0x8C, 0x07));
    EXPECT_EQ(GetBTLEConfiguration(), -1);
    EXPECT_EQ(device().lLastLibErr, KV_ERR_BTLE_QUERY);
    EXPECT_EQ(IsBTLEPresent(), 0);
    EXPECT_EQ(device().lLastLibErr, KV_ERR_BTLE_QUERY);
}

// --- Baud rate --------------------------------------------------------------

TEST_F(Actions, BaudRateIsForSerialReadersOnly) {
    connect("singleband");
    EXPECT_EQ(ReadBaudRate(), -1);
    EXPECT_EQ(WriteBaudRate(3), 0);
    // A USB reader answers both baud calls without sending any request.
    EXPECT_TRUE(sent().empty());
}

TEST_F(Actions, SetBaudRateOnlyStoresTheSpeedForLaterSerialSearches) {
    // defaultbaudrate is global, so it is restored for later tests.
    const int32_t saved = defaultbaudrate;
    SetBaudRate(19200);
    EXPECT_EQ(defaultbaudrate, 19200);
    EXPECT_EQ(baudrate, 9600) << "the speed of an open port is not touched";
    defaultbaudrate = saved;
}

// --- Secure references ------------------------------------------------------

TEST_F(Actions, TenByteKeyReferenceTravelsInThreeChunks) {
    connect("zarn");
    // The active set number is read first because the transfer begins by selecting it with 0x89
    // 0x81.
    const uint8_t active = device().iActConfig;
    const std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_EQ(WriteSEKeyRefrence(data.data(), 10, 5), 1);
    // The expected traffic, in order: the header at index 0 carries kind 1, key number 5 and
    // length 10. Ten bytes need three 4-byte chunks, indexed 1 to 3, and the last is padded with
    // two zeros. An end marker 0xFF and the commit 0x90 0x00 follow.
    EXPECT_EQ(sent(), (std::vector<Report>{
                          rep({0x89, 0x81, active}),
                          rep({0x89, 0x90, 0x00, 0x00, 1, 5, 10}),
                          rep({0x89, 0x90, 0x00, 1, 1, 2, 3, 4}),
                          rep({0x89, 0x90, 0x00, 2, 5, 6, 7, 8}),
                          rep({0x89, 0x90, 0x00, 3, 9, 10, 0, 0}),
                          rep({0x89, 0x90, 0x00, 0xFF}),
                          rep({0x90, 0x00}),
                      }));
    EXPECT_EQ(zarn().secureData(1, 5, 0), data);
    EXPECT_EQ(device().lLastLibErr, 0);
}

TEST_F(Actions, FileReferenceUsesKindTwo) {
    connect("zarn");
    const std::vector<uint8_t> data = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4};
    ASSERT_EQ(WriteEV1FileRefrence(data.data(), 5), 1);
    // The EV1 file reference puts kind 2 and number 1 into its header, followed by length 5.
    EXPECT_EQ(requests(0x89, 0x90).at(0), rep({0x89, 0x90, 0x00, 0x00, 2, 1, 5}));
    EXPECT_EQ(zarn().secureData(2, 1, 0), data);
}

TEST_F(Actions, ReferenceLengthOutsideTheAreaIsRefusedUnsent) {
    connect("zarn");
    const std::vector<uint8_t> data(600, 0x11);
    // A length of 513, a negative length and a null pointer are all refused before any report.
    EXPECT_EQ(WriteSEKeyRefrence(data.data(), 513, 1), 0);
    EXPECT_EQ(WriteSEKeyRefrence(data.data(), -1, 1), 0);
    EXPECT_EQ(WriteEV1FileRefrence(data.data(), 513), 0);
    EXPECT_EQ(WriteEV1FileRefrence(nullptr, 4), 0);
    EXPECT_TRUE(sent().empty());
}

TEST_F(Actions, ReferenceChunkWithoutEchoFails) {
    connect("zarn");
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    reader().breakEchoes(1, Match::request(0x89, 0x90));
    // The header answer without echo: refused, no error bit.
    EXPECT_EQ(WriteSEKeyRefrence(data, 8, 1), 0);
    EXPECT_EQ(device().lLastLibErr, 0);

    // A chunk answer without echo: the transfer error bit, no commit.
    // The header is answered properly, chunk 1 with the header's echo.
    forgetTraffic();
    // Both answers carry index 0, which is right for the header but wrong for chunk 1, so the
    // failure lands on the first chunk.
    reader().answerWith(rep({0x89, 0x90, 0x00, 0x00}), 2, Match::request(0x89, 0x90));
    EXPECT_EQ(WriteSEKeyRefrence(data, 8, 1), 0);
    EXPECT_EQ(device().lLastLibErr, KV_ERR_SECURE_TRANSFER);
    // No 0x90 request means no commit followed the failed chunk.
    EXPECT_TRUE(requests(0x90).empty());
}

TEST_F(Actions, ReferenceHeaderAnswerRefused) {
    connect("zarn");
    const uint8_t data[4] = {1, 2, 3, 4};
    // A refused header answer, unlike a header answer without echo, does set the transfer bit.
    reader().refuseAnswers(1, Match::request(0x89, 0x90));
    EXPECT_EQ(WriteEV1FileRefrence(data, 4), 0);
    EXPECT_EQ(device().lLastLibErr, KV_ERR_SECURE_TRANSFER);
}

// --- Feature settings -------------------------------------------------------

TEST_F(Actions, StoredOnlySettingsMarkBlock3ButDoNotChangeIt) {
    connect("singleband");
    const kaveno::sim::Block block3 = reader().block(0, 3);
    // These setters only change the record: each marks block 3, yet none changes what the reader
    // stores in it.
    ASSERT_EQ(Set64BytesInPackets(7), 1);
    ASSERT_EQ(SetEasyReadMode(1), 1);
    ASSERT_EQ(SetPrependCSN(0x12345), 1);
    EXPECT_EQ(slot(0).bWrtBlk3, 1);
    EXPECT_EQ(slot(0).bPrependCSN, 0x12345);
    EXPECT_EQ(Get64BytesInPackets(), 7);
    // The record keeps all of 0x12345, while the getter returns only 0x2345.
    EXPECT_EQ(GetPrependCSN(), 0x2345);  // the low 16 bits

    ASSERT_EQ(WriteCfg(), 1);
    EXPECT_EQ(requests(0x83).size(), 1u);
    // The write still sends one block-3 request with commit mask 0x08, yet the reader's block 3 is
    // unchanged.
    EXPECT_EQ(reader().commitMasks(), std::vector<uint8_t>{0x08});
    EXPECT_EQ(reader().block(0, 3), block3);
}

TEST_F(Actions, Block3SettingsWidenTheirSign) {
    connect("singleband");
    // -2 must come back as -2, so the 32-bit field and its getter keep the sign.
    ASSERT_EQ(SetAZERTYShiftLock(-2), 1);
    EXPECT_EQ(slot(0).bAZERTYShiftLock, -2);
    EXPECT_EQ(GetAZERTYShiftLock(), -2);
    EXPECT_EQ(slot(0).bWrtBlk3, 1);
    ASSERT_EQ(SetExtendedPrecisionMath(1), 1);
    EXPECT_EQ(GetExtendedPrecisionMath(), 1);
}

TEST_F(Actions, SettingsOutsideTheKaVenoFamily) {
    connect("singleband");
    SetUnsupportedProductErrorCode(-7);
    pretendFamily(KAVENO_PRODUCT_LUMARO);
    // Unlike the other settings, the 64-byte-packet pair answers a foreign family with 0, not the
    // unsupported-product code.
    EXPECT_EQ(Set64BytesInPackets(1), 0);
    EXPECT_EQ(Get64BytesInPackets(), 0);
    EXPECT_EQ(SetAZERTYShiftLock(1), -7);
    EXPECT_EQ(GetExtendedPrecisionMath(), -7);
    EXPECT_EQ(GetEnhanceSecurityFlag(), -7);
    sHashKeyData keys{};
    EXPECT_EQ(SetHashKeyData(&keys), -7);
    // The refused setters leave no write marks behind.
    EXPECT_EQ(slot(0).bWrtBlk3, 0);
    EXPECT_EQ(slot(0).bWrtExt, 0);
    SetUnsupportedProductErrorCode(0);
}

TEST_F(Actions, EnhanceSecurityActsOnSlotZero) {
    connect("zarn");
    // Active set 2 is chosen so that a change landing in slot 2 instead of slot 0 would show.
    ASSERT_EQ(SetActConfig(2), 1);
    const tsProxCfg slot2 = slot(2);
    SetEnhanceSecurityFlag(1);
    EXPECT_EQ(slot(0).SFD.ucBytes[126], 0x80);
    EXPECT_EQ(slot(0).bWrtExt, 1);
    EXPECT_EQ(std::memcmp(&slot(2), &slot2, sizeof slot2), 0);
    EXPECT_EQ(GetEnhanceSecurityFlag(), 0x80);

    slot(0).SFD.ucBytes[126] = 0x7F;
    SetEnhanceSecurityFlag(0);
    // Clearing writes 0 over the whole byte, so the other bits (0x7F here) are lost too.
    EXPECT_EQ(slot(0).SFD.ucBytes[126], 0);  // the whole byte is replaced
    EXPECT_EQ(GetEnhanceSecurityFlag(), 0);
}

TEST_F(Actions, HashKeysAreKeptForTheNextWrite) {
    connect("zarn");
    sHashKeyData keys{};
    keys.ucKey1[0] = 'k';
    keys.ucKey2[15] = 'z';
    ASSERT_EQ(SetHashKeyData(&keys), 1);
    // The keys are copied into the active slot, with the extended block marked, and wait there for
    // the next write.
    EXPECT_EQ(std::memcmp(&slot(device().iActConfig).HashKeyData, &keys, sizeof keys), 0);
    EXPECT_EQ(slot(device().iActConfig).bWrtExt, 1);
    EXPECT_EQ(SetHashKeyData(nullptr), 0);
    EXPECT_TRUE(sent().empty());
}

}  // namespace
