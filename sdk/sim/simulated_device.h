// A simulated HID device: what every model shares, whatever it simulates.
// The transport side (feature reports in and out), the switches that make the
// device misbehave for tests, the log of every report that crossed the wire,
// and the hook through which a model's stored state reaches the state file.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kaveno::sim {

// The eight data bytes of one feature report (report ID 0 is not part of it).
using Report = std::array<uint8_t, 8>;

// Stored state of one device as named items of hexadecimal text; the state
// file keeps one line per item.
using StateItems = std::map<std::string, std::string>;

// Which reports a fault applies to.
struct Match {
    int command = -1;         // report byte 0 of the request; -1 any
    int sub = -1;             // report byte 1 of the request; -1 any
    bool dataReport = false;  // the data report of a two-report write, not its request

    static Match any() { return {}; }
    static Match request(int command, int sub = -1) { return {command, sub, false}; }
    // The data report that follows a write request with this code (-1 any).
    static Match dataOf(int command = -1, int sub = -1) { return {command, sub, true}; }
};

// Which serial exchanges a serial fault applies to: a byte frame by its
// instruction (and first parameter), or a text line by its start.
struct SerialMatch {
    enum class Kind { Any, Frame, Text };
    Kind kind = Kind::Any;
    int ins = -1;        // frames: instruction byte; -1 any
    int p1 = -1;         // frames: first parameter; -1 any
    std::string prefix;  // text lines: the line starts with this (any letter case)

    static SerialMatch any() { return {}; }
    static SerialMatch frame(int ins = -1, int p1 = -1) { return {Kind::Frame, ins, p1, {}}; }
    static SerialMatch text(std::string prefix = {}) {
        return {Kind::Text, -1, -1, std::move(prefix)};
    }
};

// What the device sends back on its serial line for the bytes it received.
struct SerialOutput {
    std::vector<uint8_t> bytes;
    // The line is hung up after this many of the bytes were sent.
    std::optional<size_t> hangUpAfter;
};

// One serial exchange: a byte frame (class byte, header, data) or a text line
// as received, and everything the device answered to it.
struct SerialRecord {
    bool text = false;
    std::vector<uint8_t> request;
    std::vector<uint8_t> answer;
};

// One report that crossed the wire, in either direction.
struct TrafficRecord {
    enum class Direction { ToDevice, FromDevice };
    Direction direction;
    Report bytes;
    bool ok;  // false: the device refused it (or could not answer)
    // The data report of a two-report write, whatever its first byte.
    bool data = false;
};

class SimulatedDevice {
public:
    SimulatedDevice(std::string modelName, int32_t vendorId, int32_t productId);
    virtual ~SimulatedDevice() = default;
    SimulatedDevice(const SimulatedDevice&) = delete;
    SimulatedDevice& operator=(const SimulatedDevice&) = delete;

    const std::string& modelName() const { return modelName_; }
    int32_t vendorId() const { return vendorId_; }
    int32_t productId() const { return productId_; }

    // Transport entry points. A report arriving with send, and the answer to
    // the last one handed out by get. false: the device refused.
    bool receiveReport(const Report& report);
    bool produceAnswer(Report& answer);
    // Feature reports of any length (data bytes without the report ID). The
    // readers that take eight data bytes pass them on to the two calls above;
    // a model with reports of another length overrides both.
    virtual bool receiveFrame(const uint8_t* data, size_t length);
    virtual bool produceFrame(uint8_t* data, size_t length);

