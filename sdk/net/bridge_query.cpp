// Bridge queries over UDP: a bridge's MAC address, and the discovery of
// bridges in a range of hosts. Each uses a socket of its own, so an open
// network connection is never disturbed.
#include "net/bridge_answers.h"
#include "net/net_socket.h"
#include "net/socket_util.h"
#include "platform/clock.h"

#include <unistd.h>

#include <cstring>

namespace {

using namespace kaveno::net;

constexpr int kMacTries = 10;
constexpr uint32_t kMacTryWaitMs = 50;
constexpr uint32_t kDiscoveryWaitMs = 2000;
// A bridge that does not know the discovery probe gets as long to answer the
// bridge query as a MAC query gives it.
constexpr uint32_t kBridgeWaitMs = kMacTries * kMacTryWaitMs;
constexpr size_t kDiscoveryReceiveSize = 128;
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

}  // namespace

int socket_GetMACAddress(int a, int b, int c, int d, uint8_t* mac) {
    if (!mac) return 0;
    std::memcpy(mac, kPresetMac, sizeof kPresetMac);
    LocalSocket udp(SOCK_DGRAM);
    if (udp.fd() < 0) return 0;
    if (!isOctet(a) || !isOctet(b) || !isOctet(c) || !isOctet(d)) return 1;
    if (!sendDatagram(udp.fd(), kBridgeQuery, sizeof kBridgeQuery, a, b, c, d, kBridgePort)) return 1;
    const uint8_t host[4] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b),
                             static_cast<uint8_t>(c), static_cast<uint8_t>(d)};
    const auto accept = [&](const uint8_t* data, long n, const uint8_t* sender) {
        return takeBridgeMac(data, n, sender, host, mac);
    };
    uint8_t answer[kBridgeReceiveSize];
    for (int attempt = 0; attempt < kMacTries; ++attempt) {
        if (takeWaitingAnswer(udp.fd(), answer, sizeof answer, accept)) break;
        if (attempt + 1 < kMacTries) kaveno::platform::waitForDescriptor(udp.fd(), false, kMacTryWaitMs);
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
    for (int h = first; h <= last; ++h) {
        const uint8_t host[4] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b),
                                 static_cast<uint8_t>(c), static_cast<uint8_t>(h)};
        if (sendDatagram(udp.fd(), kDiscoveryProbe, sizeof kDiscoveryProbe, a, b, c, h,
                         kDiscoveryPort)) {
            uint8_t answer[kDiscoveryReceiveSize];
            if (awaitAnswer(udp.fd(), answer, sizeof answer, kDiscoveryWaitMs,
                            [&](const uint8_t* data, long n, const uint8_t* sender) {
                                return isDiscoveryAnswer(data, n, sender, host);
                            }))
                return h;
        }
        if (!sendDatagram(udp.fd(), kBridgeQuery, sizeof kBridgeQuery, a, b, c, h, kBridgePort))
            continue;
        uint8_t answer[kBridgeReceiveSize];
        if (awaitAnswer(udp.fd(), answer, sizeof answer, kBridgeWaitMs,
                        [&](const uint8_t* data, long n, const uint8_t* sender) {
                            return isBridgeAnswer(data, n, sender, host);
                        }))
            return h;
    }
    return 0;
}
