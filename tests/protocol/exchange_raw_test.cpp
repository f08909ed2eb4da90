// The report exchange patterns, raw payload, the block move and the
// exchange log.
#include "usb_sim_env.h"

#include "protocol/block_move.h"
#include "protocol/config_write.h"
#include "protocol/exchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using kaveno::sim::Match;
using kaveno::sim::Report;
using kaveno::sim::TrafficRecord;
using kaveno::test::UsbSimEnv;

struct ExchangeTest : ::testing::Test {
    std::unique_ptr<UsbSimEnv> env;
    void connect(const std::string& models) {
        env = std::make_unique<UsbSimEnv>(models);
        ASSERT_EQ(env->connectAndForget(), 1);
    }
    kaveno::sim::KaVenoReader& reader() { return env->reader(0); }
    std::vector<Report> sent() {
        std::vector<Report> out;
        for (const TrafficRecord& r : reader().traffic())
            if (r.direction == TrafficRecord::Direction::ToDevice) out.push_back(r.bytes);
        return out;
    }
    void TearDown() override { env.reset(); }
};

TEST_F(ExchangeTest, PatternsSendTheirReports) {
    connect("legacy");
    using kaveno::protocol::Report;
    Report answer{};
    ASSERT_TRUE(kaveno::protocol::usbQuery({0x8A}, answer));
    EXPECT_EQ(answer[0], 0x07);  // the legacy reader's LUID, low byte first
    ASSERT_TRUE(kaveno::protocol::usbWrite({0x8A}, {0x00, 0x34, 0x12}));
    ASSERT_TRUE(kaveno::protocol::usbCommand({0x90, 0x80}));
    EXPECT_EQ(sent(), (std::vector<Report>{{0x8A}, {0x8A}, {0x00, 0x34, 0x12}, {0x90, 0x80}}));
    EXPECT_EQ(reader().luid(), 0x1234);
    // A refused first report of a write sends no data report.
    reader().clearTraffic();
    reader().refuseRequests(6, Match::request(0x8A));
    EXPECT_FALSE(kaveno::protocol::usbWrite({0x8A}, {0x00, 0x01}));
    EXPECT_EQ(sent().size(), 6u);
}

TEST_F(ExchangeTest, RawPayloadStoresBytesAndSendsAtIndexEight) {
    connect("zarn");
    EXPECT_EQ(SetRawPayload_index(0, 0), 1);
    EXPECT_EQ(SetRawPayload_index(1, 0x8A), 1);
    EXPECT_EQ(SetRawPayload_index(3, 0x55), 1);
    EXPECT_TRUE(reader().traffic().empty());
    EXPECT_EQ(SetRawPayload_index(8, 0x01), 1);
    EXPECT_EQ(sent(), (std::vector<Report>{{0x8A, 0, 0x55, 0, 0, 0, 0, 0x01}}));
    // The answer: LUID 0x1234 and DID 0x0920, low bytes first.
    const uint8_t expected[10] = {0, 0x34, 0x12, 0x20, 0x09, 0, 0, 0, 0, 0};
    for (int16_t i = 0; i < 10; ++i) EXPECT_EQ(GetRawPayload_index(i), expected[i]) << i;
    EXPECT_EQ(GetRawPayload_index(10), 2);
    EXPECT_EQ(GetRawPayload_index(-1), 2);
    // Index 0 clears the answer too.
    EXPECT_EQ(SetRawPayload_index(0, 0), 1);
    EXPECT_EQ(GetRawPayload_index(1), 0);
}

TEST_F(ExchangeTest, RawPayloadIndexesOutsideTheBuffers) {
    connect("zarn");
    EXPECT_EQ(SetRawPayload_index(-1, 0x11), 0);
    EXPECT_TRUE(reader().traffic().empty());
    // Index 10 and above stores nothing but sends.
    SetRawPayload_index(0, 0);
    SetRawPayload_index(1, 0x8A);
    EXPECT_EQ(SetRawPayload_index(12, 0x77), 1);
    EXPECT_EQ(sent(), (std::vector<Report>{{0x8A}}));
    reader().refuseAnswers(1);
    EXPECT_EQ(SetRawPayload_index(9, 0), 0);
    reader().refuseRequests(6);
    EXPECT_EQ(SetRawPayload_index(9, 0), 0);
    EXPECT_EQ(GetRawRepDataI(nullptr, 10), 0);
}

