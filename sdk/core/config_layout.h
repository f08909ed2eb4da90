// The wire layout of a configuration slot, described once. For every field
// that travels in the 8-byte data reports of configuration blocks 0 to 3 and
// of the card type block 4, kConfigLayout says which block, which byte, which
// bits (flags) or which scale (values), and which field of tsProxCfg. Packing a
// block, unpacking it and the record's own bit view (iTPCfgFlg3 rebuilt from
// tsCfgFlags3) are loops over this one table; the few places that a table row
// cannot express (the character area of block 2, the separator/field data
// header, the LUID reports) are named constants here, used by small functions
// next to the loops.
#pragma once

#include "kaVenoAPI.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <utility>

namespace kaveno::layout {

// One data report of a block.
using BlockBytes = std::array<uint8_t, 8>;

// A field of tsProxCfg: where it sits and how wide it is.
struct FieldRef {
    uint16_t offset;
    uint8_t size;  // 2 or 4 bytes
    bool isSigned;
};

template <typename T>
constexpr FieldRef fieldAt(std::size_t offset) {
    static_assert(std::is_integral_v<T> && (sizeof(T) == 2 || sizeof(T) == 4),
                  "a layout field is a 16- or 32-bit integer of the slot");
    return FieldRef{static_cast<uint16_t>(offset), static_cast<uint8_t>(sizeof(T)),
                    std::is_signed_v<T>};
}

// How an entry travels.
enum class Kind : uint8_t {
    // The bits of mask, all set when the field is non-zero; read as 0 or 1.
    Flag,
    // A Flag that a read takes only from a feature-report device (connection
    // type 0) and clears on any other connection.
    BootFlag,
    // The whole byte: written as the low 8 bits of field / scale with only
    // the bits of mask kept; read as byte * scale.
    Value,
    // A Value that the record rebuilds from the Mirror flags of its byte
    // whenever those flags are stored (iTPCfgFlg3 from tsCfgFlags3).
    Derived,
    // A bit of a byte that a Value or Derived entry carries: read into its
    // flag as 0 or 1; never written on its own.
    Mirror,
    // This byte (low) and the next (high) of a 16-bit field.
    Word,
    // A parity bit count in the nibble of mask. A count above 15 goes as 15;
    // the rest travels in block 3 (ParityExcess).
    ParityCount,
    // The block-3 byte that carries the part of a parity count above 15: read
    // as an addition to the count; written through the Value entry of the
    // same byte (carryParityExcess stores it there).
    ParityExcess,
    // A Value sent and read only when the reader has the extended output
    // format (ExFeatures01 bit kExFeatureExtendedOutput); otherwise written as 0.
    ExtendedOutput,
};

struct Entry {
    uint8_t block;
    uint8_t byte;
    uint8_t mask;
    int16_t scale;  // Value: field units per reader unit
    Kind kind;
    FieldRef field;
};

constexpr Entry flag(uint8_t block, uint8_t byte, uint8_t mask, FieldRef f) {
    return Entry{block, byte, mask, 1, Kind::Flag, f};
}
constexpr Entry bootFlag(uint8_t block, uint8_t byte, uint8_t mask, FieldRef f) {
    return Entry{block, byte, mask, 1, Kind::BootFlag, f};
}
constexpr Entry mirror(uint8_t block, uint8_t byte, uint8_t mask, FieldRef f) {
    return Entry{block, byte, mask, 1, Kind::Mirror, f};
}
constexpr Entry value(uint8_t block, uint8_t byte, int16_t scale, FieldRef f, uint8_t mask = 0xFF) {
    return Entry{block, byte, mask, scale, Kind::Value, f};
}
constexpr Entry derived(uint8_t block, uint8_t byte, FieldRef f) {
    return Entry{block, byte, 0xFF, 1, Kind::Derived, f};
}
constexpr Entry word(uint8_t block, uint8_t byte, FieldRef f) {
    return Entry{block, byte, 0xFF, 1, Kind::Word, f};
}
constexpr Entry parityCount(uint8_t block, uint8_t byte, uint8_t mask, FieldRef f) {
    return Entry{block, byte, mask, 1, Kind::ParityCount, f};
}
constexpr Entry parityExcess(uint8_t block, uint8_t byte, FieldRef f) {
    return Entry{block, byte, 0xFF, 1, Kind::ParityExcess, f};
}
constexpr Entry extendedOutput(uint8_t block, uint8_t byte, FieldRef f) {
    return Entry{block, byte, 0xFF, 1, Kind::ExtendedOutput, f};
}

}  // namespace kaveno::layout

