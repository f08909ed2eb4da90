// A simulated Zarn reader entered as the active device of the table, with
// the test clock installed: the secure data and BLE tests run the library's
// calls against it and look at what the reader stored and received.
#pragma once

#include "device_table.h"
#include "platform/clock.h"
#include "sim/sim_backend.h"
#include "sim/zarn_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace initest {

using Report = kaveno::sim::Report;
using kaveno::sim::Match;

class ZarnFixture : public ::testing::Test {
protected:
    void SetUp() override {
        handle_ = sim_->open(sim_->path(0));
        ASSERT_NE(handle_, nullptr);
        tsDevDat& entry = kaveno::test::addDevice(KAVENO_PRODUCT_KAVENO, 2, 3);
        entry.hHidDev = handle_.get();
        entry.iDID = 0x1234;
        zarn().clearTraffic();
    }

    kaveno::sim::ZarnReader& zarn() { return sim_->model<kaveno::sim::ZarnReader>(0); }
    tsDevDat& entry() { return DevDat[0]; }
    int64_t libErr() const { return DevDat[0].lLastLibErr; }

    // Every report the library sent (data and requests), accepted or not.
    std::vector<Report> sent() {
        std::vector<Report> out;
        for (const auto& record : zarn().traffic())
            if (record.direction == kaveno::sim::TrafficRecord::Direction::ToDevice)
                out.push_back(record.bytes);
        return out;
    }
    // The reports the reader accepted.
    std::vector<Report> accepted() {
        std::vector<Report> out;
        for (const auto& record : zarn().traffic())
            if (record.direction == kaveno::sim::TrafficRecord::Direction::ToDevice && record.ok)
                out.push_back(record.bytes);
        return out;
    }
    const std::vector<uint32_t>& pauses() { return clock_->pauses(); }

    kaveno::test::TableGuard table_;
    kaveno::platform::ScopedTestClock clock_;
    kaveno::sim::ScopedSimBackend sim_{"zarn"};
    std::unique_ptr<kaveno::usb::HidDevice> handle_;
};

}  // namespace initest
