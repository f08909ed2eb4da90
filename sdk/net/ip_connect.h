// The network connect: readers behind serial-to-network bridges entered into
// the device table.
#pragma once

#include <cstdint>

// Feature reports have no framing that a bridge carries: this way enters no
// reader and leaves no connection open.
int16_t kaveno_IPConnect_USBFR(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port);

namespace kaveno::net {

// The serial-protocol way over hosts first to last of a.b.c: each host whose
// bridge accepts the connection is asked for its MAC address, and its reader,
// as the active entry, for its presence with `present`; a reader that answers
// is entered. The device names carry d as given. 1 when a reader was entered.
int16_t connectSerialHosts(uint8_t a, uint8_t b, uint8_t c, uint8_t d, int first, int last,
                           uint16_t port, int16_t (*present)());

// Closes the network connection when one is open and clears bit 0 of
// tcpipUSBmode (the disconnects and the start of a connect).
void closeNetworkConnection();

}  // namespace kaveno::net
