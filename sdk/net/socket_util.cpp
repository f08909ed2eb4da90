/*
 * Sockets from openSocket never block, so receiveDatagram returns at once when nothing waits.
 * makeAddress builds every target address, for connects and datagrams alike. Both datagram helpers
 * retry only on EINTR.
 */
#include "net/socket_util.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kaveno::net {

int openSocket(int type) {
    const int fd = socket(AF_INET, type, 0);
    if (fd < 0) return -1;
    const int flags = fcntl(fd, F_GETFL, 0);
    // Any failing flag step closes the socket, so a half-set-up descriptor is never returned.
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0 ||
        fcntl(fd, F_SETFD, FD_CLOEXEC) < 0) {
        close(fd);
        return -1;
    }
#if !defined(MSG_NOSIGNAL) && defined(SO_NOSIGPIPE)
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    return fd;
}

sockaddr_in makeAddress(int a, int b, int c, int d, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    auto* bytes = reinterpret_cast<uint8_t*>(&address.sin_addr.s_addr);
    bytes[0] = static_cast<uint8_t>(a);
    bytes[1] = static_cast<uint8_t>(b);
    bytes[2] = static_cast<uint8_t>(c);
    bytes[3] = static_cast<uint8_t>(d);
    return address;
}

void addressBytes(const sockaddr_in& address, uint8_t out[4]) {
    std::memcpy(out, &address.sin_addr.s_addr, 4);
}

bool sendDatagram(int fd, const void* data, size_t length, int a, int b, int c, int d, int port) {
    const sockaddr_in to = makeAddress(a, b, c, d, port);
    ssize_t n;
    do {
        n = sendto(fd, data, length, kSendFlags, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(length);
}

long receiveDatagram(int fd, void* buffer, size_t size, sockaddr_in* from) {
    sockaddr_in sender{};
    socklen_t senderSize = sizeof sender;
    ssize_t n;
    do {
        n = recvfrom(fd, buffer, size, 0, reinterpret_cast<sockaddr*>(&sender), &senderSize);
    } while (n < 0 && errno == EINTR);
    // Any error, including nothing waiting on the non-blocking socket, returns -1 and leaves *from
    // unchanged.
    if (n < 0) return -1;
    if (from) *from = sender;
    return static_cast<long>(n);
}

}  // namespace kaveno::net
