// Configuration write against the simulated readers: what goes out for each
// change flag, the commit mask, the multi-configuration loop, the pauses,
// and what a failed exchange leaves behind.
#include "protocol/config_write.h"
#include "write_sim_fixture.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>

namespace {

using kaveno::sim::Block;
using kaveno::sim::Match;
using kaveno::sim::Report;
using kaveno::sim::StoredSet;

// Builds a zero-filled Report with the given leading bytes, the form in which sent reports are
// compared.
Report rep(std::initializer_list<uint8_t> bytes) {
    Report r{};
    std::copy(bytes.begin(), bytes.end(), r.begin());
    return r;
}

// Uses the shared simulated-reader fixture, which supplies connect, sent, requests, pauses and
// forgetTraffic.
class WriteConfig : public kaveno::test::SimReaderTest {};

// With nothing changed, a multi-configuration reader still gets the card type query, the card type
// as a little-endian word plus the priority, and a commit with mask 0, followed by one 10 ms
// pause.
TEST_F(WriteConfig, NoChangeSendsOnlyCardTypeAndCommitZero) {
    connect("zarn");
    ASSERT_EQ(kaveno_write_cfg(), 1);
    const tsProxCfg& cfg = slot(device().iActConfig);
    EXPECT_EQ(sent(), (std::vector<Report>{
                          rep({0x84}),
                          rep({0x00, static_cast<uint8_t>(cfg.iCardType),
                               static_cast<uint8_t>(cfg.iCardType >> 8),
                               static_cast<uint8_t>(cfg.iCardPriority)}),
                          rep({0x90, 0x00}),
                      }));
    EXPECT_EQ(pauses(), std::vector<uint32_t>{10});
}

TEST_F(WriteConfig, NoChangeOnSingleConfigurationReaderSendsOnlyTheCommit) {
    connect("singleband");
    ASSERT_EQ(WriteCfg(), 1);
    // The commit, then the beeper-volume query that tells the generation.
    EXPECT_EQ(sent(), (std::vector<Report>{rep({0x90, 0x00}), rep({0x8C, 0x06})}));
}

// A lead parity count of 20 does not fit the nibble. Block 0 byte 2 gets 15 low and trail 3 high
// (0x3F), the excess 5 goes to block 3 byte 0, and the commit names blocks 0 and 3 (0x09) although
// bWrtBlk3 was not set.
TEST_F(WriteConfig, ParityExcessGoesToBlock3InTheSamePass) {
    connect("zarn");
    const int active = device().iActConfig;
    tsIDBitCnts bits;
    ASSERT_EQ(GetIDBitCnts(&bits), 1);
    bits.iLeadParityBitCnt = 20;
    bits.iTrailParityBitCnt = 3;
    ASSERT_EQ(SetIDBitCnts(&bits), 1);
    ASSERT_EQ(slot(active).bWrtBlk3, 0);

    ASSERT_EQ(kaveno_write_cfg(), 1);
    EXPECT_EQ(reader().commitMasks(), std::vector<uint8_t>{0x09});
    EXPECT_EQ(reader().block(active, 0)[2], 0x3F);
    EXPECT_EQ(reader().block(active, 3)[0], 5);
    EXPECT_EQ(slot(active).iBlk3Data[0], 5);

    // Back below 16: the excess returns to 0, block 3 again goes along.
    bits.iLeadParityBitCnt = 9;
    ASSERT_EQ(SetIDBitCnts(&bits), 1);
    ASSERT_EQ(kaveno_write_cfg(), 1);
    EXPECT_EQ(reader().commitMasks().back(), 0x09);
    // 0x39 is trail 3 over lead 9.
    EXPECT_EQ(reader().block(active, 0)[2], 0x39);
    EXPECT_EQ(reader().block(active, 3)[0], 0);
}

// Commit mask bits are 0x01 to 0x08 for blocks 0 to 3 and 0x80 for the LUID. Each step changes one
// value and checks that exactly its report and its bit go out.
TEST_F(WriteConfig, EachFlagSendsItsBlockAndNamesItInTheCommit) {
    connect("singleband");
    struct Step {
        std::function<void()> change;
        int command;
        uint8_t mask;
    };
    const Step steps[] = {
        {[] { setCfgFlags_bSndOnRx(1); }, 0x80, 0x01},
        {[] { setTimeParms_iIDHoldTO(1000); }, 0x81, 0x02},
        {[] { setCfgFlags2_bBeepID(0); }, 0x82, 0x04},
        {[] { SetExtendedPrecisionMath(0); }, 0x83, 0x08},
        {[] { SetLUID(0x4321); }, 0x8A, 0x80},
    };
    for (const Step& step : steps) {
        forgetTraffic();
        step.change();
        ASSERT_EQ(WriteCfg(), 1);
        EXPECT_EQ(requests(step.command).size(), 1u) << std::hex << step.command;
        EXPECT_EQ(reader().commitMasks(), std::vector<uint8_t>{step.mask});
    }
    // bSndOnRx is bit 6 of block 0 byte 7. A hold time of 1000 is 20 steps of 50 in block 1 byte
    // 2. The beep on ID is bit 4 of block 2 byte 1, and extended precision math is bit 1 of block
    // 3 byte 5.
    EXPECT_EQ(reader().block(0, 0)[7] & 0x40, 0x40);
    EXPECT_EQ(reader().block(0, 1)[2], 20);
    EXPECT_EQ(reader().block(0, 2)[1] & 0x10, 0);
    EXPECT_EQ(reader().block(0, 3)[5] & 0x02, 0);
    EXPECT_EQ(reader().luid(), 0x4321);
}

// Configuration 1 changes block 0 and configuration 3 block 1. The write walks 3, 2, 1, 0 and
// commits 0x02, 0x00, 0x01, 0x00, and a bit stream timeout of 40 lands as 10 steps of 4.
TEST_F(WriteConfig, EveryConfigurationIsSelectedWrittenAndTheActiveOneRestored) {
    connect("zarn");
    const uint8_t remembered = device().iActConfig;
    ASSERT_EQ(SetActConfig(1), 1);
    ASSERT_EQ(setCfgFlags_bFixLenDsp(0), 1);
    ASSERT_EQ(SetActConfig(3), 1);
    ASSERT_EQ(setTimeParms_iBitStrmTO(40), 1);
    // The active configuration is put back first, so the check can show the write returning to it.
    ASSERT_EQ(SetActConfig(remembered), 1);
    forgetTraffic();

    ASSERT_EQ(WriteCfg(), 1);
    std::vector<int> selected;
    for (const Report& r : requests(0x89, 0x81)) selected.push_back(r[2]);
    EXPECT_EQ(selected, (std::vector<int>{3, 2, 1, 0, remembered}));
    EXPECT_EQ(reader().commitMasks(), (std::vector<uint8_t>{0x02, 0x00, 0x01, 0x00}));
    EXPECT_EQ(reader().block(3, 1)[1], 10);
    EXPECT_EQ(reader().block(1, 0)[7] & 0x01, 0);
    EXPECT_EQ(device().iActConfig, remembered);
    EXPECT_EQ(reader().selectedConfig(), remembered);
    // Each configuration waits 20 ms after its write (a newer reader).
    int writesWaited = 0;
    for (uint32_t p : pauses()) writesWaited += p == 20;
    EXPECT_EQ(writesWaited, 4);
}

TEST_F(WriteConfig, AFailedConfigurationStopsTheWritesButNotTheSelection) {
    connect("zarn");
    const uint8_t remembered = device().iActConfig;
    // Configuration 3 (written first) changes block 1, configurations 2 and 1
    // change block 0; the first block-0 write, configuration 2's, is refused.
    ASSERT_EQ(SetActConfig(3), 1);
    ASSERT_EQ(setTimeParms_iBitStrmTO(40), 1);
    for (int c : {2, 1}) {
        ASSERT_EQ(SetActConfig(static_cast<uint8_t>(c)), 1);
        ASSERT_EQ(setIDDispParms_iELDelim(0x0A), 1);
    }
    ASSERT_EQ(SetActConfig(remembered), 1);
    forgetTraffic();
    // A refused report is tried six times before the send fails.
    reader().refuseRequests(-1, Match::request(0x80));

    // The write returns 0 once configuration 2 fails. Configuration 1 is not written after that,
    // but every configuration is still selected and the remembered one restored; only
    // configuration 3's block 1 is committed (0x02).
    EXPECT_EQ(WriteCfg(), 0);
    std::vector<int> selected;
    for (const Report& r : requests(0x89, 0x81)) selected.push_back(r[2]);
    EXPECT_EQ(selected, (std::vector<int>{3, 2, 1, 0, remembered}));
    EXPECT_EQ(reader().commitMasks(), std::vector<uint8_t>{0x02});
    // No block-0 request was accepted.
    EXPECT_EQ(requests(0x80).size(), 0u);
    EXPECT_EQ(device().iActConfig, remembered);
    // Configuration 3 is stored and clean; 2 and 1 keep their changes.
    EXPECT_EQ(reader().block(3, 1)[1], 10);
    EXPECT_EQ(slot(3).bWrtBlk1, 0);
    EXPECT_EQ(slot(2).bWrtBlk0, 1);
    EXPECT_EQ(slot(1).bWrtBlk0, 1);
    // Block 0 byte 6 holds the delimiter, still unchanged in both configurations.
    EXPECT_NE(reader().block(2, 0)[6], 0x0A);
    EXPECT_NE(reader().block(1, 0)[6], 0x0A);

    // The next write sends what is still flagged.
    reader().clearFaults();
    forgetTraffic();
    ASSERT_EQ(WriteCfg(), 1);
    // The display parameters travel in blocks 0 and 3.
    EXPECT_EQ(reader().commitMasks(), (std::vector<uint8_t>{0x00, 0x09, 0x09, 0x00}));
    EXPECT_EQ(reader().block(2, 0)[6], 0x0A);
    EXPECT_EQ(reader().block(1, 0)[6], 0x0A);
}

// One step of a write that the reader refuses, and the change that makes
// the write reach that step.
struct FailCase {
    std::string name;
    // The report to refuse for this step.
    Match match;
};

// Test names show the case name, not the bytes of the case.
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

// Parameterised fixture with one instance for each step listed below.
class WriteFailsAtStep : public kaveno::test::SimReaderTest,
                         public ::testing::WithParamInterface<FailCase> {};

// Five changes make the write touch the LUID and all four blocks. Refusing one step without limit
// must fail the whole write and store nothing, keep every flag and the LUID change pending, and
// leave the reader's blocks and its LUID 0x0042 as they were.
TEST_P(WriteFailsAtStep, LeavesEveryFlagSetAndStoresNothing) {
    connect("singleband");
    const std::array<Block, 4> before = reader().config(StoredSet::Working, 0).blocks;
    ASSERT_EQ(SetLUID(0x0777), 1);
    ASSERT_EQ(setCfgFlags_bStripFac(1), 1);
    ASSERT_EQ(setTimeParms_iIDLockOutTm(500), 1);
    ASSERT_EQ(setIDDispParms2_iCrdGnChr0('G'), 1);
    ASSERT_EQ(SetAZERTYShiftLock(1), 1);
    tsProxCfg& cfg = slot(0);
    // -1 refuses every attempt, so no retry gets through.
    reader().refuseRequests(-1, GetParam().match);

    EXPECT_EQ(kaveno_write_cfg(), 0);
    EXPECT_EQ(device().lLastLibErr & KV_ERR_WRITE_FAILED, KV_ERR_WRITE_FAILED);
    EXPECT_EQ(device().bLUIDChanged, 1);
    EXPECT_EQ(cfg.bWrtBlk0, 1);
    EXPECT_EQ(cfg.bWrtBlk1, 1);
    EXPECT_EQ(cfg.bWrtBlk2, 1);
    EXPECT_EQ(cfg.bWrtBlk3, 1);
    EXPECT_TRUE(reader().commitMasks().empty());
    EXPECT_EQ(reader().config(StoredSet::Working, 0).blocks, before);
    EXPECT_EQ(reader().luid(), 0x0042);

    // Nothing is lost: the next write sends every block and stores them.
    reader().clearFaults();
    forgetTraffic();
    ASSERT_EQ(kaveno_write_cfg(), 1);
    // 0x8F names blocks 0 to 3 (0x0F) and the LUID (0x80).
    EXPECT_EQ(reader().commitMasks(), std::vector<uint8_t>{0x8F});
    EXPECT_EQ(reader().luid(), 0x0777);
    // Strip facility is bit 2 of block 0 byte 7. A lockout time of 500 is 10 steps of 50 in block
    // 1 byte 3. 'G' goes to block 2 byte 2, and the AZERTY shift lock is bit 1 of block 3 byte 6.
    EXPECT_EQ(reader().block(0, 0)[7] & 0x04, 0x04);
    EXPECT_EQ(reader().block(0, 1)[3], 10);
    EXPECT_EQ(reader().block(0, 2)[2], 'G');
    EXPECT_EQ(reader().block(0, 3)[6] & 0x02, 0x02);
    EXPECT_EQ(device().bLUIDChanged, 0);
    EXPECT_EQ(cfg.bWrtBlk0 | cfg.bWrtBlk1 | cfg.bWrtBlk2 | cfg.bWrtBlk3, 0);
}

// Each step appears as its command report (request) and its data report (dataOf), plus the commit;
// the name function gives each instance its case name.
INSTANTIATE_TEST_SUITE_P(Steps, WriteFailsAtStep,
                         ::testing::Values(FailCase{"LuidRequest", Match::request(0x8A)},
                                           FailCase{"LuidData", Match::dataOf(0x8A)},
                                           FailCase{"Block0Request", Match::request(0x80)},
                                           FailCase{"Block0Data", Match::dataOf(0x80)},
                                           FailCase{"Block1Request", Match::request(0x81)},
                                           FailCase{"Block1Data", Match::dataOf(0x81)},
                                           FailCase{"Block2Request", Match::request(0x82)},
                                           FailCase{"Block2Data", Match::dataOf(0x82)},
                                           FailCase{"Block3Request", Match::request(0x83)},
                                           FailCase{"Block3Data", Match::dataOf(0x83)},
                                           FailCase{"Commit", Match::request(0x90)}),
                         [](const ::testing::TestParamInfo<FailCase>& info) {
                             return info.param.name;
                         });

TEST_F(WriteConfig, OlderReaderWaitsLongerAfterTheWrite) {
    connect("legacy");
    ASSERT_EQ(getCfgFlags_bFixLenDsp(), 1);
    ASSERT_EQ(setCfgFlags_bFixLenDsp(0), 1);
    ASSERT_EQ(WriteCfg(), 1);
    // The generation query is refused (after the driver's retries), then the
    // write waits 1.2 s.
    ASSERT_FALSE(pauses().empty());
    EXPECT_EQ(pauses().back(), 1200u);
    EXPECT_EQ(std::count(pauses().begin(), pauses().end(), 20u), 0);
    // The error word shows the refused query.
    EXPECT_EQ(device().lLastLibErr, KV_ERR_COMMAND_FAILED);

    // A fresh connection reads the configuration back, showing the 0 was stored.
    reconnect();
    EXPECT_EQ(getCfgFlags_bFixLenDsp(), 0);
}

// A reader that answers the generation query gets one 20 ms pause and a clear error word.
TEST_F(WriteConfig, NewerReaderWaitsTwentyMilliseconds) {
    connect("singleband");
    ASSERT_EQ(setCfgFlags_bFixLenDsp(0), 1);
    ASSERT_EQ(WriteCfg(), 1);
    EXPECT_EQ(pauses(), std::vector<uint32_t>{20});
    EXPECT_EQ(device().lLastLibErr, 0);
}

// --- Extended block and hash keys ------------------------------------------

TEST_F(WriteConfig, ExtendedBlockIsSentInChunksAndCommitted) {
    connect("zarn");
    const int active = device().iActConfig;
    // Header 0x24 0x42 0x21 with a count of 3 in byte 3: three chunks carry 24 bytes, and the
    // commit names only the extended block (0x20).
    uint8_t sfd[128] = {0x24, 0x42, 0x21, 0x03, 1,  2,  3,  4,  5,  6,  7,  8,
                        9,    10,   11,   12,   13, 14, 15, 16, 17, 18, 19, 20};
    ASSERT_EQ(SetSepFldData(sfd, 128), 1);
    ASSERT_EQ(kaveno_write_cfg(), 1);
    const std::vector<Report> chunks = requests(0x85);
    ASSERT_EQ(chunks.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(chunks[i], rep({0x85, static_cast<uint8_t>(i), 0x00, 0x10}));
    EXPECT_EQ(reader().commitMasks(), std::vector<uint8_t>{0x20});
    const auto& stored = reader().config(StoredSet::Working, active).extended;
    EXPECT_TRUE(std::equal(sfd, sfd + 24, stored.begin()));
}

// A header that counts more chunks than the 128 bytes hold sends the whole
// area, 16 chunks, and the write succeeds.
TEST_F(WriteConfig, ExtendedHeaderBeyond128BytesSendsThe16ChunksOfTheArea) {
    for (const uint8_t count : {uint8_t{17}, uint8_t{0x40}, uint8_t{0xFF}}) {
        SCOPED_TRACE(static_cast<int>(count));
        connect("zarn");
        const int active = device().iActConfig;
        uint8_t sfd[128] = {0x24, 0x42, 0x21, count};
        // Distinct bytes make any misplaced chunk show in the comparison.
        for (int i = 4; i < 128; ++i) sfd[i] = static_cast<uint8_t>(i);
        ASSERT_EQ(SetSepFldData(sfd, 128), 1);
        EXPECT_EQ(kaveno_write_cfg(), 1);
        EXPECT_EQ(device().lLastLibErr & KV_ERR_WRITE_FAILED, 0);
        const std::vector<Report> chunks = requests(0x85);
        // 128 bytes / 8 per chunk = 16 chunks.
        ASSERT_EQ(chunks.size(), 16u);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(chunks[i], rep({0x85, static_cast<uint8_t>(i), 0x00, 0x10}));
        EXPECT_EQ(reader().commitMasks(), std::vector<uint8_t>{0x20});
        const auto& stored = reader().config(StoredSet::Working, active).extended;
        EXPECT_TRUE(std::equal(sfd, sfd + 128, stored.begin()));
        EXPECT_EQ(slot(active).bWrtExt, 0);
    }
}

// A write that fails says so in the error word, whichever step failed.
TEST_F(WriteConfig, AFailedWriteSetsTheWriteErrorBit) {
    connect("zarn");
    ASSERT_EQ(setCfgFlags_bFixLenDsp(1), 1);
    // Only the commit is refused; the block reports go through before it.
    reader().refuseRequests(6, Match::request(0x90));
    EXPECT_EQ(kaveno_write_cfg(), 0);
    EXPECT_NE(device().lLastLibErr & KV_ERR_WRITE_FAILED, 0);
}

// A refused chunk does not fail the write. The error word is exactly the write-failed bit and the
// extended block is marked unsupported.
TEST_F(WriteConfig, RefusedExtendedChunkDoesNotFailTheWrite) {
    connect("zarn");
    uint8_t sfd[128] = {0x24, 0x42, 0x21, 0x02};
    ASSERT_EQ(SetSepFldData(sfd, 128), 1);
    // Chunk 0's request is refused through all six attempts of the driver.
    reader().refuseRequests(6, Match::request(0x85));
    EXPECT_EQ(kaveno_write_cfg(), 1);
    EXPECT_EQ(device().lLastLibErr, KV_ERR_WRITE_FAILED);
    EXPECT_EQ(device().bSFDSupported, 0);
    // A refused chunk request leaves part number support set; the refused chunk data report below
    // clears it as well.
    EXPECT_EQ(device().bPartNumSupported, 1);
    EXPECT_EQ(requests(0x85).size(), 1u);  // the loop went on to chunk 1

    ASSERT_EQ(SetSepFldData(sfd, 128), 1);
    // Support is turned back on so the second write tries the extended block again.
    device().bSFDSupported = 1;
    reader().refuseRequests(6, Match::dataOf(0x85));
    EXPECT_EQ(kaveno_write_cfg(), 1);
    EXPECT_EQ(device().bSFDSupported, 0);
    EXPECT_EQ(device().bPartNumSupported, 0);
}

struct HashKeyCase {
    std::string name;
    bool enhanceSecurity;
    const char* key1;
    const char* key2;
    // Expected slot bytes, byte 2 of each 0x85 request, in sending order.
    std::vector<uint8_t> slots;
};

// Test names show the case name, not the bytes of the case.
void PrintTo(const HashKeyCase& c, std::ostream* os) { *os << c.name; }

class WriteHashKeys : public kaveno::test::SimReaderTest,
                      public ::testing::WithParamInterface<HashKeyCase> {
protected:
    // The global enhanced-security state is put back, so a case's setting does not reach other
    // tests.
    void TearDown() override {
        enhanceSecurityFlagCurrFWState = saved_;
        SimReaderTest::TearDown();
    }
    // Taken when the fixture is built, before the test changes the global.
    uint8_t saved_ = enhanceSecurityFlagCurrFWState;
};

TEST_P(WriteHashKeys, SendsTheSlotsThatHoldAKey) {
    connect("zarn");
    const HashKeyCase& c = GetParam();
    sHashKeyData keys{};
    std::memcpy(keys.ucKey1, c.key1, std::strlen(c.key1));
    std::memcpy(keys.ucKey2, c.key2, std::strlen(c.key2));
    ASSERT_EQ(SetHashKeyData(&keys), 1);
    enhanceSecurityFlagCurrFWState = c.enhanceSecurity ? 1 : 0;
    ASSERT_EQ(kaveno_write_cfg(), 1);

    std::vector<uint8_t> slots;
    // Requests with a nonzero byte 2 are hash key chunks: slot 1 for the first key and 17 for the
    // second, two chunks each.
    for (const Report& r : requests(0x85))
        if (r[2] != 0x00) slots.push_back(r[2]);
    EXPECT_EQ(slots, c.slots);
    const auto& stored = reader().config(StoredSet::Working, device().iActConfig).hashKeys;
    if (!slots.empty() && slots.front() == 1) {
        // The first key fills the first 16 bytes of the stored key area.
        EXPECT_TRUE(std::equal(keys.ucKey1, keys.ucKey1 + 16, stored.begin()));
    }
    // Slot 17 carries the second key, chunk 0 then chunk 1.
    if (!slots.empty() && slots.back() == 17) {
        EXPECT_TRUE(std::equal(keys.ucKey2, keys.ucKey2 + 16, stored.begin() + 16));
    }
}

// An empty key is skipped unless enhanced security is on, which sends both slots even with both
// keys empty.
INSTANTIATE_TEST_SUITE_P(
    Keys, WriteHashKeys,
    ::testing::Values(HashKeyCase{"BothKeys", false, "first-key", "second-key", {1, 1, 17, 17}},
                      HashKeyCase{"FirstOnly", false, "first-key", "", {1, 1}},
                      HashKeyCase{"SecondOnly", false, "", "second-key", {17, 17}},
                      HashKeyCase{"NoKey", false, "", "", {}},
                      HashKeyCase{"EnhancedSecuritySendsBoth", true, "", "", {1, 1, 17, 17}}),
    [](const ::testing::TestParamInfo<HashKeyCase>& info) { return info.param.name; });

// Extended chunks and hash keys travel as they stand, also when their first
// byte is a command code, and the reader stores them as data.
TEST_F(WriteConfig, DataBeginningWithACommandCodeIsStoredAsIs) {
    // Each round puts a command code at the start of data chunks: extended chunks 1 to 3 and all
    // four key chunks begin with first. All must be stored as data, leave the four blocks alone,
    // and commit only 0x20.
    for (const uint8_t first : {uint8_t{0x80}, uint8_t{0x90}, uint8_t{0xA0}, uint8_t{0xFF}}) {
        SCOPED_TRACE(static_cast<int>(first));
        connect("zarn");
        const int active = device().iActConfig;
        const auto blocksBefore = reader().config(StoredSet::Working, active).blocks;
        uint8_t sfd[128] = {0x24, 0x42, 0x21, 0x04};
        for (int i = 1; i < 4; ++i) {
            sfd[8 * i] = first;
            sfd[8 * i + 1] = static_cast<uint8_t>(i);
        }
        ASSERT_EQ(SetSepFldData(sfd, 128), 1);
        sHashKeyData keys{};
        for (int i = 0; i < 16; ++i) {
            // first ^ 0 and first - 0 put first at byte 0 of each key; byte 8 is set below.
            keys.ucKey1[i] = static_cast<uint8_t>(first ^ i);
            keys.ucKey2[i] = static_cast<uint8_t>(first - i);
        }
        keys.ucKey1[8] = keys.ucKey2[0] = keys.ucKey2[8] = first;  // every chunk
        ASSERT_EQ(SetHashKeyData(&keys), 1);

        EXPECT_EQ(kaveno_write_cfg(), 1);
        EXPECT_EQ(device().lLastLibErr & KV_ERR_WRITE_FAILED, 0);
        EXPECT_EQ(device().bSFDSupported, 1);
        const std::vector<Report> sentReports = sent();
        // Each extended chunk went out as a report starting with first and its index byte.
        for (int i = 1; i < 4; ++i)
            EXPECT_NE(std::find(sentReports.begin(), sentReports.end(),
                                rep({first, static_cast<uint8_t>(i)})),
                      sentReports.end());
        const auto& stored = reader().config(StoredSet::Working, active);
        EXPECT_TRUE(std::equal(sfd, sfd + 32, stored.extended.begin()));
        EXPECT_TRUE(std::equal(keys.ucKey1, keys.ucKey1 + 16, stored.hashKeys.begin()));
        EXPECT_TRUE(std::equal(keys.ucKey2, keys.ucKey2 + 16, stored.hashKeys.begin() + 16));
        EXPECT_EQ(stored.blocks, blocksBefore);
        EXPECT_EQ(reader().commitMasks(), std::vector<uint8_t>{0x20});
        // No 0xA0 command was recorded, even in the round whose data began with 0xA0.
        EXPECT_TRUE(requests(0xA0).empty());
    }
}

TEST_F(WriteConfig, HashKeysTravelOnlyWithExtendedOutput) {
    connect("singleband");  // ExFeatures01 without the extended output bit
    sHashKeyData keys{};
    keys.ucKey1[0] = 'K';
    ASSERT_EQ(SetHashKeyData(&keys), 1);
    ASSERT_EQ(kaveno_write_cfg(), 1);
    // No chunk carries a key slot, so the key never goes out.
    for (const Report& r : requests(0x85)) EXPECT_EQ(r[2], 0x00);
    EXPECT_EQ(requests(0x85).size(), 12u);  // the two-byte header: 12 chunks
}

// A volatile state goes out at once as a block 2 report that the reader holds pending without a
// commit, and the slot's block 2 flag stays clear. Bits 2 and 3 of byte 0 hold relay and beeper.
TEST_F(WriteConfig, VolatileBeeperRelayStateGoesOutAtOnceWithoutCommit) {
    connect("singleband");
    tsBprRlyCtrl brc;
    ASSERT_EQ(GetBprRlyCtrl(&brc), 1);
    brc.iBeeperState = 1;
    brc.iRelayState = 1;
    brc.bVolatile = 1;
    ASSERT_EQ(SetBprRlyCtrl(&brc), 1);
    ASSERT_EQ(requests(0x82).size(), 1u);
    EXPECT_EQ(slot(0).bWrtBlk2, 0);
    EXPECT_TRUE(reader().commitMasks().empty());
    ASSERT_TRUE(reader().pendingBlock(0, 2).has_value());
    EXPECT_EQ((*reader().pendingBlock(0, 2))[0] & 0x0C, 0x0C);

    // Not volatile: stored and flagged for the next write, nothing sent.
    forgetTraffic();
    brc.bVolatile = 0;
    brc.iRelayState = 0;
    ASSERT_EQ(SetBprRlyCtrl(&brc), 1);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(slot(0).bWrtBlk2, 1);
}

// Bits 0 and 1 of block 2 byte 0 give red on, green off (0x01), and bit 1 of byte 1 is the
// application LED control; as with the beeper, it goes out at once with no commit.
TEST_F(WriteConfig, VolatileLedStateGoesOutAtOnceWithoutCommit) {
    connect("singleband");
    tsLEDCtrl led;
    ASSERT_EQ(GetLEDCtrl(&led), 1);
    led.bAppCtrlsLED = 1;
    led.iRedLEDState = 1;
    led.iGrnLEDState = 0;
    led.bVolatile = 1;
    ASSERT_EQ(SetLEDCtrl(&led), 1);
    ASSERT_EQ(requests(0x82).size(), 1u);
    EXPECT_EQ(slot(0).bWrtBlk2, 0);
    EXPECT_TRUE(reader().commitMasks().empty());
    ASSERT_TRUE(reader().pendingBlock(0, 2).has_value());
    EXPECT_EQ((*reader().pendingBlock(0, 2))[0] & 0x03, 0x01);
    EXPECT_EQ((*reader().pendingBlock(0, 2))[1] & 0x02, 0x02);
}

}  // namespace
