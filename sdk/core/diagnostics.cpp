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
// The logging switch as the outermost exported call running on this thread
// found it when it began.
thread_local bool loggingThisCall = false;

bool loggingSwitchSet() { return platform::hasEnv("KAVENOAPI_LOGGING"); }

void writePendingLog() {
    if (pendingLog.empty()) return;
    std::fwrite(pendingLog.data(), 1, pendingLog.size(), stderr);
    pendingLog.clear();
}

}  // namespace

// The environment is read once per exported call, when the outermost one
// begins, never per exchange or per log line: a program that sets or
// clears the variable between two calls is followed from the next call on.
// Outside any exported call (internal callers) it is read each time.
bool isLoggingEnabled() { return exportedCallDepth > 0 ? loggingThisCall : loggingSwitchSet(); }

LogBatch::LogBatch() noexcept {
    if (exportedCallDepth++ == 0) loggingThisCall = loggingSwitchSet();
}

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

namespace {
thread_local int maskedDepth = 0;
}  // namespace

MaskedExchange::MaskedExchange(bool mask) noexcept : mask_(mask) {
    if (mask_) ++maskedDepth;
}

MaskedExchange::~MaskedExchange() {
    if (mask_) --maskedDepth;
}

bool exchangeMasked() { return maskedDepth > 0; }

void logExchange(const char* transport, LogDirection direction, const uint8_t* bytes, size_t count,
                 size_t shown, bool ok, size_t asked) {
    if (!isLoggingEnabled()) return;
    // The bytes as " XX" each (" **" when masked), without a formatter call
    // per byte.
    static constexpr char kHex[] = "0123456789ABCDEF";
    char head[64];
    const int headLength =
        std::snprintf(head, sizeof head, "kaVenoAPI dev %d %s %s", static_cast<int>(iActDev),
                      transport ? transport : "?", direction == LogDirection::Sent ? "Tx" : "Rx");
    std::string line(head, headLength > 0 ? static_cast<size_t>(headLength) : 0);
    line.reserve(line.size() + 3 * count + 32);
    for (size_t i = 0; bytes && i < count; ++i) {
        line += ' ';
        line += i < shown ? kHex[bytes[i] >> 4] : '*';
        line += i < shown ? kHex[bytes[i] & 0x0F] : '*';
    }
    if (direction == LogDirection::Received && asked > count) {
        line += " (got " + std::to_string(count) + " of " + std::to_string(asked) + ")";
    } else if (!ok) {
        line += " failed";
    }
    line += '\n';
    writeLogLine(line.data(), line.size());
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
