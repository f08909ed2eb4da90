// The enhance-security setting: a bit of configuration slot 0's separator/
// field data (core/config_layout.h), whatever configuration is active.
#pragma once

#include <cstdint>

// The enhance-security bit of slot 0's separator/field data, as it sits in
// its byte (0 when clear), on the active device.
int16_t kaveno_GetEnhanceSecurityFlag();
