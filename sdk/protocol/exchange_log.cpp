/*
 * Decides how much of each feature report the exchange log may show, then passes the report to the
 * shared logger. Secure block transfers show only their four header bytes, a hash-key data report
 * shows nothing, and every other report shows all eight bytes.
 */
#include "protocol/exchange_log.h"

#include "core/diagnostics.h"
#include "core/state.h"
#include "protocol/commands.h"

namespace kaveno::protocol {

namespace {

constexpr size_t kSecureHeaderBytes = 4;

}  // namespace

Secret secretOfRequest(const Report& r) {
    const bool secure =
        r[0] == cmd::kPlus && (r[1] == cmd::kPlusSecureWrite || r[1] == cmd::kPlusSecureRead);
    return secure ? Secret::AfterHeader : Secret::None;
}

// A hash-key write is an extension-block request with a non-zero byte 2.
bool writesHashKey(const Report& r) { return r[0] == cmd::kExtBlock && r[2] != 0; }

void logReport(ReportDirection direction, const Report& report, bool ok, Secret secret) {
    const size_t shownBytes = secret == Secret::Whole         ? 0
                              : secret == Secret::AfterHeader ? kSecureHeaderBytes
                                                              : report.size();
    logExchange("usb",
                direction == ReportDirection::Sent ? LogDirection::Sent : LogDirection::Received,
                report.data(), report.size(), shownBytes, ok);
}

}  // namespace kaveno::protocol
