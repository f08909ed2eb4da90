#include "sim/simulated_device.h"

#include <utility>

namespace kaveno::sim {

namespace {

// Request reports carry a command code with bit 7 set; the data report of a
// two-report write starts with a byte below 0x80.
bool isRequest(const Report& report) { return report[0] >= 0x80; }

// Records kept in the traffic log.
constexpr size_t kTrafficLimit = 1u << 16;

}  // namespace

SimulatedDevice::SimulatedDevice(std::string modelName, int32_t vendorId, int32_t productId)
    : modelName_(std::move(modelName)), vendorId_(vendorId), productId_(productId) {}

bool SimulatedDevice::applyScheduled() {
    ++exchangeCount_;
    armedAnswerFault_.reset();
    if (!scheduled_ || scheduled_->at != exchangeCount_) return true;
    const ExchangeFault kind = scheduled_->kind;
    scheduled_.reset();
    switch (kind) {
        case ExchangeFault::RefuseRequest:
            return false;
        case ExchangeFault::Unplug:
            unplugged_ = true;
            return false;
        default:
            armedAnswerFault_ = kind;
            return true;
    }
}

bool SimulatedDevice::receiveReport(const Report& report) {
    if (!applyScheduled() || unplugged_ || silent_) {
        log(TrafficRecord::Direction::ToDevice, report, false);
        return false;
    }
    const bool request = isRequest(report);
    if (request) {
        lastRequest_ = report;
        overrideAnswer_.reset();
    }
    if (takeFault(FaultKind::RefuseRequest, report, false)) {
        log(TrafficRecord::Direction::ToDevice, report, false);
        return false;
    }
    if (request) {
        if (std::optional<Fault> fault = takeFault(FaultKind::AnswerWith, report, false)) {
            overrideAnswer_ = fault->bytes;
            log(TrafficRecord::Direction::ToDevice, report, true);
            return true;
        }
    }
    const bool ok = handleReport(report);
    log(TrafficRecord::Direction::ToDevice, report, ok);
    return ok;
}

bool SimulatedDevice::produceAnswer(Report& out) {
    // A scheduled answer fault belongs to the first answer after its report.
    const std::optional<ExchangeFault> scheduled = armedAnswerFault_;
    armedAnswerFault_.reset();
    if (unplugged_ || silent_ || scheduled == ExchangeFault::MissingAnswer ||
        takeFault(FaultKind::RefuseAnswer, lastRequest_, true)) {
        log(TrafficRecord::Direction::FromDevice, Report{}, false);
        return false;
    }
    Report bytes{};
    if (overrideAnswer_) {
        bytes = *overrideAnswer_;
    } else if (!answer(bytes)) {
        log(TrafficRecord::Direction::FromDevice, Report{}, false);
        return false;
    }
    if (takeFault(FaultKind::Corrupt, lastRequest_, true) || scheduled == ExchangeFault::CorruptAnswer) {
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(~b);
    }
    if (takeFault(FaultKind::BreakEcho, lastRequest_, true) || scheduled == ExchangeFault::WrongEcho) {
        for (size_t i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
    }
    out = bytes;
    log(TrafficRecord::Direction::FromDevice, bytes, true);
    return true;
}

void SimulatedDevice::refuseRequests(int count, Match match) {
    addFault(FaultKind::RefuseRequest, count, match);
}

void SimulatedDevice::refuseAnswers(int count, Match match) {
    addFault(FaultKind::RefuseAnswer, count, match);
}

void SimulatedDevice::corruptAnswers(int count, Match match) {
    addFault(FaultKind::Corrupt, count, match);
}

void SimulatedDevice::breakEchoes(int count, Match match) {
    addFault(FaultKind::BreakEcho, count, match);
}

void SimulatedDevice::answerWith(const Report& bytes, int count, Match match) {
    addFault(FaultKind::AnswerWith, count, match, bytes);
}

void SimulatedDevice::clearFaults() {
    faults_.clear();
    overrideAnswer_.reset();
    silent_ = false;
    unplugged_ = false;
    scheduled_.reset();
    armedAnswerFault_.reset();
}

std::vector<Report> SimulatedDevice::requests(int command, int sub) const {
    std::vector<Report> found;
    for (const TrafficRecord& record : traffic_) {
        if (record.direction != TrafficRecord::Direction::ToDevice || !record.ok) continue;
        if (record.bytes[0] != command) continue;
        if (sub >= 0 && record.bytes[1] != sub) continue;
        found.push_back(record.bytes);
    }
    return found;
}

void SimulatedDevice::addFault(FaultKind kind, int count, Match match, const Report& bytes) {
    if (count == 0) return;
    faults_.push_back(Fault{kind, match, count, bytes});
}

std::optional<SimulatedDevice::Fault> SimulatedDevice::takeFault(FaultKind kind,
                                                                 const Report& report,
                                                                 bool isAnswer) {
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->kind != kind || !matches(it->match, report, isAnswer)) continue;
        Fault taken = *it;
        if (it->remaining > 0 && --it->remaining == 0) faults_.erase(it);
        return taken;
    }
    return std::nullopt;
}

bool SimulatedDevice::matches(const Match& match, const Report& report, bool isAnswer) const {
    if (isAnswer) {
        // An answer belongs to the request it answers; the report passed is
        // that request.
        if (match.dataReport) return false;
        return (match.command < 0 || match.command == report[0]) &&
               (match.sub < 0 || match.sub == report[1]);
    }
    const bool wildcard = match.command < 0 && match.sub < 0 && !match.dataReport;
    if (wildcard) return true;
    if (isRequest(report)) {
        return !match.dataReport && (match.command < 0 || match.command == report[0]) &&
               (match.sub < 0 || match.sub == report[1]);
    }
    // A data report is matched by the request it completes.
    return match.dataReport && (match.command < 0 || match.command == lastRequest_[0]) &&
           (match.sub < 0 || match.sub == lastRequest_[1]);
}

void SimulatedDevice::log(TrafficRecord::Direction direction, const Report& bytes, bool ok) {
    // A long-running program on simulated devices must not grow without end:
    // past the limit the older half of the log is dropped.
    if (traffic_.size() >= kTrafficLimit) {
        traffic_.erase(traffic_.begin(), traffic_.begin() + kTrafficLimit / 2);
    }
    traffic_.push_back(TrafficRecord{direction, bytes, ok});
}

}  // namespace kaveno::sim
