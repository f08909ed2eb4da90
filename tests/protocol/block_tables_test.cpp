// Every flag bit of configuration blocks 0 to 3, one at a time, against the
// reader's byte tables as they are written out below: which byte and which
// bit of which block carries each flag. The write direction compares the data
// report on the wire; the read direction sets one bit in the simulated
// reader's block and expects exactly one flag. The library's packing and the
// simulator share no code with this table, so a swapped bit in both is caught.
#include "protocol/config_read.h"
#include "protocol/config_write.h"
#include "write_sim_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using kaveno::sim::Report;
using kaveno::sim::StoredSet;
using kaveno::sim::TrafficRecord;

// One flag: the block, report byte and bit that carry it, and the field.
struct Flag16 {
    const char* name;
    int block;    // configuration block 0..3 (request 0x80 + block)
    int byte;     // report byte 0..7
    uint8_t bit;  // the bit's value in that byte
    std::function<int16_t&(tsProxCfg&)> field;
    bool written;  // false: the block carries it only towards the host
};

#define FIELD(sub, name) [](tsProxCfg& c) -> int16_t& { return c.sub.name; }

// The byte tables of the four blocks, flag by flag.
const Flag16 kFlags[] = {
    // Block 0, byte 7.
    {"bFixLenDsp", 0, 7, 0x01, FIELD(CfgFlags, bFixLenDsp), true},
    {"bFrcBitCntEx", 0, 7, 0x02, FIELD(CfgFlags, bFrcBitCntEx), true},
    {"bStripFac", 0, 7, 0x04, FIELD(CfgFlags, bStripFac), true},
    {"bSndFac", 0, 7, 0x08, FIELD(CfgFlags, bSndFac), true},
    {"bUseDelFac2Id", 0, 7, 0x10, FIELD(CfgFlags, bUseDelFac2Id), true},
    {"bNoUseELChar", 0, 7, 0x20, FIELD(CfgFlags, bNoUseELChar), true},
    {"bSndOnRx", 0, 7, 0x40, FIELD(CfgFlags, bSndOnRx), true},
    {"bHaltKBSnd", 0, 7, 0x80, FIELD(CfgFlags, bHaltKBSnd), true},
    // Block 1, byte 6 (written as the derived iTPCfgFlg3) and byte 7.
    {"bUse64Bit", 1, 6, 0x02, FIELD(CfgFlags3, bUse64Bit), true},
    {"bLowerCaseHex", 1, 6, 0x04, FIELD(CfgFlags3, bLowerCaseHex), true},
    {"bPrxProEm", 1, 6, 0x08, FIELD(CfgFlags3, bPrxProEm), true},
    {"bSndSFID", 1, 6, 0x10, FIELD(CfgFlags3, bSndSFID), true},
    {"bSndSFFC", 1, 6, 0x20, FIELD(CfgFlags3, bSndSFFC), true},
    {"bSndSFON", 1, 6, 0x40, FIELD(CfgFlags3, bSndSFON), true},
    {"bUseNumKP", 1, 6, 0x80, FIELD(CfgFlags3, bUseNumKP), true},
    {"isASCIIpresent", 1, 7, 0x20, FIELD(CfgFlags2, isASCIIpresent), false},
    // Block 2, byte 0.
    {"iRedLEDState", 2, 0, 0x01, FIELD(LEDCtrl, iRedLEDState), true},
    {"iGrnLEDState", 2, 0, 0x02, FIELD(LEDCtrl, iGrnLEDState), true},
    {"iRelayState", 2, 0, 0x04, FIELD(BprRlyCtrl, iRelayState), true},
    {"iBeeperState", 2, 0, 0x08, FIELD(BprRlyCtrl, iBeeperState), true},
    {"bNotBootDev", 2, 0, 0x10, FIELD(CfgFlags3, bNotBootDev), true},
    // Block 2, byte 1.
    {"bUseLeadChrs", 2, 1, 0x01, FIELD(CfgFlags2, bUseLeadChrs), true},
    {"bAppCtrlsLED", 2, 1, 0x02, FIELD(LEDCtrl, bAppCtrlsLED), true},
    {"bDspHex", 2, 1, 0x04, FIELD(CfgFlags2, bDspHex), true},
    {"bWiegInvData", 2, 1, 0x08, FIELD(CfgFlags2, bWiegInvData), true},
    {"bBeepID", 2, 1, 0x10, FIELD(CfgFlags2, bBeepID), true},
    {"bRevWiegBits", 2, 1, 0x20, FIELD(CfgFlags2, bRevWiegBits), true},
    {"bRevBytes", 2, 1, 0x40, FIELD(CfgFlags2, bRevBytes), true},
    {"bUseInvDataF", 2, 1, 0x80, FIELD(CfgFlags2, bUseInvDataF), true},
};

