// A multi-configuration reader that stops answering the state query or the
// configuration select for good: the secure save fails without a file
// instead of saving one configuration four times, the configuration read
// fails with the read error bit and keeps the reader multi-configuration,
// and a connect that cannot select a configuration reports the read failure.
#include "usb_sim_env.h"

#include "kaVenoAPI.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using kaveno::sim::Match;

constexpr int kStateQuery = 0x01;
constexpr int kSelect = 0x81;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class LostConfiguration : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/kaveno-lost-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
        path_ = dir_ + "/saved.hwg+";
    }
    void TearDown() override {
        std::remove(path_.c_str());
        rmdir(dir_.c_str());
    }
    bool saved() const { return access(path_.c_str(), F_OK) == 0; }

    std::string dir_;
    std::string path_;
};

TEST_F(LostConfiguration, SecureSaveFailsWithoutAFileWhenTheStateQueryIsRefused) {
    kaveno::test::UsbSimEnv env("zarn");
    ASSERT_EQ(env.connect(), 1);
    ASSERT_EQ(GetMaxConfig(), 3);
    // Configurations that differ, so a file holding one of them four times
    // would differ from the right one.
    for (int c = 0; c < 4; ++c)
        env.reader(0).setBlock(c, 0, {1, 2, 0x11, 26, 26, 0, 0, static_cast<uint8_t>(c)});
    ASSERT_EQ(WriteDevCfgToSecureFile(path_.c_str()), 1);
    const std::string good = readFile(path_);
    std::remove(path_.c_str());

    env.sim->device(0).refuseRequests(-1, Match::request(0x89, kStateQuery));
    EXPECT_EQ(WriteDevCfgToSecureFile(path_.c_str()), iUnsupportedProductErr);
    EXPECT_FALSE(saved());
    EXPECT_EQ(DevDat[0].lLastLibErr & KV_ERR_READ_FAILED, KV_ERR_READ_FAILED);
    // The reader is still known to hold four configurations.
    EXPECT_EQ(GetMaxConfig(), 3);

    env.sim->device(0).clearFaults();
    ASSERT_EQ(WriteDevCfgToSecureFile(path_.c_str()), 1);
    EXPECT_EQ(readFile(path_), good);
}

TEST_F(LostConfiguration, ReadFailsWhenASelectIsRefusedAndStillPutsTheReaderBack) {
    kaveno::test::UsbSimEnv env("zarn");
    ASSERT_EQ(env.connect(), 1);
    const int active = env.reader(0).selectedConfig();
    // Every attempt of the first select (the highest configuration) is
    // refused; the later selects, the restoring one among them, pass.
    env.sim->device(0).refuseRequests(6, Match::request(0x89, kSelect));
    EXPECT_EQ(ReadCfg(), 0);
    EXPECT_EQ(DevDat[0].lLastLibErr & KV_ERR_READ_FAILED, KV_ERR_READ_FAILED);
    EXPECT_EQ(GetMaxConfig(), 3);
    EXPECT_EQ(env.reader(0).selectedConfig(), active);
    env.sim->device(0).clearFaults();
    EXPECT_EQ(ReadCfg(), 1);
}

TEST_F(LostConfiguration, ConnectReportsTheReadFailureWhenAConfigurationCannotBeSelected) {
    kaveno::test::UsbSimEnv env("zarn");
    // Every attempt of the first select is refused; the later ones pass.
    env.sim->device(0).refuseRequests(6, Match::request(0x89, kSelect));
    EXPECT_EQ(env.connect(), 0);
    EXPECT_EQ(lLastCnctErr & KV_CNCT_ERR_NOT_FOUND_OR_READ, KV_CNCT_ERR_NOT_FOUND_OR_READ);
    env.sim->device(0).clearFaults();
    EXPECT_EQ(env.connect(), 1);
}

TEST_F(LostConfiguration, ConnectStillTakesARefusedFirstStateQueryAsASingleConfigurationReader) {
    kaveno::test::UsbSimEnv env("zarn");
    env.sim->device(0).refuseRequests(-1, Match::request(0x89, kStateQuery));
    EXPECT_EQ(env.connect(), 1);
    EXPECT_EQ(DevDat[0].iPlusState, 1);
    EXPECT_EQ(GetMaxConfig(), 0);
}

}  // namespace