// The field of tsProxCfg at `path` (a member, a sub-record member or an array
// element), for a table row.
#define KV_SLOT(path)                                                                              \
    ::kaveno::layout::fieldAt<std::remove_reference_t<decltype(std::declval<tsProxCfg&>().path)>>( \
        offsetof(tsProxCfg, path))

namespace kaveno::layout {

// Bits of ExFeatures01, the features the reader reports.
inline constexpr int16_t kExFeatureExtendedOutput = 0x40;
// The reader takes parity bit counts up to 142 instead of 15.
inline constexpr int16_t kExFeatureLongParity = 0x80;

// The largest parity bit count a nibble of block 0 carries.
inline constexpr int16_t kParityNibbleMax = 0x0F;

// Block 4: the card type and priority of a multi-configuration reader. The
// serial answer of the multi-configuration state carries this report from its
// byte 3 on.
inline constexpr uint8_t kCardTypeBlock = 4;
inline constexpr int kPlusStateCardTypeFrom = 3;

// clang-format off
inline constexpr Entry kConfigLayout[] = {
    // Block 0: display lengths, parity nibbles, bit counts, delimiters, flags.
    value(0, 0, 1, KV_SLOT(IDDispParms.iFACDispLen), 0x7F),
    value(0, 1, 1, KV_SLOT(IDDispParms.iIDDispLen), 0x7F),
    parityCount(0, 2, 0x0F, KV_SLOT(IDBitCnts.iLeadParityBitCnt)),
    parityCount(0, 2, 0xF0, KV_SLOT(IDBitCnts.iTrailParityBitCnt)),
    value(0, 3, 1, KV_SLOT(IDBitCnts.iIDBitCnt), 0x7F),
    value(0, 4, 1, KV_SLOT(IDBitCnts.iTotalBitCnt)),
    value(0, 5, 1, KV_SLOT(IDDispParms.iFACIDDelim)),
    value(0, 6, 1, KV_SLOT(IDDispParms.iELDelim)),
    flag(0, 7, 0x01, KV_SLOT(CfgFlags.bFixLenDsp)),
    flag(0, 7, 0x02, KV_SLOT(CfgFlags.bFrcBitCntEx)),
    flag(0, 7, 0x04, KV_SLOT(CfgFlags.bStripFac)),
    flag(0, 7, 0x08, KV_SLOT(CfgFlags.bSndFac)),
    flag(0, 7, 0x10, KV_SLOT(CfgFlags.bUseDelFac2Id)),
    flag(0, 7, 0x20, KV_SLOT(CfgFlags.bNoUseELChar)),
    flag(0, 7, 0x40, KV_SLOT(CfgFlags.bSndOnRx)),
    flag(0, 7, 0x80, KV_SLOT(CfgFlags.bHaltKBSnd)),

    // Block 1: the times in the reader's steps (4 or 50 ms), iTPCfgFlg3 with
    // the flags of tsCfgFlags3 (bit 0x01 and bNotBootDev take no part), and
    // the reader's feature bits.
    value(1, 1, 4, KV_SLOT(TimeParms.iBitStrmTO)),
    value(1, 2, 50, KV_SLOT(TimeParms.iIDHoldTO)),
    value(1, 3, 50, KV_SLOT(TimeParms.iIDLockOutTm)),
    value(1, 4, 4, KV_SLOT(TimeParms.iUSBKeyPrsTm)),
    value(1, 5, 4, KV_SLOT(TimeParms.iUSBKeyRlsTm)),
    derived(1, 6, KV_SLOT(TimeParms.iTPCfgFlg3)),
    mirror(1, 6, 0x02, KV_SLOT(CfgFlags3.bUse64Bit)),
    mirror(1, 6, 0x04, KV_SLOT(CfgFlags3.bLowerCaseHex)),
    mirror(1, 6, 0x08, KV_SLOT(CfgFlags3.bPrxProEm)),
    mirror(1, 6, 0x10, KV_SLOT(CfgFlags3.bSndSFID)),
    mirror(1, 6, 0x20, KV_SLOT(CfgFlags3.bSndSFFC)),
    mirror(1, 6, 0x40, KV_SLOT(CfgFlags3.bSndSFON)),
    mirror(1, 6, 0x80, KV_SLOT(CfgFlags3.bUseNumKP)),
    value(1, 7, 1, KV_SLOT(TimeParms.ExFeatures01)),
    mirror(1, 7, 0x20, KV_SLOT(CfgFlags2.isASCIIpresent)),

    // Block 2: output states, display flags, card-gone characters; bytes 4
    // to 7 are the character area (kCharArea).
    flag(2, 0, 0x01, KV_SLOT(LEDCtrl.iRedLEDState)),
    flag(2, 0, 0x02, KV_SLOT(LEDCtrl.iGrnLEDState)),
    flag(2, 0, 0x04, KV_SLOT(BprRlyCtrl.iRelayState)),
    flag(2, 0, 0x08, KV_SLOT(BprRlyCtrl.iBeeperState)),
    bootFlag(2, 0, 0x10, KV_SLOT(CfgFlags3.bNotBootDev)),
    flag(2, 1, 0x01, KV_SLOT(CfgFlags2.bUseLeadChrs)),
    flag(2, 1, 0x02, KV_SLOT(LEDCtrl.bAppCtrlsLED)),
    flag(2, 1, 0x04, KV_SLOT(CfgFlags2.bDspHex)),
    flag(2, 1, 0x08, KV_SLOT(CfgFlags2.bWiegInvData)),
    flag(2, 1, 0x10, KV_SLOT(CfgFlags2.bBeepID)),
    flag(2, 1, 0x20, KV_SLOT(CfgFlags2.bRevWiegBits)),
    flag(2, 1, 0x40, KV_SLOT(CfgFlags2.bRevBytes)),
    flag(2, 1, 0x80, KV_SLOT(CfgFlags2.bUseInvDataF)),
    value(2, 2, 1, KV_SLOT(IDDispParms2.iCrdGnChr0)),
    value(2, 3, 1, KV_SLOT(IDDispParms2.iCrdGnChr1)),

    // Block 3: the stored bytes, the parity counts above 15, two settings in
    // bit 1 of bytes 5 and 6, the extended output format.
    value(3, 0, 1, KV_SLOT(iBlk3Data[0])),
    parityExcess(3, 0, KV_SLOT(IDBitCnts.iLeadParityBitCnt)),
    value(3, 1, 1, KV_SLOT(iBlk3Data[1])),
    parityExcess(3, 1, KV_SLOT(IDBitCnts.iTrailParityBitCnt)),
    value(3, 2, 1, KV_SLOT(iBlk3Data[2])),
    value(3, 3, 1, KV_SLOT(iBlk3Data[3])),
    value(3, 4, 1, KV_SLOT(iBlk3Data[4])),
    value(3, 5, 1, KV_SLOT(iBlk3Data[5])),
    flag(3, 5, 0x02, KV_SLOT(bExtendedPrecisionMath)),
    value(3, 6, 1, KV_SLOT(iBlk3Data[6])),
    flag(3, 6, 0x02, KV_SLOT(bAZERTYShiftLock)),
    extendedOutput(3, 7, KV_SLOT(IDDispParms.iExOutputFormat)),

    // Block 4: card type (low byte first) and priority.
    word(kCardTypeBlock, 1, KV_SLOT(iCardType)),
    flag(kCardTypeBlock, 3, 0x01, KV_SLOT(iCardPriority)),
};
// clang-format on

// The block that carries a field of the table.
constexpr uint8_t blockOf(FieldRef f) {
    for (const Entry& e : kConfigLayout)
        if (e.field.offset == f.offset) return e.block;
    return 0xFF;
}

// Block 2 bytes 4 to 7: the lead and trail character counts (0..3 each) in
// byte 4, then three character places, lead characters first.
struct CharArea {
    uint8_t block;
    uint8_t countByte;
    uint8_t leadCountMask;
    uint8_t trailCountMask;
    uint8_t firstCharByte;
    uint8_t places;
};
inline constexpr CharArea kCharArea{2, 4, 0x03, 0x30, 5, 3};

// The table never gives one bit or one byte to two fields by mistake: the bit
// entries of a byte have disjoint masks, at most one entry gives a whole byte
// (a Word its two), and no entry reaches into the character area. A Flag may
// replace a bit of a whole byte (block 3), a Mirror reads one.
constexpr bool givesBits(Kind k) {
    return k == Kind::Flag || k == Kind::BootFlag || k == Kind::Mirror || k == Kind::ParityCount;
}
constexpr bool givesByte(Kind k) {
    return k == Kind::Value || k == Kind::Derived || k == Kind::Word || k == Kind::ExtendedOutput;
}
constexpr bool coversByte(const Entry& e, uint8_t block, int byte) {
    return e.block == block && (e.byte == byte || (e.kind == Kind::Word && e.byte + 1 == byte));
}
constexpr bool layoutIsConsistent() {
    constexpr std::size_t n = sizeof kConfigLayout / sizeof kConfigLayout[0];
    for (std::size_t i = 0; i < n; ++i) {
        const Entry& a = kConfigLayout[i];
        if (a.block == kCharArea.block && a.byte >= kCharArea.countByte) return false;
        if (a.byte >= 8 || (a.kind == Kind::Word && a.byte + 1 >= 8)) return false;
        for (std::size_t j = i + 1; j < n; ++j) {
            const Entry& b = kConfigLayout[j];
            if (givesBits(a.kind) && givesBits(b.kind) && a.block == b.block && a.byte == b.byte &&
                (a.mask & b.mask) != 0)
                return false;
            if (givesByte(a.kind) && givesByte(b.kind) &&
                (coversByte(b, a.block, a.byte) ||
                 (a.kind == Kind::Word && coversByte(b, a.block, a.byte + 1))))
                return false;
        }
    }
    return true;
}
static_assert(layoutIsConsistent(), "two entries of kConfigLayout share a bit or a byte");

// The rows of one block. kConfigLayout lists its rows block by block, so a
// block's rows are one run of the table and a pack or unpack walks only those.
struct Rows {
    const Entry* first;
    const Entry* last;
    constexpr const Entry* begin() const { return first; }
    constexpr const Entry* end() const { return last; }
};
constexpr bool blocksInOrder() {
    for (const Entry* e = std::begin(kConfigLayout) + 1; e != std::end(kConfigLayout); ++e)
        if (e->block < (e - 1)->block) return false;
    return true;
}
static_assert(blocksInOrder(), "kConfigLayout lists its rows block by block");
constexpr Rows rowsOf(uint8_t block) {
    const Entry* first = std::begin(kConfigLayout);
    while (first != std::end(kConfigLayout) && first->block < block) ++first;
    const Entry* last = first;
    while (last != std::end(kConfigLayout) && last->block == block) ++last;
    return {first, last};
}

// The separator/field data (the extended block): byte 0 is 0x0C for the
// two-byte header, which stands for 12 chunks of 8 bytes; any other header
// gives the chunk count in byte 3. Bit 7 of byte 126 (of slot 0) is the
// enhance-security setting.
inline constexpr int kSfdHeaderByte = 0;
inline constexpr uint8_t kSfdShortHeaderMarker = 0x0C;
inline constexpr int kSfdShortHeaderChunks = 12;
inline constexpr int kSfdChunkCountByte = 3;
inline constexpr int kEnhanceSecurityByte = 126;
inline constexpr uint8_t kEnhanceSecurityBit = 0x80;

// The LUID: written as bytes 1 (low) and 2 (high) of its data report; the
// reader answers the LUID in bytes 0 and 1 and the DID in bytes 2 and 3.
inline constexpr int kLuidWriteByte = 1;
inline constexpr int kLuidReadByte = 0;
inline constexpr int kDidReadByte = 2;

// Packs block `block` (0..4) of cfg into its data report.
BlockBytes packBlock(uint8_t block, const tsProxCfg& cfg);

// Unpacks block `block` (0..4) into cfg. A BootFlag is taken only when
// featureReport is true.
void unpackBlock(uint8_t block, const BlockBytes& data, tsProxCfg& cfg, bool featureReport);

// The part of a parity bit count above what its nibble carries (0 if none).
int16_t parityExcessOf(int16_t count);

// Stores the parity counts' excess in the block-3 fields that carry it;
// true when that changed block 3.
bool carryParityExcess(tsProxCfg& cfg);

// Rebuilds every Derived value of cfg from the Mirror flags of its byte.
void rebuildDerived(tsProxCfg& cfg);

// True when the reader has the extended output format.
bool hasExtendedOutput(const tsProxCfg& cfg);

// Chunk count of the separator/field data whose header starts at `header`.
int sfdChunkCount(const uint8_t* header);

}  // namespace kaveno::layout
