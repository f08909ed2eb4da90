// Reading the configuration from simulated readers: the unpacking of the
// blocks, the extended block, refusals at each step, the multi-configuration
// state and selection, the card type list.
#include "usb_sim_env.h"

#include "protocol/config_read.h"
#include "sim/zarn_reader.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using kaveno::sim::Block;
using kaveno::sim::Match;
using kaveno::sim::Report;
using kaveno::sim::StoredSet;
using kaveno::test::UsbSimEnv;

// Fixture that brings up simulated readers through UsbSimEnv and gives short access to reader 0
// and to device 0 in the library's global table DevDat, where the tests read the results of each
// call.
struct ReadTest : ::testing::Test {
    std::unique_ptr<UsbSimEnv> env;

    // Builds a fresh environment for a comma-separated model list, replacing any earlier one, and
    // requires exactly one reader to come up connected.
    void connect(const std::string& models) {
        env = std::make_unique<UsbSimEnv>(models);
        ASSERT_EQ(env->connectAndForget(), 1);
    }
    kaveno::sim::KaVenoReader& reader() { return env->reader(0); }
    // Configuration slot i of device 0 in the global table; a single-configuration reader only
    // uses slot 0.
    tsProxCfg& slot(int i = 0) { return DevDat[0].sCfg[i]; }
    // Dropping the environment here ends each test with its simulated readers gone, so the next
    // test's connect starts from a new table.
    void TearDown() override { env.reset(); }
};

// ---------------------------------------------------------------------------
// Unpacking
// ---------------------------------------------------------------------------

struct UnpackCase {
    const char* name;
    // Edits the four 8-byte blocks that reader configuration 0 will return, starting from a copy
    // of the factory blocks.
    std::function<void(std::array<Block, 4>&)> present;
    // Checks the unpacked slot after ReadCfg has succeeded.
    std::function<void(const tsProxCfg&)> check;
};

