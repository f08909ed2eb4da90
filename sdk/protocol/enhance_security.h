// The enhance-security setting: bit 7 of byte 126 of configuration slot 0's
// separator/field data, whatever configuration is active.
#pragma once

#include <cstdint>

// Byte 126 of slot 0's separator/field data AND 0x80, on the active device.
int16_t kaveno_GetEnhanceSecurityFlag();
