// Entries of the device table and what they hold open; the notices that add
// and remove them.
#include "table/entries.h"

#include "core/portable.h"
#include "core/state.h"
#include "serial/cport.h"
#include "usb/hid_backend.h"
#include "usb/usb_driver.h"

#include <cstdio>
#include <cstring>

namespace {

bool ignoringCaseStartsWith(const char* text, const char* prefix) {
    return kaveno::_strnicmp(text, prefix, static_cast<int32_t>(std::strlen(prefix))) == 0;
}

// Index of the entry whose device name is `name` (letter case aside), or -1.
int16_t entryNamed(const char* name) {
    for (int16_t i = 0; i < iDevsFnd && i < KAVENO_MAX_DEVICES; ++i)
        if (kaveno::_stricmp(DevDat[i].szDevName, name) == 0) return i;
    return -1;
}

// Builds a cleared entry for a device that a notice adds.
tsDevDat noticeEntry(const char* name, void* handle) {
    tsDevDat entry;
    kaveno::clearEntry(entry);
    entry.iDevType = 0;
    entry.iDID = 0;
    entry.hHidDev = handle ? handle : KAVENO_HID_NONE;
    std::strncpy(entry.szDevName, name, KAVENO_DEV_NAME_SIZE - 1);
    return entry;
}

// Adds the entry; when the table refuses it, the handle it holds is closed.
int16_t addNoticeEntry(tsDevDat& entry) {
    const int16_t added = ResetDevLst(&entry, 0);
    if (!added) UsbDriver_Close(entry.hHidDev);
    return added;
}

// A device path of this platform: a device the enumeration lists under that
// path with the family's pair (for kaVeno readers, also a device list row).
// It is opened and entered as a device of the family.
int16_t addPlatformDevice(const char* name, const kaveno::table::NoticeFamily& family) {
    kaveno::usb::HidBackend& hid = kaveno::usb::backend();
    for (const kaveno::usb::HidDeviceInfo& info : hid.enumerate()) {
        if (info.path != name) continue;
        int32_t row = -1;
        if (!kaveno::usb::matchesFamily(family.vendorId, family.productId, info.vendorId,
                                        info.productId, row)) {
            lLastCnctErr = KV_CNCT_ERR_NOT_FAMILY;
            return 0;
        }
        std::unique_ptr<kaveno::usb::HidDevice> device = hid.open(info.path);
        if (!device) {
            lLastCnctErr = KV_CNCT_ERR_OPEN_FAILED;
            return 0;
        }
        tsDevDat entry = noticeEntry(name, device.release());
        entry.bInUse = 1;
        entry.iProduct = family.product;
        entry.iVidPidIndex = row;
        entry.bSFDSupported = entry.bPartNumSupported = 1;
        if (family.prepare) family.prepare(entry);
        return addNoticeEntry(entry);
    }
    return 0;
}

}  // namespace

namespace kaveno::table {

void closeEntryHandles(tsDevDat& entry) {
    if (entry.hHidDev != KAVENO_HID_NONE) {
        UsbDriver_Close(entry.hHidDev);
        entry.hHidDev = KAVENO_HID_NONE;
    }
    if (entry.pPort) {
        CPort_Delete(entry.pPort);
        entry.pPort = nullptr;
    }
}

void releaseEntry(tsDevDat& entry) {
    closeEntryHandles(entry);
    storeIfChanged(entry.bSFDSupported, 1);
    storeIfChanged(entry.bPartNumSupported, 1);
    storeIfChanged(entry.bInUse, 0);
    storeIfChanged(entry.iPlusState, 0);
    storeIfChanged(entry.bVantro, 0);
}

void emptyTableForConnect() {
    iActDev = iDevsFnd = 0;
    cbIndex = 0;
    listIndex = 0;
    std::memset(DevDat[0].iCardTypeList, 0, sizeof DevDat[0].iCardTypeList);
    for (tsDevDat& entry : DevDat) releaseEntry(entry);
}

int16_t addArrival(const char* name, const NoticeFamily& family) {
    if (!name || std::strlen(name) >= KAVENO_DEV_NAME_SIZE) return 0;
    // A device already in the table is not entered twice.
    if (entryNamed(name) >= 0) return 0;
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "\\\\?\\HID#Vid_%04x&Pid_%04x", family.vendorId,
                  family.noticeProductId);
    if (!ignoringCaseStartsWith(name, prefix)) return addPlatformDevice(name, family);
    // The interface path form: opened by path, which gives the null handle.
    void* handle = UsbDriver_CreateFile(name);
    if (handle == KAVENO_HID_NONE) {
        lLastCnctErr = KV_CNCT_ERR_OPEN_FAILED;
        return 0;
    }
    int32_t info = 0;
    if (!UsbDriver_IsDevOurs(name, family.vendorId, family.productId, &info)) {
        UsbDriver_Close(handle);
        lLastCnctErr = KV_CNCT_ERR_NOT_FAMILY;
        return 0;
    }
    tsDevDat entry = noticeEntry(name, handle);
    return addNoticeEntry(entry);
}

int16_t removeByName(const char* name) {
    if (!name || std::strlen(name) > KAVENO_DEV_NAME_SIZE - 1) return 0;
    const int16_t index = entryNamed(name);
    return index >= 0 ? ResetDevLst(&DevDat[index], 1) : 0;
}

int16_t indexOfName(const char* name) { return name ? entryNamed(name) : -1; }

}  // namespace kaveno::table

int16_t ResetDevLst(tsDevDat* entry, int32_t mode) {
    if (iDevsFnd > KAVENO_MAX_DEVICES) iDevsFnd = KAVENO_MAX_DEVICES;
    int16_t result = 0;
    if (entry && mode == 0) {
        if (iDevsFnd < KAVENO_MAX_DEVICES && iDevsFnd >= 0) {
            std::memcpy(&DevDat[iDevsFnd], entry, sizeof(tsDevDat));
            ++iDevsFnd;
            result = 1;
        }
    } else if (entry) {
        const ptrdiff_t index = entry - DevDat;
        if (index >= 0 && index < iDevsFnd) {
            kaveno::table::closeEntryHandles(DevDat[index]);
            for (ptrdiff_t i = index; i + 1 < iDevsFnd; ++i)
                std::memcpy(&DevDat[i], &DevDat[i + 1], sizeof(tsDevDat));
            // The last entry moved down; its old place holds nothing open.
            kaveno::clearEntry(DevDat[iDevsFnd - 1]);
            --iDevsFnd;
            result = 1;
        }
    }
    iActDev = 0;
    return result;
}
