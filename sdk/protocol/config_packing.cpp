// Packing of configuration blocks. Every value travels as its low 8 bits; a
// flag sets its bit when the field is non-zero.
#include "protocol/config_packing.h"

#include "core/state.h"

#include <algorithm>
#include <cstddef>

namespace kaveno::protocol {

namespace {

constexpr int kShortHeaderChunks = 12;
constexpr int kSfdChunkCountByte = 3;
constexpr int16_t kExtendedOutputBit = 0x40;
constexpr int16_t kNibbleMax = 15;
constexpr int kMaxChars = 3;

inline uint8_t low8(int value) { return static_cast<uint8_t>(value & 0xFF); }

// One flag field of a record and the bit it occupies in a report byte.
template <typename Rec>
struct FlagBit {
    int16_t Rec::*field;
    uint8_t bit;
};

template <typename Rec, size_t N>
uint8_t packFlags(const Rec& rec, const FlagBit<Rec> (&table)[N]) {
    uint8_t byte = 0;
    for (const FlagBit<Rec>& f : table)
        if (rec.*(f.field) != 0) byte |= f.bit;
    return byte;
}

// Block 0 byte 7.
constexpr FlagBit<tsCfgFlags> kBlock0Flags[] = {
    {&tsCfgFlags::bFixLenDsp, 0x01},    {&tsCfgFlags::bFrcBitCntEx, 0x02},
    {&tsCfgFlags::bStripFac, 0x04},     {&tsCfgFlags::bSndFac, 0x08},
    {&tsCfgFlags::bUseDelFac2Id, 0x10}, {&tsCfgFlags::bNoUseELChar, 0x20},
    {&tsCfgFlags::bSndOnRx, 0x40},      {&tsCfgFlags::bHaltKBSnd, 0x80},
};

// Block 2 byte 0: output states, spread over three sub-records.
constexpr FlagBit<tsLEDCtrl> kBlock2LedBits[] = {
    {&tsLEDCtrl::iRedLEDState, 0x01},
    {&tsLEDCtrl::iGrnLEDState, 0x02},
};
constexpr FlagBit<tsBprRlyCtrl> kBlock2BprRlyBits[] = {
    {&tsBprRlyCtrl::iRelayState, 0x04},
    {&tsBprRlyCtrl::iBeeperState, 0x08},
};
constexpr FlagBit<tsCfgFlags3> kBlock2Flags3Bits[] = {
    {&tsCfgFlags3::bNotBootDev, 0x10},
};

// Block 2 byte 1: display flags.
constexpr FlagBit<tsCfgFlags2> kBlock2Flags2Bits[] = {
    {&tsCfgFlags2::bUseLeadChrs, 0x01}, {&tsCfgFlags2::bDspHex, 0x04},
    {&tsCfgFlags2::bWiegInvData, 0x08}, {&tsCfgFlags2::bBeepID, 0x10},
    {&tsCfgFlags2::bRevWiegBits, 0x20}, {&tsCfgFlags2::bRevBytes, 0x40},
    {&tsCfgFlags2::bUseInvDataF, 0x80},
};
constexpr FlagBit<tsLEDCtrl> kBlock2AppLedBit[] = {
    {&tsLEDCtrl::bAppCtrlsLED, 0x02},
};

// One parity count: the nibble that block 0 carries and the excess for
// block 3. The nibble is masked so a count can never spill into the other.
uint8_t parityNibble(int16_t count, int16_t& excess) {
    if (count > kNibbleMax) {
        excess = static_cast<int16_t>(count - kNibbleMax);
        return kNibbleMax;
    }
    excess = 0;
    return static_cast<uint8_t>(count & 0x0F);
}

int clampChars(int16_t count) { return std::clamp<int>(count, 0, kMaxChars); }

}  // namespace

Report packBlock0(const tsProxCfg& cfg, ParityExcess& excess) {
    const tsIDDispParms& disp = cfg.IDDispParms;
    const tsIDBitCnts& bits = cfg.IDBitCnts;
    const uint8_t lead = parityNibble(bits.iLeadParityBitCnt, excess.lead);
    const uint8_t trail = parityNibble(bits.iTrailParityBitCnt, excess.trail);
    Report r{};
    r[0] = low8(disp.iFACDispLen) & 0x7F;
    r[1] = low8(disp.iIDDispLen) & 0x7F;
    r[2] = static_cast<uint8_t>(lead | (trail << 4));
    r[3] = low8(bits.iIDBitCnt) & 0x7F;
    r[4] = low8(bits.iTotalBitCnt);
    r[5] = low8(disp.iFACIDDelim);
    r[6] = low8(disp.iELDelim);
    r[7] = packFlags(cfg.CfgFlags, kBlock0Flags);
    return r;
}

Report packBlock1(const tsProxCfg& cfg) {
    const tsTimeParms& t = cfg.TimeParms;
    Report r{};
    r[0] = 0;
    r[1] = low8(t.iBitStrmTO / 4);
    r[2] = low8(t.iIDHoldTO / 50);
    r[3] = low8(t.iIDLockOutTm / 50);
    r[4] = low8(t.iUSBKeyPrsTm / 4);
    r[5] = low8(t.iUSBKeyRlsTm / 4);
    r[6] = low8(t.iTPCfgFlg3);
    r[7] = low8(t.ExFeatures01);
    return r;
}

Report packBlock2(const tsProxCfg& cfg) {
    const tsIDDispParms2& p2 = cfg.IDDispParms2;
    const tsIDDispParms3& p3 = cfg.IDDispParms3;
    Report r{};
    r[0] = static_cast<uint8_t>(packFlags(cfg.LEDCtrl, kBlock2LedBits) |
                                packFlags(cfg.BprRlyCtrl, kBlock2BprRlyBits) |
                                packFlags(cfg.CfgFlags3, kBlock2Flags3Bits));
    r[1] = static_cast<uint8_t>(packFlags(cfg.CfgFlags2, kBlock2Flags2Bits) |
                                packFlags(cfg.LEDCtrl, kBlock2AppLedBit));
    r[2] = low8(p2.iCrdGnChr0);
    r[3] = low8(p2.iCrdGnChr1);

    // Both counts are brought into 0..3 before they index the characters;
    // the three places go to the lead characters first.
    const int lead = clampChars(p2.iLeadChrCnt);
    const int trail = std::min(clampChars(p3.iTrailChrCnt), kMaxChars - lead);
    r[4] = static_cast<uint8_t>(lead | (trail << 4));
    const int16_t leadChars[kMaxChars] = {p2.iLeadChr0, p2.iLeadChr1, p2.iLeadChr2};
    const int16_t trailChars[kMaxChars] = {p3.iTrailChr0, p3.iTrailChr1, p3.iTrailChr2};
    size_t pos = 5;
    for (int i = 0; i < lead; ++i) r[pos++] = low8(leadChars[i]);
    for (int i = 0; i < trail; ++i) r[pos++] = low8(trailChars[i]);
    return r;
}

Report packBlock3(const tsProxCfg& cfg) {
    Report r{};
    for (size_t i = 0; i < 7; ++i) r[i] = low8(cfg.iBlk3Data[i]);
    r[5] = static_cast<uint8_t>((r[5] & ~0x02) | (cfg.bExtendedPrecisionMath != 0 ? 0x02 : 0));
    r[6] = static_cast<uint8_t>((r[6] & ~0x02) | (cfg.bAZERTYShiftLock != 0 ? 0x02 : 0));
    r[7] = hasExtendedOutput(cfg) ? low8(cfg.IDDispParms.iExOutputFormat) : 0;
    return r;
}

Report packLuid(uint16_t luid) {
    Report r{};
    r[1] = low8(luid);
    r[2] = low8(luid >> 8);
    return r;
}

Report packCardTypePriority(const tsProxCfg& cfg) {
    Report r{};
    r[1] = low8(cfg.iCardType);
    r[2] = low8(cfg.iCardType >> 8);
    r[3] = cfg.iCardPriority != 0 ? 1 : 0;
    return r;
}

int extBlockChunkCount(const tsProxCfg& cfg) {
    const uint8_t* sfd = cfg.SFD.ucBytes;
    return sfd[0] == kaveno::kSfdShortHeaderMarker ? kShortHeaderChunks : sfd[kSfdChunkCountByte];
}

bool hasExtendedOutput(const tsProxCfg& cfg) {
    return (cfg.TimeParms.ExFeatures01 & kExtendedOutputBit) != 0;
}

}  // namespace kaveno::protocol
