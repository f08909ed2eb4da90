// The HID backend for real devices, over hidapi.
#include "usb/hid_backend.h"
#include "usb/hidapi_backend.h"

#include <hidapi/hidapi.h>

#include <cerrno>

namespace kaveno::usb {

namespace {

// Set only by a successful hid_init, so after a failure startHidapi tries the init again on the
// next call; shutDownHidapi clears it.
bool hidapiStarted = false;

bool startHidapi() {
    if (!hidapiStarted) hidapiStarted = hid_init() == 0;
    return hidapiStarted;
}

class HidapiDevice : public HidDevice {
public:
    explicit HidapiDevice(hid_device* device) : device_(device) {}
    // The object owns the hid_device and closes it when destroyed; copying is deleted so that no
    // two objects close the same handle.
    ~HidapiDevice() override { hid_close(device_); }
    HidapiDevice(const HidapiDevice&) = delete;
    HidapiDevice& operator=(const HidapiDevice&) = delete;

    bool sendFeatureReport(const uint8_t* data, size_t length) override {
        // errno is cleared first so that an ENODEV left over from an earlier call is not taken for
        // this one.
        errno = 0;
        return noteResult(hid_send_feature_report(device_, data, length));
    }
    bool getFeatureReport(uint8_t* data, size_t length) override {
        errno = 0;
        return noteResult(hid_get_feature_report(device_, data, length));
    }
    bool removed() const override { return removed_; }

private:
    // hidraw fails every request on a node whose device was unplugged with
    // ENODEV; the node never comes back, so the handle stays gone.
    bool noteResult(int result) {
        // A negative result is a failure; only ENODEV marks the device removed, and other errors
        // leave it usable for later attempts.
        if (result >= 0) return true;
        if (errno == ENODEV) removed_ = true;
        return false;
    }

    hid_device* device_;
    bool removed_ = false;
};

class HidapiBackend : public HidBackend {
public:
    std::vector<HidDeviceInfo> enumerate() override {
        std::vector<HidDeviceInfo> found;
        if (!startHidapi()) return found;
        // Vendor and product 0 ask hidapi for every HID device; matching against the families
        // happens in the driver.
        hid_device_info* list = hid_enumerate(0, 0);
        for (const hid_device_info* info = list; info; info = info->next) {
            // An entry without a path could not be opened later, so it is skipped.
            if (!info->path) continue;
            HidDeviceInfo device;
            device.path = info->path;
            device.vendorId = info->vendor_id;
            device.productId = info->product_id;
            found.push_back(std::move(device));
        }
        hid_free_enumeration(list);
        return found;
    }

    std::unique_ptr<HidDevice> open(const std::string& path) override {
        if (!startHidapi()) return nullptr;
        hid_device* device = hid_open_path(path.c_str());
        if (!device) return nullptr;
        return std::make_unique<HidapiDevice>(device);
    }
};

}  // namespace

std::unique_ptr<HidBackend> makeHidapiBackend() { return std::make_unique<HidapiBackend>(); }

void shutDownHidapi() {
    // hid_exit runs only after a successful start; clearing the flag lets the next enumerate or
    // open start hidapi again.
    if (hidapiStarted) hid_exit();
    hidapiStarted = false;
}

}  // namespace kaveno::usb
