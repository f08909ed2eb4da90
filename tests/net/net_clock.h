// The test clock of the network tests: waits for a socket are recorded (apart
// from the pauses) and still wait for the real peer, at most a cap that
// tests of silent peers lower; a hook lets a test act while the library waits.
#pragma once

#include "platform/clock.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <numeric>
#include <vector>

namespace kaveno::net::test {

class NetTestClock : public platform::TestClock {
public:
    // Runs before the n-th wait (counted from 1).
    std::function<void(int)> onWait;
    void capPeerWaits(uint32_t ms) { cap_ = ms; }

    int waitForDescriptor(int fd, bool forWrite, uint32_t ms) override {
        ++count_;
        if (onWait) onWait(count_);
        waits_.push_back(ms);
        // A wait that the peer ends early moves the clock on by the time it
        // really took; one that runs out moves it on by all of it, so a
        // silent peer costs the library's whole wait on the clock.
        const auto start = std::chrono::steady_clock::now();
        const int events = Clock::waitForDescriptor(fd, forWrite, std::min(ms, cap_));
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        advance(events == 0 ? ms : std::min<uint32_t>(ms, static_cast<uint32_t>(took.count())));
        return events;
    }
    const std::vector<uint32_t>& waits() const { return waits_; }
    uint64_t waited() const { return std::accumulate(waits_.begin(), waits_.end(), uint64_t{0}); }
    void clearPauses() {
        TestClock::clearPauses();
        waits_.clear();
    }

private:
    int count_ = 0;
    uint32_t cap_ = UINT32_MAX;
    std::vector<uint32_t> waits_;
};

// Installs a NetTestClock for the lifetime of the object.
class ScopedNetClock {
public:
    ScopedNetClock() { platform::setClock(&clock_); }
    ~ScopedNetClock() { platform::setClock(nullptr); }
    ScopedNetClock(const ScopedNetClock&) = delete;
    ScopedNetClock& operator=(const ScopedNetClock&) = delete;
    NetTestClock* operator->() { return &clock_; }
    NetTestClock& operator*() { return clock_; }

private:
    NetTestClock clock_;
};

}  // namespace kaveno::net::test
