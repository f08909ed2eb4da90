/*
 * Wraps makeSimBackend so that a null model list counts as empty and any exception yields nullptr.
 */
#include "sim/sim_entry.h"

#include "sim/sim_backend.h"

namespace kaveno::sim {

usb::HidBackend* newSimBackend(const char* models, const char* stateFile) noexcept {
    try {
        return usb::makeSimBackend(models ? models : "", stateFile).release();
    } catch (...) {
        return nullptr;
    }
}

}  // namespace kaveno::sim
