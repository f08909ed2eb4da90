// The table calls that reach into a transport: choosing the active entry
// (whose network connection follows it) and the active entry's device name
// (with the port number of a reader on a serial line).
#include "core/state.h"
#include "serial/cport.h"

#include <cstring>

extern "C" {

KAVENO_API int16_t SetActDev(int16_t index) {
    int16_t result = 0;
    if (index >= 0 && index < iDevsFnd) {
        iActDev = index;
        result = 1;
        // A reader behind a network bridge gets the connection back.
        kaveno_FollowEntry(index);
    }
    if (iDevsFnd == 0) iActDev = 0;
    return result;
}

KAVENO_API int16_t GetDevName(char* name) {
    if (!kaveno::hasActiveDevice()) return iUnsupportedProductErr;
    const tsDevDat& d = kaveno::activeEntry();
    if (!name) return iUnsupportedProductErr;
    if (d.iDevType == 1) {
        std::strncpy(name, d.szDevName, KAVENO_DEV_NAME_SIZE - 1);
        name[KAVENO_DEV_NAME_SIZE - 1] = '\0';
        return static_cast<int16_t>(CPort_GetPortNumber(d.pPort));
    }
    std::memcpy(name, d.szDevName, KAVENO_DEV_NAME_SIZE);
    return 999;
}

KAVENO_API int16_t rf_GetDevName(char* name) { return GetDevName(name); }

}  // extern "C"
