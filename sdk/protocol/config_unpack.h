// Unpacking of the reader's configuration blocks 0..3 into a configuration
// slot.
#pragma once

#include "kaVenoAPI.h"
#include "protocol/exchange.h"

#include <cstdint>

namespace kaveno::protocol {

// Unpacks block `block` (0..3) into cfg. devType is the entry's connection
// type: bNotBootDev is taken from block 2 only on a feature-report device.
void unpackBlock(uint8_t block, const Report& data, tsProxCfg& cfg, int16_t devType);

}  // namespace kaveno::protocol
