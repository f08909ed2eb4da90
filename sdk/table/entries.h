// The device table over the transports: what an entry holds open (a HID
// handle, a port), releasing and removing entries, emptying the table before
// a connect, and the arrival and removal notices that add and remove entries.
#pragma once

#include "kaVenoAPI.h"

#include <cstdint>

// Adds (mode 0) a copy of *entry at the end of the table, or removes (any
// other mode) the table entry *entry. 1 when an entry was added or removed.
int16_t ResetDevLst(tsDevDat* entry, int32_t mode);

namespace kaveno::table {

// Closes what a table entry holds open: its HID handle and its port.
void closeEntryHandles(tsDevDat& entry);

// Closes what the entry holds open and marks it free, as emptying the table
// does: not in use, no reader kind known yet, separator/field data and part
// numbers believed supported.
void releaseEntry(tsDevDat& entry);

// Empties the table before a connect. What the entries hold open (HID
// handles, ports) is closed first, since the connect enters every device it
// finds anew.
void emptyTableForConnect();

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

// Removal notice: removes the first entry with that name (any letter case).
int16_t removeByName(const char* name);

// Index of the first entry named `name` (any letter case), or -1.
int16_t indexOfName(const char* name);

}  // namespace kaveno::table
