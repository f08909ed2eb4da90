// Finding peKudo sensors on USB and entering them into the device table; the
// family's arrival and removal notices.
#include "core/dispatch.h"
#include "core/product_ids.h"
#include "pekudo/pekudo.h"
#include "table/entries.h"
#include "usb/discovery.h"

int pekudo_EnumCallback(const char* path, void* handle, int32_t row) {
    // The slot is cbIndex as it stands before the entry is made. It is touched only when iDevsFnd
    // grew and the slot lies within the table.
    const int16_t slot = static_cast<int16_t>(cbIndex);
    const int before = iDevsFnd;
    const int found = kaveno::usb::enterEnumeratedDevice(path, handle, row, KAVENO_PRODUCT_PEKUDO);
    if (found > before && slot >= 0 && slot < KAVENO_MAX_DEVICES) {
        // A sensor's entry is not marked in use; its block notes the entering.
        DevDat[slot].bInUse = 0;
        DevDat[slot].sPeKudoBlk.iEntered = 1;
    }
    // Returns the count enterEnumeratedDevice gave, whether or not the slot was marked.
    return found;
}

void* pekudo_USBDeviceConnect(uint16_t vendorId, uint16_t productId, uint16_t* deviceId) {
    return kaveno::usb::connectFamilyDevices(vendorId, productId, deviceId, pekudo_EnumCallback);
}

int16_t pekudo_USBConnect() {
    // The connect error word is cleared first, so it reports only this search.
    lLastCnctErr = 0;
    const int16_t before = iDevsFnd;
    // When the USB search is not enabled, nothing is entered and the result is 0.
    if (kaveno::searches(kaveno::kSearchUsb)) {
        uint16_t deviceId = 0;
        pekudo_USBDeviceConnect(kaveno::ids::kPeKudoDefaultVid, kaveno::ids::kPeKudoDefaultPid,
                                &deviceId);
    }
    // Example: iDevsFnd of 2 before and 3 after makes entry 2 active and returns 1.
    if (iDevsFnd <= before) return 0;
    iActDev = static_cast<int16_t>(iDevsFnd - 1);
    return 1;
}

int16_t pekudo_usbConnect() { return pekudo_USBConnect(); }

int16_t pekudo_ChkAddArrival(const char* name) {
    return kaveno::table::addArrival(
        name, {kaveno::ids::kPeKudoDefaultVid, kaveno::ids::kPeKudoDefaultPid,
               kaveno::ids::kPeKudoDefaultPid, KAVENO_PRODUCT_PEKUDO, nullptr});
}

extern "C" KAVENO_API int16_t peKudoChkDelRemoval(const char* name) {
    return kaveno::guarded<int16_t>(0, [&] { return kaveno::table::removeByName(name); });
}
