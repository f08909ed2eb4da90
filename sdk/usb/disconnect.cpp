// Disconnecting every device of the table.
#include "core/state.h"
#include "serial/cport.h"
#include "usb/usb_driver.h"

#include <cstring>

// Every slot of DevDat is reset, whether or not it was in use, and the active index and found
// count go back to 0; the guarded body returns 1.
extern "C" KAVENO_API int16_t USBDisconnect(void) {
    return kaveno::guarded<int16_t>(0, [] {
        kaveno::ApiLockGuard guard;
        for (tsDevDat& entry : DevDat) {
            entry.bSFDSupported = 1;
            entry.bPartNumSupported = 1;
            entry.bInUse = 0;
            entry.iPlusState = 0;
            entry.bVantro = 0;
            if (entry.hHidDev != KAVENO_HID_NONE) UsbDriver_Close(entry.hHidDev);
            if (entry.pPort) CPort_Delete(entry.pPort);
            // The handle is set to none after closing, so a second disconnect finds nothing left
            // to close.
            entry.hHidDev = KAVENO_HID_NONE;
            entry.pPort = nullptr;
            entry.iProduct = 0;
        }
        iActDev = iDevsFnd = 0;
        std::memset(DevDat[0].iCardTypeList, 0, sizeof DevDat[0].iCardTypeList);
        return int16_t{1};
    });
}