TEST_F(ExchangeTest, RawPayloadTextFormatsTheAnswer) {
    connect("zarn");
    EXPECT_STREQ(SetRawPayload(0x8A, 0, 0, 0, 0, 0, 0, 0), "34.12.20.09.00.00.00.00");
    reader().setSilent(true);
    EXPECT_STREQ(SetRawPayload(0x8A, 0, 0, 0, 0, 0, 0, 0), "00.00.00.00.00.00.00.00");
}

TEST(RawPayloadFrame, NeedsAKaVenoDevice) {
    kaveno::test::TableGuard table;
    SetUnsupportedProductErrorCode(-2);
    EXPECT_EQ(SetRawPayload_index(1, 1), -2);
    kaveno::test::addDevice(8);  // a product code no family has
    EXPECT_EQ(SetRawPayload_index(1, 1), -2);
    DevDat[0].iProduct = KAVENO_PRODUCT_PEKUDO;  // the sensor family answers 0 itself
    EXPECT_EQ(SetRawPayload_index(1, 1), 0);
}

TEST_F(ExchangeTest, BlockMoveOnAMultiConfigurationReader) {
    connect("zarn");
    reader().config(kaveno::sim::StoredSet::FactoryDefaults, 1).cardType = 0x4242;
    EXPECT_EQ(PlusBlockMove(3, 1), 1);
    EXPECT_EQ(sent(), (std::vector<Report>{{0x89, 0x82, 3, 1, 0x00, 0xFF, 0, 0}}));
    EXPECT_EQ(env->pauses(), std::vector<uint32_t>{100});
    EXPECT_EQ(reader().config(kaveno::sim::StoredSet::Working, 1).cardType, 0x4242);
    // Set numbers travel in their low three bits.
    reader().clearTraffic();
    EXPECT_EQ(PlusBlockMove(11, 10), 1);
    EXPECT_EQ(sent().back(), (Report{0x89, 0x82, 3, 2, 0x00, 0xFF, 0, 0}));
}

TEST_F(ExchangeTest, BlockMoveFailures) {
    connect("zarn");
    DevDat[0].lLastLibErr = 0;
    reader().refuseAnswers(1, Match::request(0x89, 0x82));
    EXPECT_EQ(PlusBlockMove(1, 2), 0);
    EXPECT_EQ(DevDat[0].lLastLibErr, KV_ERR_COMMAND_FAILED);
    DevDat[0].lLastLibErr = 0;
    reader().refuseRequests(6, Match::request(0x89, 0x82));
    EXPECT_EQ(PlusBlockMove(1, 2), 0);
    EXPECT_EQ(DevDat[0].lLastLibErr, 0);
    // No pause after a failed move; six after the refused sends.
    EXPECT_EQ(env->pauses(), std::vector<uint32_t>(6, 80));
}

TEST_F(ExchangeTest, BlockMoveOnASingleConfigurationReaderSendsNothing) {
    connect("singleband");
    EXPECT_EQ(PlusBlockMove(3, 1), 0);
    EXPECT_TRUE(reader().traffic().empty());
    EXPECT_TRUE(env->pauses().empty());
}

TEST(BlockMoveSerial, FailsWithoutAPort) {
    kaveno::test::TableGuard table;
    kaveno::platform::ScopedTestClock clock;
    tsDevDat& dev = kaveno::test::addDevice(KAVENO_PRODUCT_KAVENO, 2, 3);
    dev.iDevType = 1;
    lLastICSWErr = 9;
    EXPECT_EQ(PlusBlockMove(3, 1), 0);
    EXPECT_EQ(lLastICSWErr, 0);
    EXPECT_TRUE(clock->pauses().empty());
}

// The exchange log masks secret bytes.
struct LogTest : ExchangeTest {
    void SetUp() override { setenv("KAVENOAPI_LOGGING", "", 1); }
    void TearDown() override {
        unsetenv("KAVENOAPI_LOGGING");
        ExchangeTest::TearDown();
    }
};