// Each case writes its blocks into reader configuration 0 and reads them back through ReadCfg; the
// loop resets the marker and flags before each read, so no case carries state into the next.
TEST_F(ReadTest, BlocksUnpackIntoTheRecord) {
    const UnpackCase cases[] = {
        {"parity counts split over block 0 and block 3",
         [](auto& b) {
             // 0xF3: the low nibble 3 plus block 3 byte 0 (5) gives the lead parity count 8; the
             // high nibble 15 is the trail parity count.
             b[0][2] = 0xF3;
             b[3][0] = 0x05;
             b[3][1] = 0x00;
         },
         [](const tsProxCfg& c) {
             EXPECT_EQ(c.IDBitCnts.iLeadParityBitCnt, 8);
             EXPECT_EQ(c.IDBitCnts.iTrailParityBitCnt, 15);
             EXPECT_EQ(c.iBlk3Data[0], 5);
         }},
        {"parity excess above 15 repaired without the long-parity feature",
         [](auto& b) {
             // Low nibble 15 plus an excess of 10 would be 25; with bit 7 of block 1 byte 7 clear,
             // the count is cut back to 15.
             b[0][2] = 0x0F;
             b[3][0] = 10;
             b[1][7] = 0x00;
         },
         [](const tsProxCfg& c) { EXPECT_EQ(c.IDBitCnts.iLeadParityBitCnt, 15); }},
        {"parity excess above 15 kept with the long-parity feature",
         [](auto& b) {
             b[0][2] = 0x0F;
             b[3][0] = 10;
             // With bit 7 of block 1 byte 7 set, the same 15 + 10 is kept as 25.
             b[1][7] = 0x80;
         },
         [](const tsProxCfg& c) { EXPECT_EQ(c.IDBitCnts.iLeadParityBitCnt, 25); }},
        {"one lead and three trail characters share the three places",
         [](auto& b) {
             // 0x31: the low nibble 1 is the lead count and the high nibble 3 the trail count; the
             // three character bytes are filled lead first, so 'A' is lead and 'B', 'C' are trail.
             b[2][4] = 0x31;
             b[2][5] = 'A';
             b[2][6] = 'B';
             b[2][7] = 'C';
         },
         [](const tsProxCfg& c) {
             EXPECT_EQ(c.IDDispParms2.iLeadChrCnt, 1);
             EXPECT_EQ(c.IDDispParms3.iTrailChrCnt, 3);
             EXPECT_EQ(c.IDDispParms2.iLeadChr0, 'A');
             EXPECT_EQ(c.IDDispParms2.iLeadChr1, 0);
             EXPECT_EQ(c.IDDispParms3.iTrailChr0, 'B');
             EXPECT_EQ(c.IDDispParms3.iTrailChr1, 'C');
             EXPECT_EQ(c.IDDispParms3.iTrailChr2, 0);
         }},
        {"three lead characters leave no trail character",
         [](auto& b) {
             // A lead count of 3 takes all three character bytes, so X, Y and Z become lead
             // characters and no trail character is left, although the high nibble still says 3.
             b[2][4] = 0x33;
             b[2][5] = 'X';
             b[2][6] = 'Y';
             b[2][7] = 'Z';
         },
         [](const tsProxCfg& c) {
             EXPECT_EQ(c.IDDispParms2.iLeadChr2, 'Z');
             EXPECT_EQ(c.IDDispParms3.iTrailChr0, 0);
             // A trail count above 3 - lead count is repaired by the checks
             // only above 3; the stored count stays as read.
             EXPECT_EQ(c.IDDispParms3.iTrailChrCnt, 3);
         }},
        {"flags of block 0 byte 7", [](auto& b) { b[0][7] = 0xA5; },
         [](const tsProxCfg& c) {
             const tsCfgFlags& f = c.CfgFlags;
             // 0xA5 is 1010 0101; read from bit 0 upward, its bits give the eight flags in the
             // order listed here.
             EXPECT_EQ((std::array<int16_t, 8>{f.bFixLenDsp, f.bFrcBitCntEx, f.bStripFac, f.bSndFac,
                                               f.bUseDelFac2Id, f.bNoUseELChar, f.bSndOnRx,
                                               f.bHaltKBSnd}),
                       (std::array<int16_t, 8>{1, 0, 1, 0, 0, 1, 0, 1}));
         }},
        {"times in the reader's granularity and the flag byte",
         [](auto& b) { b[1] = {0, 255, 255, 255, 255, 255, 0x86, 0x20}; },
         [](const tsProxCfg& c) {
             const tsTimeParms& t = c.TimeParms;
             // Byte 1 counts in steps of 4 (255 × 4 = 1020), bytes 2 and 3 in steps of 50 (255 ×
             // 50 = 12750), and bytes 4 and 5 again in steps of 4.
             EXPECT_EQ(t.iBitStrmTO, 1020);
             EXPECT_EQ(t.iIDHoldTO, 12750);
             EXPECT_EQ(t.iIDLockOutTm, 12750);
             EXPECT_EQ(t.iUSBKeyPrsTm, 1020);
             EXPECT_EQ(t.iUSBKeyRlsTm, 1020);
             // Byte 6 is kept whole and also spread into the third flag set; byte 7 is kept as the
             // extended feature byte, and its 0x20 shows up as isASCIIpresent.
             EXPECT_EQ(t.iTPCfgFlg3, 0x86);
             EXPECT_EQ(t.ExFeatures01, 0x20);
             EXPECT_EQ(c.CfgFlags3.bUseNumKP, 1);
             EXPECT_EQ(c.CfgFlags3.bSndSFON, 0);
             EXPECT_EQ(c.CfgFlags3.bLowerCaseHex, 1);
             EXPECT_EQ(c.CfgFlags3.bUse64Bit, 1);
             EXPECT_EQ(c.CfgFlags2.isASCIIpresent, 1);
         }},
        {"block 2 outputs and display flags",
         [](auto& b) {
             // 0x1D sets bits 0, 2, 3 and 4 of byte 0: red LED on, green off, relay and beeper on,
             // and the not-boot-device flag.
             b[2][0] = 0x1D;
             // 0x96 sets bits 1, 2, 4 and 7 of byte 1; the write tests pin bit 1 as application
             // LED control and bit 4 as the beep on ID.
             b[2][1] = 0x96;
         },
         [](const tsProxCfg& c) {
             EXPECT_EQ(c.LEDCtrl.iRedLEDState, 1);
             EXPECT_EQ(c.LEDCtrl.iGrnLEDState, 0);
             EXPECT_EQ(c.BprRlyCtrl.iRelayState, 1);
             EXPECT_EQ(c.BprRlyCtrl.iBeeperState, 1);
             EXPECT_EQ(c.CfgFlags3.bNotBootDev, 1);
             EXPECT_EQ(c.CfgFlags2.bUseLeadChrs, 0);
             EXPECT_EQ(c.LEDCtrl.bAppCtrlsLED, 1);
             EXPECT_EQ(c.CfgFlags2.bDspHex, 1);
             EXPECT_EQ(c.CfgFlags2.bBeepID, 1);
             EXPECT_EQ(c.CfgFlags2.bRevWiegBits, 0);
             EXPECT_EQ(c.CfgFlags2.bUseInvDataF, 1);
             // A read leaves both volatile bits at 0, whatever the block holds.
             EXPECT_EQ(c.LEDCtrl.bVolatile, 0);
             EXPECT_EQ(c.BprRlyCtrl.bVolatile, 0);
         }},
        {"block 3 settings, and the output format without the extended feature",
         [](auto& b) {
             // Bit 6 of block 1 byte 7 is clear, so block 3 byte 7 (5) is ignored and the format
             // keeps the 77 placed in the slot before the read.
             b[1][7] = 0x00;
             // Byte 5 bit 1 carries extended precision math and byte 6 bit 1 the AZERTY shift
             // lock; the raw bytes are also kept in iBlk3Data.
             b[3] = {0, 0, 9, 8, 7, 0x02, 0x02, 0x05};
         },
         [](const tsProxCfg& c) {
             EXPECT_EQ(c.bExtendedPrecisionMath, 1);
             EXPECT_EQ(c.bAZERTYShiftLock, 1);
             EXPECT_EQ(c.iBlk3Data[4], 7);
             EXPECT_EQ(c.IDDispParms.iExOutputFormat, 77);
         }},
        {"the output format with the extended feature",
         [](auto& b) {
             // With bit 6 set, block 3 byte 7 becomes the output format directly.
             b[1][7] = 0x40;
             b[3][7] = 0x05;
         },
         [](const tsProxCfg& c) { EXPECT_EQ(c.IDDispParms.iExOutputFormat, 5); }},
        {"out-of-range values repaired",
         [](auto& b) {
             // The read brings each value into range: a display length of 100 becomes 25, an ID
             // bit count of 0 becomes 1, and a total bit count of 10 becomes 26.
             b[0][1] = 100;  // iIDDispLen
             b[0][3] = 0;    // iIDBitCnt
             b[0][4] = 10;   // iTotalBitCnt
         },
         [](const tsProxCfg& c) {
             EXPECT_EQ(c.IDDispParms.iIDDispLen, 25);
             EXPECT_EQ(c.IDBitCnts.iIDBitCnt, 1);
             EXPECT_EQ(c.IDBitCnts.iTotalBitCnt, 26);
         }},
    };
    connect("legacy");
    // Taken once, before any case edits the reader, so every case starts from the same factory
    // blocks.
    const std::array<Block, 4> factory = reader().config(StoredSet::Working, 0).blocks;
    for (const UnpackCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<Block, 4> blocks = factory;
        c.present(blocks);
        for (int b = 0; b < 4; ++b) reader().setBlock(0, b, blocks[b]);
        // 77 is a marker that survives only when the read leaves the output format alone.
        slot().IDDispParms.iExOutputFormat = 77;
        slot().bCfgValid = 0;
        // Set beforehand so the checks below prove that a successful read marks the slot valid and
        // clears the pending block-0, block-2 and extended write flags.
        slot().bWrtBlk0 = slot().bWrtBlk2 = slot().bWrtExt = 1;
        ASSERT_EQ(ReadCfg(), 1);
        EXPECT_EQ(slot().bCfgValid, 1);
        EXPECT_EQ(slot().bWrtBlk0 | slot().bWrtBlk2 | slot().bWrtExt, 0);
        c.check(slot());
    }
}

