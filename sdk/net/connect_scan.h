// The connect scan's parallel part: TCP connections to every host of a range
// opened at once, one connect window for all of them, and the connections
// that were accepted handed to the network connect host by host.
#pragma once

#include <cstdint>
#include <vector>

namespace kaveno::net {

// The connect window: how long a host gets to accept a connection.
inline constexpr uint32_t kScanConnectWindowMs = 3000;
// Descriptors a batch leaves free for the steps that follow it (the MAC
// query's socket, the library's connection).
inline constexpr int kScanReserveDescriptors = 4;

struct AcceptedHost {
    int host;
    int fd;  // a connected, non-blocking TCP socket
};

// Starts connects to a.b.c.h at port for the hosts at the front of pending
// (ascending), as many as the open-file limit allows, and removes them from
// pending; waits one connect window (measured on the clock, ending early once
// every connect has succeeded or failed). The hosts that accepted, ascending,
// with their connections; the others are closed. Empty with pending
// unchanged when not one socket could be created.
std::vector<AcceptedHost> connectBatch(int a, int b, int c, uint16_t port,
                                       std::vector<int>& pending);

// Connections that a scan made ahead of the connect steps. socket_Open takes
// the one offered for its address and port instead of connecting again.
void offerConnection(int a, int b, int c, int d, uint16_t port, int fd);
// The descriptor offered for a.b.c.d at port, taken out of the offers; -1
// when none.
int takeOfferedConnection(int a, int b, int c, int d, int port);
// Closes every connection still on offer.
void dropOfferedConnections();

// Batches the scan has waited for since the counter was last read (tests
// and benchmarks count windows with it).
uint64_t scanWindows();

}  // namespace kaveno::net
