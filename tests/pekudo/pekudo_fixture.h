// A simulated peKudo sensor connected through the library, with the test
// clock, and helpers that list what went over the wire.
#pragma once

#include "usb_sim_env.h"

#include "pekudo/pekudo.h"
#include "sim/pekudo_sensor.h"

#include <gtest/gtest.h>

#include <vector>

namespace kaveno::test {

using Bytes = std::array<uint8_t, 8>;

class PekudoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(env.connect(), 1);
        ASSERT_EQ(GetProduct(), KAVENO_PRODUCT_PEKUDO);
        forget();
    }

    sim::PekudoSensor& sensor() { return env.sim->model<sim::PekudoSensor>(0); }

    // Forgets the traffic and pauses so far.
    void forget() {
        sensor().clearTraffic();
        env.clock->clearPauses();
    }

    // Every report the library sent, in order (refused ones included).
    std::vector<Bytes> sent() {
        std::vector<Bytes> out;
        for (const sim::TrafficRecord& r : sensor().traffic())
            if (r.direction == sim::TrafficRecord::Direction::ToDevice) out.push_back(r.bytes);
        return out;
    }

    static sSonarParms sonar() {
        sSonarParms s{};
        EXPECT_EQ(GetSonarParms(&s), 1);
        return s;
    }
    static sWalkAwayParms walkAway() {
        sWalkAwayParms s{};
        EXPECT_EQ(GetWalkAwayParms(&s), 1);
        return s;
    }
    static sWalkUpParms walkUp() {
        sWalkUpParms s{};
        EXPECT_EQ(GetWalkUpParms(&s), 1);
        return s;
    }
    static sIdleParms idle() {
        sIdleParms s{};
        EXPECT_EQ(GetIdleParms(&s), 1);
        return s;
    }

    UsbSimEnv env{"pekudo"};
};

}  // namespace kaveno::test
