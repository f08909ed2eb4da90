// The test clock of the network tests: waits for a socket are recorded (apart
// from the pauses) and still wait for the real peer, at most a cap that
// tests of silent peers lower; a hook lets a test act while the library waits.
// A wait that the peer ends early moves the clock on by the real time it
// took; one that runs out moves it on by all of it, so a silent peer costs
// the library's whole wait on the clock.
#pragma once

#include "platform/clock.h"

#include <cstdint>
#include <functional>
#include <numeric>
#include <vector>

namespace kaveno::net::test {

class NetTestClock : public platform::TestClock {
public:
    // Runs before the n-th wait (counted from 1).
    std::function<void(int)> onWait;

    int waitForDescriptor(int fd, bool forWrite, uint32_t ms) override {
        ++count_;
        if (onWait) onWait(count_);
        return TestClock::waitForDescriptor(fd, forWrite, ms);
    }
    // The sum of the waits the library asked for.
    uint64_t waited() const { return std::accumulate(waits().begin(), waits().end(), uint64_t{0}); }

private:
    int count_ = 0;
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
