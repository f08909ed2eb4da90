// Test helpers that fill the device table directly, as a connect would.
#pragma once

#include "core/state.h"

#include <cstring>

namespace kaveno::test {

// Empties the table and restores the settings a test may have changed.
inline void resetTable() {
    for (tsDevDat& entry : DevDat) kaveno::clearEntry(entry);
    iActDev = iDevsFnd = 0;
    iUnsupportedProductErr = 0;
    useACPMode = 0;
}

// Enters a connected device of the given family at the end of the table and
// returns its entry. Its configuration slots are marked as read.
inline tsDevDat& addDevice(int32_t product = KAVENO_PRODUCT_KAVENO, int plusState = 1,
                           uint16_t maxConfig = 0) {
    tsDevDat& d = DevDat[iDevsFnd++];
    d.bInUse = 1;
    d.iProduct = product;
    d.iPlusState = plusState;
    d.iMaxConfig = maxConfig;
    d.bSFDSupported = d.bPartNumSupported = 1;
    for (tsProxCfg& cfg : d.sCfg) cfg.bCfgValid = 1;
    return d;
}

// Resets the table before and after each test.
struct TableGuard {
    TableGuard() { resetTable(); }
    ~TableGuard() { resetTable(); }
};

}  // namespace kaveno::test
