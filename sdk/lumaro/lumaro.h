// The luMaro family's operations on the active device, as the generic
// exports reach them through the family dispatch, and the exchange they run
// on.
#pragma once

#include "kaVenoAPI.h"
#include "lumaro/lumaro_protocol.h"

#include <cstdint>
#include <string>

// Pauses of the protocol, in milliseconds.
namespace kaveno::lumaro::pause {
inline constexpr uint32_t kAfterUsbSend = 2;
inline constexpr uint32_t kStoring = 200;
inline constexpr uint32_t kRefused = 2;
inline constexpr uint32_t kProbeRetry = 25;
inline constexpr uint32_t kSerialWake = 30;
inline constexpr uint32_t kSerialProbeEnd = 2;
inline constexpr uint32_t kAfterStore = 1100;
}  // namespace kaveno::lumaro::pause

// lLastLibErr of a luMaro reader.
inline constexpr int64_t kLuMaroErrNoIdentity = 0x20000;
inline constexpr int64_t kLuMaroErrUserField = 0x20001;

// The exchange: one request frame, one answer frame, on the active device
// (USB feature report of 24 bytes, or the entry's serial port). The last
// request byte is forced to the carriage return. True when the answer
// arrived (on a serial line: all 24 bytes, the first 'R').
bool lumaro_Transfer(const kaveno::lumaro::Frame& request, kaveno::lumaro::Frame& answer);
// A query: the command text in a '0'-filled frame; true when the answer
// begins with 'R'. `answer` receives the answer frame.
bool lumaro_Query(const std::string& text, kaveno::lumaro::Frame& answer);
// Decodes hexadecimal pairs of `text` into at most ten bytes; the count.
std::size_t lumaro_HexToBytes(uint8_t* out, const char* text);

// Connect, probe and notices.
void lumaro_Init();
int16_t lumaro_USBConnect();
// Enumerates the luMaro pair and enters its readers, as
// kaveno::usb::connectFamilyDevices does.
void* lumaro_USBDeviceConnect(uint16_t* deviceId);
int lumaro_AddUsbDevice(const char* path, void* handle, int32_t row);
int16_t lumaro_IsDevicePresent();
int16_t lumaro_ChkAddArrival(const char* name);
int16_t lumaro_ChkDelRemoval(const char* name);
int16_t lumaro_ScanComPorts();
int16_t lumaro_ComConnect(int64_t* deviceId);
int16_t lumaro_comConnect();
int16_t lumaro_ComConnectPort(uint16_t port, int64_t* deviceId);
int16_t lumaro_comConnectPort(uint16_t port);
int16_t lumaro_ComDisconnect();

// Configuration and actions.
int16_t lumaro_ReadCfg();
int16_t lumaro_WriteCfg();
int16_t lumaro_ResetFactoryDflts();
int16_t lumaro_BeepNow(uint8_t count, int16_t longBeep);
int16_t lumaro_GetTimeParms(tsTimeParms* rec);
int16_t lumaro_SetTimeParms(const tsTimeParms* rec);
int16_t lumaro_GetLEDCtrl(tsLEDCtrl* rec);
int16_t lumaro_SetLEDCtrl(const tsLEDCtrl* rec);
// Stores the colour (0..3) of LED state 0..4 and sends the LED bytes at once;
// 0 without an exchange for arguments out of range.
int16_t lumaro_SetLED(int16_t led, int16_t color);
int16_t lumaro_getTimeParms_iUSBKeyPrsTm();
int16_t lumaro_setTimeParms_iUSBKeyPrsTm(int16_t value);
int16_t lumaro_getTimeParms_iUSBKeyRlsTm();
int16_t lumaro_setTimeParms_iUSBKeyRlsTm(int16_t value);
// Firmware words: processor 0, index 0 the device ID word, index 1 the
// second firmware word; anything else 0.
int64_t lumaro_GetFirmwareVersion(int16_t processor, int16_t index);

// Track data, IDs, counters, raw reports.
uint8_t* lumaro_GetTrackData(int16_t track, int16_t decode);
// Index 0 fetches the track into a byte buffer first; the byte at the index,
// 0 for indexes outside 0..254.
uint8_t lumaro_GetTrackDataByte(int16_t track, int16_t decode, int16_t index);
uint8_t* lumaro_GetTrackFieldOffset(int16_t track, int16_t field, int16_t offset, int16_t length,
                                    int16_t term, int16_t decode);
int16_t lumaro_GetActiveID(uint8_t* buffer, int16_t size);
int16_t lumaro_GetActiveID32(uint8_t* buffer, int16_t size);
int16_t lumaro_GetQueuedID();
int64_t lumaro_GetQueuedID_index(int16_t index);
int64_t lumaro_GetQueuedAge(int16_t which);
int16_t lumaro_IsDataAvailable();
int16_t lumaro_ClearDataAvailable();
int16_t lumaro_ClearOverrun();
int32_t lumaro_GetSystemInternalCount(int16_t counter);
uint32_t lumaro_GetSystemUptime();
uint32_t lumaro_GetSystemCardsRead();
int16_t lumaro_SetRawPayload_index(int16_t index, int16_t value);
uint8_t lumaro_GetRawPayload_index(int16_t index);

// Template file.
int16_t lumaro_WriteDevCfgToFile(const char* path);
int16_t lumaro_ReadDevCfgFmFile(const char* path);
uint16_t lumaro_ReadDevTypeFromFile(const char* path);