#undef FIELD

// The two 32-bit settings of block 3: byte 5 bit 1 and byte 6 bit 1.
struct Setting {
    const char* name;
    int byte;
    int32_t tsProxCfg::*member;
};
const Setting kSettings[] = {
    {"bExtendedPrecisionMath", 5, &tsProxCfg::bExtendedPrecisionMath},
    {"bAZERTYShiftLock", 6, &tsProxCfg::bAZERTYShiftLock},
};
constexpr uint8_t kSettingBit = 0x02;

void PrintTo(const Flag16& f, std::ostream* os) { *os << f.name; }
void PrintTo(const Setting& s, std::ostream* os) { *os << s.name; }

// Every value the blocks carry set to 0, and no block marked.
void zeroRecord(tsProxCfg& c) {
    std::memset(&c.CfgFlags, 0, sizeof c.CfgFlags);
    std::memset(&c.IDBitCnts, 0, sizeof c.IDBitCnts);
    std::memset(&c.IDDispParms, 0, sizeof c.IDDispParms);
    std::memset(&c.TimeParms, 0, sizeof c.TimeParms);
    std::memset(&c.CfgFlags2, 0, sizeof c.CfgFlags2);
    std::memset(&c.CfgFlags3, 0, sizeof c.CfgFlags3);
    std::memset(&c.IDDispParms2, 0, sizeof c.IDDispParms2);
    std::memset(&c.IDDispParms3, 0, sizeof c.IDDispParms3);
    std::memset(&c.LEDCtrl, 0, sizeof c.LEDCtrl);
    std::memset(&c.BprRlyCtrl, 0, sizeof c.BprRlyCtrl);
    std::memset(c.iBlk3Data, 0, sizeof c.iBlk3Data);
    c.bAZERTYShiftLock = c.bExtendedPrecisionMath = 0;
    c.bWrtBlk0 = c.bWrtBlk1 = c.bWrtBlk2 = c.bWrtBlk3 = c.bWrtExt = 0;
}

Report onlyBit(int byte, uint8_t bit) {
    Report r{};
    r[static_cast<size_t>(byte)] = bit;
    return r;
}

class BlockTables : public kaveno::test::SimReaderTest {
protected:
    void SetUp() override {
        connect("zarn");
        active_ = device().iActConfig;
    }

    // The data report that followed the write request of this block.
    std::optional<Report> writtenBlock(int block) {
        const std::vector<TrafficRecord>& traffic = backend().device(0).traffic();
        for (size_t i = 0; i + 1 < traffic.size(); ++i) {
            const TrafficRecord& r = traffic[i];
            if (r.direction == TrafficRecord::Direction::ToDevice && !r.data &&
                r.bytes == Report{static_cast<uint8_t>(0x80 + block)} && traffic[i + 1].data)
                return traffic[i + 1].bytes;
        }
        return std::nullopt;
    }

    // Writes the active record with only this block marked; its data report.
    std::optional<Report> write(int block) {
        tsProxCfg& c = slot(active_);
        (block == 0   ? c.bWrtBlk0
         : block == 1 ? c.bWrtBlk1
         : block == 2 ? c.bWrtBlk2
                      : c.bWrtBlk3) = 1;
        forgetTraffic();
        EXPECT_EQ(kaveno_write_cfg(), 1);
        return writtenBlock(block);
    }

