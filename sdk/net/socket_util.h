// Small helpers shared by the network code: sockets that never block,
// never leak into child processes and never raise SIGPIPE, and IPv4
// addresses from four bytes.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

namespace kaveno::net {

#ifdef MSG_NOSIGNAL
inline constexpr int kSendFlags = MSG_NOSIGNAL;
#else
inline constexpr int kSendFlags = 0;  // SO_NOSIGPIPE is set on the socket instead
#endif

// A new IPv4 socket of the type (SOCK_STREAM, SOCK_DGRAM), non-blocking and
// close-on-exec; -1 when none could be created.
int openSocket(int type);

// a.b.c.d (each taken as a byte) at the port, in network order.
sockaddr_in makeAddress(int a, int b, int c, int d, int port);

// The four bytes of an IPv4 address, first octet first.
void addressBytes(const sockaddr_in& address, uint8_t out[4]);

// Sends one datagram to a.b.c.d at the port; true when it was sent whole.
bool sendDatagram(int fd, const void* data, size_t length, int a, int b, int c, int d, int port);

// Receives one waiting datagram without blocking: its length (the bytes
// beyond size are dropped), or -1 when none is waiting. The sender goes to
// *from when given.
long receiveDatagram(int fd, void* buffer, size_t size, sockaddr_in* from);

}  // namespace kaveno::net
