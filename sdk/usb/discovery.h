// Finding HID devices of a family and entering them into the device table.
#pragma once

#include "kaVenoAPI.h"

#include <cstdint>

// Enumerates the kaVeno devices of a pair and enters them; the first added
// device's handle (and its iDID through deviceId), or KAVENO_HID_NONE when
// deviceId is null or no device was added.
void* kaveno_USBDeviceConnect(uint16_t vendorId, uint16_t productId, uint16_t* deviceId);
// Enumeration callback of the kaVeno family: enters one device at cbIndex.
int kaveno_EnumCallback(const char* path, void* handle, int32_t row);

namespace kaveno::usb {

// Enters an enumerated device into table slot cbIndex with the given family
// (shared by the families' enumeration callbacks). A full table closes the
// handle and enters nothing. Returns the new iDevsFnd.
int enterEnumeratedDevice(const char* path, void* handle, int32_t row, int32_t product);

// Enumerates the devices of a family's pair through its callback; the first
// added device's handle (and its iDID through deviceId), or KAVENO_HID_NONE
// when deviceId is null or no device was added.
void* connectFamilyDevices(uint16_t vendorId, uint16_t productId, uint16_t* deviceId,
                           int (*callback)(const char* path, void* handle, int32_t row));

}  // namespace kaveno::usb
