// The kaVeno family's record operations on the active configuration slot.
// The sub-record get and set (kaveno_Get<Record>, kaveno_Set<Record>) and the
// separator/field data calls are declared in core/config_record.h.
#pragma once

#include "kaVenoAPI.h"

#include <cstdint>

namespace kaveno::protocol {

// Stores a setting that the slot keeps for block 3 and marks block 3 for the
// next configuration write; 1.
int16_t storeBlock3Setting(int32_t tsProxCfg::*member, int32_t value);

}  // namespace kaveno::protocol
