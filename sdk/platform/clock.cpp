/*
 * Provides the real clock and the switch between it and an installed one: clock() returns the
 * installed clock when set, else one SystemClock built on first use; the shared poll wait serves
 * both.
 */
#include "platform/clock.h"

#include <poll.h>
#include <sys/time.h>

#include <cerrno>
#include <ctime>

namespace kaveno::platform {

namespace {

class SystemClock final : public Clock {
public:
    uint64_t nowMs() override {
        timeval tv{};
        gettimeofday(&tv, nullptr);
        return static_cast<uint64_t>(tv.tv_sec) * 1000u + static_cast<uint64_t>(tv.tv_usec) / 1000u;
    }

    uint64_t elapsedMs() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<uint64_t>(ts.tv_sec) * 1000u +
               static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    }

    void sleepMs(uint32_t ms) override {
        // 1500 ms becomes 1 s plus 500000000 ns; a sleep cut short by a signal resumes with the
        // time left.
        timespec request{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
        timespec remaining{};
        while (nanosleep(&request, &remaining) != 0 && errno == EINTR) request = remaining;
    }
};

Clock* installed = nullptr;

}  // namespace

int Clock::waitForDescriptor(int fd, bool forWrite, uint32_t ms) {
    if (fd < 0) return 0;
    pollfd p{fd, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
    // A poll error and a timeout both give 0, so callers see only the events.
    const int ready = poll(&p, 1, static_cast<int>(ms));
    return ready > 0 ? p.revents : 0;
}

Clock& systemClock() {
    static SystemClock instance;
    return instance;
}

void setClock(Clock* c) { installed = c; }

Clock& clock() { return installed ? *installed : systemClock(); }

}  // namespace kaveno::platform
