// Drives a simulated device through the HID interface the library uses, one
// feature report (report ID 0, eight data bytes) at a time.
#pragma once

#include "sim/sim_backend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace kaveno::sim::test {

class Wire {
public:
    explicit Wire(std::unique_ptr<usb::HidDevice> device) : device_(std::move(device)) {}
    Wire(SimBackend& backend, size_t index) : device_(backend.open(backend.path(index))) {}

    bool open() const { return device_ != nullptr; }

    bool send(const Report& report) {
        uint8_t buffer[9] = {0};
        std::memcpy(buffer + 1, report.data(), 8);
        return device_->sendFeatureReport(buffer, sizeof buffer);
    }
    std::optional<Report> receive() {
        uint8_t buffer[9] = {0};
        if (!device_->getFeatureReport(buffer, sizeof buffer)) return std::nullopt;
        Report answer;
        std::memcpy(answer.data(), buffer + 1, 8);
        return answer;
    }
    // Request, then answer; nothing when either step fails.
    std::optional<Report> query(const Report& request) {
        if (!send(request)) return std::nullopt;
        return receive();
    }
    // Two-report write: the request, then the data report.
    bool write(const Report& request, const Report& data) { return send(request) && send(data); }
    // Chunked text as the identity queries read it.
    std::string text(Report request, int chunkByte, int chunks) {
        std::string out;
        for (int c = 0; c < chunks; ++c) {
            request[chunkByte] = static_cast<uint8_t>(c);
            const std::optional<Report> answer = query(request);
            if (!answer) return "<refused>";
            out.append(reinterpret_cast<const char*>(answer->data()), 8);
        }
        return out.substr(0, out.find('\0'));
    }

private:
    std::unique_ptr<usb::HidDevice> device_;
};

}  // namespace kaveno::sim::test
