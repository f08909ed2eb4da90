// Test environment for library calls against simulated USB readers: an empty
// table, a test clock that records pauses, and a simulator backend. Devices
// the library opened are closed before the simulator goes away.
#pragma once

#include "device_table.h"

#include "core/state.h"
#include "platform/clock.h"
#include "sim/sim_backend.h"
#include "usb/hid_backend.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kaveno::test {

// A backend in front of the simulator that can report other vendor/product
// IDs for given paths, refuse to open them, and counts the devices it opened
// that are still open.
class WrappingBackend : public usb::HidBackend {
public:
    explicit WrappingBackend(usb::HidBackend& inner) : inner_(inner) {}

    void relabel(const std::string& path, int32_t vendorId, int32_t productId) {
        ids_[path] = {vendorId, productId};
    }
    void refuseOpen(const std::string& path) { refused_.push_back(path); }
    // Answers to requests that the predicate selects are dropped, whatever
    // the device would answer (report bytes as they travel, without ID).
    using RequestPredicate = std::function<bool(const std::array<uint8_t, 8>&)>;
    void dropAnswersTo(RequestPredicate predicate) { *drop_ = std::move(predicate); }
    int openDevices() const { return *open_; }
    int opened() const { return opened_; }

    std::vector<usb::HidDeviceInfo> enumerate() override {
        std::vector<usb::HidDeviceInfo> list = inner_.enumerate();
        for (usb::HidDeviceInfo& info : list) {
            auto it = ids_.find(info.path);
            if (it != ids_.end()) std::tie(info.vendorId, info.productId) = it->second;
        }
        return list;
    }

    std::unique_ptr<usb::HidDevice> open(const std::string& path) override {
        for (const std::string& p : refused_)
            if (p == path) return nullptr;
        std::unique_ptr<usb::HidDevice> device = inner_.open(path);
        if (!device) return nullptr;
        ++opened_;
        return std::make_unique<Counted>(std::move(device), open_, drop_);
    }

private:
    class Counted : public usb::HidDevice {
    public:
        Counted(std::unique_ptr<usb::HidDevice> inner, std::shared_ptr<int> count,
                std::shared_ptr<RequestPredicate> drop)
            : inner_(std::move(inner)), count_(std::move(count)), drop_(std::move(drop)) {
            ++*count_;
        }
        ~Counted() override { --*count_; }
        bool sendFeatureReport(const uint8_t* data, size_t length) override {
            if (length >= 9 && data[1] >= 0x80) std::copy(data + 1, data + 9, lastRequest_.begin());
            return inner_->sendFeatureReport(data, length);
        }
        bool getFeatureReport(uint8_t* data, size_t length) override {
            if (*drop_ && (*drop_)(lastRequest_)) {
                // The device gave its answer; the transport lost it.
                std::vector<uint8_t> lost(data, data + length);
                inner_->getFeatureReport(lost.data(), lost.size());
                return false;
            }
            return inner_->getFeatureReport(data, length);
        }

    private:
        std::unique_ptr<usb::HidDevice> inner_;
        std::shared_ptr<int> count_;
        std::shared_ptr<RequestPredicate> drop_;
        std::array<uint8_t, 8> lastRequest_{};
    };

    usb::HidBackend& inner_;
    std::map<std::string, std::pair<int32_t, int32_t>> ids_;
    std::vector<std::string> refused_;
    std::shared_ptr<int> open_ = std::make_shared<int>(0);
    std::shared_ptr<RequestPredicate> drop_ = std::make_shared<RequestPredicate>();
    int opened_ = 0;
};

struct UsbSimEnv {
    explicit UsbSimEnv(const std::string& models = {}) : sim(models), wrapper(*sim) {
        kaveno::resetLibraryState();
        usb::setBackend(&wrapper);
    }
    ~UsbSimEnv() {
        USBDisconnect();
        kaveno::resetLibraryState();
    }
    UsbSimEnv(const UsbSimEnv&) = delete;
    UsbSimEnv& operator=(const UsbSimEnv&) = delete;

    sim::KaVenoReader& reader(size_t index) { return sim->reader(index); }
    int16_t connect(int64_t* deviceId = nullptr) { return USBConnect(deviceId); }
    const std::vector<uint32_t>& pauses() { return clock->pauses(); }
    // Connects, then forgets the connect's traffic and pauses, so a test sees
    // only what its own calls exchange. The connect's result.
    int16_t connectAndForget() {
        const int16_t result = connect();
        for (size_t i = 0; i < sim->size(); ++i) sim->device(i).clearTraffic();
        clock->clearPauses();
        return result;
    }

    TableGuard table;
    platform::ScopedTestClock clock;
    sim::ScopedSimBackend sim;
    WrappingBackend wrapper;
};

}  // namespace kaveno::test
