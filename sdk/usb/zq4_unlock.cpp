// The ZQ4 reader starts in a locked keystroke mode; a beep of zero length
// and count unlocks it.
#include "core/product_ids.h"
#include "core/state.h"
#include "usb/discovery.h"

#include <cstring>

int16_t isZQ4Reader() {
    const char* label = GetVidPidVendorName();
    return label && std::strcmp(label, kaveno::ids::kZq4Label) == 0 ? 1 : 0;
}

// The unlock is the ordinary beep with count 0 (which stays 0 on this model)
// and no long flag.
int16_t unlockKeystrokeModeOfZQ4() { return BeepNow(0, 0); }
