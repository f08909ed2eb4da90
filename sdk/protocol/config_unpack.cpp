// The layout of the configuration blocks as the reader reports them, as
// tables: each flag is one bit of one byte, each value one byte times the
// reader's time granularity.
#include "protocol/config_unpack.h"

#include "protocol/config_packing.h"

namespace kaveno::protocol {

namespace {

using FieldRef = int16_t& (*)(tsProxCfg&);

#define KV_FIELD(path) [](tsProxCfg& c) -> int16_t& { return c.path; }

struct BitField {
    uint8_t byte;
    uint8_t mask;
    FieldRef field;
};

struct ByteField {
    uint8_t byte;
    int16_t scale;
    FieldRef field;
};

template <size_t N>
void unpackBits(const BitField (&table)[N], const Report& data, tsProxCfg& cfg) {
    for (const BitField& b : table) b.field(cfg) = (data[b.byte] & b.mask) ? 1 : 0;
}

template <size_t N>
void unpackBytes(const ByteField (&table)[N], const Report& data, tsProxCfg& cfg) {
    for (const ByteField& b : table) b.field(cfg) = static_cast<int16_t>(data[b.byte] * b.scale);
}

const ByteField kBlock0Bytes[] = {
    {0, 1, KV_FIELD(IDDispParms.iFACDispLen)}, {1, 1, KV_FIELD(IDDispParms.iIDDispLen)},
    {3, 1, KV_FIELD(IDBitCnts.iIDBitCnt)},     {4, 1, KV_FIELD(IDBitCnts.iTotalBitCnt)},
    {5, 1, KV_FIELD(IDDispParms.iFACIDDelim)}, {6, 1, KV_FIELD(IDDispParms.iELDelim)},
};
const BitField kBlock0Bits[] = {
    {7, 0x01, KV_FIELD(CfgFlags.bFixLenDsp)},    {7, 0x02, KV_FIELD(CfgFlags.bFrcBitCntEx)},
    {7, 0x04, KV_FIELD(CfgFlags.bStripFac)},     {7, 0x08, KV_FIELD(CfgFlags.bSndFac)},
    {7, 0x10, KV_FIELD(CfgFlags.bUseDelFac2Id)}, {7, 0x20, KV_FIELD(CfgFlags.bNoUseELChar)},
    {7, 0x40, KV_FIELD(CfgFlags.bSndOnRx)},      {7, 0x80, KV_FIELD(CfgFlags.bHaltKBSnd)},
};
// Parity bit counts: lead in the low nibble of byte 2, trail in the high one.
constexpr uint8_t kParityByte = 2;

const ByteField kBlock1Bytes[] = {
    {1, 4, KV_FIELD(TimeParms.iBitStrmTO)},    {2, 50, KV_FIELD(TimeParms.iIDHoldTO)},
    {3, 50, KV_FIELD(TimeParms.iIDLockOutTm)}, {4, 4, KV_FIELD(TimeParms.iUSBKeyPrsTm)},
    {5, 4, KV_FIELD(TimeParms.iUSBKeyRlsTm)},  {6, 1, KV_FIELD(TimeParms.iTPCfgFlg3)},
    {7, 1, KV_FIELD(TimeParms.ExFeatures01)},
};
const BitField kBlock1Bits[] = {
    {6, 0x80, KV_FIELD(CfgFlags3.bUseNumKP)}, {6, 0x40, KV_FIELD(CfgFlags3.bSndSFON)},
    {6, 0x20, KV_FIELD(CfgFlags3.bSndSFFC)},  {6, 0x10, KV_FIELD(CfgFlags3.bSndSFID)},
    {6, 0x08, KV_FIELD(CfgFlags3.bPrxProEm)}, {6, 0x04, KV_FIELD(CfgFlags3.bLowerCaseHex)},
    {6, 0x02, KV_FIELD(CfgFlags3.bUse64Bit)}, {7, 0x20, KV_FIELD(CfgFlags2.isASCIIpresent)},
};

const ByteField kBlock2Bytes[] = {
    {2, 1, KV_FIELD(IDDispParms2.iCrdGnChr0)},
    {3, 1, KV_FIELD(IDDispParms2.iCrdGnChr1)},
};
const BitField kBlock2Bits[] = {
    {0, 0x01, KV_FIELD(LEDCtrl.iRedLEDState)},   {0, 0x02, KV_FIELD(LEDCtrl.iGrnLEDState)},
    {0, 0x04, KV_FIELD(BprRlyCtrl.iRelayState)}, {0, 0x08, KV_FIELD(BprRlyCtrl.iBeeperState)},
    {1, 0x01, KV_FIELD(CfgFlags2.bUseLeadChrs)}, {1, 0x02, KV_FIELD(LEDCtrl.bAppCtrlsLED)},
    {1, 0x04, KV_FIELD(CfgFlags2.bDspHex)},      {1, 0x08, KV_FIELD(CfgFlags2.bWiegInvData)},
    {1, 0x10, KV_FIELD(CfgFlags2.bBeepID)},      {1, 0x20, KV_FIELD(CfgFlags2.bRevWiegBits)},
    {1, 0x40, KV_FIELD(CfgFlags2.bRevBytes)},    {1, 0x80, KV_FIELD(CfgFlags2.bUseInvDataF)},
};
constexpr uint8_t kNotBootDevByte = 0;
constexpr uint8_t kNotBootDevMask = 0x10;
// Lead count in bits 0-1 and trail count in bits 4-5 of byte 4; the three
// characters follow in bytes 5..7, lead characters first.
constexpr uint8_t kCharCountByte = 4;
constexpr uint8_t kFirstCharByte = 5;
constexpr int kCharSlots = 3;

#undef KV_FIELD

constexpr uint8_t kSettingBit = 0x02;

void unpackBlock0(const Report& data, tsProxCfg& cfg) {
    unpackBytes(kBlock0Bytes, data, cfg);
    cfg.IDBitCnts.iLeadParityBitCnt = data[kParityByte] & 0x0F;
    cfg.IDBitCnts.iTrailParityBitCnt = data[kParityByte] >> 4;
    unpackBits(kBlock0Bits, data, cfg);
}

void unpackBlock2(const Report& data, tsProxCfg& cfg, int16_t devType) {
    unpackBits(kBlock2Bits, data, cfg);
    cfg.CfgFlags3.bNotBootDev = devType == 0 && (data[kNotBootDevByte] & kNotBootDevMask) ? 1 : 0;
    unpackBytes(kBlock2Bytes, data, cfg);
    tsIDDispParms2& lead = cfg.IDDispParms2;
    tsIDDispParms3& trail = cfg.IDDispParms3;
    lead.iLeadChrCnt = data[kCharCountByte] & 0x03;
    trail.iTrailChrCnt = (data[kCharCountByte] >> 4) & 0x03;
    int16_t* leadChars[kCharSlots] = {&lead.iLeadChr0, &lead.iLeadChr1, &lead.iLeadChr2};
    int16_t* trailChars[kCharSlots] = {&trail.iTrailChr0, &trail.iTrailChr1, &trail.iTrailChr2};
    for (int i = 0; i < kCharSlots; ++i) *leadChars[i] = *trailChars[i] = 0;
    const int leadCount = lead.iLeadChrCnt;
    for (int i = 0; i < kCharSlots; ++i) {
        const int16_t c = data[kFirstCharByte + i];
        if (i < leadCount)
            *leadChars[i] = c;
        else
            *trailChars[i - leadCount] = c;
    }
    cfg.LEDCtrl.bVolatile = 0;
    cfg.BprRlyCtrl.bVolatile = 0;
}

void unpackBlock3(const Report& data, tsProxCfg& cfg) {
    for (int i = 0; i < 7; ++i) cfg.iBlk3Data[i] = data[i];
    // Bytes 0 and 1 carry the parity counts above 15.
    cfg.IDBitCnts.iLeadParityBitCnt =
        static_cast<int16_t>(cfg.IDBitCnts.iLeadParityBitCnt + data[0]);
    cfg.IDBitCnts.iTrailParityBitCnt =
        static_cast<int16_t>(cfg.IDBitCnts.iTrailParityBitCnt + data[1]);
    cfg.bExtendedPrecisionMath = (data[5] & kSettingBit) ? 1 : 0;
    cfg.bAZERTYShiftLock = (data[6] & kSettingBit) ? 1 : 0;
    if (kaveno::protocol::hasExtendedOutput(cfg)) cfg.IDDispParms.iExOutputFormat = data[7];
}

}  // namespace

void unpackBlock(uint8_t block, const Report& data, tsProxCfg& cfg, int16_t devType) {
    switch (block) {
        case 0: unpackBlock0(data, cfg); break;
        case 1:
            unpackBytes(kBlock1Bytes, data, cfg);
            unpackBits(kBlock1Bits, data, cfg);
            break;
        case 2: unpackBlock2(data, cfg, devType); break;
        case 3: unpackBlock3(data, cfg); break;
        default: break;
    }
}

}  // namespace kaveno::protocol
