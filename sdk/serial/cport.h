// Serial or network port object of a device entry. The serial transport
// fills this in; until then a device never has a port.
#pragma once

#include "kaVenoAPI.h"

// Stores the speed that serial searches give each port they open.
void kaveno_SetBaudRate(int32_t rate);

// Initialises the serial driver state at load.
void CPort_Init();
// The port number the entry's port was opened on; 0 for no port.
int CPort_GetPortNumber(const CPort* port);
// Disconnects the port and deletes the object (null is ignored).
void CPort_Delete(CPort* port);