// On the legacy reader, bit 4 of block 2 byte 0 also comes back as the not-boot-device flag.
TEST_F(ReadTest, NotBootDeviceFlagOnlyOnFeatureReportDevices) {
    connect("legacy");
    Block b2 = reader().block(0, 2);
    b2[0] |= 0x10;
    reader().setBlock(0, 2, b2);
    ASSERT_EQ(ReadCfg(), 1);
    EXPECT_EQ(slot().CfgFlags3.bNotBootDev, 1);
}

// The LUID and device ID come from their own query. After the read, the serial number reads as
// 0xFFFF instead of the 5 stored before, and the pending LUID change is cleared.
TEST_F(ReadTest, LuidAndDeviceIdFromTheirQuery) {
    connect("legacy");
    reader().setLuid(0xBEEF);
    reader().setDid(0x0A12);
    DevDat[0].bLUIDChanged = 1;
    DevDat[0].lSerialNum = 5;
    ASSERT_EQ(ReadCfg(), 1);
    EXPECT_EQ(GetLUID(), 0xBEEF);
    EXPECT_EQ(GetDID(), 0x0A12);
    EXPECT_EQ(GetSN(), 0xFFFF);
    EXPECT_EQ(DevDat[0].bLUIDChanged, 0);
}

// ---------------------------------------------------------------------------
// Extended block
// ---------------------------------------------------------------------------