TEST_F(LogTest, OneLinePerReportWithSecretBytesMasked) {
    connect("zarn");
    using kaveno::protocol::Report;
    Report answer{};
    testing::internal::CaptureStderr();
    kaveno::protocol::usbQuery({0x8A}, answer);
    kaveno::protocol::usbQuery({0x89, 0x90, 0x00, 0x01, 0xDE, 0xAD, 0xBE, 0xEF}, answer);
    kaveno::protocol::usbWrite({0x85, 0x00, 0x01, 0x10},
                               {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x08});
    kaveno::protocol::usbQuery({0x8A}, answer);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Tx 8A 00 00 00 00 00 00 00"), std::string::npos) << log;
    EXPECT_NE(log.find("Rx 34 12 20 09"), std::string::npos) << log;
    EXPECT_NE(log.find("Tx 89 90 00 01 ** ** ** **"), std::string::npos) << log;
    EXPECT_NE(log.find("Tx ** ** ** ** ** ** ** **"), std::string::npos) << log;
    for (const char* secret : {"DE AD", "BE EF", "22 33"})
        EXPECT_EQ(log.find(secret), std::string::npos) << log;
    size_t lines = 0;
    for (char c : log) lines += c == '\n';
    EXPECT_EQ(lines, 8u);
}

// Key bytes of a library write with both hash keys: each chunk of eight
// bytes has its own pattern, so any chunk shown in the log is found.
constexpr uint8_t kKeyBytes[32] = {0xC1, 0x5A, 0xC2, 0x5B, 0xC3, 0x5C, 0xC4, 0x5D, 0xD1, 0x6A, 0xD2,
                                   0x6B, 0xD3, 0x6C, 0xD4, 0x6D, 0xE1, 0x7A, 0xE2, 0x7B, 0xE3, 0x7C,
                                   0xE4, 0x7D, 0xF1, 0x4A, 0xF2, 0x4B, 0xF3, 0x4C, 0xF4, 0x4D};

// Any two neighbouring key bytes as the log would print them.
void expectNoKeyByteIn(const std::string& log) {
    for (size_t i = 0; i + 1 < sizeof kKeyBytes; ++i) {
        char pair[8];
        std::snprintf(pair, sizeof pair, "%02X %02X", kKeyBytes[i], kKeyBytes[i + 1]);
        EXPECT_EQ(log.find(pair), std::string::npos) << pair << " in\n" << log;
    }
}

// Writes the configuration with both hash keys set; what the log shows.
std::string logOfKeyWrite() {
    sHashKeyData keys{};
    std::memcpy(keys.ucKey1, kKeyBytes, 16);
    std::memcpy(keys.ucKey2, kKeyBytes + 16, 16);
    EXPECT_EQ(SetHashKeyData(&keys), 1);
    testing::internal::CaptureStderr();
    kaveno_write_cfg();
    return testing::internal::GetCapturedStderr();
}

TEST_F(LogTest, HashKeysNeverShowWhetherTheTransferSucceedsOrFails) {
    using kaveno::sim::Match;
    connect("zarn");
    {
        SCOPED_TRACE("successful");
        const std::string log = logOfKeyWrite();
        expectNoKeyByteIn(log);
        EXPECT_NE(log.find("Tx 85 01 01 00"), std::string::npos) << log;
        EXPECT_EQ(
            reader().config(kaveno::sim::StoredSet::Working, DevDat[0].iActConfig).hashKeys[0],
            kKeyBytes[0]);
    }
    {
        // The request of key slot 1, chunk 0 is refused through all attempts
        // (after chunk 0 of the extended block): the next report carries a
        // key chunk all the same.
        SCOPED_TRACE("refused request");
        DevDat[0].bSFDSupported = 1;
        reader().refuseRequests(12, Match::request(0x85, 0));
        expectNoKeyByteIn(logOfKeyWrite());
        reader().clearFaults();
    }
    {
        SCOPED_TRACE("refused key data, then written again");
        DevDat[0].bSFDSupported = 1;
        reader().refuseRequests(-1, Match::dataOf(0x85, 1));
        expectNoKeyByteIn(logOfKeyWrite());
        reader().clearFaults();
        DevDat[0].bSFDSupported = 1;
        expectNoKeyByteIn(logOfKeyWrite());
    }
}

