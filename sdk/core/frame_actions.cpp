// Exported configuration write, factory reset and beep: the device check,
// the lock where these calls hold it, and the family dispatch.
#include "core/dispatch.h"
#include "core/state.h"
#include "pekudo/pekudo.h"
#include "protocol/config_write.h"
#include "protocol/device_actions.h"

extern "C" {

// The luMaro write joins with its family.
KAVENO_API int16_t WriteCfg(void) {
    return kaveno::guarded<int16_t>(0, [] {
        kaveno::ApiLockGuard lock;
        if (!kaveno::hasActiveDevice()) return static_cast<int16_t>(0);
        return kaveno::dispatchFamily<int16_t>(0, [] { return kaveno_WriteCfg(); }, kaveno::unserved,
                                               [] { return pekudo_WriteCfg(); });
    });
}

// The luMaro reset joins with its family.
KAVENO_API int16_t ResetFactoryDflts(void) {
    return kaveno::dispatchFamily<int16_t>(0, [] { return kaveno_ResetFactoryDflts(); },
                                           kaveno::unserved,
                                           [] { return pekudo_ResetFactoryDflts(); });
}

// The luMaro beep joins with its family; a peKudo sensor has no beeper.
KAVENO_API int16_t BeepNow(uint8_t count, int16_t longBeep) {
    return kaveno::guarded<int16_t>(0, [&] {
        kaveno::ApiLockGuard lock;
        if (!kaveno::hasActiveDevice()) return static_cast<int16_t>(0);
        return kaveno::dispatchFamily<int16_t>(0,
                                               [&] { return kaveno_BeepNow(count, longBeep); });
    });
}

}  // extern "C"
