// A simulated HID device: what every model shares, whatever it simulates.
// The transport side (feature reports in and out), the switches that make the
// device misbehave for tests, the log of every report that crossed the wire,
// and the hook through which a model's stored state reaches the state file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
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

// One report that crossed the wire, in either direction.
struct TrafficRecord {
    enum class Direction { ToDevice, FromDevice };
    Direction direction;
    Report bytes;
    bool ok;  // false: the device refused it (or could not answer)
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
    void setSilent(bool silent) { silent_ = silent; }
    bool silent() const { return silent_; }
    // Unplugged: not enumerated, cannot be opened, every exchange fails.
    void setUnplugged(bool unplugged) { unplugged_ = unplugged; }
    bool unplugged() const { return unplugged_; }
    void clearFaults();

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

    // Models call this after they stored state.
    void stored() const {
        if (storeListener_) storeListener_();
    }

private:
    enum class FaultKind { RefuseRequest, RefuseAnswer, Corrupt, BreakEcho, AnswerWith };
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
    void log(TrafficRecord::Direction direction, const Report& bytes, bool ok);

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
    // The last request report (command code at least 0x80) the device received.
    Report lastRequest_{};
    std::optional<Report> overrideAnswer_;
    std::function<void()> storeListener_;
    int exchangeCount_ = 0;
    std::optional<Scheduled> scheduled_;
    std::optional<ExchangeFault> armedAnswerFault_;  // for the answer to the current report
};

}  // namespace kaveno::sim
