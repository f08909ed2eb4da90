// The ZQ4 reader starts in a locked keystroke mode; a beep of zero length
// and count unlocks it.
#include "core/product_ids.h"
#include "core/state.h"
#include "protocol/commands.h"
#include "protocol/exchange.h"
#include "usb/discovery.h"

#include <cstring>

int16_t isZQ4Reader() {
    const char* label = GetVidPidVendorName();
    return label && std::strcmp(label, kaveno::ids::kZq4Label) == 0 ? 1 : 0;
}

int16_t unlockKeystrokeModeOfZQ4() {
    using namespace kaveno::protocol;
    kaveno::ApiLockGuard guard;
    // A ZQ4 reader is a USB device of the device list.
    if (!kaveno::hasActiveDevice() || activeIsSerial()) return 0;
    tsDevDat& dev = kaveno::activeEntry();
    dev.lLastLibErr = 0;
    // The beep command with count 0 and no long flag.
    const Report beep{kaveno::cmd::kInfo, kaveno::cmd::kInfoBeep, 0, 0, 0, 0, 0, 0};
    Report answer{};
    if (!usbQuery(beep, answer)) {
        dev.lLastLibErr |= KV_ERR_COMMAND_FAILED;
        return 0;
    }
    return 1;
}
