// The HID layer below UsbDriver_*: enumerate attached HID devices, open one by
// path, set and get feature reports, close. Two implementations: hidapi for
// real devices and the simulator (KAVENO_SIM), which the life cycle picks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kaveno::usb {

struct HidDeviceInfo {
    std::string path;  // stable platform path, at most 511 characters used
    int32_t vendorId = 0;
    int32_t productId = 0;
};

// One open HID device. Reports are passed with the report ID in byte 0.
class HidDevice {
public:
    virtual ~HidDevice() = default;
    // Sends a feature report: data[0] is the report ID, length counts it.
    // Returns true when the device accepted the report.
    virtual bool sendFeatureReport(const uint8_t* data, size_t length) = 0;
    // Gets a feature report: data[0] holds the report ID on entry; on success
    // the report data follow from data[1]. length counts the report ID byte.
    virtual bool getFeatureReport(uint8_t* data, size_t length) = 0;
    // True once the platform said the device is gone (unplugged): every
    // further exchange with this handle fails as well.
    virtual bool removed() const { return false; }
};

class HidBackend {
public:
    virtual ~HidBackend() = default;
    virtual std::vector<HidDeviceInfo> enumerate() = 0;
    // Opens the device at path; nullptr when it cannot be opened.
    virtual std::unique_ptr<HidDevice> open(const std::string& path) = 0;
};

// The backend in use: the one installed, else the one the backend maker
// made at the first use (hidapi when no maker is set). Tests install their own.
HidBackend& backend();
// Installs a backend (not owned); nullptr returns to the made one.
void setBackend(HidBackend* backend);

// Makes the backend that backend() uses while none is installed. The library's
// life cycle sets it: real devices, or the simulated readers when KAVENO_SIM
// asks for them. A maker that returns null leaves a backend without devices.
using BackendMaker = std::unique_ptr<HidBackend> (*)();
void setBackendMaker(BackendMaker maker);

// The hidapi backend (sdk/usb).
std::unique_ptr<HidBackend> makeHidapiBackend();

}  // namespace kaveno::usb
