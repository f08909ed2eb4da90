// Logging switch, debug hooks and the marker function.
#include "core/diagnostics.h"

#include "core/state.h"
#include "platform/environment.h"

namespace kaveno {

namespace {
tMarkerFunction storedMarker = nullptr;
}  // namespace

bool isLoggingEnabled() { return platform::getEnv("KAVENOAPI_LOGGING").has_value(); }

void Debug() {}
void DebugDump() {}
void _DPrintf(const char* /*format*/, ...) {}

tMarkerFunction markerFunction() { return storedMarker; }

}  // namespace kaveno

// The stored function is kept for the application's logging set-up; the
// library never calls it.
extern "C" KAVENO_API void SetMarkerFunction(tMarkerFunction marker) {
    kaveno::guardedVoid([&] {
        if (kaveno::isLoggingEnabled()) kaveno::storedMarker = marker;
    });
}
