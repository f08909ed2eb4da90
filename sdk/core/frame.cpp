// The connect over all product families, the configuration read entry point
// and the small frame settings.
#include "core/device_list.h"
#include "core/dispatch.h"
#include "protocol/config_read.h"
#include "protocol/identity.h"
#include "usb/discovery.h"

#include <cstring>

namespace {

bool searchesFamily(int32_t product) { return (iConnectProduct & product) != 0; }

// Empties the table before a connect. What the entries hold open (HID
// handles, ports) is closed first, since the connect enters every device it
// finds anew.
void emptyTable() {
    iActDev = iDevsFnd = 0;
    cbIndex = 0;
    listIndex = 0;
    std::memset(DevDat[0].iCardTypeList, 0, sizeof DevDat[0].iCardTypeList);
    for (tsDevDat& entry : DevDat) kaveno::usb::releaseEntry(entry);
}

int16_t connectAllFamilies(int64_t* deviceId) {
    kaveno::ApiLockGuard guard;
    // An open network socket is closed here by the network transport, which
    // owns it (bit 0 of tcpipUSBmode).
    tcpipUSBmode &= static_cast<uint8_t>(~1u);
    emptyTable();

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
    // (bit 4) join here, each only while nothing was found.

    for (int16_t k = 0; k < iDevsFnd && k < KAVENO_MAX_DEVICES; ++k) {
        if (iActDev >= 0 && iActDev < KAVENO_MAX_DEVICES) DevDat[iActDev].iActConfig = 0;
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
        // The luMaro and peKudo configuration reads join here as their branches.
        return kaveno::dispatchFamily<int16_t>(0, [] { return kaveno_ReadCfg(); });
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
