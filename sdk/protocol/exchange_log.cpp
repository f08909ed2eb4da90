#include "protocol/exchange_log.h"

#include "core/diagnostics.h"
#include "core/state.h"
#include "protocol/commands.h"

#include <cstdio>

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
    char line[64];
    size_t used = 0;
    for (size_t i = 0; i < report.size(); ++i) {
        const int n = i < shownBytes ? std::snprintf(line + used, sizeof line - used, " %02X", report[i])
                                     : std::snprintf(line + used, sizeof line - used, " **");
        if (n > 0) used += static_cast<size_t>(n);
    }
    std::fprintf(stderr, "kaVenoAPI dev %d %s%s%s\n", static_cast<int>(iActDev),
                 direction == ReportDirection::Sent ? "Tx" : "Rx", line, ok ? "" : " failed");
}

}  // namespace kaveno::protocol