    // Fault switches. A count below 0 keeps the fault until clearFaults().
    // Refused requests never reach the model.
    void refuseRequests(int count, Match match = Match::any());
    // The answer to a request that the match selects is refused.
    void refuseAnswers(int count, Match match = Match::any());
    // Every byte of the answer is inverted.
    void corruptAnswers(int count, Match match = Match::any());
    // Answer bytes 0 to 3, which echo the request in most answers, are inverted.
    void breakEchoes(int count, Match match = Match::any());
    // The request is accepted without reaching the model (also one the model
    // would refuse) and answered with these bytes.
    void answerWith(const Report& bytes, int count = 1, Match match = Match::any());
    // Silent: the device is there and opens, but every exchange fails.
    void setSilent(bool silent) {
        const auto guard = lock();
        silent_ = silent;
    }
    bool silent() const { return silent_; }
    // Unplugged: not enumerated, cannot be opened, every exchange fails.
    void setUnplugged(bool unplugged) {
        const auto guard = lock();
        unplugged_ = unplugged;
    }
    bool unplugged() const { return unplugged_; }
    void clearFaults();

    // Serial side: bytes that arrived on the device's serial line. What the
    // device sends back is appended to out. A device without a serial side
    // ignores them.
    void receiveSerial(const uint8_t* bytes, size_t count, SerialOutput& out);
    // The line stayed quiet for a while: a frame that is not complete is
    // dropped, as a reader does after its byte time-out.
    void serialQuiet();

    // Serial fault switches (a silent device is silent on its serial line
    // too). A count below 0 keeps the fault until clearFaults().
    // The exchange is refused: the status word is sent in place of the
    // procedure byte (a frame) or of the answer (a text line), nothing else.
    void refuseSerial(int count, SerialMatch match = SerialMatch::any(),
                      uint16_t statusWord = 0x6F00);
    // Every byte of the answer is inverted.
    void garbleSerial(int count, SerialMatch match = SerialMatch::any());
    // The exchange is taken in and answered with exactly these bytes.
    void answerSerialWith(std::vector<uint8_t> bytes, int count = 1,
                          SerialMatch match = SerialMatch::any());
    // The line is hung up after this many bytes of the answer.
    void hangUpSerial(size_t afterBytes, SerialMatch match = SerialMatch::any());
    // The device sends bytes without end, answers or not.
    void setSerialFlood(bool flood) { serialFlood_ = flood; }
    bool serialFlood() const { return serialFlood_; }
    // Serial log: every frame and text line received, with its answer.
    std::vector<SerialRecord> serialTraffic() const;
    void clearSerialTraffic();

    // Models are shared between the caller and a serial server thread: hold
    // this lock to look at or change a model while a server runs.
    std::unique_lock<std::recursive_mutex> lock() const {
        return std::unique_lock<std::recursive_mutex>(mutex_);
    }

    // One fault at the k-th report the device receives (requests and data
    // reports alike, counted from 1 since the last resetExchangeCount), for
    // sweeping a fault through every exchange of an operation. The answer
    // faults apply only to the answer that follows that report; Unplug
    // unplugs the device from that report on.
    enum class ExchangeFault { RefuseRequest, MissingAnswer, CorruptAnswer, WrongEcho, Unplug };
    void faultAtExchange(int k, ExchangeFault kind) { scheduled_ = Scheduled{k, kind}; }
    // Reports received since the last reset (refused ones included).
    int exchangeCount() const { return exchangeCount_; }
    void resetExchangeCount() {
        exchangeCount_ = 0;
        scheduled_.reset();
        armedAnswerFault_.reset();
    }

    // Traffic log: every report in and out, refused ones included.
    const std::vector<TrafficRecord>& traffic() const { return traffic_; }
    void clearTraffic() { traffic_.clear(); }
    // The accepted requests (not data reports) with this command code, in order.
    std::vector<Report> requests(int command, int sub = -1) const;

    // Stored state, without any device prefix in the names. Loading ignores
    // items it does not know and values of the wrong form.
    virtual void saveState(StateItems& items) const = 0;
    virtual void loadState(const StateItems& items) = 0;

    // Called whenever the device stores something it keeps over power cycles.
    void setStoreListener(std::function<void()> listener) { storeListener_ = std::move(listener); }

protected:
    // The model's side of the protocol. A request or data report: true when
    // the device accepts it. The answer to the last report: true when the
    // device gives one.
    virtual bool handleReport(const Report& report) = 0;
    virtual bool answer(Report& out) = 0;
    // A model that has accepted a write request waits for its data report:
    // the next report is data whatever its first byte. Reading an answer, or
    // a report the device refuses, ends the wait (the request was a query, or
    // the write broke off).
    virtual bool awaitsData() const { return false; }
    virtual void endAnnouncedWrite() {}

