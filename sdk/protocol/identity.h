// Identity and firmware information of the active reader: firmware version
// words, firmware file name, full firmware version, part number, device
// strings and ESN. Text results are module buffers that the next query of
// the same kind overwrites; none (null) on failure.
#pragma once

#include <cstdint>

// Asks the reader for version word `index` of processor `processor`
// (multi-configuration readers only) and stores it in the version table.
// 0 on failure.
uint32_t kaveno_SendGetFirmwareVersion(int16_t processor, int16_t index);
// The stored version word; 0 when the arguments or the device do not qualify.
uint32_t kaveno_GetFirmwareVersion(int16_t processor, int16_t index);
char* kaveno_GetFWFilename();
char* kaveno_GetFullFWVersion();
char* kaveno_getPartNumberString();
// Device string `number` (2 serial number, 3 platform type, 5 build date,
// 6 copyright, 8 processor information).
char* kaveno_getStrings(int16_t number);
char* kaveno_getESN();

namespace kaveno::protocol {

// Clears and refills the active device's firmware version table; each
// processor's row stops at its first missing word.
void fillFirmwareTable();

}  // namespace kaveno::protocol
