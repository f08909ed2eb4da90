#include "protocol/enhance_security.h"

#include "core/config_layout.h"
#include "core/state.h"

// The enhance-security bit as last read from the reader.
uint8_t enhanceSecurityFlagCurrFWState = 0;

int16_t kaveno_GetEnhanceSecurityFlag() {
    if (!kaveno::activeIndexInTable()) return 0;
    return kaveno::activeEntry().sCfg[0].SFD.ucBytes[kaveno::layout::kEnhanceSecurityByte] &
           kaveno::layout::kEnhanceSecurityBit;
}
