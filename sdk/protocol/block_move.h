// Copy between the stored configuration sets of a multi-configuration reader.
#pragma once

#include <cstdint>

// Copies set `source` to set `destination` (1 working configuration, 2 user
// defaults, 3 factory defaults). Only on a multi-configuration reader;
// otherwise 0 and nothing is sent. 100 ms pause after a successful move.
int16_t PlusBlockMove(int16_t source, int16_t destination);