TEST_F(ReadTest, ExtendedBlockWithoutDataLeavesOnlyTheMarker) {
    connect("zarn");
    SetActConfig(0);
    // A header whose first byte is 0x00 or 0xFF holds no extended data. Only the header chunk is
    // asked for, and the slot gets 0x0C in byte 0 with every other byte zero.
    for (uint8_t first : {uint8_t{0x00}, uint8_t{0xFF}}) {
        DevDat[0].iPlusState = 1;  // one configuration pass
        reader().clearTraffic();
        // One answer is queued per round; the header byte is the only thing that differs between
        // rounds.
        reader().answerWith({first, 1, 2, 3, 4, 5, 6, 7}, 1, Match::request(0x85));
        ASSERT_EQ(kaveno_ReadCfgOneConfig(), 1);
        EXPECT_EQ(reader().requests(0x85).size(), 1u) << int{first};
        EXPECT_EQ(slot().SFD.ucBytes[0], 0x0C);
        for (int i = 1; i < KAVENO_SFD_SIZE; ++i) ASSERT_EQ(slot().SFD.ucBytes[i], 0) << i;
    }
}

// With header byte 0x0C, 12 chunks of 8 bytes cover bytes 0 to 95. Each is asked for as {0x85,
// chunk index, 0x00, 0x10}, and bytes 96 onward stay zero.
TEST_F(ReadTest, ShortHeaderReadsTwelveChunks) {
    connect("zarn");
    DevDat[0].iPlusState = 1;
    DevDat[0].iActConfig = 0;
    auto& stored = reader().config(StoredSet::Working, reader().selectedConfig()).extended;
    stored.fill(0x5A);
    stored[0] = 0x0C;
    ASSERT_EQ(kaveno_ReadCfgOneConfig(), 1);
    const std::vector<Report> chunks = reader().requests(0x85);
    ASSERT_EQ(chunks.size(), 12u);
    for (size_t i = 0; i < chunks.size(); ++i)
        EXPECT_EQ(chunks[i], (Report{0x85, static_cast<uint8_t>(i), 0x00, 0x10, 0, 0, 0, 0}));
    EXPECT_EQ(slot().SFD.ucBytes[95], 0x5A);
    for (int i = 96; i < KAVENO_SFD_SIZE; ++i) ASSERT_EQ(slot().SFD.ucBytes[i], 0) << i;
}

TEST_F(ReadTest, LongHeaderCountIsBoundedAndTheRecordKeepsItsSize) {
    connect("zarn");
    DevDat[0].iPlusState = 1;
    // Every chunk claims 200 blocks: at most 18 chunks are asked for.
    reader().answerWith({0x24, 0x11, 0x22, 200, 0xEE, 0xEE, 0xEE, 0xEE}, -1, Match::request(0x85));
    // The slot holds 128 bytes of extended data: byte 127 is filled from the answers, while the
    // hash key data stays zero, though 18 chunks of 8 bytes would be 144 bytes.
    ASSERT_EQ(kaveno_ReadCfgOneConfig(), 1);
    EXPECT_EQ(reader().requests(0x85).size(), 18u);
    EXPECT_EQ(slot().SFD.ucBytes[0], 0x24);
    EXPECT_EQ(slot().SFD.ucBytes[127], 0xEE);
    EXPECT_EQ(slot().HashKeyData.ucKey1[0], 0);
}

// With bSFDSupported cleared, the read skips the 0x85 exchange, still succeeds, and leaves the
// extended data zero.
TEST_F(ReadTest, UnsupportedExtendedBlockIsNotAskedFor) {
    connect("zarn");
    DevDat[0].iPlusState = 1;
    DevDat[0].bSFDSupported = 0;
    ASSERT_EQ(kaveno_ReadCfgOneConfig(), 1);
    EXPECT_TRUE(reader().requests(0x85).empty());
    for (int i = 0; i < KAVENO_SFD_SIZE; ++i) ASSERT_EQ(slot().SFD.ucBytes[i], 0) << i;
}

