// Device notices from the system: a udev monitor on hidraw devices, filtered
// to the three families' vendor/product pairs. The application polls its
// descriptor and has the pending notices taken on its own thread; nothing
// here starts a thread. Without libudev the descriptor is -1 and no notice
// is ever pending.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kaveno::usb {

struct DeviceNotice {
    enum class Kind { Arrival, Removal };
    Kind kind;
    std::string path;  // the device node, as the enumeration lists it
    int32_t vendorId = 0;
    int32_t productId = 0;
};

// The monitor's descriptor, opened at the first call: readable while
// notices are pending. -1 when the library has no libudev or the monitor
// cannot be opened.
int deviceNoticeDescriptor();

// Takes every pending notice without waiting: arrivals of devices that
// match one of the families, and removals of hidraw nodes.
std::vector<DeviceNotice> takeDeviceNotices();

// Closes the monitor (the library's teardown); a later call opens it again.
void closeDeviceMonitor();

}  // namespace kaveno::usb
