// The library's one network connection: a TCP socket to a serial-to-network
// bridge, held in iSocket. Serial ports in network mode move their bytes
// through it.
#pragma once

#include "kaVenoAPI.h"

#include <cstdint>

// Descriptor of the network connection; -1 when none.
extern int32_t iSocket;

// Connects to a.b.c.d at the TCP port; once connected, closes the connection
// that was open (a failed connect leaves it open). 0 connected; -2 no socket
// could be created; -3 the connection failed.
int socket_Open(int a, int b, int c, int d, int port);
// 0 when no socket was open; otherwise the result of closing it.
int socket_Close();
// 1 while a connection is open.
int socket_IsOpen();
// Sends the buffer (completing a short send within a bounded number of
// attempts), then pauses 20 ms. The count sent.
int socket_Send(const void* buffer, int length);
// Clears the buffer and receives up to length bytes within a window of
// 100 ms on the clock (waits of up to 20 ms, ended early by a byte). The
// count received.
int socket_Recv(void* buffer, int length);
// The computer's address: first octet in the lowest byte, sign-extended.
int64_t socket_GetMyIP();
// Asks the bridge at a.b.c.d for its MAC address (preset 00 20 4A 00 00 00).
// 1 when the query could be sent, 0 when no socket could be created.
int socket_GetMACAddress(int a, int b, int c, int d, uint8_t* mac);
// The first host from first to last on a.b.c.* that answers the discovery
// probe or the bridge query; 0 when none.
int socket_FindXport(int a, int b, int c, int first, int last);

namespace kaveno::net {

// Counts the connections socket_Open made. A port remembers the number of
// its connection, so it knows when a later one has replaced it.
uint64_t connectionNumber();

// Bounds of the waits, in milliseconds.
inline constexpr uint32_t kSendPauseMs = 20;
inline constexpr uint32_t kRecvWaitMs = 20;
inline constexpr uint32_t kRecvWindowMs = 100;
inline constexpr uint32_t kConnectTimeoutMs = 3000;

}  // namespace kaveno::net
