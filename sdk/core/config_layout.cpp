// The loops over the configuration layout: pack and unpack a block entry by
// entry, and the few parts of a block that are not a row of the table.
#include "core/config_layout.h"

#include <algorithm>
#include <cstring>

namespace kaveno::layout {

namespace {

// Keeps the low 8 bits of value, so a negative field packs as its two's-complement byte (-1
// becomes 0xFF).
inline uint8_t low8(int32_t value) { return static_cast<uint8_t>(value & 0xFF); }

// Position of the lowest set bit of a mask.
constexpr int shiftOf(uint8_t mask) {
    // Counts shifts until the lowest set bit reaches bit 0, e.g. 0xF0 gives 4 and 0x30 gives 4; a
    // mask of 0 gives 0.
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask = static_cast<uint8_t>(mask >> 1);
        ++shift;
    }
    return shift;
}

// Reads through memcpy at the row's byte offset, so field alignment does not matter; a 2-byte
// field is sign- or zero-extended by isSigned, so 0xFFFF reads as -1 or as 65535.
int32_t readField(const tsProxCfg& cfg, FieldRef f) {
    const unsigned char* at = reinterpret_cast<const unsigned char*>(&cfg) + f.offset;
    if (f.size == 4) {
        int32_t v;
        std::memcpy(&v, at, sizeof v);
        return v;
    }
    if (f.isSigned) {
        int16_t v;
        std::memcpy(&v, at, sizeof v);
        return v;
    }
    uint16_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// A 16-bit field keeps the low 16 bits of value.
void writeField(tsProxCfg& cfg, FieldRef f, int32_t value) {
    unsigned char* at = reinterpret_cast<unsigned char*>(&cfg) + f.offset;
    if (f.size == 4) {
        std::memcpy(at, &value, sizeof value);
        return;
    }
    // For example 0x12345 stores 0x2345, and -1 stores 0xFFFF, which reads back as -1 from a
    // signed field.
    const auto v = static_cast<uint16_t>(value & 0xFFFF);
    std::memcpy(at, &v, sizeof v);
}

// Called only for whole-byte kinds. Value and Derived divide by scale with truncation, then keep
// only the mask bits: iBitStrmTO 203 with scale 4 sends 50, and iFACDispLen 200 with mask 0x7F
// sends 0xC8 & 0x7F = 0x48. A Word sends its low byte, then its high byte.
void packWholeByte(const Entry& e, const tsProxCfg& cfg, BlockBytes& r) {
    const int32_t v = readField(cfg, e.field);
    switch (e.kind) {
        case Kind::Value:
        case Kind::Derived: r[e.byte] = low8(v / e.scale) & e.mask; break;
        case Kind::Word:
            r[e.byte] = low8(v);
            r[e.byte + 1] = low8(v >> 8);
            break;
        case Kind::ExtendedOutput: r[e.byte] = hasExtendedOutput(cfg) ? low8(v) & e.mask : 0; break;
        default: break;
    }
}

// Runs after every whole byte is in r. A Flag rewrites only its mask bits, so it can replace one
// bit of a block-3 Value byte. A ParityCount ORs into bits that nothing else in r has set yet.
void packBits(const Entry& e, const tsProxCfg& cfg, BlockBytes& r) {
    const int32_t v = readField(cfg, e.field);
    switch (e.kind) {
        case Kind::Flag:
        case Kind::BootFlag:
            r[e.byte] = static_cast<uint8_t>((r[e.byte] & ~e.mask) | (v != 0 ? e.mask : 0));
            break;
        case Kind::ParityCount: {
            // Masked, so a count can never spill into the other nibble.
            const int32_t nibble = v > kParityNibbleMax ? kParityNibbleMax : v & kParityNibbleMax;
            // For example, a trail count of 20 under mask 0xF0 becomes nibble 15 shifted by 4,
            // giving 0xF0; a negative count keeps only its low 4 bits.
            r[e.byte] = static_cast<uint8_t>(r[e.byte] | (nibble << shiftOf(e.mask)));
            break;
        }
        default: break;  // Mirror and ParityExcess travel in another entry's byte
    }
}

// Each row reads its own bits of data, so a Derived byte and its Mirror flags come from the same
// byte. ParityExcess adds to the count already in cfg, so a nibble of 15 and a byte of 5 give 20
// only when block 0 was unpacked into this cfg first. ExtendedOutput depends on ExFeatures01 from
// block 1.
void unpackEntry(const Entry& e, const BlockBytes& data, tsProxCfg& cfg, bool featureReport) {
    const uint8_t byte = data[e.byte];
    const bool bitSet = (byte & e.mask) != 0;
    switch (e.kind) {
        case Kind::Flag:
        case Kind::Mirror: writeField(cfg, e.field, bitSet ? 1 : 0); break;
        case Kind::BootFlag: writeField(cfg, e.field, featureReport && bitSet ? 1 : 0); break;
        case Kind::Value:
        // The cast keeps the result in 16 bits; the largest case, 255 * 50 = 12750, fits.
        case Kind::Derived: writeField(cfg, e.field, static_cast<int16_t>(byte * e.scale)); break;
        case Kind::Word: writeField(cfg, e.field, byte | (data[e.byte + 1] << 8)); break;
        case Kind::ParityCount: writeField(cfg, e.field, (byte & e.mask) >> shiftOf(e.mask)); break;
        case Kind::ParityExcess:
            writeField(cfg, e.field, static_cast<int16_t>(readField(cfg, e.field) + byte));
            break;
        case Kind::ExtendedOutput:
            if (hasExtendedOutput(cfg)) writeField(cfg, e.field, byte);
            break;
    }
}

// The character area: both counts are brought into 0..3 before they index
// the characters; the three places go to the lead characters first.
void packCharacters(const tsProxCfg& cfg, BlockBytes& r) {
    const tsIDDispParms2& p2 = cfg.IDDispParms2;
    const tsIDDispParms3& p3 = cfg.IDDispParms3;
    const int places = kCharArea.places;
    const int lead = std::clamp<int>(p2.iLeadChrCnt, 0, places);
    // Trail gets only the places that lead leaves: a lead count of 2 and a trail count of 3 give a
    // trail of 1, and the count byte becomes 0x12.
    const int trail = std::min(std::clamp<int>(p3.iTrailChrCnt, 0, places), places - lead);
    r[kCharArea.countByte] = static_cast<uint8_t>((lead << shiftOf(kCharArea.leadCountMask)) |
                                                  (trail << shiftOf(kCharArea.trailCountMask)));
    const int16_t leadChars[] = {p2.iLeadChr0, p2.iLeadChr1, p2.iLeadChr2};
    const int16_t trailChars[] = {p3.iTrailChr0, p3.iTrailChr1, p3.iTrailChr2};
    size_t pos = kCharArea.firstCharByte;
    // Unused places stay 0 from the zeroed r.
    for (int i = 0; i < lead; ++i) r[pos++] = low8(leadChars[i]);
    for (int i = 0; i < trail; ++i) r[pos++] = low8(trailChars[i]);
}

void unpackCharacters(const BlockBytes& data, tsProxCfg& cfg) {
    tsIDDispParms2& lead = cfg.IDDispParms2;
    tsIDDispParms3& trail = cfg.IDDispParms3;
    const uint8_t counts = data[kCharArea.countByte];
    lead.iLeadChrCnt = static_cast<int16_t>((counts & kCharArea.leadCountMask) >>
                                            shiftOf(kCharArea.leadCountMask));
    trail.iTrailChrCnt = static_cast<int16_t>((counts & kCharArea.trailCountMask) >>
                                              shiftOf(kCharArea.trailCountMask));
    int16_t* leadChars[] = {&lead.iLeadChr0, &lead.iLeadChr1, &lead.iLeadChr2};
    int16_t* trailChars[] = {&trail.iTrailChr0, &trail.iTrailChr1, &trail.iTrailChr2};
    const int places = kCharArea.places;
    // All six characters are cleared first, so characters from an earlier read do not remain.
    for (int i = 0; i < places; ++i) *leadChars[i] = *trailChars[i] = 0;
    const int leadCount = lead.iLeadChrCnt;
    // Every place is copied, split only by the lead count: with a lead count of 1, byte 5 goes to
    // iLeadChr0 and bytes 6 and 7 go to the first two trail characters, whatever the trail count.
    for (int i = 0; i < places; ++i) {
        const int16_t c = data[kCharArea.firstCharByte + i];
        if (i < leadCount)
            *leadChars[i] = c;
        else
            *trailChars[i - leadCount] = c;
    }
}

}  // namespace

// r starts zeroed. A block with no rows (outside 0..4) packs as all zeros.
BlockBytes packBlock(uint8_t block, const tsProxCfg& cfg) {
    // Whole bytes first, so a Flag can replace a bit of one.
    BlockBytes r{};
    const Rows rows = rowsOf(block);
    for (const Entry& e : rows)
        if (givesByte(e.kind)) packWholeByte(e, cfg, r);
    for (const Entry& e : rows)
        if (givesBits(e.kind)) packBits(e, cfg, r);
    if (block == kCharArea.block) packCharacters(cfg, r);
    return r;
}

void unpackBlock(uint8_t block, const BlockBytes& data, tsProxCfg& cfg, bool featureReport) {
    for (const Entry& e : rowsOf(block)) unpackEntry(e, data, cfg, featureReport);
    if (block == kCharArea.block) unpackCharacters(data, cfg);
    // The output states that a block read gives are the ones the reader
    // stores, never volatile ones.
    constexpr uint8_t kOutputStatesBlock = blockOf(KV_SLOT(LEDCtrl.iRedLEDState));
    // Computed at compile time from the iRedLEDState row, which is in block 2.
    if (block == kOutputStatesBlock) {
        cfg.LEDCtrl.bVolatile = 0;
        cfg.BprRlyCtrl.bVolatile = 0;
    }
}

// 20 gives 5; 15, or any smaller or negative count, gives 0.
int16_t parityExcessOf(int16_t count) {
    return count > kParityNibbleMax ? static_cast<int16_t>(count - kParityNibbleMax) : 0;
}

// Searches the whole table. Each ParityExcess row's excess overwrites the block-3 Value field at
// the same byte: a lead count of 20 sets iBlk3Data[0] to 5, whatever it held before.
bool carryParityExcess(tsProxCfg& cfg) {
    bool changed = false;
    for (const Entry& excess : kConfigLayout) {
        if (excess.kind != Kind::ParityExcess) continue;
        const int16_t v = parityExcessOf(static_cast<int16_t>(readField(cfg, excess.field)));
        for (const Entry& carrier : kConfigLayout) {
            if (carrier.kind != Kind::Value || carrier.block != excess.block ||
                carrier.byte != excess.byte)
                continue;
            if (readField(cfg, carrier.field) != v) {
                writeField(cfg, carrier.field, v);
                changed = true;
            }
        }
    }
    return changed;
}

// The value becomes the OR of the masks of the non-zero Mirror fields at the same byte. With
// bUse64Bit and bSndSFID set, it is 0x02 | 0x10 = 0x12, and bit 0x01 always ends up 0.
void rebuildDerived(tsProxCfg& cfg) {
    for (const Entry& d : kConfigLayout) {
        if (d.kind != Kind::Derived) continue;
        int32_t value = 0;
        for (const Entry& m : kConfigLayout)
            if (m.kind == Kind::Mirror && m.block == d.block && m.byte == d.byte &&
                readField(cfg, m.field) != 0)
                value |= m.mask;
        writeField(cfg, d.field, value);
    }
}

bool hasExtendedOutput(const tsProxCfg& cfg) {
    return (cfg.TimeParms.ExFeatures01 & kExFeatureExtendedOutput) != 0;
}

// A header starting with 0x0C gives 12 chunks without reading byte 3. Any other header needs at
// least 4 readable bytes, and byte 3 is the count.
int sfdChunkCount(const uint8_t* header) {
    return header[kSfdHeaderByte] == kSfdShortHeaderMarker ? kSfdShortHeaderChunks
                                                           : header[kSfdChunkCountByte];
}

}  // namespace kaveno::layout
