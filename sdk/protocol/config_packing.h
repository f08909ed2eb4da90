// Packing of a configuration slot into the 8-byte data reports that the
// reader stores: blocks 0 to 3, the LUID and the card type and priority.
// Pure functions of the record; they send nothing. Where each field goes is
// core/config_layout.h.
#pragma once

#include "kaVenoAPI.h"
#include "protocol/exchange.h"

#include <cstdint>

namespace kaveno::protocol {

// Parity bit counts above 15 do not fit the nibbles of block 0; the excess
// travels in block 3.
struct ParityExcess {
    int16_t lead = 0;
    int16_t trail = 0;
};

// Block 0: display lengths, parity nibbles, bit counts, delimiters, flags.
// excess receives the parity counts above 15.
Report packBlock0(const tsProxCfg& cfg, ParityExcess& excess);

// Block 1: the times in the reader's granularity, iTPCfgFlg3, ExFeatures01.
Report packBlock1(const tsProxCfg& cfg);

// Block 2: LED, relay and beeper states, display flags, card-gone
// characters, lead and trail characters.
Report packBlock2(const tsProxCfg& cfg);

// Block 3: the stored block-3 bytes with the two setting bits folded in, and
// the extended output format when the reader supports it.
Report packBlock3(const tsProxCfg& cfg);

// Data report of the LUID write.
Report packLuid(uint16_t luid);

// Data report of the card type and priority write.
Report packCardTypePriority(const tsProxCfg& cfg);

// Number of 8-byte chunks of the extended block that the slot's separator/
// field data describe.
int extBlockChunkCount(const tsProxCfg& cfg);

// True when the reader supports the extended output format (a bit of
// ExFeatures01): block 3 then carries iExOutputFormat and the hash keys travel.
bool hasExtendedOutput(const tsProxCfg& cfg);

}  // namespace kaveno::protocol
