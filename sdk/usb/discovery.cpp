// Finding HID devices of a family and entering them into the device table.
#include "usb/discovery.h"

#include "core/product_ids.h"
#include "core/state.h"
#include "usb/usb_driver.h"

#include <cstring>

namespace kaveno::usb {

// Fills table slot cbIndex and advances both cbIndex and iDevsFnd, so the callbacks of one
// enumeration fill consecutive slots.
int enterEnumeratedDevice(const char* path, void* handle, int32_t row, int32_t product) {
    if (cbIndex < 0 || cbIndex >= KAVENO_MAX_DEVICES || iDevsFnd >= KAVENO_MAX_DEVICES) {
        // A full table enters no further device; the handle it was given is
        // not kept anywhere, so it is closed here.
        UsbDriver_Close(handle);
        return iDevsFnd;
    }
    tsDevDat& entry = DevDat[cbIndex];
    entry.bInUse = 1;
    const bool vantro = row >= 0 && row < KAVENO_VIDPID_ROWS &&
                        kaVenoVidPid.row[row].VID == ids::kVantroVid &&
                        kaVenoVidPid.row[row].PID == ids::kVantroPid;
    entry.bVantro = vantro ? 1 : 0;
    // A handle handed over by the enumeration replaces whatever the by-path open gives; with
    // neither, the entry holds KAVENO_HID_NONE.
    void* opened = vantro ? UsbDriver_vantro_CreateFile(path) : UsbDriver_CreateFile(path);
    if (handle != nullptr) opened = handle;
    entry.hHidDev = opened ? opened : KAVENO_HID_NONE;
    entry.iVidPidIndex = row;
    entry.iProduct = product;
    entry.iDevType = 0;
    std::memset(entry.szDevName, 0, sizeof entry.szDevName);
    // The zeroed name plus a copy of at most size-1 bytes keeps szDevName terminated; longer paths
    // are cut.
    if (path) std::strncpy(entry.szDevName, path, sizeof entry.szDevName - 1);
    ++cbIndex;
    ++iDevsFnd;
    return iDevsFnd;
}

}  // namespace kaveno::usb

int kaveno_EnumCallback(const char* path, void* handle, int32_t row) {
    return kaveno::usb::enterEnumeratedDevice(path, handle, row, KAVENO_PRODUCT_KAVENO);
}

void* kaveno_USBDeviceConnect(uint16_t vendorId, uint16_t productId, uint16_t* deviceId) {
    return kaveno::usb::connectFamilyDevices(vendorId, productId, deviceId, kaveno_EnumCallback);
}

void* kaveno::usb::connectFamilyDevices(uint16_t vendorId, uint16_t productId, uint16_t* deviceId,
                                        UsbEnumCallback callback) {
    // Slots entered by this enumeration start at the cbIndex seen now: with cbIndex 2 and two
    // devices found, cbIndex ends at 4 and slot 2's handle is returned.
    const int32_t first = cbIndex;
    UsbDriver_Generator(vendorId, productId, callback);
    if (!deviceId || cbIndex <= first || first < 0 || first >= KAVENO_MAX_DEVICES)
        return KAVENO_HID_NONE;
    tsDevDat& entry = DevDat[first];
    *deviceId = entry.iDID;
    // The first added entry takes the current connect error as its last library error.
    entry.lLastLibErr = lLastCnctErr;
    return entry.hHidDev;
}
