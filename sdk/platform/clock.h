// The one place where the library reads time and sleeps. Tests install a
// virtual clock that records pauses instead of sleeping.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

namespace kaveno::platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Wall-clock time in milliseconds.
    virtual uint64_t nowMs() = 0;
    // Time for measuring how long something takes, in milliseconds: never
    // goes back or jumps when the time of day is set. Read windows are
    // measured with it.
    virtual uint64_t elapsedMs() = 0;
    virtual void sleepMs(uint32_t ms) = 0;
    // A pause at a line: waits up to ms for the descriptor to have input (or
    // room for output when forWrite), ending early when it does. Returns the
    // poll events seen (0 when the time ran out).
    virtual int waitForDescriptor(int fd, bool forWrite, uint32_t ms);
};

// The system clock: gettimeofday and nanosleep.
Clock& systemClock();

// Installs a clock for the whole library; nullptr restores the system clock.
void setClock(Clock* clock);
Clock& clock();

inline uint64_t nowMs() { return clock().nowMs(); }
inline uint64_t elapsedMs() { return clock().elapsedMs(); }
inline void sleepMs(uint32_t ms) { clock().sleepMs(ms); }
inline int waitForDescriptor(int fd, bool forWrite, uint32_t ms) {
    return clock().waitForDescriptor(fd, forWrite, ms);
}

// A clock for tests: time stands still except for the pauses, which are
// recorded in order and advance the time. Waits at a line are recorded apart
// (waits()) and still wait for the peer for up to their length, so bytes
// that a peer sends are not missed. A wait that runs out advances the time by
// its length; one that the peer ends early advances it by the real time it
// took (to the microsecond), so a peer that sends a byte every millisecond
// uses up a read window in the time it really takes.
class TestClock : public Clock {
public:
    uint64_t nowMs() override { return now_ + microseconds_ / 1000; }
    uint64_t elapsedMs() override { return nowMs(); }
    void sleepMs(uint32_t ms) override {
        pauses_.push_back(ms);
        now_ += ms;
    }
    int waitForDescriptor(int fd, bool forWrite, uint32_t ms) override {
        waits_.push_back(ms);
        return timedWait(fd, forWrite, ms, ms < peerWaitCap_ ? ms : peerWaitCap_);
    }
    // Waits for a peer last at most this long in real time (tests of silent
    // peers lower it); a wait that runs out still costs its whole length.
    void capPeerWaits(uint32_t ms) { peerWaitCap_ = ms; }
    const std::vector<uint32_t>& pauses() const { return pauses_; }
    const std::vector<uint32_t>& waits() const { return waits_; }
    void clearPauses() {
        pauses_.clear();
        waits_.clear();
    }
    void advance(uint64_t ms) { now_ += ms; }

protected:
    // Waits up to realMs for the peer; the time moves on by the real time
    // taken when the peer ended the wait, else by ms. (Inline: test clocks
    // live in the test programs, not in the library.)
    int timedWait(int fd, bool forWrite, uint32_t ms, uint32_t realMs) {
        const auto start = std::chrono::steady_clock::now();
        const int events = Clock::waitForDescriptor(fd, forWrite, realMs < ms ? realMs : ms);
        if (events == 0) {
            now_ += ms;
            return 0;
        }
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count();
        const uint64_t limit = uint64_t{ms} * 1000u;
        microseconds_ +=
            took < 0 ? 0
                     : (static_cast<uint64_t>(took) > limit ? limit : static_cast<uint64_t>(took));
        return events;
    }

private:
    uint64_t now_ = 1000000;
    uint64_t microseconds_ = 0;
    uint32_t peerWaitCap_ = UINT32_MAX;
    std::vector<uint32_t> pauses_;
    std::vector<uint32_t> waits_;
};

// Installs a test clock for the lifetime of the object.
class ScopedTestClock {
public:
    ScopedTestClock() { setClock(&clock_); }
    ~ScopedTestClock() { setClock(nullptr); }
    ScopedTestClock(const ScopedTestClock&) = delete;
    ScopedTestClock& operator=(const ScopedTestClock&) = delete;
    TestClock& operator*() { return clock_; }
    TestClock* operator->() { return &clock_; }

private:
    TestClock clock_;
};

}  // namespace kaveno::platform