    // The model's side of the serial line: bytes in, bytes out. Models that
    // parse the line call serialExchange() once per complete frame or line.
    virtual void handleSerial(const uint8_t* bytes, size_t count, SerialOutput& out);
    virtual void handleSerialQuiet() {}

    // One serial exchange, seen by the fault switches and the log. begin is
    // called with the complete request (frame header, or text line): false
    // means the model must not act on it (the device is silent, or a fault
    // refused or replaced it; what goes on the line is already in out).
    bool beginSerialExchange(bool text, std::vector<uint8_t> request, int ins, int p1,
                             const std::string& line, SerialOutput& out);
    // Data bytes of the current exchange that the device received.
    void appendSerialRequest(const uint8_t* bytes, size_t count);
    // Bytes the device sends in the current exchange.
    void sendSerial(const std::vector<uint8_t>& bytes, SerialOutput& out);

    // Models call this after they stored state.
    void stored() const {
        if (storeListener_) storeListener_();
    }

private:
    enum class FaultKind { RefuseRequest, RefuseAnswer, Corrupt, BreakEcho, AnswerWith };
    enum class SerialFaultKind { Refuse, Garble, AnswerWith, HangUp };
    struct SerialFault {
        SerialFault(SerialFaultKind kind, SerialMatch match, int remaining)
            : kind(kind), match(std::move(match)), remaining(remaining) {}
        SerialFaultKind kind;
        SerialMatch match;
        int remaining;
        uint16_t statusWord = 0;
        std::vector<uint8_t> bytes;
        size_t afterBytes = 0;
    };
    struct Fault {
        FaultKind kind;
        Match match;
        int remaining;  // below 0: until cleared
        Report bytes{};
    };

    void addFault(FaultKind kind, int count, Match match, const Report& bytes = {});
    // The first live fault of that kind whose match selects the report; its
    // count is used up by one.
    std::optional<Fault> takeFault(FaultKind kind, const Report& report, bool isAnswer);
    bool matches(const Match& match, const Report& report, bool isAnswer) const;
    // A request report: a command code (bit 7 set) that is not the data of
    // an announced write.
    bool isRequest(const Report& report) const { return report[0] >= 0x80 && !awaitsData(); }
    void log(TrafficRecord::Direction direction, const Report& bytes, bool ok, bool data = false);

    struct Scheduled {
        int at;
        ExchangeFault kind;
    };
    // Applies the scheduled fault when this report is the one it names;
    // false: the report is refused.
    bool applyScheduled();

    std::string modelName_;
    int32_t vendorId_;
    int32_t productId_;
    bool silent_ = false;
    bool unplugged_ = false;
    std::vector<Fault> faults_;
    std::vector<TrafficRecord> traffic_;
    // The last request report the device received.
    Report lastRequest_{};
    std::optional<Report> overrideAnswer_;
    std::function<void()> storeListener_;

    void addSerialFault(SerialFault fault);
    std::optional<SerialFault> takeSerialFault(SerialFaultKind kind, bool text, int ins, int p1,
                                               const std::string& line);
    static bool serialMatches(const SerialMatch& match, bool text, int ins, int p1,
                              const std::string& line);

    std::vector<SerialFault> serialFaults_;
    std::vector<SerialRecord> serialTraffic_;
    std::atomic<bool> serialFlood_{false};
    bool garbleCurrent_ = false;
    std::optional<size_t> hangUpIn_;  // answer bytes left before the line is hung up
    mutable std::recursive_mutex mutex_;
    int exchangeCount_ = 0;
    std::optional<Scheduled> scheduled_;
    std::optional<ExchangeFault> armedAnswerFault_;  // for the answer to the current report
};

}  // namespace kaveno::sim
