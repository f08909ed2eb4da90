/*
 * Implements the device-side behaviour shared by every simulated model: receiving reports,
 * producing answers, logging traffic and injecting faults on both the report and serial paths.
 * receiveReport counts the exchange, applies any scheduled fault, remembers the last request, and
 * then refuses, stores an override answer, or hands the report to the model's handleReport.
 * produceAnswer takes the override or the model's answer and applies corrupt and echo faults.
 * Faults added by refuseRequests and its siblings sit in a list and are matched against requests,
 * data reports or the request an answer belongs to. Each match uses up one of a fault's count.
 * Serial exchanges go through beginSerialExchange and sendSerial, which apply refusal,
 * replacement, garbling and hang-up to the bytes placed in SerialOutput.
 */
#include "sim/simulated_device.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace kaveno::sim {

namespace {

// Records kept in the traffic log.
constexpr size_t kTrafficLimit = 1u << 16;

}  // namespace

SimulatedDevice::SimulatedDevice(std::string modelName, int32_t vendorId, int32_t productId)
    : modelName_(std::move(modelName)), vendorId_(vendorId), productId_(productId) {}

// Runs once per incoming report, and exchangeCount_ is 1-based, so a fault scheduled at 3 fires on
// the third report. An answer fault armed by the previous report is dropped first. Refuse and
// Unplug fail the report, and Unplug stays in effect until clearFaults. The other kinds are kept
// for the next produceAnswer.
bool SimulatedDevice::applyScheduled() {
    ++exchangeCount_;
    armedAnswerFault_.reset();
    if (!scheduled_ || scheduled_->at != exchangeCount_) return true;
    const ExchangeFault kind = scheduled_->kind;
    scheduled_.reset();
    switch (kind) {
        case ExchangeFault::RefuseRequest: return false;
        case ExchangeFault::Unplug: unplugged_ = true; return false;
        default: armedAnswerFault_ = kind; return true;
    }
}

// Holds the lock for the whole exchange, and takeFault and log rely on it. A report that fails is
// still logged, with ok false, and it is marked as data when isRequest is false.
bool SimulatedDevice::receiveReport(const Report& report) {
    const auto guard = lock();
    const bool request = isRequest(report);
    if (!applyScheduled() || unplugged_ || silent_) {
        endAnnouncedWrite();
        log(TrafficRecord::Direction::ToDevice, report, false, !request);
        return false;
    }
    // A new request drops any override from the one before, so an AnswerWith fault affects only
    // the request it matched.
    if (request) {
        lastRequest_ = report;
        overrideAnswer_.reset();
    }
    if (takeFault(FaultKind::RefuseRequest, report, false)) {
        endAnnouncedWrite();
        log(TrafficRecord::Direction::ToDevice, report, false, !request);
        return false;
    }
    if (request) {
        // Only requests can take AnswerWith. handleReport is skipped, so the model's state is
        // unchanged, and the stored bytes become the next answer.
        if (std::optional<Fault> fault = takeFault(FaultKind::AnswerWith, report, false)) {
            overrideAnswer_ = fault->bytes;
            log(TrafficRecord::Direction::ToDevice, report, true);
            return true;
        }
    }
    const bool ok = handleReport(report);
    log(TrafficRecord::Direction::ToDevice, report, ok, !request);
    return ok;
}

