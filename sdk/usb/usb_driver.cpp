// The HID driver: enumeration and matching, feature report exchange with the
// active device, closing. Written once over the HID backend interface.
#include "usb/usb_driver.h"

#include "core/product_ids.h"
#include "core/state.h"
#include "platform/clock.h"
#include "usb/hid_backend.h"
#include "usb/hidapi_backend.h"

#include <cstring>
#include <string>

namespace {

// Attempts of a feature report send and the pause after each refusal.
constexpr int kSendAttempts = 6;
constexpr uint32_t kSendRetryPauseMs = 80;

// Longest device path kept, the terminator excluded.
constexpr size_t kMaxPathLength = KAVENO_DEV_NAME_SIZE - 1;

bool driverOpen = false;

// The open device of the active entry, or null when the active index or its
// handle addresses no device: such an exchange fails without reaching the
// platform.
kaveno::usb::HidDevice* activeDevice() {
    if (!kaveno::activeIndexInTable()) return nullptr;
    return kaveno::usb::deviceOf(kaveno::activeEntry().hHidDev);
}

}  // namespace

namespace kaveno::usb {

HidDevice* deviceOf(void* handle) {
    if (handle == nullptr || handle == KAVENO_HID_NONE) return nullptr;
    return static_cast<HidDevice*>(handle);
}

bool activeDeviceRemoved() {
    const HidDevice* device = activeDevice();
    return device && device->removed();
}

int32_t matchKaVenoDevice(int32_t vendorId, int32_t productId) {
    if (vendorId == ids::kKaVenoDefaultVid && productId == ids::kKaVenoDefaultPid) return -1;
    int32_t row = -2;
    // Every row is looked at: the last matching row wins.
    for (int32_t i = 0; i < KAVENO_VIDPID_ROWS && kaVenoVidPid.row[i].VID != 0; ++i) {
        const tsVidPidRow& r = kaVenoVidPid.row[i];
        if (r.PID != 0 && r.VID == vendorId && r.PID == productId) row = i;
    }
    return row;
}

bool matchesFamily(uint32_t familyVid, uint32_t familyPid, int32_t vendorId, int32_t productId,
                   int32_t& row) {
    row = -1;
    if (familyVid == ids::kKaVenoDefaultVid && familyPid == ids::kKaVenoDefaultPid) {
        row = matchKaVenoDevice(vendorId, productId);
        return row >= -1;
    }
    // The luMaro and peKudo families match their own default pair only.
    const bool otherFamily =
        (familyVid == ids::kLuMaroDefaultVid && familyPid == ids::kLuMaroDefaultPid) ||
        (familyVid == ids::kPeKudoDefaultVid && familyPid == ids::kPeKudoDefaultPid);
    return otherFamily && static_cast<uint32_t>(vendorId) == familyVid &&
           static_cast<uint32_t>(productId) == familyPid;
}

}  // namespace kaveno::usb

int UsbDriver_Init() {
    driverOpen = true;
    return 1;
}

void UsbDriver_Exit() {
    if (!driverOpen) return;
    kaveno::usb::shutDownHidapi();
    driverOpen = false;
}

int UsbDriver_Generator(uint32_t vendorId, uint32_t productId, UsbEnumCallback callback) {
    if (!callback) return 0;
    kaveno::usb::HidBackend& hid = kaveno::usb::backend();
    bool found = false;
    for (const kaveno::usb::HidDeviceInfo& info : hid.enumerate()) {
        int32_t row = -1;
        if (!kaveno::usb::matchesFamily(vendorId, productId, info.vendorId, info.productId, row))
            continue;
        std::unique_ptr<kaveno::usb::HidDevice> device = hid.open(info.path);
        // A matching device that cannot be opened ends the enumeration.
        if (!device) return 0;
        const std::string path = info.path.substr(0, kMaxPathLength);
        callback(path.c_str(), device.release(), row);
        found = true;
    }
    return found ? 1 : 0;
}

int UsbDriver_SendFR(int32_t length, int32_t /*deviceIndex*/, uint8_t* buf) {
    kaveno::usb::HidDevice* device = activeDevice();
    if (!device || !buf || length < 0) return 0;
    // A device the platform reported unplugged fails at once: only the
    // exchange that found it gone waits out the retries.
    if (device->removed()) return 0;
    // The buffer holds the report ID and then the data; hidapi drops a report
    // ID of 0 itself, so the whole buffer goes down in both cases.
    const size_t total = static_cast<size_t>(length) + 1;
    for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
        if (device->sendFeatureReport(buf, total)) return 1;
        kaveno::platform::sleepMs(kSendRetryPauseMs);
    }
    return 0;
}

int UsbDriver_RecvFR(int32_t length, int32_t /*deviceIndex*/, uint8_t* buf) {
    kaveno::usb::HidDevice* device = activeDevice();
    if (!device || !buf || length < 0 || device->removed()) return 0;
    return device->getFeatureReport(buf, static_cast<size_t>(length) + 1) ? 1 : 0;
}

int UsbDriver_Close(void* handle) {
    delete kaveno::usb::deviceOf(handle);
    return 1;
}

int UsbDriver_WaitForData(void* /*handle*/, int32_t /*timeMs*/, uint8_t* /*buf*/) { return 1; }

void* UsbDriver_CreateFile(const char* /*path*/) { return nullptr; }

void* UsbDriver_vantro_CreateFile(const char* /*path*/) { return nullptr; }

int UsbDriver_IsDevOurs(const char* /*path*/, uint32_t /*vendorId*/, uint32_t /*productId*/,
                        int32_t* /*info*/) {
    return 1;
}
