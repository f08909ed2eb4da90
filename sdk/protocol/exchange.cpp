// The feature-report exchange with the active device: query, two-report
// write, command only. Each report travels as feature report 0 with 8 data
// bytes.
#include "protocol/exchange.h"

#include "core/state.h"
#include "protocol/exchange_log.h"
#include "usb/usb_driver.h"

#include <algorithm>

namespace kaveno::protocol {

namespace {

constexpr int32_t kReportDataBytes = 8;
// Report ID 0 and the eight data bytes.
using ReportBuffer = std::array<uint8_t, kReportDataBytes + 1>;

// The last report sent in the clear: the request that the next answer
// answers, which tells what that answer carries.
Report lastRequest{};

}  // namespace

void orActiveError(int64_t bits) { activeEntry().lLastLibErr |= bits; }

bool activeIsSerial() { return activeIndexInTable() && activeEntry().iDevType == 1; }

bool activeReaderGone() { return !activeIsSerial() && usb::activeDeviceRemoved(); }

bool usbSend(const Report& report, bool secret) {
    ReportBuffer buf{};
    std::copy(report.begin(), report.end(), buf.begin() + 1);
    const bool sent = UsbDriver_SendFR(kReportDataBytes, iActDev, buf.data()) != 0;
    if (!secret) lastRequest = report;
    logReport(ReportDirection::Sent, report, sent,
              secret ? Secret::Whole : secretOfRequest(report));
    return sent;
}

bool usbReceive(Report& answer) {
    ReportBuffer buf{};
    answer.fill(0);
    const bool received = UsbDriver_RecvFR(kReportDataBytes, iActDev, buf.data()) != 0;
    if (received) std::copy(buf.begin() + 1, buf.end(), answer.begin());
    logReport(ReportDirection::Received, answer, received, secretOfRequest(lastRequest));
    return received;
}

bool usbQuery(const Report& request, Report& answer) {
    answer.fill(0);
    return usbSend(request) && usbReceive(answer);
}

bool usbWrite(const Report& request, const Report& data) {
    return usbSend(request) && usbSend(data, writesHashKey(request));
}

bool usbCommand(const Report& request) { return usbSend(request); }

}  // namespace kaveno::protocol
