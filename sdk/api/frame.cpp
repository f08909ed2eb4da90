// The connect over all product families, the configuration read entry point
// and the small frame settings.
#include "api/connect.h"
#include "core/device_list.h"
#include "core/dispatch.h"
#include "net/ip_connect.h"
#include "lumaro/lumaro.h"
#include "pekudo/pekudo.h"
#include "protocol/config_read.h"
#include "protocol/identity.h"
#include "table/entries.h"

#include <cstring>

namespace {

// The ZQ4 reader starts in a locked keystroke mode; the ordinary beep with
// count 0 (which stays 0 on this model) and no long flag unlocks it.
void unlockKeystrokeModeOfZQ4() { BeepNow(0, 0); }

bool searchesFamily(int32_t product) { return (iConnectProduct & product) != 0; }

int16_t connectAllFamilies(int64_t* deviceId) {
    kaveno::ApiLockGuard guard;
    kaveno::net::closeNetworkConnection();
    kaveno::table::emptyTableForConnect();

    bool found = false;
    if (searchesFamily(KAVENO_PRODUCT_KAVENO)) {
        LoadkaVenoVidPidListFile();
        if (kaveno_USBConnect()) {
            if (isZQ4Reader()) unlockKeystrokeModeOfZQ4();
            SendGetKaVenoPlus();
            found = true;
        }
    }
    // The luMaro connect (product bit 2) and after it the peKudo connect
    // (bit 4), each only while nothing was found.
    if (!found && searchesFamily(KAVENO_PRODUCT_LUMARO)) found = lumaro_USBConnect() != 0;
    if (!found && searchesFamily(KAVENO_PRODUCT_PEKUDO)) found = pekudo_USBConnect() != 0;

    for (int16_t k = 0; k < iDevsFnd && k < KAVENO_MAX_DEVICES; ++k) {
        if (kaveno::activeIndexInTable()) kaveno::activeEntry().iActConfig = 0;
        SetActConfig(0);
        SetActDev(k);
        if (!ReadCfg()) {
            lLastCnctErr |= KV_CNCT_ERR_NOT_FOUND_OR_READ;
            SetActDev(0);
            return 0;
        }
        kaveno::protocol::fillFirmwareTable();
    }
    SetActDev(0);
    if (found && deviceId) *deviceId = static_cast<int16_t>(DevDat[0].iDID);
    return found ? 1 : 0;
}

}  // namespace

extern "C" {

KAVENO_API int16_t USBConnect(int64_t* devId) {
    return kaveno::guarded<int16_t>(0, [&] { return connectAllFamilies(devId); });
}

KAVENO_API int16_t usbConnect(void) {
    int64_t deviceId = 0;
    return USBConnect(&deviceId);
}

KAVENO_API int16_t SetConnectProduct(int32_t productMask) {
    iConnectProduct = productMask;
    return 1;
}

KAVENO_API int16_t ReadCfg(void) {
    return kaveno::guarded<int16_t>(0, [] {
        kaveno::ApiLockGuard guard;
        if (!kaveno::hasActiveDevice()) return int16_t{0};
        return kaveno::dispatchFamily<int16_t>(
            0, [] { return kaveno_ReadCfg(); }, [] { return lumaro_ReadCfg(); },
            [] { return pekudo_ReadCfg(); });
    });
}

}  // extern "C"

int16_t kaveno_UseAsciiCommandProtocol(int16_t flag) {
    useACPMode = flag;
    return 1;
}

KAVENO_API int16_t UseAsciiCommandProtocol(int16_t flag) {
    return kaveno::dispatchFamily<int16_t>(0, [&] { return kaveno_UseAsciiCommandProtocol(flag); });
}
