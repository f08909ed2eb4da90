// Test helpers that fill the device table directly, as a connect would.
#pragma once

#include "api/lifecycle.h"
#include "core/state.h"

#include <cstring>

namespace kaveno::test {

// Empties the table and restores every setting a test may have changed, as
// the library's initialisation leaves them.
inline void resetTable() { kaveno::resetLibraryState(); }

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
