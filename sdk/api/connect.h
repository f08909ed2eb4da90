// The kaVeno family's connect over every transport the search kind takes in.
#pragma once

#include <cstdint>

// The USB enumeration, then (while nothing was found) the serial search, then
// the network search, as iCnctDevType allows each. 1 when the table grew.
int16_t kaveno_USBConnect();
