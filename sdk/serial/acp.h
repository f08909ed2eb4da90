// The text command protocol of serial readers: "RFID:" command lines, the
// variable listing that ends with the reader's prompt, and name=value
// setting lines. Every operation works on the active entry's port; without a
// connected port it fails with its error bit and changes nothing. With
// iActDev outside the device table there is no entry: every operation
// returns 0, sends nothing and touches no entry's error word.
#pragma once

#include "kaVenoAPI.h"

#include <cstdint>

// Reads the variable listing into the active configuration slot, then the
// firmware version. 1 when the listing was complete (more than 700 bytes
// ending in the prompt). Otherwise (no port, silence, a flood, an overlong or
// cut answer) 0 and the read-failed bit, with the record and the device as
// they were.
int16_t acp_ReadCfg();
// Sends the active slot as setting lines, each acknowledged with "OK". 1;
// without a port, or at the first line not acknowledged (the rest is not
// sent), 0 and the write-failed bit.
int16_t acp_WriteCfg();
// The card in front of the reader: its bit count, 11 to 64 (ID in buffer
// bytes 0..7, least significant first), or 0. Error words 0x100 (buffer below 8 bytes),
// 0x101 (no port), 0x105 (no complete answer) are assigned.
int16_t acp_getActiveID(uint8_t* buffer, int16_t size);
// Beeps (bit 7 of the count byte: long beeps; the count in bits 0..2). 1;
// without a port 0 and the command-failed bit.
int16_t acp_BeepNow(uint8_t countByte);
// Restores the factory defaults. 1; without a port 0 and the reset-failed bit.
int16_t acp_ResetFactoryDflts();
// Sends the LED state of the record at once as the "out.led" setting, without
// storing it. 1; without a port 0 and the write-failed bit.
int16_t acp_SetVolatileLed(const tsLEDCtrl& led);
// Sends one setting line "name=value" with the value in decimal, and drops
// the answer. Nothing is sent without a port.
void acp_SetVar(const char* name, int value);
// The value of a variable in a listing (key with its leading colon, such as
// ":out.led"); 0 when it is absent or does not convert.
int32_t acp_GetVarValue(const char* listing, const char* key);
