// Packing of configuration blocks: the byte positions, the scaling of the
// times, the masks and the cases where one field could spill into another.
#include "protocol/config_packing.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <functional>
#include <string>

namespace {

using kaveno::protocol::packBlock0;
using kaveno::protocol::packBlock1;
using kaveno::protocol::packBlock2;
using kaveno::protocol::packBlock3;
using kaveno::protocol::ParityExcess;
using kaveno::protocol::Report;

tsProxCfg emptyCfg() {
    tsProxCfg cfg;
    std::memset(&cfg, 0, sizeof cfg);
    return cfg;
}

struct PackCase {
    std::string name;
    std::function<void(tsProxCfg&)> set;
    std::function<Report(const tsProxCfg&)> pack;
    Report expected;
};

// Test names show the case name, not the bytes of the case.
void PrintTo(const PackCase& c, std::ostream* os) { *os << c.name; }

Report block0(const tsProxCfg& cfg) {
    ParityExcess excess;
    return packBlock0(cfg, excess);
}

class PackBlocks : public ::testing::TestWithParam<PackCase> {};

TEST_P(PackBlocks, GivesTheReaderBytes) {
    tsProxCfg cfg = emptyCfg();
    GetParam().set(cfg);
    EXPECT_EQ(GetParam().pack(cfg), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackBlocks,
    ::testing::Values(
        PackCase{"Block0DisplayLengthsKeepSevenBits",
                 [](tsProxCfg& c) {
                     // 200 is 0xC8, and only its low seven bits, 0x48 = 72, reach byte 0. The 0x85
                     // below keeps 0x05 in byte 1 for the same reason.
                     c.IDDispParms.iFACDispLen = 200;
                     c.IDDispParms.iIDDispLen = 0x85;
                     // The ID bit count also loses bit 7 (0xC1 becomes 0x41 in byte 3), while the
                     // total count in byte 4 keeps all eight bits.
                     c.IDBitCnts.iIDBitCnt = 0xC1;
                     c.IDBitCnts.iTotalBitCnt = 0xC1;
                 },
                 block0, Report{72, 0x05, 0, 0x41, 0xC1, 0, 0, 0}},
        PackCase{"Block0DelimitersAndFlags",
                 [](tsProxCfg& c) {
                     c.IDDispParms.iFACIDDelim = ',';
                     c.IDDispParms.iELDelim = 0x10D;  // sent as its low 8 bits
                     // The three flags give 0x89 in byte 7: bits 0, 3 and 7, one bit each.
                     c.CfgFlags.bFixLenDsp = 1;
                     c.CfgFlags.bSndFac = 7;  // any non-zero value sets the bit
                     // -1 sets its one bit just as 1 and 7 do, and no other bit of byte 7 changes.
                     c.CfgFlags.bHaltKBSnd = -1;
                 },
                 block0, Report{0, 0, 0, 0, 0, ',', 0x0D, 0x89}},
        PackCase{"Block0EveryFlagHasItsOwnBit",
                 [](tsProxCfg& c) {
                     // All eight flags set give 0xFF, so no two flags share a bit of byte 7.
                     c.CfgFlags = {1, 1, 1, 1, 1, 1, 1, 1};
                 },
                 block0, Report{0, 0, 0, 0, 0, 0, 0, 0xFF}},
        PackCase{"Block0ParityExcessSplits",
                 [](tsProxCfg& c) {
                     // The lead count is held to 15 in the low nibble of byte 2 and the trail
                     // count 3 goes to the high nibble, giving 0x3F. The 5 left over goes to the
                     // parity excess for block 3.
                     c.IDBitCnts.iLeadParityBitCnt = 20;
                     c.IDBitCnts.iTrailParityBitCnt = 3;
                 },
                 block0, Report{0, 0, 0x3F, 0, 0, 0, 0, 0}},
        PackCase{"Block0NegativeParityStaysInItsNibble",
                 [](tsProxCfg& c) {
                     // -1 gives 0xF in the low nibble without carrying into the trail nibble,
                     // which still reads 2: 0x2F.
                     c.IDBitCnts.iLeadParityBitCnt = -1;
                     c.IDBitCnts.iTrailParityBitCnt = 2;
                 },
                 block0, Report{0, 0, 0x2F, 0, 0, 0, 0, 0}},
        PackCase{"Block1TimesInReaderSteps",
                 [](tsProxCfg& c) {
                     // Byte 0 stays 0 and bytes 1 to 5 carry the times in reader steps, rounded
                     // down: 30 / 4 gives 7, 1000 / 50 gives 20, 2000 / 50 gives 40, 1020 / 4
                     // gives 255 and 8 / 4 gives 2.
                     c.TimeParms.iBitStrmTO = 30;
                     c.TimeParms.iIDHoldTO = 1000;
                     c.TimeParms.iIDLockOutTm = 2000;
                     c.TimeParms.iUSBKeyPrsTm = 1020;
                     c.TimeParms.iUSBKeyRlsTm = 8;
                     c.TimeParms.iTPCfgFlg3 = 0x82;
                     c.TimeParms.ExFeatures01 = 0xC0;
                 },
                 packBlock1, Report{0, 7, 20, 40, 255, 2, 0x82, 0xC0}},
        PackCase{"Block2OutputStatesAndFlags",
                 [](tsProxCfg& c) {
                     // These eight flags split over two bytes. Five of them give 0x1F in byte 0,
                     // and the other three set bits 0, 1 and 7 of byte 1 (0x83), leaving bits 2 to
                     // 6 for the display flags of the next case.
                     c.LEDCtrl.iRedLEDState = 1;
                     c.LEDCtrl.iGrnLEDState = 1;
                     c.BprRlyCtrl.iRelayState = 1;
                     c.BprRlyCtrl.iBeeperState = 1;
                     c.CfgFlags3.bNotBootDev = 1;
                     c.CfgFlags2.bUseLeadChrs = 1;
                     c.LEDCtrl.bAppCtrlsLED = 1;
                     c.CfgFlags2.bUseInvDataF = 1;
                     c.IDDispParms2.iCrdGnChr0 = 'X';
                     c.IDDispParms2.iCrdGnChr1 = 'Y';
                 },
                 packBlock2, Report{0x1F, 0x83, 'X', 'Y', 0, 0, 0, 0}},
        PackCase{"Block2DisplayFlagBits",
                 [](tsProxCfg& c) {
                     // These five flags fill bits 2 to 6 of byte 1, giving 0x7C.
                     c.CfgFlags2.bDspHex = 1;
                     c.CfgFlags2.bWiegInvData = 1;
                     c.CfgFlags2.bBeepID = 1;
                     c.CfgFlags2.bRevWiegBits = 1;
                     c.CfgFlags2.bRevBytes = 1;
                     c.CfgFlags2.isASCIIpresent = 1;  // not carried by block 2
                 },
                 packBlock2, Report{0, 0x7C, 0, 0, 0, 0, 0, 0}},
        PackCase{"Block2LeadCharactersFirst",
                 [](tsProxCfg& c) {
                     // The three character slots in bytes 5 to 7 are shared. The lead characters
                     // come first and the trail count is cut to what is left, 3 - 2 = 1. Byte 4
                     // holds the lead count in its low nibble and the trail count in its high one:
                     // 0x12. 'Z' lies beyond the lead count and is not sent.
                     c.IDDispParms2.iLeadChrCnt = 2;
                     c.IDDispParms2.iLeadChr0 = 'A';
                     c.IDDispParms2.iLeadChr1 = 'B';
                     c.IDDispParms2.iLeadChr2 = 'Z';
                     c.IDDispParms3.iTrailChrCnt = 3;
                     c.IDDispParms3.iTrailChr0 = 'C';
                     c.IDDispParms3.iTrailChr1 = 'D';
                 },
                 packBlock2, Report{0, 0, 0, 0, 0x12, 'A', 'B', 'C'}},
        PackCase{"Block2TrailOnly",
                 [](tsProxCfg& c) {
                     // With no lead characters the trail characters start at byte 5, but only two
                     // by the count, so 'E' gives way to 0 and byte 4 is 0x20.
                     c.IDDispParms3.iTrailChrCnt = 2;
                     c.IDDispParms3.iTrailChr0 = 'C';
                     c.IDDispParms3.iTrailChr1 = 'D';
                     c.IDDispParms3.iTrailChr2 = 'E';
                 },
                 packBlock2, Report{0, 0, 0, 0, 0x20, 'C', 'D', 0}},
        PackCase{"Block2CountsOutOfRangeAreClamped",
                 [](tsProxCfg& c) {
                     // 9 is held to 3 and fills all three slots, which leaves the trail count 7
                     // with none: byte 4 is 0x03 and 'T' is not sent.
                     c.IDDispParms2.iLeadChrCnt = 9;
                     c.IDDispParms2.iLeadChr0 = 'A';
                     c.IDDispParms2.iLeadChr1 = 'B';
                     c.IDDispParms2.iLeadChr2 = 'C';
                     c.IDDispParms3.iTrailChrCnt = 7;
                     c.IDDispParms3.iTrailChr0 = 'T';
                 },
                 packBlock2, Report{0, 0, 0, 0, 0x03, 'A', 'B', 'C'}},
        PackCase{"Block2NegativeCountsSendNothing",
                 [](tsProxCfg& c) {
                     // Counts below zero act as zero, so neither the counts nor the characters are
                     // sent.
                     c.IDDispParms2.iLeadChrCnt = -2;
                     c.IDDispParms2.iLeadChr0 = 'A';
                     c.IDDispParms3.iTrailChrCnt = -1;
                     c.IDDispParms3.iTrailChr0 = 'T';
                 },
                 packBlock2, Report{0, 0, 0, 0, 0, 0, 0, 0}},
        PackCase{"Block3SettingBitsReplaceBitOne",
                 [](tsProxCfg& c) {
                     // Bytes 0 to 6 come from the low bytes of iBlk3Data, except that bit 1 of
                     // bytes 5 and 6 is replaced by a setting.
                     for (int i = 0; i < 7; ++i) c.iBlk3Data[i] = static_cast<int16_t>(0x10 + i);
                     // 0xFF with precision math 0 loses bit 1 and becomes 0xFD.
                     c.iBlk3Data[5] = 0xFF;
                     // 0 with the shift lock at any non-zero value (5 here) gains bit 1 and
                     // becomes 0x02.
                     c.iBlk3Data[6] = 0x00;
                     c.bExtendedPrecisionMath = 0;
                     c.bAZERTYShiftLock = 5;
                     c.IDDispParms.iExOutputFormat = 1;  // no extended output: not sent
                 },
                 packBlock3, Report{0x10, 0x11, 0x12, 0x13, 0x14, 0xFD, 0x02, 0}},
        PackCase{"Block3ExtendedOutputFormat",
                 [](tsProxCfg& c) {
                     // With 0x40 in ExFeatures01 the extended output format goes to byte 7, and
                     // precision math 1 sets bit 1 of byte 5.
                     c.TimeParms.ExFeatures01 = 0x40;
                     c.IDDispParms.iExOutputFormat = 1;
                     c.bExtendedPrecisionMath = 1;
                 },
                 packBlock3, Report{0, 0, 0, 0, 0, 0x02, 0, 1}}),
    [](const ::testing::TestParamInfo<PackCase>& info) { return info.param.name; });

// The excess is the part of each count above the 15 that fits in a nibble: 20 gives 5 and 142
// gives 127.
TEST(PackBlock0, ReportsTheParityExcessForBlock3) {
    tsProxCfg cfg = emptyCfg();
    cfg.IDBitCnts.iLeadParityBitCnt = 20;
    cfg.IDBitCnts.iTrailParityBitCnt = 142;
    ParityExcess excess;
    packBlock0(cfg, excess);
    EXPECT_EQ(excess.lead, 5);
    EXPECT_EQ(excess.trail, 127);

    // The same object is reused, so these checks also show that each call overwrites both fields:
    // 15 leaves 0 and 16 leaves 1.
    cfg.IDBitCnts.iLeadParityBitCnt = 15;
    cfg.IDBitCnts.iTrailParityBitCnt = 16;
    packBlock0(cfg, excess);
    EXPECT_EQ(excess.lead, 0);
    EXPECT_EQ(excess.trail, 1);
}

TEST(PackSmallReports, LuidAndCardTypeLowByteFirst) {
    // The LUID goes to bytes 1 and 2, low byte first, after a zero byte 0.
    EXPECT_EQ(kaveno::protocol::packLuid(0x1234), (Report{0, 0x34, 0x12, 0, 0, 0, 0, 0}));
    tsProxCfg cfg = emptyCfg();
    cfg.iCardType = 0xAB12;
    // Byte 3 flags the priority rather than holding its value: -3 gives 1 here, and 0 gives 0
    // below.
    cfg.iCardPriority = -3;
    EXPECT_EQ(kaveno::protocol::packCardTypePriority(cfg), (Report{0, 0x12, 0xAB, 1, 0, 0, 0, 0}));
    cfg.iCardPriority = 0;
    EXPECT_EQ(kaveno::protocol::packCardTypePriority(cfg)[3], 0);
}

TEST(ExtBlockChunkCount, ShortHeaderTwelveElseHeaderByte3) {
    tsProxCfg cfg = emptyCfg();
    // With 0x0C in the first header byte the count is 12 whatever byte 3 holds; with 0x04 it is
    // byte 3 itself.
    cfg.SFD.ucBytes[0] = 0x0C;
    cfg.SFD.ucBytes[3] = 40;
    EXPECT_EQ(kaveno::protocol::extBlockChunkCount(cfg), 12);
    cfg.SFD.ucBytes[0] = 0x04;
    EXPECT_EQ(kaveno::protocol::extBlockChunkCount(cfg), 40);
}

}  // namespace
