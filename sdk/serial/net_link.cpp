// Network links before the network transport exists: nothing ever opens, so
// a port in network mode is never connected. The network transport replaces
// this file with its own definitions of the functions in net_link.h.
#include "serial/net_link.h"

namespace kaveno::netlink {

Link open(const uint8_t* /*address*/, uint16_t /*tcpPort*/) { return kNoLink; }
bool isOpen(Link /*link*/) { return false; }
int32_t receive(Link /*link*/, uint8_t* /*buffer*/, int32_t /*length*/) { return 0; }
int32_t send(Link /*link*/, const uint8_t* /*buffer*/, int32_t /*length*/) { return 0; }
void discardInput(Link /*link*/) {}
void close(Link /*link*/) {}

}  // namespace kaveno::netlink