// Only the answer to chunk 1 is dropped. Its bytes 8 to 15 read as zero, chunks 0 and 2 keep the
// stored 0x33, and all 12 chunks are still asked for.
TEST_F(ReadTest, DroppedExtendedChunkIsReadAsZerosAndTheReadGoesOn) {
    connect("zarn");
    DevDat[0].iPlusState = 1;
    auto& stored = reader().config(StoredSet::Working, reader().selectedConfig()).extended;
    stored.fill(0x33);
    stored[0] = 0x0C;
    env->wrapper.dropAnswersTo(
        [](const std::array<uint8_t, 8>& r) { return r[0] == 0x85 && r[1] == 1; });
    EXPECT_EQ(kaveno_ReadCfgOneConfig(), 1);
    EXPECT_EQ(reader().requests(0x85).size(), 12u);
    EXPECT_EQ(slot().SFD.ucBytes[7], 0x33);
    EXPECT_EQ(slot().SFD.ucBytes[8], 0x00);
    EXPECT_EQ(slot().SFD.ucBytes[15], 0x00);
    EXPECT_EQ(slot().SFD.ucBytes[16], 0x33);
}

// ---------------------------------------------------------------------------
// Refusals at each step
// ---------------------------------------------------------------------------

TEST_F(ReadTest, ReaderRefusingOrDroppingAReport) {
    // Each case gives where to fail, whether the request itself is refused or only its answer
    // dropped, and the expected result and error word.
    struct Case {
        const char* name;
        Match match;
        bool refuseRequest;
        int16_t result;
        int64_t error;
    };
    const Case cases[] = {
        {"LUID request refused", Match::request(0x8A), true, 0, KV_ERR_READ_FAILED},
        {"LUID answer dropped", Match::request(0x8A), false, 0, KV_ERR_READ_FAILED},
        {"block 0 request refused", Match::request(0x80), true, 0, KV_ERR_READ_FAILED},
        {"block 2 answer dropped", Match::request(0x82), false, 0, KV_ERR_READ_FAILED},
        {"block 3 answer dropped", Match::request(0x83), false, 0, KV_ERR_READ_FAILED},
        {"extended header request refused", Match::request(0x85), true, 0, KV_ERR_READ_FAILED},
        // The identity queries that follow clear the error word.
        {"firmware file name dropped", Match::request(0x8C, 0x04), false, 1, 0},
    };
    connect("singleband");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared each round, so the check on bCfgValid shows what this read did.
        slot().bCfgValid = 0;
        env->clock->clearPauses();
        // A refused request costs six pauses of 80 ms, one per attempt; a dropped answer costs
        // none.
        if (c.refuseRequest)
            reader().refuseRequests(6, c.match);
        else
            reader().refuseAnswers(1, c.match);
        EXPECT_EQ(ReadCfg(), c.result);
        EXPECT_EQ(GetLastLibErr(), c.error);
        // The slot is marked valid only when the whole read succeeds.
        EXPECT_EQ(slot().bCfgValid, c.result);
        EXPECT_EQ(env->pauses(), std::vector<uint32_t>(c.refuseRequest ? 6 : 0, 80));
        // Any fault left over is removed so it cannot hit the next case.
        reader().clearFaults();
    }
}

// A dropped part number answer does not fail the read, but it clears bPartNumSupported, and the
// next read skips that query.
TEST_F(ReadTest, MissingPartNumberIsNotAskedForAgain) {
    connect("singleband");
    reader().refuseAnswers(1, Match::request(0x8C, 0x01));
    ASSERT_EQ(ReadCfg(), 1);
    EXPECT_EQ(DevDat[0].bPartNumSupported, 0);
    reader().clearTraffic();
    ASSERT_EQ(ReadCfg(), 1);
    EXPECT_TRUE(reader().requests(0x8C, 0x01).empty());
}

