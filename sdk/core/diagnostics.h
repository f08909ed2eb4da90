// Library diagnostics: the logging switch and the debug hooks.
#pragma once

#include "kaVenoAPI.h"

#include <cstddef>
#include <cstdint>

namespace kaveno {

// Library logging is on while KAVENOAPI_LOGGING is present in the
// environment, whatever its value (the empty text included). Inside an
// exported call the answer is what the environment held when the outermost
// call began: the switch is read once per call.
bool isLoggingEnabled();

// Writes one log line (with its line end) to standard error: at once outside
// an exported call, else collected until the outermost call ends.
void writeLogLine(const char* line, size_t length);

// The library log of the exchanges with readers, one line per message
// whatever the transport:
//
//     kaVenoAPI dev N TRANSPORT Tx|Rx XX XX ...[ failed| (got G of A)]
//
// N is the active entry, TRANSPORT "usb" (feature reports), "serial" (bytes
// on a serial line: byte frames, text lines, luMaro frames) or "tcp" (the
// same bytes through a network bridge). Bytes from `shown` on print as "**".
// A send that did not go out whole, or a USB report that failed, ends in
// " failed"; a receive that got fewer bytes than asked ends in
// " (got G of A)".
enum class LogDirection { Sent, Received };
void logExchange(const char* transport, LogDirection direction, const uint8_t* bytes, size_t count,
                 size_t shown, bool ok, size_t asked = 0);

// While one lives on this thread, the bytes that the serial and network
// ports log are masked: a hash key or secure data is on its way.
class MaskedExchange {
public:
    explicit MaskedExchange(bool mask = true) noexcept;
    ~MaskedExchange();
    MaskedExchange(const MaskedExchange&) = delete;
    MaskedExchange& operator=(const MaskedExchange&) = delete;

private:
    bool mask_;
};
// True while a MaskedExchange is in force on this thread.
bool exchangeMasked();

// Debug output hooks; they produce no output.
void Debug();
void DebugDump();
void _DPrintf(const char* format, ...);

// The function SetMarkerFunction last stored (null when none).
tMarkerFunction markerFunction();

}  // namespace kaveno
