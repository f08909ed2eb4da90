// Unpacking of the reader's configuration blocks: the loop over the
// configuration layout (core/config_layout.h).
#include "protocol/config_unpack.h"

#include "core/config_layout.h"

namespace kaveno::protocol {

void unpackBlock(uint8_t block, const Report& data, tsProxCfg& cfg, int16_t devType) {
    layout::unpackBlock(block, data, cfg, devType == 0);
}

}  // namespace kaveno::protocol
