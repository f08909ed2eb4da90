// The network connect: readers behind serial-to-network bridges entered into
// the device table.
#pragma once

#include <cstdint>

// Runs the serial-protocol way and, when it enters nothing, the feature-report
// way. With d 0 every host 1 to 254 of a.b.c is tried, otherwise only d.
// 1 when a reader was entered.
int16_t kaveno_IPConnect(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port);
// The reader's serial byte frames carried over the TCP connection.
int16_t kaveno_IPConnect_Serial(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port);
// Feature reports have no framing that a bridge carries: this way enters no
// reader and leaves no connection open.
int16_t kaveno_IPConnect_USBFR(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port);

namespace kaveno::net {

// The serial-protocol way over hosts first to last of a.b.c; the device
// names carry d as given. 1 when a reader was entered.
int16_t connectSerialHosts(uint8_t a, uint8_t b, uint8_t c, uint8_t d, int first, int last,
                           uint16_t port);

// Closes the network connection when one is open and clears bit 0 of
// tcpipUSBmode (the disconnects and the start of a connect).
void closeNetworkConnection();

}  // namespace kaveno::net