TEST_F(ReadTest, IdentityTextsAreCopiedIntoTheEntry) {
    connect("zarn");
    const std::string name(64, 'F');
    // A 64-character file name arrives whole.
    reader().setDeviceString(7, name);
    reader().setDeviceString(4, "9.9.9.9-1");
    reader().setPartNumber("PN-12345678901234567890XX");
    ASSERT_EQ(ReadCfg(), 1);
    EXPECT_EQ(std::string(GetFWFilename()), name);
    EXPECT_STREQ(GetFullFWVersion(), "9.9.9.9-1");
    // 24 bytes travel; the field keeps its terminator.
    EXPECT_EQ(std::string(getPartNumberString()), "PN-12345678901234567890X");
    // Dropping only the file name answer empties that text and leaves the version from the earlier
    // read.
    reader().refuseAnswers(1, Match::request(0x8C, 0x04));
    ASSERT_EQ(kaveno_ReadCfgOneConfig(), 1);
    EXPECT_STREQ(GetFWFilename(), "");
    EXPECT_STREQ(GetFullFWVersion(), "9.9.9.9-1");
}

// ---------------------------------------------------------------------------
// Multi-configuration state and selection
// ---------------------------------------------------------------------------

TEST_F(ReadTest, StateAnswerSetsHighestAndActiveConfiguration) {
    // Each case gives the answer to the state query, the expected result, the multi-configuration
    // state, and the highest and active configuration.
    struct Case {
        Report answer;
        int16_t result;
        int plusState;
        uint16_t maxConfig;
        uint8_t actConfig;
    };
    // Byte 3 is the number of configurations and byte 2 the active one. 3 configurations give
    // highest 2 and clamp active 5 to 2; 11 give highest 10. Counts 0 and 12, and an answer not
    // headed 0x89, are refused and leave state 0.
    const Case cases[] = {
        {{0x89, 0x01, 5, 3}, 1, 2, 2, 2}, {{0x89, 0x01, 1, 11}, 1, 2, 10, 1},
        {{0x89, 0x01, 1, 0}, 0, 0, 0, 0}, {{0x89, 0x01, 1, 12}, 0, 0, 0, 0},
        {{0x88, 0x01, 1, 4}, 0, 0, 0, 0},
    };
    connect("zarn");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.answer));
        DevDat[0].iPlusState = 0;
        // 7 is a marker, so the check shows whether the active configuration was written.
        DevDat[0].iActConfig = 7;
        reader().answerWith(c.answer, 1, Match::request(0x89, 0x01));
        EXPECT_EQ(SendGetKaVenoPlus(), c.result);
        EXPECT_EQ(DevDat[0].iPlusState, c.plusState);
        EXPECT_EQ(DevDat[0].iMaxConfig, c.maxConfig);
        // The 0x88 answer leaves the active configuration unchecked; the refused 0x89 answers
        // still set it to 0.
        if (c.result == 1 || c.answer[0] == 0x89) {
            EXPECT_EQ(DevDat[0].iActConfig, c.actConfig);
        }
    }
}

// After six refusals the reader is taken as single-configuration (state 1), and later calls return
// 0 without sending anything.
TEST_F(ReadTest, RefusedStateRequestMakesASingleConfigurationReader) {
    connect("zarn");
    DevDat[0].iPlusState = 0;
    reader().refuseRequests(6, Match::request(0x89, 0x01));
    EXPECT_EQ(SendGetKaVenoPlus(), 0);
    EXPECT_EQ(DevDat[0].iPlusState, 1);
    reader().clearTraffic();
    EXPECT_EQ(SendGetKaVenoPlus(), 0);
    EXPECT_TRUE(reader().traffic().empty());
}

// The state query goes on to the card type query (0x84). When that answer is lost, the error word
// holds the read failure and the state does not reach 2.
TEST_F(ReadTest, FailedCardTypeQueryLeavesTheStateOpen) {
    connect("zarn");
    DevDat[0].iPlusState = 0;
    DevDat[0].lLastLibErr = 0;
    reader().refuseAnswers(1, Match::request(0x84));
    EXPECT_EQ(SendGetKaVenoPlus(), 0);
    EXPECT_EQ(DevDat[0].lLastLibErr, KV_ERR_READ_FAILED);
    EXPECT_NE(DevDat[0].iPlusState, 2);
}

// The card type and priority of the active configuration come back through the card type query.
TEST_F(ReadTest, CardTypeAndPriorityOfTheActiveConfiguration) {
    connect("zarn");
    reader().config(StoredSet::Working, 0).cardType = 0x0A0B;
    reader().config(StoredSet::Working, 0).cardPriority = 1;
    SetActConfig(0);
    ASSERT_EQ(SendGetKaVenoPlus(), 1);
    EXPECT_EQ(GetCardType(), 0x0A0B);
    EXPECT_EQ(GetCardPriority(), 1);
}

