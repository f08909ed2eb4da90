// Library logging of the report exchange: with KAVENOAPI_LOGGING set, one
// line per report to standard error. The bytes of secure-data and hash-key
// transfers never appear in the log.
#pragma once

#include "protocol/exchange.h"

namespace kaveno::protocol {

enum class ReportDirection { Sent, Received };

// What of a report the log must not show.
enum class Secret {
    None,
    AfterHeader,  // secure data: bytes 4..7 (request and answer)
    Whole,        // a hash key
};

// What a request carries, and what the answer to it carries: a secure-data
// request (block write or read) has secret bytes after its four header bytes.
Secret secretOfRequest(const Report& request);

// The data report that completes this write request is a hash key.
bool writesHashKey(const Report& request);

// Logs one report when logging is enabled; ok tells whether it travelled.
void logReport(ReportDirection direction, const Report& report, bool ok, Secret secret);

}  // namespace kaveno::protocol
