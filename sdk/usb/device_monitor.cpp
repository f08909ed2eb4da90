// The udev monitor behind the device notices.
#include "usb/device_monitor.h"

#include "core/product_ids.h"
#include "usb/usb_driver.h"

#ifdef KAVENO_HAVE_LIBUDEV
#include <libudev.h>

#include <cstdio>
#include <cstring>
#endif

namespace kaveno::usb {

#ifdef KAVENO_HAVE_LIBUDEV

namespace {

struct udev* context = nullptr;
struct udev_monitor* monitor = nullptr;

bool openMonitor() {
    if (monitor) return true;
    if (!context) context = udev_new();
    if (!context) return false;
    monitor = udev_monitor_new_from_netlink(context, "udev");
    if (!monitor) return false;
    // The monitor's socket is non-blocking and close-on-exec as libudev
    // makes it, so taking notices never waits.
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        udev_monitor_unref(monitor);
        monitor = nullptr;
        return false;
    }
    return true;
}

// The vendor and product IDs of a hidraw device, from its HID parent's
// HID_ID ("bus:vendor:product" in hexadecimal). false when it has none.
bool idsOf(struct udev_device* device, int32_t& vendorId, int32_t& productId) {
    struct udev_device* hid = udev_device_get_parent_with_subsystem_devtype(device, "hid", nullptr);
    const char* id = hid ? udev_device_get_property_value(hid, "HID_ID") : nullptr;
    unsigned bus = 0, vendor = 0, product = 0;
    if (!id || std::sscanf(id, "%x:%x:%x", &bus, &vendor, &product) != 3) return false;
    vendorId = static_cast<int32_t>(vendor & 0xFFFF);
    productId = static_cast<int32_t>(product & 0xFFFF);
    return true;
}

// True when the IDs belong to one of the three families (for kaVeno readers
// also a row of the USB device list).
bool ofAFamily(int32_t vendorId, int32_t productId) {
    int32_t row = -1;
    return matchesFamily(ids::kKaVenoDefaultVid, ids::kKaVenoDefaultPid, vendorId, productId,
                         row) ||
           matchesFamily(ids::kLuMaroDefaultVid, ids::kLuMaroDefaultPid, vendorId, productId,
                         row) ||
           matchesFamily(ids::kPeKudoDefaultVid, ids::kPeKudoDefaultPid, vendorId, productId, row);
}

}  // namespace

int deviceNoticeDescriptor() { return openMonitor() ? udev_monitor_get_fd(monitor) : -1; }

std::vector<DeviceNotice> takeDeviceNotices() {
    std::vector<DeviceNotice> notices;
    if (!monitor) return notices;
    while (struct udev_device* device = udev_monitor_receive_device(monitor)) {
        const char* action = udev_device_get_action(device);
        const char* node = udev_device_get_devnode(device);
        if (action && node) {
            DeviceNotice notice{DeviceNotice::Kind::Arrival, node};
            if (std::strcmp(action, "add") == 0) {
                if (idsOf(device, notice.vendorId, notice.productId) &&
                    ofAFamily(notice.vendorId, notice.productId))
                    notices.push_back(notice);
            } else if (std::strcmp(action, "remove") == 0) {
                // The device is gone from sysfs by now on a real system, so
                // its IDs cannot be asked: a removal names only the node.
                notice.kind = DeviceNotice::Kind::Removal;
                notices.push_back(notice);
            }
        }
        udev_device_unref(device);
    }
    return notices;
}

void closeDeviceMonitor() {
    if (monitor) udev_monitor_unref(monitor);
    monitor = nullptr;
    if (context) udev_unref(context);
    context = nullptr;
}

#else

int deviceNoticeDescriptor() { return -1; }

std::vector<DeviceNotice> takeDeviceNotices() { return {}; }

void closeDeviceMonitor() {}

#endif

}  // namespace kaveno::usb
