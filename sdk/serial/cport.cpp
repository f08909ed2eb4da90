// The serial port object: opening a device path with the line settings,
// reading within windows of time and writing with bounded attempts, the
// ASCII helpers.
#include "serial/cport.h"

#include "core/diagnostics.h"
#include "core/state.h"
#include "platform/clock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
constexpr int32_t kDefaultSpeed = 9600;
}  // namespace

int32_t baudrate = kDefaultSpeed;
int32_t defaultbaudrate = kDefaultSpeed;
char LinuxDevPath[17][129];

namespace {

constexpr char kDevPrefix[] = "/dev/";

// Read: everything asked for within half a second; between reads of what
// has arrived, waits of up to 5 ms that a byte ends early.
constexpr uint32_t kReadWindowMs = 500;
constexpr uint32_t kReadPauseMs = 5;
// QuickRead: ends after 75 ms without a byte; waits of up to 1 ms.
constexpr uint32_t kQuickReadSilenceMs = 75;
constexpr uint32_t kQuickReadPauseMs = 1;
constexpr int kWriteAttempts = 100;
constexpr uint32_t kWritePauseMs = 5;
constexpr uint32_t kAsciiPairPauseMs = 1;
constexpr uint32_t kCleanPauseMs = 20;
constexpr int32_t kExpectBufferSize = 1024;

struct Speed {
    int rate;
    speed_t constant;
};
constexpr Speed kSpeeds[] = {
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

bool speedConstant(int rate, speed_t& constant) {
    for (const Speed& s : kSpeeds) {
        if (s.rate == rate) {
            constant = s.constant;
            return true;
        }
    }
    return false;
}

// 8 data bits, no parity, 1 stop bit, receiver on, modem lines ignored, no
// flow control, parity errors ignored, no processing of input or output,
// non-canonical without echo or signals, reads return at once. A speed
// outside the table keeps the line's speed. False when the descriptor is
// not a terminal.
bool applyLineSettings(int fd, int rate) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return false;
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_iflag = IGNPAR;
    tio.c_oflag = 0;
    tio.c_lflag = 0;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    speed_t speed = B0;
    if (speedConstant(get_baud(rate), speed)) {
        cfsetispeed(&tio, speed);
        cfsetospeed(&tio, speed);
    }
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

bool blockingWithLineSettings(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return applyLineSettings(fd, baudrate);
}

bool transientError(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

// A wait that saw the line hang up: after one more read of what may be left,
// nothing more comes.
bool hungUp(int events) { return (events & (POLLHUP | POLLERR | POLLNVAL)) != 0; }

// Takes the line for this port alone, as serial programs do: an advisory
// lock on the device (held until the descriptor is closed) that every
// program using the library, and every program that takes the same lock,
// respects, and the terminal's exclusive mode, in which the kernel refuses
// any further open of the line (except to root). False when another
// program holds the lock: the line is busy and stays untouched.
bool takeLineForOurselves(int fd) {
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) return false;
    }
    // A terminal that offers no exclusive mode is still locked.
    (void)ioctl(fd, TIOCEXCL);
    return true;
}

// Ends the exclusive mode before the line is closed: it belongs to the
// terminal, not to the descriptor, and would outlive this port while
// another descriptor of the line stays open. The lock goes with the close.
void releaseLine(int fd) { (void)ioctl(fd, TIOCNXCL); }

// The first count bytes hold the text.
bool holds(const uint8_t* bytes, int32_t count, const char* text) {
    const size_t length = std::strlen(text);
    return count > 0 && std::search(bytes, bytes + count, text, text + length) != bytes + count;
}

}  // namespace

// ---------------------------------------------------------------------------
// CPort
// ---------------------------------------------------------------------------

CPort::~CPort() { Disconnect(); }

void CPort::SetPort(unsigned long port) {
    if (IsTcpIpMode()) {
        port_ = static_cast<uint16_t>(port);
        return;
    }
    port_ = (port >= 1 && port <= static_cast<unsigned long>(kaveno::serial::kHighestPort))
                ? static_cast<uint16_t>(port)
                : 1;
}

void CPort::SetTcpIp(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    ip_[0] = a;
    ip_[1] = b;
    ip_[2] = c;
    ip_[3] = d;
    mode_ |= kNetworkMode;
}

void CPort::SetBaud(unsigned long speed) {
    baudrate = static_cast<int32_t>(speed);
    if (fd_ != -1) applyLineSettings(fd_, baudrate);
}

bool CPort::linkOpen() const { return IsTcpIpMode() && kaveno::netlink::isOpen(link_); }

