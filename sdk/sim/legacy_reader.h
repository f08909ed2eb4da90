// The legacy reader: one configuration, firmware word 0x0812 (sent as the
// device ID), no firmware file name, no 0x89 commands, no beeper volume and
// no extended block storage.
#pragma once

#include "sim/kaveno_reader.h"

namespace kaveno::sim {

class LegacyReader : public KaVenoReader {
public:
    LegacyReader();
};

}  // namespace kaveno::sim
