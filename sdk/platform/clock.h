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
    // A pause of at most ms that ends early once the descriptor is ready
    // (events as for poll: POLLIN, POLLOUT). True when it is ready.
    virtual bool waitFd(int fd, short events, uint32_t ms);
};

// The system clock: gettimeofday and nanosleep.
Clock& systemClock();

// Installs a clock for the whole library; nullptr restores the system clock.
void setClock(Clock* clock);
Clock& clock();

inline uint64_t nowMs() { return clock().nowMs(); }
inline void sleepMs(uint32_t ms) { clock().sleepMs(ms); }

// A clock for tests: time stands still except for the pauses, which are
// recorded in order and advance the time.
class TestClock : public Clock {
public:
    uint64_t nowMs() override { return now_; }
    void sleepMs(uint32_t ms) override {
        pauses_.push_back(ms);
        now_ += ms;
    }
    // Records the pause like sleepMs, but still waits for the peer in real
    // time (at most ms, or the cap below), so bytes from a real peer arrive.
    bool waitFd(int fd, short events, uint32_t ms) override {
        sleepMs(ms);
        return Clock::waitFd(fd, events, ms < peerWaitCapMs_ ? ms : peerWaitCapMs_);
    }
    // Caps the real wait of waitFd, for tests of peers that stay silent.
    void setPeerWaitCapMs(uint32_t ms) { peerWaitCapMs_ = ms; }
    const std::vector<uint32_t>& pauses() const { return pauses_; }
    void clearPauses() { pauses_.clear(); }
    void advance(uint64_t ms) { now_ += ms; }

private:
    uint64_t now_ = 1000000;
    uint32_t peerWaitCapMs_ = UINT32_MAX;
    std::vector<uint32_t> pauses_;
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
