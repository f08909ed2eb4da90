// The kaVeno family's presence probe and its searches over serial lines and
// through serial-to-network bridges.
#pragma once

#include <cstdint>

// 1 when the active device answers the presence probe: the LUID query, as a
// serial frame (two tries) or as a feature report.
int16_t kaveno_IsDevicePresent();

// The serial search over the port range; 1 when a reader was entered.
int16_t kaveno_ComConnect(int64_t* deviceId);
// The search on one port of an empty table; 1 when a reader was entered.
int16_t kaveno_ComConnectPort(uint16_t port, int64_t* deviceId);
int16_t kaveno_comConnect();
int16_t kaveno_comConnectPort(uint16_t port);

// Runs the serial-protocol way and, when it enters nothing, the feature-report
// way. With d 0 every host 1 to 254 of a.b.c is tried, otherwise only d.
// 1 when a reader was entered.
int16_t kaveno_IPConnect(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port);
// The reader's serial byte frames carried over the TCP connection.
int16_t kaveno_IPConnect_Serial(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port);
