// Library diagnostics: the logging switch and the debug hooks.
#pragma once

#include "kaVenoAPI.h"

#include <cstddef>

namespace kaveno {

// Library logging is on while KAVENOAPI_LOGGING is present in the
// environment, whatever its value (the empty text included).
bool isLoggingEnabled();

// Writes one log line (with its line end) to standard error: at once outside
// an exported call, else collected until the outermost call ends.
void writeLogLine(const char* line, size_t length);

// Debug output hooks; they produce no output.
void Debug();
void DebugDump();
void _DPrintf(const char* format, ...);

// The function SetMarkerFunction last stored (null when none).
tMarkerFunction markerFunction();

}  // namespace kaveno