// Configurations are selected from the highest down to 0, each read once (four block-0 reads), and
// then configuration 2 is selected again.
TEST_F(ReadTest, ReadOfAllConfigurationsRestoresTheActiveOne) {
    connect("zarn");
    ASSERT_EQ(SetActConfig(2), 1);
    ASSERT_EQ(kaveno_SendSelectActConfig(2), 1);
    reader().clearTraffic();
    for (tsProxCfg& cfg : DevDat[0].sCfg) cfg.bCfgValid = 0;
    ASSERT_EQ(ReadCfg(), 1);
    std::vector<int> selected;
    for (const Report& r : reader().requests(0x89, 0x81)) selected.push_back(r[2]);
    EXPECT_EQ(selected, (std::vector<int>{3, 2, 1, 0, 2}));
    EXPECT_EQ(GetActConfig(), 2);
    EXPECT_EQ(reader().selectedConfig(), 2);
    for (int c = 0; c <= 3; ++c) EXPECT_EQ(slot(c).bCfgValid, 1) << c;
    EXPECT_EQ(reader().requests(0x80).size(), 4u);
}

// The first block-0 read, for configuration 3, loses its answer. No further configuration is read,
// but 2, 1 and 0 are still selected, and the final selection is the active configuration 0.
TEST_F(ReadTest, FailedReadStillSelectsTheRestAndTheActiveConfiguration) {
    connect("zarn");
    reader().refuseAnswers(1, Match::request(0x80));
    EXPECT_EQ(ReadCfg(), 0);
    EXPECT_EQ(reader().requests(0x80).size(), 1u);
    std::vector<int> selected;
    for (const Report& r : reader().requests(0x89, 0x81)) selected.push_back(r[2]);
    EXPECT_EQ(selected, (std::vector<int>{3, 2, 1, 0, 0}));
    EXPECT_EQ(GetActConfig(), 0);
}

TEST_F(ReadTest, SelectionNeedsAMultiConfigurationReaderAndItsEcho) {
    connect("zarn,legacy");
    // The answer's second byte is 0x00 rather than the request's 0x81, so the selection fails, yet
    // iActConfig already holds 1.
    reader().answerWith({0x89, 0x00, 1}, 1, Match::request(0x89, 0x81));
    EXPECT_EQ(kaveno_SendSelectActConfig(1), 0);
    EXPECT_EQ(DevDat[0].iActConfig, 1);
    // Device 1, the legacy reader, is single-configuration: selecting on it sends nothing and
    // fails.
    ASSERT_EQ(SetActDev(1), 1);
    env->reader(1).clearTraffic();
    EXPECT_EQ(kaveno_SendSelectActConfig(0), 0);
    EXPECT_TRUE(env->reader(1).traffic().empty());
}

// ---------------------------------------------------------------------------
// Card type list
// ---------------------------------------------------------------------------

TEST_F(ReadTest, CardTypePageWithAZeroWordEndsTheList) {
    connect("zarn");
    // Words are little-endian: bytes 01 01 give 0x0101 and the next word 0x0000 ends the list, so
    // 0x0505 after it is never stored and only one page is asked for.
    reader().answerWith({0x01, 0x01, 0x00, 0x00, 0x05, 0x05, 0, 0}, 1, Match::request(0x89, 0x04));
    reader().clearTraffic();
    kaveno_GetCardTypeListFromDevice();
    EXPECT_EQ(reader().requests(0x89, 0x04).size(), 1u);
    EXPECT_EQ(DevDat[0].iCardTypeList[0], 0x0101);
    EXPECT_EQ(DevDat[0].iCardTypeList[1], 0);
    EXPECT_EQ(IsCardTypeInList(0x0101), 1);
    EXPECT_EQ(IsCardTypeInList(0x01F1), 1);  // masked to 0x0101
    EXPECT_EQ(IsCardTypeInList(0x0505), 0);
    EXPECT_EQ(IsCardTypeInList(0x00F0), 1);  // masked to 0
}

TEST_F(ReadTest, CardTypePagesSkipRefusedRequestsAndStopAtADroppedAnswer) {
    connect("zarn");
    auto& zarn = env->sim->model<kaveno::sim::ZarnReader>(0);
    // Six refusals use up every attempt for page 0 only. Pages hold four types, so entry 0 holding
    // the model's type at index 4 shows page 0 was passed over.
    reader().refuseRequests(6, Match::request(0x89, 0x04));
    kaveno_GetCardTypeListFromDevice();
    // Page 0 was skipped: the list starts with the types of page 1.
    EXPECT_EQ(DevDat[0].iCardTypeList[0], zarn.cardTypes()[4]);
    EXPECT_EQ(DevDat[0].iCardTypeList[5], 0);

    // A dropped answer ends the read at once and leaves an empty list.
    reader().refuseAnswers(1, Match::request(0x89, 0x04));
    kaveno_GetCardTypeListFromDevice();
    EXPECT_EQ(DevDat[0].iCardTypeList[0], 0);
}

