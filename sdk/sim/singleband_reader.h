// The single-band low-frequency reader: one configuration, firmware word
// 0x0813 (sent as the device ID), no firmware file name, no 0x89 commands.
#pragma once

#include "sim/kaveno_reader.h"

namespace kaveno::sim {

class SingleBandReader : public KaVenoReader {
public:
    SingleBandReader();
};

}  // namespace kaveno::sim
