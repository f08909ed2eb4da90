// A HID backend whose devices answer every exchange from the fuzz input, so
// every parser of reader answers is fuzzed through the library's own call
// paths. Each report sent takes one control byte (it is refused when its low
// four bits are 0); each report read takes one control byte (refused the
// same way) and the 8 answer bytes. Once the input is used up, every
// exchange fails.
//
// In recording mode (an Input with a recording) the backend passes every
// exchange to another backend, a simulator, and records what it did in the
// same form, which gives seed inputs that walk the whole call sequence.
#pragma once

#include "fuzz_input.h"

#include "core/product_ids.h"
#include "core/state.h"
#include "platform/clock.h"
#include "kaVenoAPI.h"
#include "usb/hid_backend.h"

#include <memory>
#include <string>
#include <vector>

namespace kaveno::fuzz {

class FuzzHidBackend : public usb::HidBackend {
public:
    explicit FuzzHidBackend(Input& input, usb::HidBackend* recordFrom = nullptr)
        : input_(input), inner_(recordFrom) {}

    // The attached devices: count devices with the kaVeno default pair.
    void attach(int count) {
        devices_.clear();
        for (int i = 0; i < count; ++i)
            devices_.push_back(
                {"fuzz:" + std::to_string(i), ids::kKaVenoDefaultVid, ids::kKaVenoDefaultPid});
    }

    std::vector<usb::HidDeviceInfo> enumerate() override {
        if (!inner_) return devices_;
        std::vector<usb::HidDeviceInfo> list = inner_->enumerate();
        if (list.size() > devices_.size()) list.resize(devices_.size());
        return list;
    }

    std::unique_ptr<usb::HidDevice> open(const std::string& path) override {
        if (inner_) {
            std::unique_ptr<usb::HidDevice> device = inner_->open(path);
            return device ? std::make_unique<Recorder>(std::move(device), *input_.recording())
                          : nullptr;
        }
        for (const usb::HidDeviceInfo& info : devices_)
            if (info.path == path) return std::make_unique<Device>(input_);
        return nullptr;
    }

private:
    class Device : public usb::HidDevice {
    public:
        explicit Device(Input& input) : input_(input) {}
        bool sendFeatureReport(const uint8_t*, size_t) override { return accepted(); }
        bool getFeatureReport(uint8_t* data, size_t length) override {
            if (!accepted()) return false;
            for (size_t i = 1; i < length && i <= 8; ++i) data[i] = input_.byte();
            return true;
        }

    private:
        bool accepted() { return !input_.empty() && (input_.byte() & 0x0F) != 0; }
        Input& input_;
    };

    // Passes exchanges to a real device and records them as input bytes.
    class Recorder : public usb::HidDevice {
    public:
        Recorder(std::unique_ptr<usb::HidDevice> inner, std::string& out)
            : inner_(std::move(inner)), out_(out) {}
        bool sendFeatureReport(const uint8_t* data, size_t length) override {
            const bool ok = inner_->sendFeatureReport(data, length);
            out_.push_back(ok ? 1 : 0);
            return ok;
        }
        bool getFeatureReport(uint8_t* data, size_t length) override {
            const bool ok = inner_->getFeatureReport(data, length);
            out_.push_back(ok ? 1 : 0);
            if (ok) out_.append(reinterpret_cast<const char*>(data + 1), 8);
            return ok;
        }

    private:
        std::unique_ptr<usb::HidDevice> inner_;
        std::string& out_;
    };

    Input& input_;
    usb::HidBackend* inner_;
    std::vector<usb::HidDeviceInfo> devices_;
};

// Installs the backend and a test clock (so the protocol's pauses cost
// nothing) for one input; the table is emptied before and after.
class FuzzReaderScope {
public:
    explicit FuzzReaderScope(Input& input, usb::HidBackend* recordFrom = nullptr)
        : backend_(input, recordFrom) {
        platform::setClock(&clock_);
        usb::setBackend(&backend_);
    }
    ~FuzzReaderScope() {
        USBDisconnect();
        usb::setBackend(nullptr);
        platform::setClock(nullptr);
    }
    FuzzReaderScope(const FuzzReaderScope&) = delete;
    FuzzReaderScope& operator=(const FuzzReaderScope&) = delete;

    FuzzHidBackend& backend() { return backend_; }

private:
    platform::TestClock clock_;
    FuzzHidBackend backend_;
};

}  // namespace kaveno::fuzz
