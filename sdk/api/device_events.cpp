// Exported hot-plug: the descriptor that tells an event loop that device
// notices are pending, and their delivery on the caller's thread. A delivered
// arrival enters the reader as a connect does; a delivered removal removes
// its entry and closes what it held.
#include "core/device_list.h"
#include "core/dispatch.h"
#include "core/product_ids.h"
#include "core/state.h"
#include "lumaro/lumaro.h"
#include "pekudo/pekudo.h"
#include "protocol/config_read.h"
#include "protocol/identity.h"
#include "table/entries.h"
#include "usb/device_monitor.h"
#include "usb/discovery.h"
#include "usb/hid_backend.h"
#include "usb/usb_driver.h"

#include <memory>

namespace {

// The family of a device with these IDs, with its enumeration callback and
// the device list row it matched.
struct ArrivalFamily {
    int32_t product = 0;
    UsbEnumCallback enter = nullptr;
    int32_t row = -1;
};

ArrivalFamily familyOf(int32_t vendorId, int32_t productId) {
    using namespace kaveno;
    ArrivalFamily family;
    if (usb::matchesFamily(ids::kKaVenoDefaultVid, ids::kKaVenoDefaultPid, vendorId, productId,
                           family.row)) {
        family.product = KAVENO_PRODUCT_KAVENO;
        family.enter = kaveno_EnumCallback;
    } else if (usb::matchesFamily(ids::kLuMaroDefaultVid, ids::kLuMaroDefaultPid, vendorId,
                                  productId, family.row)) {
        family.product = KAVENO_PRODUCT_LUMARO;
        family.enter = lumaro_AddUsbDevice;
    } else if (usb::matchesFamily(ids::kPeKudoDefaultVid, ids::kPeKudoDefaultPid, vendorId,
                                  productId, family.row)) {
        family.product = KAVENO_PRODUCT_PEKUDO;
        family.enter = pekudo_EnumCallback;
    }
    return family;
}

// Enters an arrived device at the end of the table and reads it as a
// connect reads each device it finds: the multi-configuration state of a
// kaVeno reader, the configuration, the firmware version table. The active
// entry stays the one it was; in an empty table the new entry is active.
// 1 when the device was entered.
int16_t enterArrival(const kaveno::usb::DeviceNotice& notice) {
    using namespace kaveno;
    if (table::indexOfName(notice.path.c_str()) >= 0) return 0;
    if (iDevsFnd < 0 || iDevsFnd >= KAVENO_MAX_DEVICES) return 0;
    const ArrivalFamily family = familyOf(notice.vendorId, notice.productId);
    if (!family.enter || (iConnectProduct & family.product) == 0) return 0;
    std::unique_ptr<usb::HidDevice> device = usb::backend().open(notice.path);
    if (!device) {
        lLastCnctErr = KV_CNCT_ERR_OPEN_FAILED;
        return 0;
    }
    const int16_t slot = iDevsFnd;
    const int16_t wasActive = slot == 0 ? int16_t{0} : iActDev;
    // The place may hold what a removed entry left (a removal clears it to
    // zero, which says the extended block is not supported): it is made
    // free as a connect makes every place before it enters devices.
    table::releaseEntry(DevDat[slot]);
    cbIndex = slot;
    family.enter(notice.path.c_str(), device.release(), family.row);
    if (iDevsFnd <= slot) return 0;

    iActDev = slot;
    DevDat[slot].iActConfig = 0;
    if (family.product == KAVENO_PRODUCT_KAVENO) {
        DevDat[slot].iPlusState = 0;
        if (isZQ4Reader()) BeepNow(0, 0);
        SendGetKaVenoPlus();
    }
    SetActConfig(0);
    if (ReadCfg())
        protocol::fillFirmwareTable();
    else
        lLastCnctErr |= KV_CNCT_ERR_NOT_FOUND_OR_READ;
    // The reads may have moved the active entry; the new one stays entered.
    iActDev = wasActive < iDevsFnd ? wasActive : int16_t{0};
    return 1;
}

int16_t deliverNotices() {
    int16_t delivered = 0;
    for (const kaveno::usb::DeviceNotice& notice : kaveno::usb::takeDeviceNotices()) {
        if (notice.kind == kaveno::usb::DeviceNotice::Kind::Arrival) {
            delivered = static_cast<int16_t>(delivered + enterArrival(notice));
        } else {
            const int16_t active = iActDev;
            const int16_t index = kaveno::table::indexOfName(notice.path.c_str());
            if (index < 0) continue;
            delivered =
                static_cast<int16_t>(delivered + kaveno::table::removeByName(notice.path.c_str()));
            // The active entry stays the same reader when another one left.
            if (active > index)
                iActDev = static_cast<int16_t>(active - 1);
            else if (active < index)
                iActDev = active;
        }
    }
    return delivered;
}

}  // namespace

extern "C" {

KAVENO_API int32_t GetDevNoticeFd(void) {
    return kaveno::guarded<int32_t>(-1, [] { return kaveno::usb::deviceNoticeDescriptor(); });
}

KAVENO_API int16_t ChkDevNotices(void) {
    return kaveno::guarded<int16_t>(0, [] { return deliverNotices(); });
}

}  // extern "C"
