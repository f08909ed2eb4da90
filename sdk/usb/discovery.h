// Finding kaVeno readers and entering them into the device table; the
// presence probe; arrival and removal notices; the ZQ4 unlock.
#pragma once

#include "kaVenoAPI.h"

#include <cstdint>

// The kaVeno USB connect: enumerates the family's readers (USB when
// iCnctDevType allows it). 1 when the table grew, else 0.
int16_t kaveno_USBConnect();
// Enumerates the devices of a pair and enters them; the first added device's
// handle (and its iDID through deviceId), or KAVENO_HID_NONE when deviceId
// is null or no device was added.
void* kaveno_USBDeviceConnect(uint16_t vendorId, uint16_t productId, uint16_t* deviceId);
// Enumeration callback of the kaVeno family: enters one device at cbIndex.
int kaveno_EnumCallback(const char* path, void* handle, int32_t row);
int16_t kaveno_SetDevTypeSrch(uint16_t kind);
// 1 when the active device answers the presence probe.
int16_t kaveno_IsDevicePresent();
// Arrival notice of the kaVeno family.
int16_t kaveno_ChkAddArrival(const char* name);
// Adds (mode 0) a copy of *entry at the end of the table, or removes (any
// other mode) the table entry *entry. 1 when an entry was added or removed.
int16_t ResetDevLst(tsDevDat* entry, int32_t mode);
// 1 when the active device's device list label is the ZQ4 reader's.
int16_t isZQ4Reader();
// Sends the zero-length beep that takes a ZQ4 reader out of its locked
// keystroke mode.
int16_t unlockKeystrokeModeOfZQ4();

namespace kaveno::usb {

// Enters an enumerated device into table slot cbIndex with the given family
// (shared by the families' enumeration callbacks). A full table closes the
// handle and enters nothing. Returns the new iDevsFnd.
int enterEnumeratedDevice(const char* path, void* handle, int32_t row, int32_t product);

// Closes what a table entry holds open: its HID handle and its port.
void closeEntryHandles(tsDevDat& entry);

// What an arrival notice needs to know of a family: its pair, the product ID
// that interface paths of its devices carry, its iProduct, and a step that
// completes the entry of a device found under a path of this platform.
struct NoticeFamily {
    uint16_t vendorId;
    uint16_t productId;
    uint16_t noticeProductId;
    int32_t product;
    void (*prepare)(tsDevDat& entry);
};

// The arrival notice of a family: an interface path ("\\?\HID#Vid_..."
// with the family's IDs) is opened by path and entered without a family; a
// path of this platform that the enumeration lists with the family's pair is
// opened and entered as a device of the family. 1 when an entry was added.
int16_t addArrival(const char* name, const NoticeFamily& family);

// Empties the table before a connect. What the entries hold open (HID
// handles, ports) is closed first, since the connect enters every device it
// finds anew.
void emptyTableForConnect();

// Enumerates the devices of a family's pair through its callback; the first
// added device's handle (and its iDID through deviceId), or KAVENO_HID_NONE
// when deviceId is null or no device was added.
void* connectFamilyDevices(uint16_t vendorId, uint16_t productId, uint16_t* deviceId,
                           int (*callback)(const char* path, void* handle, int32_t row));

// Removal notice: removes the first entry with that name (any letter case).
int16_t removeByName(const char* name);

// Closes what the entry holds open and marks it free, as emptying the table
// does: not in use, no reader kind known yet, separator/field data and part
// numbers believed supported.
void releaseEntry(tsDevDat& entry);

}  // namespace kaveno::usb
