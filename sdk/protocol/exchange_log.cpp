#include "protocol/exchange_log.h"

#include "core/diagnostics.h"
#include "core/state.h"
#include "protocol/commands.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

namespace kaveno::protocol {

namespace {

constexpr size_t kSecureHeaderBytes = 4;

}  // namespace

Secret secretOfRequest(const Report& r) {
    const bool secure = r[0] == cmd::kPlus &&
                        (r[1] == cmd::kPlusSecureWrite || r[1] == cmd::kPlusSecureRead);
    return secure ? Secret::AfterHeader : Secret::None;
}

bool writesHashKey(const Report& r) { return r[0] == cmd::kExtBlock && r[2] != 0; }

void logReport(ReportDirection direction, const Report& report, bool ok, Secret secret) {
    if (!isLoggingEnabled()) return;
    const size_t shownBytes = secret == Secret::Whole         ? 0
                              : secret == Secret::AfterHeader ? kSecureHeaderBytes
                                                              : report.size();
    // The bytes as " XX" each (" **" when masked), without a formatter call
    // per byte: the log runs once per report.
    static constexpr char kHex[] = "0123456789ABCDEF";
    char line[3 * std::tuple_size<Report>::value + 1];
    size_t used = 0;
    for (size_t i = 0; i < report.size(); ++i) {
        line[used++] = ' ';
        line[used++] = i < shownBytes ? kHex[report[i] >> 4] : '*';
        line[used++] = i < shownBytes ? kHex[report[i] & 0x0F] : '*';
    }
    line[used] = '\0';
    char text[128];
    const int length = std::snprintf(text, sizeof text, "kaVenoAPI dev %d %s%s%s\n", static_cast<int>(iActDev),
                                     direction == ReportDirection::Sent ? "Tx" : "Rx", line, ok ? "" : " failed");
    if (length > 0) writeLogLine(text, std::min(static_cast<size_t>(length), sizeof text - 1));
}

}  // namespace kaveno::protocol
