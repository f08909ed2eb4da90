#include "sim/pty_server.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

namespace kaveno::sim {

namespace {

// A frame that stalls this long is dropped by the device, as a reader does
// after its byte time-out. Far above the longest pause a host makes inside
// one frame.
constexpr auto kByteTimeout = std::chrono::milliseconds(400);
// How often the server looks at the clock while the line is quiet.
constexpr long kTickMicroseconds = 50 * 1000;
// Bytes queued at once while the device floods the line.
constexpr size_t kFloodChunk = 1024;

void setCloseOnExec(int fd) {
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

void setNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// ptsname() returns a static buffer: one caller at a time.
std::string slaveName(int master) {
    static std::mutex nameLock;
    const std::lock_guard<std::mutex> guard(nameLock);
    const char* name = ptsname(master);
    return name ? std::string(name) : std::string();
}

}  // namespace

PtyServer::PtyServer(std::shared_ptr<SimulatedDevice> device) : device_(std::move(device)) {
    if (!device_) throw std::invalid_argument("a pseudo-terminal serves a device");
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) throw std::runtime_error("no pseudo-terminal: " + std::string(std::strerror(errno)));
    setCloseOnExec(master_);
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) {
        const int error = errno;
        closeAll();
        throw std::runtime_error("pseudo-terminal not usable: " + std::string(std::strerror(error)));
    }
    path_ = slaveName(master_);
    if (!path_.empty()) slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0 || pipe(wake_) != 0) {
        closeAll();
        throw std::runtime_error("pseudo-terminal not usable");
    }
    setCloseOnExec(wake_[0]);
    setCloseOnExec(wake_[1]);
    if (master_ >= FD_SETSIZE || wake_[0] >= FD_SETSIZE) {
        closeAll();
        throw std::runtime_error("too many open files for a pseudo-terminal server");
    }
    // A raw line from the start: nothing the device sends is echoed back to
    // it or changed on the way, before and after the program sets its modes.
    termios modes{};
    if (tcgetattr(slave_, &modes) == 0) {
        cfmakeraw(&modes);
        tcsetattr(slave_, TCSANOW, &modes);
    }
    setNonBlocking(master_);
    setNonBlocking(wake_[0]);
    serving_ = true;
    thread_ = std::thread([this] { run(); });
}

PtyServer::~PtyServer() { stop(); }

void PtyServer::stop() {
    if (thread_.joinable()) {
        const char wake = 1;
        if (::write(wake_[1], &wake, 1) < 0) {
            // The pipe is ours and empty: a failed write leaves the thread
            // to notice stop at its next tick.
        }
        serving_ = false;
        thread_.join();
    }
    serving_ = false;
    closeAll();
}

void PtyServer::closeAll() {
    closeFd(slave_);
    closeFd(master_);
    closeFd(wake_[0]);
    closeFd(wake_[1]);
}

void PtyServer::run() {
    using Clock = std::chrono::steady_clock;
    std::vector<uint8_t> pending;            // bytes waiting to go out
    std::optional<size_t> hangUpAt;          // hang up once this many of them went out
    Clock::time_point lastByte = Clock::now();
    bool quietTold = true;
    uint8_t floodByte = 0;
    uint8_t buffer[4096];

    while (serving_) {
        if (pending.empty() && !hangUpAt && device_->serialFlood()) {
            for (size_t i = 0; i < kFloodChunk; ++i) pending.push_back(floodByte++);
        }
        fd_set readable;
        fd_set writable;
        FD_ZERO(&readable);
        FD_ZERO(&writable);
        FD_SET(master_, &readable);
        FD_SET(wake_[0], &readable);
        if (!pending.empty()) FD_SET(master_, &writable);
        timeval tick{0, kTickMicroseconds};
        const int maxFd = master_ > wake_[0] ? master_ : wake_[0];
        const int ready = select(maxFd + 1, &readable, &writable, nullptr, &tick);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (FD_ISSET(wake_[0], &readable)) break;

        if (FD_ISSET(master_, &readable)) {
            const ssize_t got = ::read(master_, buffer, sizeof buffer);
            if (got > 0) {
                SerialOutput out;
                device_->receiveSerial(buffer, static_cast<size_t>(got), out);
                if (out.hangUpAfter && !hangUpAt) hangUpAt = pending.size() + *out.hangUpAfter;
                pending.insert(pending.end(), out.bytes.begin(), out.bytes.end());
                lastByte = Clock::now();
                quietTold = false;
            } else if (got < 0 && errno != EAGAIN && errno != EINTR) {
                // No terminal side open (cannot happen while ours is): wait
                // a tick instead of spinning on the error.
                usleep(static_cast<useconds_t>(kTickMicroseconds));
            }
        }

        if (!pending.empty() && FD_ISSET(master_, &writable)) {
            size_t allowed = pending.size();
            if (hangUpAt && *hangUpAt < allowed) allowed = *hangUpAt;
            if (allowed > 0) {
                const ssize_t sent = ::write(master_, pending.data(), allowed);
                if (sent > 0) {
                    pending.erase(pending.begin(), pending.begin() + sent);
                    if (hangUpAt) *hangUpAt -= static_cast<size_t>(sent);
                }
            }
        }
        if (hangUpAt && *hangUpAt == 0) {
            // Let the program read what was sent, then hang up: the master
            // side closes and the line is gone.
            tcdrain(master_);
            break;
        }

        if (!quietTold && Clock::now() - lastByte >= kByteTimeout) {
            device_->serialQuiet();
            quietTold = true;
        }
    }
    serving_ = false;
    // A hang-up closes the line at once; a stop closes it in stop().
    if (hangUpAt) {
        closeFd(slave_);
        closeFd(master_);
    }
}

}  // namespace kaveno::sim