TEST_F(ReadTest, FullCardTypeListStopsAtItsSize) {
    connect("zarn");
    // Every page answers with four nonzero words, so the list fills its 1024 entries, each masked
    // with 0xFF0F, and entry 1024 stays the zero end marker.
    reader().answerWith({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}, -1,
                        Match::request(0x89, 0x04));
    reader().clearTraffic();
    kaveno_GetCardTypeListFromDevice();
    EXPECT_EQ(reader().requests(0x89, 0x04).size(),
              257u - 1u);  // 1025 types need 257 pages; 256 asked
    // 0x0807 is the fourth word of each page, from bytes 07 08.
    EXPECT_EQ(DevDat[0].iCardTypeList[1023], 0x0807 & 0xFF0F);
    EXPECT_EQ(DevDat[0].iCardTypeList[1024], 0);
}

// ---------------------------------------------------------------------------
// Entry point rules
// ---------------------------------------------------------------------------

TEST(ReadEntryPoint, DeviceChecksAndFamilies) {
    kaveno::test::TableGuard table;
    SetUnsupportedProductErrorCode(-9);
    // With no device, ReadCfg returns 0; a device of no known family returns the code set by
    // SetUnsupportedProductErrorCode.
    EXPECT_EQ(ReadCfg(), 0);
    kaveno::test::addDevice(8);  // a product code no family has
    EXPECT_EQ(ReadCfg(), -9);
}

TEST(ReadEntryPoint, SerialReaderWithoutPortFailsCleanly) {
    kaveno::test::TableGuard table;
    kaveno::platform::ScopedTestClock clock;
    // Device type 1 with no port: both calls fail without pausing, the slot stays invalid,
    // lLastICSWErr is cleared from 5 to 0, and the state query marks the device
    // single-configuration.
    tsDevDat& dev = kaveno::test::addDevice();
    dev.iDevType = 1;
    dev.sCfg[0].bCfgValid = 0;
    lLastICSWErr = 5;
    EXPECT_EQ(ReadCfg(), 0);
    EXPECT_EQ(dev.sCfg[0].bCfgValid, 0);
    EXPECT_EQ(lLastICSWErr, 0);
    EXPECT_EQ(SendGetKaVenoPlus(), 0);
    EXPECT_EQ(dev.iPlusState, 1);
    EXPECT_TRUE(clock->pauses().empty());
}

TEST(ReadEntryPoint, AsciiModeWithoutPortLeavesTheRecordUntouched) {
    UsbSimEnv env("legacy");
    ASSERT_EQ(env.connect(), 1);
    // 99 is a marker that shows the failed read left the slot alone.
    DevDat[0].sCfg[0].IDBitCnts.iIDBitCnt = 99;
    env.reader(0).clearTraffic();
    useACPMode = 1;
    // With the ASCII protocol on and no port open, the read fails before any USB report is sent
    // and sets the read-failed bit.
    EXPECT_EQ(ReadCfg(), 0);
    // useACPMode is global; it is turned off at once so later tests run with reports.
    useACPMode = 0;
    EXPECT_EQ(DevDat[0].sCfg[0].IDBitCnts.iIDBitCnt, 99);
    EXPECT_NE(GetLastLibErr() & KV_ERR_READ_FAILED, 0);
    EXPECT_TRUE(env.reader(0).traffic().empty());
}

TEST(ReadEntryPoint, AsciiSwitchNeedsAKaVenoReader) {
    kaveno::test::TableGuard table;
    SetUnsupportedProductErrorCode(-4);
    // Switching to the ASCII protocol needs a device in the table; with none, it returns the
    // unsupported-product code and leaves the mode off.
    EXPECT_EQ(UseAsciiCommandProtocol(1), -4);
    EXPECT_EQ(useACPMode, 0);
    kaveno::test::addDevice();
    EXPECT_EQ(UseAsciiCommandProtocol(1), 1);
    EXPECT_EQ(useACPMode, 1);
}

}  // namespace
