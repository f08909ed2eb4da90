#include "protocol/enhance_security.h"

#include "core/state.h"

// The enhance-security bit as last read from the reader.
uint8_t enhanceSecurityFlagCurrFWState = 0;

namespace {

constexpr int kEnhanceSecurityByte = 126;
constexpr uint8_t kEnhanceSecurityBit = 0x80;

}  // namespace

int16_t kaveno_GetEnhanceSecurityFlag() {
    if (!kaveno::activeIndexInTable()) return 0;
    return DevDat[iActDev].sCfg[0].SFD.ucBytes[kEnhanceSecurityByte] & kEnhanceSecurityBit;
}
