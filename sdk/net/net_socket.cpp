// The TCP connection to a bridge: open, close, send and receive with the
// pauses of the network transport.
#include "net/net_socket.h"

#include "net/connect_scan.h"
#include "net/socket_util.h"
#include "platform/clock.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

int32_t iSocket = -1;

KAVENO_API uint8_t ipAdr0 = 0;
KAVENO_API uint8_t ipAdr1 = 0;
KAVENO_API uint8_t ipAdr2 = 0;
KAVENO_API uint8_t ipAdr3 = 0;
KAVENO_API uint16_t ipPortNum = 0;

namespace {

uint64_t connections = 0;

// At most this many send calls complete one send; between them the
// connection gets up to kSendRetryWaitMs to take more bytes.
constexpr int kSendAttempts = 100;
constexpr uint32_t kSendRetryWaitMs = 5;

// Waits in real time for a non-blocking connect to finish. This bounds an
// operating-system call (a blocking connect could hang for minutes on an
// unreachable host); it is no pause of the protocol.
bool finishConnect(int fd) {
    pollfd p{fd, POLLOUT, 0};
    int n;
    do {
        n = poll(&p, 1, static_cast<int>(kaveno::net::kConnectTimeoutMs));
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    int error = 0;
    socklen_t size = sizeof error;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

}  // namespace

namespace kaveno::net {

uint64_t connectionNumber() { return connections; }

}  // namespace kaveno::net

int socket_Open(int a, int b, int c, int d, int port) {
    using namespace kaveno::net;
    // The open connection is given up only for one that is made: a host
    // that refuses (the next host of a scan) leaves the reader found last
    // connected.
    // A connect scan may have made this connection already.
    int fd = takeOfferedConnection(a, b, c, d, port);
    if (fd < 0) {
        fd = openSocket(SOCK_STREAM);
        if (fd < 0) return -2;
        const sockaddr_in address = makeAddress(a, b, c, d, port);
        const int result = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        const bool connected =
            result == 0 || ((errno == EINPROGRESS || errno == EINTR) && finishConnect(fd));
        if (!connected) {
            close(fd);
            return -3;
        }
    }
    if (socket_IsOpen()) socket_Close();
    // The serial frames are a few bytes each; they go out at once.
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    iSocket = fd;
    ++connections;
    return 0;
}

int socket_Close() {
    if (iSocket == -1) return 0;
    const int result = close(iSocket);
    // The descriptor is released even when close reports an error; keeping
    // it would close some later descriptor of the same number.
    iSocket = -1;
    return result;
}

int socket_IsOpen() { return iSocket != -1 ? 1 : 0; }

int socket_Send(const void* buffer, int length) {
    if (iSocket == -1) return 0;
    if (!buffer || length <= 0) return 0;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    int sent = 0;
    for (int attempt = 0; attempt < kSendAttempts && sent < length; ++attempt) {
        const ssize_t n = send(iSocket, bytes + sent, static_cast<size_t>(length - sent),
                               kaveno::net::kSendFlags);
        if (n > 0) {
            sent += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            kaveno::platform::waitForDescriptor(iSocket, true, kSendRetryWaitMs);
            continue;
        }
        break;
    }
    kaveno::platform::sleepMs(kaveno::net::kSendPauseMs);
    return sent;
}

// The window is measured on the clock, not counted in attempts: a wait that
// a byte ends early uses up only the time it took, so a bridge that passes
// the bytes of a serial line as they come (about one a millisecond at 9600
// baud) has the whole window to deliver them.
int socket_Recv(void* buffer, int length) {
    if (iSocket == -1) return 0;
    if (!buffer || length <= 0) return 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    std::memset(bytes, 0, static_cast<size_t>(length));
    using namespace kaveno::net;
    const uint64_t end = kaveno::platform::elapsedMs() + kRecvWindowMs;
    int received = 0;
    while (received < length) {
        const uint64_t now = kaveno::platform::elapsedMs();
        if (now >= end) break;
        const uint32_t wait = static_cast<uint32_t>(std::min<uint64_t>(kRecvWaitMs, end - now));
        kaveno::platform::waitForDescriptor(iSocket, false, wait);
        ssize_t n;
        do {
            n = recv(iSocket, bytes + received, static_cast<size_t>(length - received), 0);
        } while (n < 0 && errno == EINTR);
        if (n > 0) {
            received += static_cast<int>(n);
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            // The bridge closed or reset the connection: nothing more comes.
            break;
        }
    }
    return received;
}
