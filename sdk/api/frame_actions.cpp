// Exported configuration write, factory reset, beep, firmware version word
// and the firmware tables of every device: the device check, the lock where
// these calls hold it, and the family dispatch.
#include "core/dispatch.h"
#include "core/state.h"
#include "lumaro/lumaro.h"
#include "pekudo/pekudo.h"
#include "protocol/config_write.h"
#include "protocol/device_actions.h"
#include "protocol/identity.h"

extern "C" {

// Holds the API lock, then returns 0 without dispatching when no device is active; otherwise the
// family's own configuration write runs.
KAVENO_API int16_t WriteCfg(void) {
    return kaveno::guarded<int16_t>(0, [] {
        kaveno::ApiLockGuard lock;
        if (!kaveno::hasActiveDevice()) return static_cast<int16_t>(0);
        return kaveno::dispatchFamily<int16_t>(
            0, [] { return kaveno_WriteCfg(); }, [] { return lumaro_WriteCfg(); },
            [] { return pekudo_WriteCfg(); });
    });
}

// Unlike WriteCfg, this function itself takes no lock and makes no device check before
// dispatching.
KAVENO_API int16_t ResetFactoryDflts(void) {
    return kaveno::dispatchFamily<int16_t>(
        0, [] { return kaveno_ResetFactoryDflts(); }, [] { return lumaro_ResetFactoryDflts(); },
        [] { return pekudo_ResetFactoryDflts(); });
}

// A peKudo sensor has no beeper.
KAVENO_API int16_t BeepNow(uint8_t count, int16_t longBeep) {
    return kaveno::guarded<int16_t>(0, [&] {
        kaveno::ApiLockGuard lock;
        if (!kaveno::hasActiveDevice()) return static_cast<int16_t>(0);
        // Only kaVeno and luMaro branches are passed; a peKudo device gets dispatchFamily's
        // handling of a family with no branch, with 0 as the default passed here.
        return kaveno::dispatchFamily<int16_t>(
            0, [&] { return kaveno_BeepNow(count, longBeep); },
            [&] { return lumaro_BeepNow(count, longBeep); });
    });
}

KAVENO_API int64_t GetFirmwareVersion(int16_t processor, int16_t index) {
    // The kaVeno version word is widened to the int64_t result.
    return kaveno::dispatchFamily<int64_t>(
        0, [&] { return static_cast<int64_t>(kaveno_GetFirmwareVersion(processor, index)); },
        [&] { return lumaro_GetFirmwareVersion(processor, index); });
}

KAVENO_API int16_t SendGetFWVersion(void) {
    return kaveno::guarded<int16_t>(0, [] {
        for (int16_t d = 0; d < iDevsFnd && d < KAVENO_MAX_DEVICES; ++d) {
            // The entry being left is set back to configuration 0 before device d becomes active;
            // activeIndexInTable keeps that write inside the table.
            if (kaveno::activeIndexInTable()) kaveno::activeEntry().iActConfig = 0;
            SetActConfig(0);
            SetActDev(d);
            kaveno::protocol::fillFirmwareTable();
        }
        // Device 0 is left active, and SetActDev's result is returned.
        return SetActDev(0);
    });
}

}  // extern "C"