int CPort::Connect() {
    if (IsTcpIpMode()) {
        link_ = kaveno::netlink::open(ip_, port_);
        return linkOpen() ? 1 : 0;
    }
    Disconnect();
    if (port_ < 1 || port_ > kaveno::serial::kHighestPathPort) return 0;
    const char* path = LinuxDevPath[port_];
    if (std::strncmp(path, kDevPrefix, sizeof kDevPrefix - 1) != 0) return 0;
    // Opened without waiting for a carrier; initPort makes it blocking. A
    // line that another program holds for itself fails to open (EBUSY).
    const int fd = open(path, O_RDWR | O_NOCTTY | O_SYNC | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return 0;
    // One program uses a line at a time, and only a terminal that takes the
    // line settings counts as connected. The lock comes first: a line in use
    // keeps its settings and its exclusive mode.
    if (!takeLineForOurselves(fd)) {
        close(fd);
        return 0;
    }
    if (!blockingWithLineSettings(fd)) {
        releaseLine(fd);
        close(fd);
        return 0;
    }
    tcflush(fd, TCIFLUSH);
    fd_ = fd;
    return 1;
}

void CPort::initPort(int fd) { blockingWithLineSettings(fd); }

int CPort::Disconnect() {
    if (IsTcpIpMode()) {
        // Closed on purpose, the port no longer takes the connection back.
        if (linkOpen()) kaveno::netlink::close(link_);
        link_ = kaveno::netlink::kNoLink;
    } else if (fd_ != -1) {
        tcflush(fd_, TCIOFLUSH);
        releaseLine(fd_);
        close(fd_);
        fd_ = -1;
    }
    return 1;
}

int CPort::IsConn() const { return (linkOpen() || fd_ != -1) ? 1 : 0; }

int CPort::Resume() {
    // A link that was opened and not closed by this port, but is no longer
    // the open connection. A reconnect that fails leaves the port closed, so
    // the next exchange fails at once instead of trying again.
    if (IsTcpIpMode() && link_ != kaveno::netlink::kNoLink && !linkOpen()) Connect();
    return IsConn();
}

void CPort::FlushTx() {
    if (linkOpen()) return;
    if (fd_ != -1) tcflush(fd_, TCOFLUSH);
}

void CPort::FlushRx() {
    if (linkOpen()) {
        kaveno::netlink::discardInput(link_);
        return;
    }
    if (fd_ != -1) tcflush(fd_, TCIFLUSH);
}

void CPort::logBytes(kaveno::LogDirection direction, const uint8_t* bytes, int32_t count,
                     int32_t asked) const {
    if (quietLog_) return;
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    // Key bytes on their way are never shown.
    const size_t shown = kaveno::exchangeMasked() ? 0 : n;
    kaveno::logExchange(
        IsTcpIpMode() ? "tcp" : "serial", direction, bytes, n, shown, count == asked,
        direction == kaveno::LogDirection::Received ? static_cast<size_t>(asked) : 0);
}

void CPort::nonBlocking() {
    const int flags = fcntl(fd_, F_GETFL);
    if (flags != -1 && (flags & O_NONBLOCK) == 0) fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
}

// The windows are measured on the clock, not counted in attempts: a wait
// that a byte ends early uses up only the time it took, so a peer that
// delivers one byte at a time (a line at 9600 baud gives one about every
// millisecond) has the whole window to deliver the answer.
int32_t CPort::Read(uint8_t* buffer, int32_t length) {
    if (!buffer || length <= 0) return 0;
    const bool connected = IsConn() != 0;
    const int32_t got = readWindow(buffer, length);
    if (connected) logBytes(kaveno::LogDirection::Received, buffer, got, length);
    return got;
}

// Through a bridge the bytes still come from a serial line: while receives
// keep bringing bytes, the read goes on for its half second; a receive that
// brings nothing within the network's own window ends it.
int32_t CPort::receiveWindow(uint8_t* buffer, int32_t length) {
    std::memset(buffer, 0, static_cast<size_t>(length));
    const uint64_t end = kaveno::platform::elapsedMs() + kReadWindowMs;
    int32_t got = 0;
    while (got < length) {
        const int32_t n = kaveno::netlink::receive(link_, buffer + got, length - got);
        if (n <= 0) break;
        got += n;
        if (kaveno::platform::elapsedMs() >= end) break;
    }
    return got;
}

int32_t CPort::readWindow(uint8_t* buffer, int32_t length) {
    if (linkOpen()) return receiveWindow(buffer, length);
    std::memset(buffer, 0, static_cast<size_t>(length));
    if (fd_ == -1) return 0;
    nonBlocking();
    const uint64_t end = kaveno::platform::elapsedMs() + kReadWindowMs;
    int32_t got = 0;
    bool lastAttempt = false;
    for (;;) {
        const ssize_t n = read(fd_, buffer + got, static_cast<size_t>(length - got));
        if (n > 0) {
            got += static_cast<int32_t>(n);
        } else if (n < 0 && !transientError(errno)) {
            break;  // the line is gone (the other side hung up)
        }
        if (got >= length || lastAttempt) break;
        const uint64_t now = kaveno::platform::elapsedMs();
        if (now >= end) break;
        const uint32_t wait = static_cast<uint32_t>(std::min<uint64_t>(kReadPauseMs, end - now));
        lastAttempt = hungUp(kaveno::platform::waitForDescriptor(fd_, false, wait));
    }
    return got;
}

int32_t CPort::QuickRead(uint8_t* buffer, int32_t length) {
    if (!buffer || length <= 0) return 0;
    const bool connected = IsConn() != 0;
    const int32_t got = quickReadWindow(buffer, length);
    if (connected) logBytes(kaveno::LogDirection::Received, buffer, got, length);
    return got;
}

int32_t CPort::quickReadWindow(uint8_t* buffer, int32_t length) {
    std::memset(buffer, 0, static_cast<size_t>(length));
    if (linkOpen()) return receiveWindow(buffer, length);
    if (fd_ == -1) return 0;
    nonBlocking();
    // The silence counts from the last byte that arrived.
    uint64_t end = kaveno::platform::elapsedMs() + kQuickReadSilenceMs;
    int32_t got = 0;
    bool lastAttempt = false;
    for (;;) {
        const ssize_t n = read(fd_, buffer + got, static_cast<size_t>(length - got));
        if (n > 0) {
            got += static_cast<int32_t>(n);
            end = kaveno::platform::elapsedMs() + kQuickReadSilenceMs;
        } else if (n < 0 && !transientError(errno)) {
            break;
        }
        if (got >= length || lastAttempt) break;
        const uint64_t now = kaveno::platform::elapsedMs();
        if (now >= end) break;
        const uint32_t wait =
            static_cast<uint32_t>(std::min<uint64_t>(kQuickReadPauseMs, end - now));
        lastAttempt = hungUp(kaveno::platform::waitForDescriptor(fd_, false, wait));
    }
    return got;
}

int32_t CPort::ReadTo(uint8_t* buffer, int32_t length, const char* end, uint32_t limitMs) {
    if (!buffer || length <= 0 || !end || !*end) return 0;
    const bool connected = IsConn() != 0;
    const int32_t got = readToWindow(buffer, length, end, limitMs);
    // An answer that reached its end is whole, however much room was left.
    if (connected)
        logBytes(kaveno::LogDirection::Received, buffer, got,
                 holds(buffer, got, end) ? got : length);
    return got;
}

int32_t CPort::readToWindow(uint8_t* buffer, int32_t length, const char* end, uint32_t limitMs) {
    std::memset(buffer, 0, static_cast<size_t>(length));
    const size_t endLength = std::strlen(end);
    int32_t got = 0;
    // Where the end may start in what arrived: bytes seen before can only be
    // the first part of it.
    const auto reachedEnd = [&](int32_t before) {
        const size_t from =
            before > static_cast<int32_t>(endLength) ? static_cast<size_t>(before) - endLength : 0;
        const auto* found = std::search(buffer + from, buffer + got, end, end + endLength);
        if (found == buffer + got) return false;
        // Whatever came after the end belongs to no answer.
        const int32_t kept = static_cast<int32_t>(found - buffer + endLength);
        std::memset(buffer + kept, 0, static_cast<size_t>(got - kept));
        got = kept;
        return true;
    };
    if (linkOpen()) {
        const uint64_t limit = kaveno::platform::elapsedMs() + limitMs;
        while (got < length) {
            const int32_t before = got;
            const int32_t n = kaveno::netlink::receive(link_, buffer + got, length - got);
            if (n <= 0) break;
            got += n;
            if (reachedEnd(before) || kaveno::platform::elapsedMs() >= limit) break;
        }
        return got;
    }
    if (fd_ == -1) return 0;
    nonBlocking();
    const uint64_t start = kaveno::platform::elapsedMs();
    const uint64_t limit = start + limitMs;
    // The silence that ends the answer counts from the last byte.
    uint64_t silentUntil = start + kReadWindowMs;
    bool lastAttempt = false;
    for (;;) {
        const int32_t before = got;
        const ssize_t n = read(fd_, buffer + got, static_cast<size_t>(length - got));
        if (n > 0) {
            got += static_cast<int32_t>(n);
            if (reachedEnd(before)) break;
            silentUntil = kaveno::platform::elapsedMs() + kReadWindowMs;
        } else if (n < 0 && !transientError(errno)) {
            break;
        }
        if (got >= length || lastAttempt) break;
        const uint64_t now = kaveno::platform::elapsedMs();
        const uint64_t until = std::min(silentUntil, limit);
        if (now >= until) break;
        const uint32_t wait = static_cast<uint32_t>(std::min<uint64_t>(kReadPauseMs, until - now));
        lastAttempt = hungUp(kaveno::platform::waitForDescriptor(fd_, false, wait));
    }
    return got;
}

int32_t CPort::Write(const uint8_t* buffer, int32_t length) {
    if (!buffer || length <= 0) return 0;
    const bool connected = IsConn() != 0;
    const int32_t written = writeBounded(buffer, length);
    if (connected) logBytes(kaveno::LogDirection::Sent, buffer, written, length);
    return written;
}

int32_t CPort::writeBounded(const uint8_t* buffer, int32_t length) {
    if (linkOpen()) return kaveno::netlink::send(link_, buffer, length);
    if (fd_ == -1) return 0;
    // Never blocks: a line that takes no more bytes is retried a bounded
    // number of times.
    nonBlocking();
    int32_t total = 0;
    for (int attempt = 0; attempt < kWriteAttempts && total < length; ++attempt) {
        const ssize_t n = write(fd_, buffer + total, static_cast<size_t>(length - total));
        if (n > 0) {
            total += static_cast<int32_t>(n);
        } else if (n < 0 && !transientError(errno)) {
            break;
        }
        // The bytes written go out before anything else happens on the line.
        tcdrain(fd_);
        if (total < length && attempt + 1 < kWriteAttempts &&
            hungUp(kaveno::platform::waitForDescriptor(fd_, true, kWritePauseMs)))
            break;  // nobody takes the bytes any more
    }
    return total;
}

void CPort::SendAscii(const char* text) {
    if (!text) return;
    const size_t length = std::strlen(text);
    const bool connected = IsConn() != 0;
    // The text is logged as one line, not pair by pair.
    quietLog_ = true;
    int32_t sent = 0;
    for (size_t i = 0; i < length; i += 2) {
        const int32_t part = length - i >= 2 ? 2 : 1;
        sent += Write(reinterpret_cast<const uint8_t*>(text + i), part);
        kaveno::platform::sleepMs(kAsciiPairPauseMs);
    }
    quietLog_ = false;
    if (connected && length > 0)
        logBytes(kaveno::LogDirection::Sent, reinterpret_cast<const uint8_t*>(text), sent,
                 static_cast<int32_t>(length));
}

int CPort::ExpectAscii(const char* first, const char* second) {
    // One byte more than is read, so a full answer still ends the text.
    char received[kExpectBufferSize + 1] = {};
    Read(reinterpret_cast<uint8_t*>(received), kExpectBufferSize);
    if (!first || std::strstr(received, first) == nullptr) return 0;
    if (second && std::strstr(received, second) == nullptr) return 0;
    return 1;
}

void CPort::ACPClean() {
    // The text just sent belongs to this exchange: it is let out, not
    // discarded (a discard would also take back bytes the reader has not
    // fetched yet).
    if (fd_ != -1 && !linkOpen()) tcdrain(fd_);
    kaveno::platform::sleepMs(kCleanPauseMs);
    FlushRx();
}

// ---------------------------------------------------------------------------
// Library functions
// ---------------------------------------------------------------------------

void CPort_Init() {
    std::memset(LinuxDevPath, 0, sizeof LinuxDevPath);
    baudrate = defaultbaudrate = kDefaultSpeed;
}

int CPort_GetPortNumber(const CPort* port) { return port ? port->portNumber() : 0; }

void CPort_Delete(CPort* port) { delete port; }

void kaveno_SetBaudRate(int32_t rate) { defaultbaudrate = rate; }

int get_baud(int speed) {
    speed_t unused;
    return speedConstant(speed, unused) ? speed : -1;
}

int IsComPortInUse(int port) {
    for (const tsDevDat& entry : DevDat)
        if (entry.pPort && entry.pPort->portNumber() == port) return 1;
    return 0;
}

CPort* kaveno_ActivePort() {
    if (!kaveno::activeIndexInTable()) return nullptr;
    CPort* port = kaveno::activeEntry().pPort;
    return port && port->Resume() ? port : nullptr;
}

void kaveno_FollowEntry(int index) {
    if (index < 0 || index >= KAVENO_MAX_DEVICES) return;
    if (CPort* port = DevDat[index].pPort) port->Resume();
}
