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
// The speed of a new line, and of one set to a speed this table lacks.
constexpr int kDefaultBaud = 9600;
// A byte on the line: start bit, 8 data bits, stop bit.
constexpr long long kBitsPerByte = 10;

struct SpeedRow {
    speed_t constant;
    int baud;
};
constexpr SpeedRow kSpeedRows[] = {
    {B1200, 1200},     {B2400, 2400},   {B4800, 4800},   {B9600, 9600},
    {B19200, 19200},   {B38400, 38400}, {B57600, 57600}, {B115200, 115200},
#ifdef B230400
    {B230400, 230400},
#endif
};

int baudOf(speed_t constant) {
    for (const SpeedRow& row : kSpeedRows)
        if (row.constant == constant) return row.baud;
    return kDefaultBaud;
}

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

PtyServer::PtyServer(std::shared_ptr<SimulatedDevice> device, LineSpeed speed)
    : device_(std::move(device)), speed_(speed) {
    if (!device_) throw std::invalid_argument("a pseudo-terminal serves a device");
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0)
        throw std::runtime_error("no pseudo-terminal: " + std::string(std::strerror(errno)));
    setCloseOnExec(master_);
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) {
        const int error = errno;
        closeAll();
        throw std::runtime_error("pseudo-terminal not usable: " +
                                 std::string(std::strerror(error)));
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
    // The line starts at 9600 baud, as a reader's port does.
    termios modes{};
    if (tcgetattr(slave_, &modes) == 0) {
        cfmakeraw(&modes);
        cfsetispeed(&modes, B9600);
        cfsetospeed(&modes, B9600);
        tcsetattr(slave_, TCSANOW, &modes);
    }
    setNonBlocking(master_);
    setNonBlocking(wake_[0]);
    serving_ = true;
    thread_ = std::thread([this] { run(); });
}

PtyServer::~PtyServer() { stop(); }

int PtyServer::baud() const {
    if (speed_ == LineSpeed::Fast) return 0;
    termios modes{};
    // The terminal's settings are shared by every open of it: the speed a
    // program set on its side is the speed read here.
    if (slave_ < 0 || tcgetattr(slave_, &modes) != 0) return kDefaultBaud;
    return baudOf(cfgetospeed(&modes));
}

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
    std::vector<uint8_t> pending;    // bytes waiting to go out
    std::optional<size_t> hangUpAt;  // hang up once this many of them went out
    Clock::time_point lastByte = Clock::now();
    // On a paced line: when the next byte may go out.
    Clock::time_point nextByteAt = Clock::now();
    bool quietTold = true;
    uint8_t floodByte = 0;
    uint8_t buffer[4096];

    while (serving_) {
        // A line that stood idle starts its next byte when bytes come to it.
        const auto queue = [&](const uint8_t* bytes, size_t count) {
            if (count == 0) return;
            if (pending.empty() && nextByteAt < Clock::now()) nextByteAt = Clock::now();
            pending.insert(pending.end(), bytes, bytes + count);
        };
        if (pending.empty() && !hangUpAt && device_->serialFlood()) {
            uint8_t chunk[kFloodChunk];
            for (uint8_t& b : chunk) b = floodByte++;
            queue(chunk, sizeof chunk);
        }
        const int rate = pending.empty() ? 0 : baud();
        const Clock::duration byteTime =
            rate > 0 ? std::chrono::microseconds(kBitsPerByte * 1000000 / rate)
                     : Clock::duration::zero();
        Clock::time_point now = Clock::now();
        const bool byteDue = !pending.empty() && now >= nextByteAt;
        fd_set readable;
        fd_set writable;
        FD_ZERO(&readable);
        FD_ZERO(&writable);
        FD_SET(master_, &readable);
        FD_SET(wake_[0], &readable);
        if (byteDue) FD_SET(master_, &writable);
        timeval tick{0, kTickMicroseconds};
        if (!pending.empty() && !byteDue) {
            const auto until =
                std::chrono::duration_cast<std::chrono::microseconds>(nextByteAt - now).count();
            if (until < kTickMicroseconds) tick.tv_usec = static_cast<long>(until);
        }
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
                queue(out.bytes.data(), out.bytes.size());
                lastByte = Clock::now();
                quietTold = false;
            } else if (got < 0 && errno != EAGAIN && errno != EINTR) {
                // No terminal side open (cannot happen while ours is): wait
                // a tick instead of spinning on the error.
                usleep(static_cast<useconds_t>(kTickMicroseconds));
            }
        }

        if (byteDue && FD_ISSET(master_, &writable)) {
            size_t allowed = pending.size();
            if (hangUpAt && *hangUpAt < allowed) allowed = *hangUpAt;
            if (byteTime > Clock::duration::zero()) {
                // The bytes whose time has come: one, and those a late wake-up
                // owes the line, so the pace holds on average.
                now = Clock::now();
                const auto owed = static_cast<size_t>(1 + (now - nextByteAt) / byteTime);
                if (owed < allowed) allowed = owed;
            }
            if (allowed > 0) {
                const ssize_t sent = ::write(master_, pending.data(), allowed);
                if (sent > 0) {
                    pending.erase(pending.begin(), pending.begin() + sent);
                    if (hangUpAt) *hangUpAt -= static_cast<size_t>(sent);
                    nextByteAt += byteTime * sent;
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
