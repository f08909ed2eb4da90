// Packing of configuration blocks: the loops over the configuration layout
// (core/config_layout.h), which says where every field travels.
#include "protocol/config_packing.h"

#include "core/config_layout.h"

namespace kaveno::protocol {

// The two parity excess values are written into excess before block 0 is packed, so a caller gets
// them from this one call along with the report.
Report packBlock0(const tsProxCfg& cfg, ParityExcess& excess) {
    excess.lead = layout::parityExcessOf(cfg.IDBitCnts.iLeadParityBitCnt);
    excess.trail = layout::parityExcessOf(cfg.IDBitCnts.iTrailParityBitCnt);
    return layout::packBlock(0, cfg);
}

Report packBlock1(const tsProxCfg& cfg) { return layout::packBlock(1, cfg); }

Report packBlock2(const tsProxCfg& cfg) { return layout::packBlock(2, cfg); }

Report packBlock3(const tsProxCfg& cfg) { return layout::packBlock(3, cfg); }

// The LUID goes in little-endian at kLuidWriteByte, and every other byte of the report stays zero;
// for example, 0x1234 packs as 0x34 followed by 0x12.
Report packLuid(uint16_t luid) {
    Report r{};
    r[layout::kLuidWriteByte] = static_cast<uint8_t>(luid & 0xFF);
    r[layout::kLuidWriteByte + 1] = static_cast<uint8_t>(luid >> 8);
    return r;
}

Report packCardTypePriority(const tsProxCfg& cfg) {
    return layout::packBlock(layout::kCardTypeBlock, cfg);
}

// The count is read from the slot's separator/field bytes themselves, not from a separate field.
int extBlockChunkCount(const tsProxCfg& cfg) { return layout::sfdChunkCount(cfg.SFD.ucBytes); }

bool hasExtendedOutput(const tsProxCfg& cfg) { return layout::hasExtendedOutput(cfg); }

}  // namespace kaveno::protocol
