// The network side of a port in network mode, over the library's one TCP
// connection. A link is the number of the connection that opened it; once
// another connection replaces it, the link is no longer open and every call
// on it does nothing.
#include "serial/net_link.h"

#include "net/net_socket.h"

#include <sys/socket.h>

namespace kaveno::netlink {

namespace {

constexpr int kDiscardSize = 128;

}  // namespace

Link open(const uint8_t address[4], uint16_t tcpPort) {
    if (socket_Open(address[0], address[1], address[2], address[3], tcpPort) != 0) return kNoLink;
    return net::connectionNumber();
}

bool isOpen(Link link) {
    return link != kNoLink && socket_IsOpen() && link == net::connectionNumber();
}

int32_t receive(Link link, uint8_t* buffer, int32_t length) {
    return isOpen(link) ? socket_Recv(buffer, length) : 0;
}

int32_t send(Link link, const uint8_t* buffer, int32_t length) {
    return isOpen(link) ? socket_Send(buffer, length) : 0;
}

void discardInput(Link link) {
    if (!isOpen(link)) return;
    // Drops what has arrived; a flush does not wait for more.
    uint8_t dropped[kDiscardSize];
    (void)!recv(iSocket, dropped, sizeof dropped, 0);
}

void close(Link link) {
    if (isOpen(link)) socket_Close();
}

}  // namespace kaveno::netlink
