#include "protocol/exchange_log.h"

#include "core/state.h"
#include "core/diagnostics.h"
#include "protocol/commands.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

namespace kaveno::protocol {

namespace {

// The answer to a secure-data request carries secret bytes from byte 4 on.
bool maskAnswerData = false;
// The data report after a hash-key request is a key.
bool maskNextReport = false;

constexpr size_t kSecureDataOffset = 4;

bool isSecureDataRequest(const Report& r) {
    return r[0] == cmd::kPlus && (r[1] == cmd::kPlusSecureWrite || r[1] == cmd::kPlusSecureRead);
}

bool isHashKeyRequest(const Report& r) { return r[0] == cmd::kExtBlock && r[2] != 0; }

}  // namespace

void logReport(ReportDirection direction, const Report& report, bool ok) {
    if (!isLoggingEnabled()) {
        maskAnswerData = maskNextReport = false;
        return;
    }
    size_t shownBytes = report.size();
    if (direction == ReportDirection::Sent) {
        if (maskNextReport) {
            shownBytes = 0;
            maskNextReport = false;
        } else if (isSecureDataRequest(report)) {
            shownBytes = kSecureDataOffset;
            maskAnswerData = true;
        } else if (isHashKeyRequest(report)) {
            maskNextReport = true;
        }
    } else if (maskAnswerData) {
        shownBytes = kSecureDataOffset;
        maskAnswerData = false;
    }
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