TEST_F(LogTest, SecureDataNeverShowsWhetherTheTransferSucceedsOrFails) {
    using kaveno::sim::Match;
    connect("zarn");
    const uint8_t block[] = {0x21, 0x42, 8, 0x63, 0xC1, 0x5A, 0xC2, 0x5B, 0xD1, 0x6A, 0xD2, 0x6B};
    const auto transfer = [&] {
        testing::internal::CaptureStderr();
        WriteSecureData(block, sizeof block);
        uint8_t out[16] = {};
        ReadSecureData(block, out);
        const std::string log = testing::internal::GetCapturedStderr();
        expectNoKeyByteIn(log);
        for (const char* shown : {"Tx 89 90 00 00 ** ** ** **", "Tx 89 10 00 00 ** ** ** **"})
            EXPECT_NE(log.find(shown), std::string::npos) << log;
        return log;
    };
    {
        SCOPED_TRACE("successful");
        transfer();
    }
    {
        SCOPED_TRACE("refused requests and answers, then again");
        reader().refuseRequests(3, Match::request(0x89, 0x90));
        reader().refuseAnswers(1, Match::request(0x89, 0x10));
        transfer();
        reader().clearFaults();
        transfer();
    }
}

// The logging switch is read when an exported call begins, and holds for
// every exchange of that call: a change made while the call runs (here by
// the reader's side, at its third answer) is followed from the next call on.
TEST_F(ExchangeTest, LoggingSwitchIsReadOnceWhenAnExportedCallBegins) {
    connect("zarn");
    unsetenv("KAVENOAPI_LOGGING");
    // What a whole read logs: a request line and an answer line per exchange.
    setenv("KAVENOAPI_LOGGING", "", 1);
    testing::internal::CaptureStderr();
    ASSERT_EQ(ReadCfg(), 1);
    const size_t exchanges = sent().size();
    ASSERT_GT(exchanges, 3u);
    const auto lines = [](const std::string& log) {
        return static_cast<size_t>(std::count(log.begin(), log.end(), '\n'));
    };
    const size_t wholeRead = 2 * exchanges;
    EXPECT_EQ(lines(testing::internal::GetCapturedStderr()), wholeRead);

    struct Case {
        const char* what;
        bool onAtStart;
        bool expectLogged;
    };
    const Case cases[] = {
        {"switched on during the call", false, false},
        {"switched off during the call", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.onAtStart)
            setenv("KAVENOAPI_LOGGING", "", 1);
        else
            unsetenv("KAVENOAPI_LOGGING");
        int answers = 0;
        env->wrapper.dropAnswersTo([&](const std::array<uint8_t, 8>&) {
            if (++answers == 3) {
                if (c.onAtStart)
                    unsetenv("KAVENOAPI_LOGGING");
                else
                    setenv("KAVENOAPI_LOGGING", "", 1);
            }
            return false;
        });
        testing::internal::CaptureStderr();
        EXPECT_EQ(ReadCfg(), 1);
        const std::string during = testing::internal::GetCapturedStderr();
        EXPECT_EQ(lines(during), c.expectLogged ? wholeRead : 0u) << during;

        // The next call follows the switch as the program left it.
        env->wrapper.dropAnswersTo(nullptr);
        testing::internal::CaptureStderr();
        EXPECT_EQ(ReadCfg(), 1);
        EXPECT_EQ(lines(testing::internal::GetCapturedStderr()), c.expectLogged ? 0u : wholeRead);
    }
    unsetenv("KAVENOAPI_LOGGING");
}

TEST_F(ExchangeTest, NothingIsLoggedWithoutTheSwitch) {
    connect("zarn");
    unsetenv("KAVENOAPI_LOGGING");
    kaveno::protocol::Report answer{};
    testing::internal::CaptureStderr();
    kaveno::protocol::usbQuery({0x8A}, answer);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
