// peKudo family operations on the active device table entry: parameter read
// and write, resets and user defaults, the record get/set with their checks,
// the distance query, the keyboard halt, the presence "ID", the connect and
// the arrival notice, and the template file. The generic exports reach them
// through the family dispatch.
#pragma once

#include "kaVenoAPI.h"

#include <cstdint>
#include <cstdio>

void pekudo_Init();

int16_t pekudo_ReadCfg();
int16_t pekudo_WriteCfg();
int16_t pekudo_ResetFactoryDflts();
int16_t pekudo_ResetUserDflts();
int16_t pekudo_SaveUserDflts();

// Checks in report mode (0: the first failure's code ORed into the entry's
// error word, result 0) or repair mode (1: values moved to the nearer bound,
// result 1). A null record is refused.
int16_t CheckSonarParms(sSonarParms* rec, int16_t mode);
int16_t CheckWalkAwayParms(sWalkAwayParms* rec, int16_t mode);
int16_t CheckWalkUpParms(sWalkUpParms* rec, int16_t mode);
int16_t CheckIdleParms(sIdleParms* rec, int16_t mode);

int16_t pekudo_GetSonarParms(sSonarParms* rec);
int16_t pekudo_SetSonarParms(const sSonarParms* rec);
int16_t pekudo_GetWalkAwayParms(sWalkAwayParms* rec);
int16_t pekudo_SetWalkAwayParms(const sWalkAwayParms* rec);
int16_t pekudo_GetWalkUpParms(sWalkUpParms* rec);
int16_t pekudo_SetWalkUpParms(const sWalkUpParms* rec);
int16_t pekudo_GetIdleParms(sIdleParms* rec);
int16_t pekudo_SetIdleParms(const sIdleParms* rec);

int16_t pekudo_GetObjRangeInfo(sRangeInfo* info);
int16_t pekudo_HaltKBSends(int halt);
// LEDFlagsS of the entry; -1 without a valid active entry.
int16_t pekudo_GetLEDCtrl();
// Stores the value as LEDFlagsS (the sonar block is not marked); returns it,
// or 0 without a valid active entry.
int16_t pekudo_SetLEDCtrl(int16_t value);
// In-range flag, distance and LUID in the caller's buffer; 4.
int16_t pekudo_GetActiveID(uint8_t* buffer, int16_t size);
int16_t pekudo_GetActiveID32(uint8_t* buffer, int16_t size);

// Calls a sensor does not serve: 0.
int16_t pekudo_getActiveID(int16_t size);
int16_t pekudo_getActiveID32(int16_t size);
uint8_t pekudo_getActiveID_byte(int16_t index);
int16_t pekudo_SetRawPayload_index(int16_t index, int16_t value);
uint8_t pekudo_GetRawPayload_index(int16_t index);
int16_t pekudo_GetQueuedID(int16_t first, int16_t second);
int64_t pekudo_GetQueuedID_index(int16_t index);
int16_t pekudo_GetTimeParms(tsTimeParms* rec);
int16_t pekudo_SetTimeParms(const tsTimeParms* rec);

// The family's USB search: 1 when the table grew (the last entry is made
// active), else 0.
int16_t pekudo_USBConnect();
int16_t pekudo_usbConnect();
void* pekudo_USBDeviceConnect(uint16_t vendorId, uint16_t productId, uint16_t* deviceId);
int pekudo_EnumCallback(const char* path, void* handle, int32_t row);
int16_t pekudo_ChkAddArrival(const char* name);

// Template file of the active sensor: 1 written (0 when the file cannot be
// created or a write fails); read: 1 when the file could be opened.
int16_t pekudo_WriteDevCfgToFile(const char* path);
int16_t pekudo_ReadDevCfgFmFile(const char* path);

namespace kaveno::pekudo {

// The template reader on an open stream, which it leaves open.
int16_t readTemplate(FILE* f);

// Distance scale of the sensor: raw counts of 1/3.472222 inch.
int16_t inchesFromRaw(uint8_t raw);
uint8_t rawFromInches(int16_t inches);

// Pauses of the protocol.
inline constexpr uint32_t kBlockPauseMs = 250;
inline constexpr uint32_t kResetPauseMs = 2000;

}  // namespace kaveno::pekudo
