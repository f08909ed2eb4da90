// The network side of a port in network mode: the one TCP connection to a
// serial-to-network bridge that a port stands for.
//
// A CPort in network mode calls only these functions; the network transport
// (sdk/net) defines them. Until it does, net_link.cpp defines them so that no
// connection ever opens: a network-mode port never connects and every
// exchange on it fails cleanly.
//
// A port remembers the link it opened. A link that another connection has
// replaced since is no longer open: isOpen answers false for it and the other
// calls do nothing with it.
#pragma once

#include <cstdint>

namespace kaveno::netlink {

// Names one opened connection; kNoLink for none.
using Link = uint64_t;
inline constexpr Link kNoLink = 0;

// Opens the connection to address[0].address[1].address[2].address[3] (most
// significant byte first) at tcpPort; kNoLink when it cannot be opened.
Link open(const uint8_t address[4], uint16_t tcpPort);
// True while the link is the open connection.
bool isOpen(Link link);
// Receives up to length bytes within the transport's bounded wait; the count.
int32_t receive(Link link, uint8_t* buffer, int32_t length);
// Sends the bytes (short sends completed within a bounded wait); the count.
int32_t send(Link link, const uint8_t* buffer, int32_t length);
// Receives up to 128 pending bytes and drops them.
void discardInput(Link link);
// Closes the link when it is still the open connection.
void close(Link link);

}  // namespace kaveno::netlink
