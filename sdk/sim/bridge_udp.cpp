// The bridge's answers, byte by byte as the bridge sends them:
//
// discovery probe "RFIDDISC" 0x01 0x00 on port 11000 -> 40 bytes:
//   0..8   "RFIDDISC" 0x02
//   10..27 0xF4 0xF0 0xF2 0xF0 "-Velotra/Wedge"
//   29..31 0x68 0xAB 0x8A
//   36..39 the bridge's own IPv4 address
// bridge query 0x00 0x00 0x00 0xF6 on port 30718 -> 30 bytes:
//   0..3   0x00 0x00 0x00 0xF7
//   24..29 the bridge's MAC address
#include "sim/bridge_udp.h"

#include "sim/bridge_socket.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace kaveno::sim {

namespace {

// A discovery request has to begin with these bytes; a longer request that begins with them also
// matches.
constexpr uint8_t kProbe[10] = {0x52, 0x46, 0x49, 0x44, 0x44, 0x49, 0x53, 0x43, 0x01, 0x00};
// A bridge query has to be exactly these four bytes.
constexpr uint8_t kQuery[4] = {0x00, 0x00, 0x00, 0xF6};
// answer is sized for the longer discovery answer; the query answer is sent from its first 30
// bytes.
constexpr size_t kDiscoveryAnswerSize = 40;
constexpr size_t kQueryAnswerSize = 30;

}  // namespace

bool parseMac(const std::string& text, MacAddress& mac) {
    unsigned v[6];
    char sep[5];
    char tail;
    // Exactly 11 items must convert: six two-digit groups and five separators. The trailing %c
    // fills tail only when something follows the sixth group, and that makes the count 12, which
    // is rejected.
    if (std::sscanf(text.c_str(), "%2x%c%2x%c%2x%c%2x%c%2x%c%2x%c", &v[0], &sep[0], &v[1], &sep[1],
                    &v[2], &sep[2], &v[3], &sep[3], &v[4], &sep[4], &v[5], &tail) != 11)
        return false;
    for (char s : sep)
        if (s != ':' && s != '-') return false;
    // These checks reject text that sscanf still accepts. For example, "0:20:4A:12:34:56" has a
    // one-digit group and scans 11 items, but it is 16 characters long. Leading spaces are also
    // rejected.
    for (size_t i = 0; i < text.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i])) && text[i] != ':' && text[i] != '-')
            return false;
    if (text.size() != 17) return false;
    // Each value fits in a byte, since %2x reads at most two hex digits.
    for (int i = 0; i < 6; ++i) mac[i] = static_cast<uint8_t>(v[i]);
    return true;
}

BridgeUdpResponder::BridgeUdpResponder(Options options) : options_(std::move(options)) {}

BridgeUdpResponder::~BridgeUdpResponder() { stop(); }

bool BridgeUdpResponder::start() {
    stop();
    discoveryFd_ = bridge::bindSocket(SOCK_DGRAM, options_.bindAddress, options_.discoveryPort,
                                      ownAddress_, error_);
    // The query port is bound only after the discovery bind worked. error_ keeps the message from
    // whichever bind failed, and queryFd_ stays -1, so the check below covers both failures.
    if (discoveryFd_ >= 0)
        queryFd_ = bridge::bindSocket(SOCK_DGRAM, options_.bindAddress, options_.queryPort, nullptr,
                                      error_);
    if (queryFd_ < 0) {
        // When the discovery bind itself failed, discoveryFd_ is already -1 and this does nothing.
        bridge::closeFd(discoveryFd_);
        return false;
    }
    if (!thread_.start([this](int wakeFd) { run(wakeFd); })) {
        error_ = "cannot start the bridge's thread";
        stop();
        return false;
    }
    return true;
}

void BridgeUdpResponder::stop() {
    thread_.stop();
    bridge::closeFd(discoveryFd_);
    bridge::closeFd(queryFd_);
}

void BridgeUdpResponder::run(int wakeFd) {
    for (;;) {
        pollfd fds[3] = {{wakeFd, POLLIN, 0}, {discoveryFd_, POLLIN, 0}, {queryFd_, POLLIN, 0}};
        // A failed poll, for example one interrupted by a signal, is retried.
        if (poll(fds, 3, -1) < 0) continue;
        if (fds[0].revents) return;
        // Both sockets can be served in the same round.
        if (fds[1].revents & POLLIN) serve(discoveryFd_, true);
        if (fds[2].revents & POLLIN) serve(queryFd_, false);
    }
}

void BridgeUdpResponder::serve(int fd, bool discovery) {
    uint8_t request[1500];
    sockaddr_in from{};
    socklen_t fromSize = sizeof from;
    // MSG_DONTWAIT keeps the thread from blocking on the read, so it returns to poll and stays
    // wakeable.
    const ssize_t n = recvfrom(fd, request, sizeof request, MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from), &fromSize);
    // An empty datagram or a failed read gets no answer.
    if (n <= 0) return;
    uint8_t answer[kDiscoveryAnswerSize] = {};
    size_t size = 0;
    // Discovery is answered only on the discovery socket, only while answerDiscovery is set, and
    // only to a request of at least 10 bytes that begins with kProbe.
    if (discovery && options_.answerDiscovery && n >= static_cast<ssize_t>(sizeof kProbe) &&
        std::memcmp(request, kProbe, sizeof kProbe) == 0) {
        const uint8_t head[9] = {0x52, 0x46, 0x49, 0x44, 0x44, 0x49, 0x53, 0x43, 0x02};
        const uint8_t name[18] = {0xF4, 0xF0, 0xF2, 0xF0, 0x2D, 0x56, 0x65, 0x6C, 0x6F,
                                  0x74, 0x72, 0x61, 0x2F, 0x57, 0x65, 0x64, 0x67, 0x65};
        std::memcpy(answer, head, sizeof head);
        std::memcpy(answer + 10, name, sizeof name);
        answer[29] = 0x68;
        answer[30] = 0xAB;
        answer[31] = 0x8A;
        // ownAddress_ is in network order, so the address lands most significant byte first in
        // bytes 36..39.
        std::memcpy(answer + 36, ownAddress_, 4);
        size = kDiscoveryAnswerSize;
        ++probes_;
    } else if (!discovery && options_.answerQuery && n == static_cast<ssize_t>(sizeof kQuery) &&
               std::memcmp(request, kQuery, sizeof kQuery) == 0) {
        // Bytes 0..2 keep the zeros answer was initialised with, and so do all other unset bytes.
        answer[3] = 0xF7;
        std::memcpy(answer + 24, options_.mac.data(), 6);
        size = kQueryAnswerSize;
        ++queries_;
    } else {
        return;
    }
    // The answer goes back to the sender's address and port. The request was counted before this
    // send, and the send result is not checked.
    sendto(fd, answer, size, 0, reinterpret_cast<const sockaddr*>(&from), fromSize);
}

}  // namespace kaveno::sim