// Answer faults are matched against lastRequest_, the request this answer belongs to. The armed
// scheduled fault is taken and cleared, so it affects one answer only.
bool SimulatedDevice::produceAnswer(Report& out) {
    const auto guard = lock();
    endAnnouncedWrite();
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
    // Inverts every byte, e.g. 0x12 becomes 0xED. When both this and the echo fault apply, the
    // first four bytes are inverted twice and come out unchanged.
    if (takeFault(FaultKind::Corrupt, lastRequest_, true) ||
        scheduled == ExchangeFault::CorruptAnswer) {
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(~b);
    }
    if (takeFault(FaultKind::BreakEcho, lastRequest_, true) ||
        scheduled == ExchangeFault::WrongEcho) {
        for (size_t i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
    }
    out = bytes;
    log(TrafficRecord::Direction::FromDevice, bytes, true);
    return true;
}

// Only a frame of exactly one report's size is accepted.
bool SimulatedDevice::receiveFrame(const uint8_t* data, size_t length) {
    if (!data || length != sizeof(Report)) return false;
    Report report;
    std::copy(data, data + length, report.begin());
    return receiveReport(report);
}

// A larger buffer is allowed. Only the first sizeof(Report) bytes are written and the rest is left
// untouched.
bool SimulatedDevice::produceFrame(uint8_t* data, size_t length) {
    if (!data || length < sizeof(Report)) return false;
    Report report{};
    if (!produceAnswer(report)) return false;
    std::copy(report.begin(), report.end(), data);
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

// Besides all report and serial faults, this also plugs the device back in and ends silence. Both
// traffic logs are kept.
void SimulatedDevice::clearFaults() {
    const auto guard = lock();
    serialFaults_.clear();
    serialFlood_ = false;
    garbleCurrent_ = false;
    hangUpIn_.reset();
    faults_.clear();
    overrideAnswer_.reset();
    silent_ = false;
    unplugged_ = false;
    scheduled_.reset();
    armedAnswerFault_.reset();
}

// Returns only successful request reports, not data reports. byte 0 must equal command, and a
// negative sub accepts any byte 1.
std::vector<Report> SimulatedDevice::requests(int command, int sub) const {
    std::vector<Report> found;
    for (const TrafficRecord& record : traffic_) {
        if (record.direction != TrafficRecord::Direction::ToDevice || !record.ok || record.data)
            continue;
        if (record.bytes[0] != command) continue;
        if (sub >= 0 && record.bytes[1] != sub) continue;
        found.push_back(record.bytes);
    }
    return found;
}

// A count of 0 adds nothing. A negative count never reaches zero in takeFault, so that fault
// applies to every match.
void SimulatedDevice::addFault(FaultKind kind, int count, Match match, const Report& bytes) {
    const auto guard = lock();
    if (count == 0) return;
    faults_.push_back(Fault{kind, match, count, bytes});
}

// Takes the first matching fault in the order faults were added. The copy is made before erase
// invalidates the iterator. A count of 2 drops to 1, then the fault is erased after its second
// use.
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

// For an answer, faults aimed at data reports never match. A fault without command, sub or
// dataReport matches requests and data reports alike.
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

// At 65536 records the oldest 32768 are erased before the push, leaving 32769.
void SimulatedDevice::log(TrafficRecord::Direction direction, const Report& bytes, bool ok,
                          bool data) {
    // A long-running program on simulated devices must not grow without end:
    // past the limit the older half of the log is dropped.
    if (traffic_.size() >= kTrafficLimit) {
        traffic_.erase(traffic_.begin(), traffic_.begin() + kTrafficLimit / 2);
    }
    traffic_.push_back(TrafficRecord{direction, bytes, ok, data});
}

// Null or empty input, or an unplugged device, is dropped without a traffic record.
void SimulatedDevice::receiveSerial(const uint8_t* bytes, size_t count, SerialOutput& out) {
    const auto guard = lock();
    if (unplugged_ || !bytes || count == 0) return;
    handleSerial(bytes, count, out);
}

void SimulatedDevice::serialQuiet() {
    const auto guard = lock();
    handleSerialQuiet();
}

// The base device ignores serial input, and models that speak serial override it.
void SimulatedDevice::handleSerial(const uint8_t*, size_t, SerialOutput&) {}

// The status word goes out high byte first, e.g. 0x1234 as 0x12 then 0x34.
void SimulatedDevice::refuseSerial(int count, SerialMatch match, uint16_t statusWord) {
    SerialFault fault{SerialFaultKind::Refuse, std::move(match), count};
    fault.statusWord = statusWord;
    addSerialFault(std::move(fault));
}

void SimulatedDevice::garbleSerial(int count, SerialMatch match) {
    addSerialFault(SerialFault(SerialFaultKind::Garble, std::move(match), count));
}

void SimulatedDevice::answerSerialWith(std::vector<uint8_t> bytes, int count, SerialMatch match) {
    SerialFault fault{SerialFaultKind::AnswerWith, std::move(match), count};
    fault.bytes = std::move(bytes);
    addSerialFault(std::move(fault));
}

// A hang-up always counts once.
void SimulatedDevice::hangUpSerial(size_t afterBytes, SerialMatch match) {
    SerialFault fault{SerialFaultKind::HangUp, std::move(match), 1};
    fault.afterBytes = afterBytes;
    addSerialFault(std::move(fault));
}

std::vector<SerialRecord> SimulatedDevice::serialTraffic() const {
    const auto guard = lock();
    return serialTraffic_;
}

void SimulatedDevice::clearSerialTraffic() {
    const auto guard = lock();
    serialTraffic_.clear();
}

void SimulatedDevice::addSerialFault(SerialFault fault) {
    const auto guard = lock();
    if (fault.remaining == 0) return;
    serialFaults_.push_back(std::move(fault));
}

// Frame matches binary frames by ins and p1, where -1 means any. Text matches a case-insensitive
// prefix, so prefix "ver" matches "VERSION 2".
bool SimulatedDevice::serialMatches(const SerialMatch& match, bool text, int ins, int p1,
                                    const std::string& line) {
    switch (match.kind) {
        case SerialMatch::Kind::Any: return true;
        case SerialMatch::Kind::Frame:
            return !text && (match.ins < 0 || match.ins == ins) && (match.p1 < 0 || match.p1 == p1);
        case SerialMatch::Kind::Text:
            if (!text || line.size() < match.prefix.size()) return false;
            return std::equal(match.prefix.begin(), match.prefix.end(), line.begin(),
                              [](char a, char b) {
                                  return std::tolower(static_cast<unsigned char>(a)) ==
                                         std::tolower(static_cast<unsigned char>(b));
                              });
    }
    return false;
}

std::optional<SimulatedDevice::SerialFault> SimulatedDevice::takeSerialFault(
    SerialFaultKind kind, bool text, int ins, int p1, const std::string& line) {
    for (auto it = serialFaults_.begin(); it != serialFaults_.end(); ++it) {
        if (it->kind != kind || !serialMatches(it->match, text, ins, p1, line)) continue;
        SerialFault taken = *it;
        if (it->remaining > 0 && --it->remaining == 0) serialFaults_.erase(it);
        return taken;
    }
    return std::nullopt;
}

// Returns true when the model should answer itself, and false when the device is silent or a
// refusal or replacement was already sent. The record is appended before any fault, so refused
// exchanges are logged too. Hang-up and garble are taken first so they also shape a refusal or
// replacement. Refuse is checked before AnswerWith, so at most one of the two is used.
bool SimulatedDevice::beginSerialExchange(bool text, std::vector<uint8_t> request, int ins, int p1,
                                          const std::string& line, SerialOutput& out) {
    if (serialTraffic_.size() >= kTrafficLimit) {
        serialTraffic_.erase(serialTraffic_.begin(), serialTraffic_.begin() + kTrafficLimit / 2);
    }
    serialTraffic_.push_back(SerialRecord{text, std::move(request), {}});
    // Reset for every exchange so garbling or a hang-up does not carry over from the previous one.
    garbleCurrent_ = false;
    hangUpIn_.reset();
    if (silent_) return false;
    if (std::optional<SerialFault> hangUp =
            takeSerialFault(SerialFaultKind::HangUp, text, ins, p1, line)) {
        hangUpIn_ = hangUp->afterBytes;
    }
    garbleCurrent_ = takeSerialFault(SerialFaultKind::Garble, text, ins, p1, line).has_value();
    if (std::optional<SerialFault> refuse =
            takeSerialFault(SerialFaultKind::Refuse, text, ins, p1, line)) {
        sendSerial({static_cast<uint8_t>(refuse->statusWord >> 8),
                    static_cast<uint8_t>(refuse->statusWord)},
                   out);
        return false;
    }
    if (std::optional<SerialFault> replace =
            takeSerialFault(SerialFaultKind::AnswerWith, text, ins, p1, line)) {
        sendSerial(replace->bytes, out);
        return false;
    }
    return true;
}

// Adds bytes of a request that arrives in pieces to the newest record. Nothing is added while no
// record exists.
void SimulatedDevice::appendSerialRequest(const uint8_t* bytes, size_t count) {
    if (serialTraffic_.empty()) return;
    std::vector<uint8_t>& request = serialTraffic_.back().request;
    request.insert(request.end(), bytes, bytes + count);
}

// hangUpIn_ counts the bytes still allowed. With afterBytes 2 and a five-byte answer, two bytes
// are queued and hangUpAfter is set to their end offset in out.bytes. An earlier hangUpAfter is
// kept. The log stores bytes as sent, garbled or not.
void SimulatedDevice::sendSerial(const std::vector<uint8_t>& bytes, SerialOutput& out) {
    if (silent_) return;
    for (uint8_t byte : bytes) {
        if (hangUpIn_ && *hangUpIn_ == 0) {
            if (!out.hangUpAfter) out.hangUpAfter = out.bytes.size();
            break;
        }
        if (hangUpIn_) --*hangUpIn_;
        if (garbleCurrent_) byte = static_cast<uint8_t>(~byte);
        out.bytes.push_back(byte);
        if (!serialTraffic_.empty()) serialTraffic_.back().answer.push_back(byte);
    }
    // Covers a counter that reaches zero exactly on the last byte, which the loop alone would not
    // mark.
    if (hangUpIn_ && *hangUpIn_ == 0 && !out.hangUpAfter) out.hangUpAfter = out.bytes.size();
}

}  // namespace kaveno::sim
