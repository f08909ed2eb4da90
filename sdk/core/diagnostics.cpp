// Logging switch, debug hooks and the marker function.
#include "core/diagnostics.h"

#include "core/state.h"
#include "platform/environment.h"

#include <cstdio>
#include <string>

namespace kaveno {

namespace {
tMarkerFunction storedMarker = nullptr;

// Log lines of the exported calls running on this thread, and how deeply
// those calls are nested.
constexpr size_t kLogBatchBytes = 8192;
thread_local std::string pendingLog;
thread_local int exportedCallDepth = 0;

void writePendingLog() {
    if (pendingLog.empty()) return;
    std::fwrite(pendingLog.data(), 1, pendingLog.size(), stderr);
    pendingLog.clear();
}

}  // namespace

bool isLoggingEnabled() { return platform::getEnv("KAVENOAPI_LOGGING").has_value(); }

LogBatch::LogBatch() noexcept { ++exportedCallDepth; }

LogBatch::~LogBatch() {
    if (--exportedCallDepth == 0) writePendingLog();
}

void writeLogLine(const char* line, size_t length) {
    if (exportedCallDepth == 0) {
        std::fwrite(line, 1, length, stderr);
        return;
    }
    if (pendingLog.size() + length > kLogBatchBytes) writePendingLog();
    pendingLog.append(line, length);
}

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
