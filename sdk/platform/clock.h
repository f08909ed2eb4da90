// The one place where the library reads time and sleeps. Tests install a
// virtual clock that records pauses instead of sleeping.
#pragma once

#include <cstdint>
#include <vector>

namespace kaveno::platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Wall-clock time in milliseconds.
    virtual uint64_t nowMs() = 0;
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
inline void sleepMs(uint32_t ms) { clock().sleepMs(ms); }
inline int waitForDescriptor(int fd, bool forWrite, uint32_t ms) {
    return clock().waitForDescriptor(fd, forWrite, ms);
}

// A clock for tests: time stands still except for the pauses, which are
// recorded in order and advance the time. Waits at a line are recorded apart
// (waits()) and still wait for the peer for up to their length, so bytes
// that a peer sends are not missed; they advance the time by their length.
class TestClock : public Clock {
public:
    uint64_t nowMs() override { return now_; }
    void sleepMs(uint32_t ms) override {
        pauses_.push_back(ms);
        now_ += ms;
    }
    int waitForDescriptor(int fd, bool forWrite, uint32_t ms) override {
        waits_.push_back(ms);
        now_ += ms;
        return Clock::waitForDescriptor(fd, forWrite, ms);
    }
    const std::vector<uint32_t>& pauses() const { return pauses_; }
    const std::vector<uint32_t>& waits() const { return waits_; }
    void clearPauses() {
        pauses_.clear();
        waits_.clear();
    }
    void advance(uint64_t ms) { now_ += ms; }

private:
    uint64_t now_ = 1000000;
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
