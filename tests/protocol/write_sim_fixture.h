// A fixture for the configuration write, device action, card ID and dump
// tests: simulated readers connected through the library, a test clock that
// records pauses, and the device table restored afterwards.
#pragma once

#include "device_table.h"
#include "kaVenoAPI.h"
#include "platform/clock.h"
#include "sim/sim_backend.h"
#include "sim/zarn_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kaveno::test {

class SimReaderTest : public ::testing::Test {
protected:
    // Connects the simulated readers of the model list and forgets the
    // traffic and pauses of the connect.
    void connect(const std::string& models) {
        sim_.emplace(models);
        ASSERT_EQ(usbConnect(), 1);
        forgetTraffic();
    }

    // Connects again to the same simulated readers, with every slot of the
    // table cleared first, so all values come from the readers.
    void reconnect() {
        USBDisconnect();
        resetTable();
        ASSERT_EQ(usbConnect(), 1);
        forgetTraffic();
    }

    void forgetTraffic() {
        for (size_t i = 0; i < (**sim_).size(); ++i) (**sim_).device(i).clearTraffic();
        clock_->clearPauses();
    }

    void TearDown() override { USBDisconnect(); }

    sim::SimBackend& backend() { return **sim_; }
    sim::KaVenoReader& reader(size_t index = 0) { return (**sim_).reader(index); }
    sim::ZarnReader& zarn(size_t index = 0) { return (**sim_).model<sim::ZarnReader>(index); }

    // Every report sent to the device, accepted or refused, in order.
    std::vector<sim::Report> sent(size_t index = 0) {
        std::vector<sim::Report> reports;
        for (const sim::TrafficRecord& r : (**sim_).device(index).traffic())
            if (r.direction == sim::TrafficRecord::Direction::ToDevice) reports.push_back(r.bytes);
        return reports;
    }

    // The accepted requests with this command code and sub-code.
    std::vector<sim::Report> requests(int command, int sub = -1, size_t index = 0) {
        return (**sim_).device(index).requests(command, sub);
    }

    const std::vector<uint32_t>& pauses() { return clock_->pauses(); }
    tsDevDat& device() { return DevDat[iActDev]; }
    tsProxCfg& slot(int index) { return DevDat[iActDev].sCfg[index]; }

    TableGuard table_;
    platform::ScopedTestClock clock_;
    std::optional<sim::ScopedSimBackend> sim_;
};

}  // namespace kaveno::test
