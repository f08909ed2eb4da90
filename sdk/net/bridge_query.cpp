// Bridge queries over UDP: a bridge's MAC address, and the discovery of
// bridges in a range of hosts. Each uses a socket of its own, so an open
// network connection is never disturbed.
#include "net/bridge_answers.h"
#include "net/net_socket.h"
#include "net/socket_util.h"
#include "platform/clock.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include <cstring>

namespace {

using namespace kaveno::net;

constexpr int kMacTries = 10;
constexpr uint32_t kMacTryWaitMs = 50;
constexpr uint32_t kDiscoveryWaitMs = 2000;
// A bridge that does not know the discovery probe gets as long to answer the
// bridge query as a MAC query gives it.
constexpr uint32_t kBridgeWaitMs = kMacTries * kMacTryWaitMs;
// Receive buffer of a discovery over a whole range.
constexpr int kDiscoveryReceiveRoom = 1 << 20;
// A burst that fills the send buffer waits for room at most this often,
// this long each time.
constexpr int kSendRetries = 50;
constexpr int kSendRetryWaitMs = 10;
constexpr size_t kBridgeReceiveSize = 256;
constexpr int kFirstHost = 1;
constexpr int kLastHost = 254;

bool isOctet(int value) { return value >= 0 && value <= 255; }

// Closes the descriptor when the scope ends.
class LocalSocket {
public:
    explicit LocalSocket(int type) : fd_(openSocket(type)) {}
    ~LocalSocket() {
        if (fd_ >= 0) close(fd_);
    }
    LocalSocket(const LocalSocket&) = delete;
    LocalSocket& operator=(const LocalSocket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Takes every datagram waiting on the socket; true once accept() takes one
// (it is then in buffer). Others are dropped, so a stray datagram never hides
// the answer behind it.
template <typename Accept>
bool takeWaitingAnswer(int fd, uint8_t* buffer, size_t size, Accept accept) {
    for (;;) {
        std::memset(buffer, 0, size);
        sockaddr_in from{};
        const long n = receiveDatagram(fd, buffer, size, &from);
        if (n < 0) return false;
        uint8_t sender[4];
        addressBytes(from, sender);
        if (accept(buffer, n, sender)) return true;
    }
}

// Waits up to ms for an accepted answer, ending as soon as one arrives.
template <typename Accept>
bool awaitAnswer(int fd, uint8_t* buffer, size_t size, uint32_t ms, Accept accept) {
    auto& clock = kaveno::platform::clock();
    const uint64_t end = clock.nowMs() + ms;
    for (;;) {
        if (takeWaitingAnswer(fd, buffer, size, accept)) return true;
        const uint64_t now = clock.nowMs();
        if (now >= end) return false;
        clock.waitForDescriptor(fd, false, static_cast<uint32_t>(end - now));
    }
}

// Sends one datagram; when the socket's buffer is full (a burst to a whole
// range), waits for room and tries again a bounded number of times. This
// bounds a system call, it is no pause of the protocol.
bool sendPaced(int fd, const void* data, size_t length, int a, int b, int c, int d, int port) {
    for (int attempt = 0; attempt < kSendRetries; ++attempt) {
        if (sendDatagram(fd, data, length, a, b, c, d, port)) return true;
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOBUFS) return false;
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, kSendRetryWaitMs);
    }
    return false;
}

}  // namespace

int socket_GetMACAddress(int a, int b, int c, int d, uint8_t* mac) {
    if (!mac) return 0;
    std::memcpy(mac, kPresetMac, sizeof kPresetMac);
    LocalSocket udp(SOCK_DGRAM);
    if (udp.fd() < 0) return 0;
    if (!isOctet(a) || !isOctet(b) || !isOctet(c) || !isOctet(d)) return 1;
    if (!sendDatagram(udp.fd(), kBridgeQuery, sizeof kBridgeQuery, a, b, c, d, kBridgePort))
        return 1;
    const uint8_t host[4] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b),
                             static_cast<uint8_t>(c), static_cast<uint8_t>(d)};
    const auto accept = [&](const uint8_t* data, long n, const uint8_t* sender) {
        return takeBridgeMac(data, n, sender, host, mac);
    };
    uint8_t answer[kBridgeReceiveSize];
    for (int attempt = 0; attempt < kMacTries; ++attempt) {
        if (takeWaitingAnswer(udp.fd(), answer, sizeof answer, accept)) break;
        if (attempt + 1 < kMacTries)
            kaveno::platform::waitForDescriptor(udp.fd(), false, kMacTryWaitMs);
    }
    return 1;
}

int socket_FindXport(int a, int b, int c, int first, int last) {
    if (!isOctet(a) || !isOctet(b) || !isOctet(c)) return 0;
    // Host 0 names the network and 255 its broadcast address: neither is a
    // bridge, and a probe to 255 would go to every host.
    if (first < kFirstHost) first = kFirstHost;
    if (last > kLastHost) last = kLastHost;
    if (first > last) return 0;
    LocalSocket udp(SOCK_DGRAM);
    if (udp.fd() < 0) return 0;
    // Room for the answers of a whole range arriving together.
    const int room = kDiscoveryReceiveRoom;
    setsockopt(udp.fd(), SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    // Every host gets the discovery probe and the bridge query now; the
    // answers are collected for one window, which is as long as a host gets
    // when the hosts are asked one after the other (the probe's wait and
    // then the bridge query's).
    for (int h = first; h <= last; ++h) {
        sendPaced(udp.fd(), kDiscoveryProbe, sizeof kDiscoveryProbe, a, b, c, h, kDiscoveryPort);
        sendPaced(udp.fd(), kBridgeQuery, sizeof kBridgeQuery, a, b, c, h, kBridgePort);
    }
    int found = 0;
    const auto accept = [&](const uint8_t* data, long n, const uint8_t* sender) {
        const int h = sender[3];
        if (sender[0] != a || sender[1] != b || sender[2] != c || h < first || h > last)
            return false;
        if (found != 0 && h >= found) return false;
        if (!isDiscoveryAnswer(data, n, sender, sender) && !isBridgeAnswer(data, n, sender, sender))
            return false;
        found = h;
        // Only the lowest host of the range ends the window early: any other
        // answer may still be beaten by a lower host's.
        return h == first;
    };
    uint8_t answer[kBridgeReceiveSize];
    awaitAnswer(udp.fd(), answer, sizeof answer, kDiscoveryWaitMs + kBridgeWaitMs, accept);
    return found;
}
