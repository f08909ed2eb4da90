// Disconnecting every device of the table.
#include "core/state.h"
#include "net/ip_connect.h"
#include "table/entries.h"

#include <cstring>

// Holds the API lock while each table entry is released and its product set to 0, then closes the
// network connection; returns 1, or guarded's fallback 0.
extern "C" KAVENO_API int16_t USBDisconnect(void) {
    return kaveno::guarded<int16_t>(0, [] {
        kaveno::ApiLockGuard guard;
        for (tsDevDat& entry : DevDat) {
            kaveno::table::releaseEntry(entry);
            kaveno::storeIfChanged(entry.iProduct, 0);
        }
        kaveno::net::closeNetworkConnection();
        iActDev = iDevsFnd = 0;
        listIndex = 0;
        std::memset(DevDat[0].iCardTypeList, 0, sizeof DevDat[0].iCardTypeList);
        return int16_t{1};
    });
}
