// The system clock, summing the fixed pauses the library takes, so a
// benchmark can set what a read cost against what the protocol mandates.
#pragma once

#include "platform/clock.h"

#include <cstdint>

namespace kaveno::bench {

class PauseCounter : public platform::Clock {
public:
    uint64_t nowMs() override { return platform::systemClock().nowMs(); }
    uint64_t elapsedMs() override { return platform::systemClock().elapsedMs(); }
    void sleepMs(uint32_t ms) override {
        paused_ += ms;
        platform::systemClock().sleepMs(ms);
    }
    int waitForDescriptor(int fd, bool forWrite, uint32_t ms) override {
        return platform::systemClock().waitForDescriptor(fd, forWrite, ms);
    }
    uint64_t paused() const { return paused_; }
    void reset() { paused_ = 0; }

private:
    uint64_t paused_ = 0;
};

}  // namespace kaveno::bench
