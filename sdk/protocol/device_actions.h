// Direct actions on a kaVeno reader (beep, factory reset) and the settings
// that live outside the configuration blocks (beeper volume, BTLE, baud
// rate), the secure reference transfers and the feature settings kept in the
// configuration record. All work on the active device.
#pragma once

#include "kaVenoAPI.h"

#include <cstdint>

// Beeps count times (1..5; 0 only on a ZQ4 reader), long beeps when longBeep
// is non-zero (then at most 2).
int16_t kaveno_BeepNow(uint8_t count, int16_t longBeep);

// Resets the reader to its factory configuration and reads it back.
int16_t kaveno_ResetFactoryDflts();

// Beeper volume: set gives 1 when the reader confirmed; get gives the volume
// or -1 when the reader does not answer the query.
int16_t kaveno_SetBeeperVolume(uint8_t volume);
int16_t kaveno_GetBeeperVolume();

// BTLE configuration (always over USB reports).
int16_t kaveno_SetBTLEConfiguration(uint8_t value);
int16_t kaveno_GetBTLEConfiguration();
int16_t kaveno_IsBTLEPresent();

// Baud rate code of a serial reader; over USB the read gives -1, the write 0.
int16_t kaveno_ReadBaudRate();
int16_t kaveno_WriteBaudRate(uint8_t code);

// Secure reference transfers (at most 512 bytes; always over USB reports).
int16_t kaveno_WriteSEKeyRefrence(const uint8_t* data, int16_t length, uint8_t key);
int16_t kaveno_WriteEV1FileRefrence(const uint8_t* data, int16_t length);

// Hash keys of the active slot; they travel with the next configuration write.
int16_t kaveno_SetHashKeyData(const sHashKeyData* keys);

// Enhance security: bit 7 of byte 126 of configuration slot 0's separator/
// field data, whatever configuration is active; it travels with the next
// configuration write of slot 0. (The query is kaveno_GetEnhanceSecurityFlag.)
void kaveno_SetEnhanceSecurityFlag(int16_t flag);
