// UsbDriver_*: the HID driver operations over the HID backend. A device
// handle (hHidDev of a table entry) is the open kaveno::usb::HidDevice*, owned
// by its entry; the value with all bits set means none.
#pragma once

#include <cstdint>

// Receives each matching device of an enumeration: its path, the open
// device handle (ownership passes to the callee) and the device list row
// through which it matched (-1: the family's default pair).
using UsbEnumCallback = int (*)(const char* path, void* handle, int32_t row);

// Opens the HID layer; 1 on success.
int UsbDriver_Init();
// Closes the HID layer.
void UsbDriver_Exit();
// Enumerates the attached HID devices and hands every one that matches the
// pair to the callback. 1 when at least one device was handed over and the
// enumeration ran to its end, else 0.
int UsbDriver_Generator(uint32_t vendorId, uint32_t productId, UsbEnumCallback callback);
// Sends feature report buf[0] (report ID) with `length` data bytes from
// buf[1] to the active device; up to six attempts, 80 ms apart.
int UsbDriver_SendFR(int32_t length, int32_t deviceIndex, uint8_t* buf);
// Reads feature report buf[0] into buf[1..length] from the active device.
int UsbDriver_RecvFR(int32_t length, int32_t deviceIndex, uint8_t* buf);
// Closes and releases a device handle; null and the none value are ignored.
// Always 1.
int UsbDriver_Close(void* handle);
// Nothing to wait for with feature reports: 1 at once.
int UsbDriver_WaitForData(void* handle, int32_t timeMs, uint8_t* buf);
// Devices are opened only by the enumeration, never by path: the null handle.
void* UsbDriver_CreateFile(const char* path);
void* UsbDriver_vantro_CreateFile(const char* path);
// 1 without looking at the device.
int UsbDriver_IsDevOurs(const char* path, uint32_t vendorId, uint32_t productId, int32_t* info);

namespace kaveno::usb {

// Row of the USB device list that a device with these IDs matches when the
// kaVeno family is searched: -1 for the default pair, the last matching row
// otherwise, -2 for no match.
int32_t matchKaVenoDevice(int32_t vendorId, int32_t productId);

// True when a device with these IDs belongs to the family whose default pair
// is (familyVid, familyPid); row receives the matching list row or -1.
bool matchesFamily(uint32_t familyVid, uint32_t familyPid, int32_t vendorId, int32_t productId,
                   int32_t& row);

// The open device of a handle, or null for the null and none values.
class HidDevice;
HidDevice* deviceOf(void* handle);

// True when the platform reported the active entry's device removed: its
// exchanges can only fail from now on.
bool activeDeviceRemoved();

}  // namespace kaveno::usb
