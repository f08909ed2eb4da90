// Library logging of the report exchange: with KAVENOAPI_LOGGING set, one
// line per report to standard error. The bytes of secure-data and hash-key
// transfers never appear in the log.
#pragma once

#include "protocol/exchange.h"

namespace kaveno::protocol {

enum class ReportDirection { Sent, Received };

// Logs one report when logging is enabled; ok tells whether it travelled.
void logReport(ReportDirection direction, const Report& report, bool ok);

}  // namespace kaveno::protocol
