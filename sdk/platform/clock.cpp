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

    void sleepMs(uint32_t ms) override {
        timespec request{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
        timespec remaining{};
        while (nanosleep(&request, &remaining) != 0 && errno == EINTR) request = remaining;
    }
};

Clock* installed = nullptr;

}  // namespace

bool Clock::waitFd(int fd, short events, uint32_t ms) {
    if (fd < 0) return false;
    const uint64_t start = systemClock().nowMs();
    for (;;) {
        const uint64_t spent = systemClock().nowMs() - start;
        const int left = spent >= ms ? 0 : static_cast<int>(ms - spent);
        pollfd p{fd, events, 0};
        const int n = poll(&p, 1, left);
        if (n > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
        if (n == 0 || errno != EINTR) return false;
    }
}

Clock& systemClock() {
    static SystemClock instance;
    return instance;
}

void setClock(Clock* c) { installed = c; }

Clock& clock() { return installed ? *installed : systemClock(); }

}  // namespace kaveno::platform