    // The reader's four blocks all zero but this bit; then read back.
    void readWithOnly(int block, int byte, uint8_t bit) {
        for (int b = 0; b < 4; ++b)
            reader().setBlock(active_, b, b == block ? onlyBit(byte, bit) : Report{});
        forgetTraffic();
        ASSERT_EQ(kaveno_ReadCfgOneConfig(), 1);
        // Each block was asked for once.
        for (int b = 0; b < 4; ++b) ASSERT_EQ(requests(0x80 + b).size(), 1u);
    }

    int active_ = 0;
};

class FlagBits : public BlockTables, public ::testing::WithParamInterface<Flag16> {};

TEST_P(FlagBits, WriteSendsExactlyTheTableBit) {
    const Flag16& f = GetParam();
    tsProxCfg& c = slot(active_);
    zeroRecord(c);
    f.field(c) = 1;
    // The derived byte of block 1 follows the record set of its flags.
    if (f.block == 1) {
        ASSERT_EQ(SetFlags3(&c.CfgFlags3), 1);
    }
    // A flag the block carries only towards the host is not sent back.
    EXPECT_EQ(write(f.block), f.written ? onlyBit(f.byte, f.bit) : Report{});
}

TEST_P(FlagBits, ReadSetsExactlyTheTableField) {
    const Flag16& f = GetParam();
    readWithOnly(f.block, f.byte, f.bit);
    tsProxCfg& c = slot(active_);
    for (const Flag16& other : kFlags)
        EXPECT_EQ(other.field(c), std::strcmp(other.name, f.name) == 0 ? 1 : 0) << other.name;
}

INSTANTIATE_TEST_SUITE_P(Blocks, FlagBits, ::testing::ValuesIn(kFlags),
                         [](const ::testing::TestParamInfo<Flag16>& info) {
                             return std::string(info.param.name);
                         });

class SettingBits : public BlockTables, public ::testing::WithParamInterface<Setting> {};

TEST_P(SettingBits, WriteSendsExactlyTheTableBit) {
    const Setting& s = GetParam();
    tsProxCfg& c = slot(active_);
    zeroRecord(c);
    c.*s.member = 1;
    EXPECT_EQ(write(3), onlyBit(s.byte, kSettingBit));
}

TEST_P(SettingBits, ReadSetsExactlyTheTableSetting) {
    const Setting& s = GetParam();
    readWithOnly(3, s.byte, kSettingBit);
    tsProxCfg& c = slot(active_);
    for (const Setting& other : kSettings)
        EXPECT_EQ(c.*other.member, std::strcmp(other.name, s.name) == 0 ? 1 : 0) << other.name;
    for (const Flag16& f : kFlags) EXPECT_EQ(f.field(c), 0) << f.name;
}

INSTANTIATE_TEST_SUITE_P(Block3, SettingBits, ::testing::ValuesIn(kSettings),
                         [](const ::testing::TestParamInfo<Setting>& info) {
                             return std::string(info.param.name);
                         });

// No other bit of the four blocks is read as a flag: every bit outside the
// table leaves all flags 0.
TEST_F(BlockTables, BitsOutsideTheFlagTableSetNoFlag) {
    for (int block = 0; block < 4; ++block) {
        for (int byte = 0; byte < 8; ++byte) {
            for (int n = 0; n < 8; ++n) {
                const uint8_t bit = static_cast<uint8_t>(1u << n);
                bool inTable = false;
                for (const Flag16& f : kFlags)
                    inTable = inTable || (f.block == block && f.byte == byte && f.bit == bit);
                for (const Setting& s : kSettings)
                    inTable = inTable || (block == 3 && s.byte == byte && bit == kSettingBit);
                // Block 0 byte 2 and block 3 bytes 0/1 are counts; block 1
                // byte 6 and 7 whole bytes with flags in them.
                if (inTable) continue;
                SCOPED_TRACE(testing::Message()
                             << "block " << block << " byte " << byte << " bit " << n);
                readWithOnly(block, byte, bit);
                tsProxCfg& c = slot(active_);
                for (const Flag16& f : kFlags) EXPECT_EQ(f.field(c), 0) << f.name;
                for (const Setting& s : kSettings) EXPECT_EQ(c.*s.member, 0) << s.name;
            }
        }
    }
}

}  // namespace
