// Serial ports of device entries: preparing an entry's port for a serial line
// or for a bridge, and the search over the serial ports that each family runs
// with its own line, presence probe and entry marks.
#pragma once

#include "kaVenoAPI.h"
#include "serial/cport.h"

#include <cstdint>

namespace kaveno::serial {

// The line a family's readers speak: the speed and the family's timeouts.
struct LineSettings {
    unsigned long speed;
    void (CPort::*timeouts)();
};

// Makes the entry's port ready for a line and marks the entry as a serial
// protocol one. A port object of the other kind (serial line or bridge) is
// deleted and one of the right kind disconnected; without one a new object is
// made. The port then takes no parity, one stop bit, the speed and the
// timeouts, and either the serial port number `port` or, when `bridge` gives
// an address (most significant byte first), TCP port `port` at that bridge.
// Null when no port object could be made.
CPort* preparePort(tsDevDat& entry, unsigned long port, const LineSettings& line,
                   const uint8_t* bridge = nullptr);

// A family's search over the serial ports.
struct PortSearch {
    LineSettings line;
    // Which of the ports 1..256 the search tries.
    bool (*searched)(int port);
    // The family's presence probe of the active entry: 1 when a reader answers.
    int16_t (*present)();
    // The family's marks on the entry of a reader found.
    void (*enter)(tsDevDat& entry);
};

// Tries the searched ports in ascending order, each with the entry iDevsFnd:
// the port is prepared and opened, and probed as the active entry. A reader
// found is marked, named "COMn:" and counted; the port object of a port
// without one is deleted. Stops at a full table or when no port object can be
// made. The number of readers entered; iActDev is left where the last probe
// put it.
int scanPorts(const PortSearch& search);

// The search on one port, of an empty table only: `scan` runs with the search
// range narrowed to the port. 1 when it entered a reader (iActDev then 0, and
// *deviceId, when given, its iDID); otherwise 0 with
// KV_CNCT_ERR_NOT_FOUND_OR_READ in lLastCnctErr.
int16_t connectOnePort(uint16_t port, int64_t* deviceId, int16_t (*scan)());

// True when the port lies in the search range iComPortMin..iComPortMax.
bool inSearchRange(int port);

}  // namespace kaveno::serial

// Prepares entry iDevsFnd for serial port `port` at `speed` with the kaVeno
// family's timeouts.
void kaveno_SetSerialPort(unsigned long port, unsigned long speed);

// The virtual serial port map of the search (ports 1..256): cleared, never
// marked on this platform.
void BuildVirtualComMap();
int CheckVirtualMap(int32_t port);
