// Test environment for the luMaro family: one simulated luMaro reader over
// USB, connected through the library, with the test clock.
#pragma once

#include "usb_sim_env.h"

#include "lumaro/lumaro.h"
#include "sim/lumaro_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumarotest {

// A 24-byte request frame as the reader receives it: the text, '0' up to
// byte 23 and a carriage return.
inline std::string frameOf(const std::string& text) {
    std::string frame = text;
    frame.resize(23, '0');
    frame += '\r';
    return frame;
}

inline std::string frameText(const kaveno::sim::LuMaroReader::Frame& f) {
    return std::string(f.begin(), f.end());
}

class LuMaroTest : public ::testing::Test {
protected:
    explicit LuMaroTest(const std::string& models = "lumaro") : env(models) {}

    void SetUp() override {
        SetConnectProduct(KAVENO_PRODUCT_LUMARO);
        ASSERT_EQ(env.connectAndForget(), 1);
        ASSERT_EQ(GetProduct(), KAVENO_PRODUCT_LUMARO);
        reader().clearFrames();
    }

    kaveno::sim::LuMaroReader& reader(size_t index = 0) {
        return env.sim->model<kaveno::sim::LuMaroReader>(index);
    }
    sLuMaroBlk& block() { return DevDat[iActDev].sLuMaroBlk; }
    std::vector<std::string> sent() { return reader().commandTexts(); }
    std::vector<uint32_t> pauses() { return env.pauses(); }

    kaveno::test::UsbSimEnv env;
};

}  // namespace lumarotest
