// Library logging on a serial line: with KAVENOAPI_LOGGING set, the byte
// frames and the text lines of a connect and a configuration read are
// logged one line per message, and the bytes of a hash key written over the
// line never reach the log.
#include "pty_peer.h"

#include "sim/pty_server.h"
#include "sim/sim_backend.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace kaveno::serial::test;
using kaveno::sim::LineSpeed;
using kaveno::sim::PtyServer;

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class SerialLog : public SerialTest {
protected:
    void SetUp() override {
        SerialTest::SetUp();
        setenv("KAVENOAPI_LOGGING", "", 1);
    }
    void TearDown() override {
        unsetenv("KAVENOAPI_LOGGING");
        SerialTest::TearDown();
        server_.reset();
    }
    void serve(const char* model) {
        server_ = std::make_unique<PtyServer>(kaveno::sim::makeModel(model), LineSpeed::Fast);
        ASSERT_EQ(SetComLinux(1, server_->path().c_str()), 1);
    }
    std::unique_ptr<PtyServer> server_;
};

TEST_F(SerialLog, ConnectAndReadOfAZarnReaderAreLogged) {
    serve("zarn");
    testing::internal::CaptureStderr();
    ASSERT_EQ(ComConnectPort(1, nullptr), 1);
    ASSERT_EQ(ReadCfg(), 1);
    const std::string log = testing::internal::GetCapturedStderr();
    // The presence probe: class byte, then INS 04 and its parameters.
    EXPECT_NE(log.find("kaVenoAPI dev 0 serial Tx FA\n"), std::string::npos) << log.substr(0, 2000);
    EXPECT_NE(log.find("kaVenoAPI dev 0 serial Tx 04 ED ED 04\n"), std::string::npos)
        << log.substr(0, 2000);
    EXPECT_GT(count(log, " serial Tx "), 50u);
    EXPECT_GT(count(log, " serial Rx "), 50u);
    // Every line is one message in the one format.
    size_t lines = 0;
    for (size_t at = 0; at < log.size();) {
        const size_t end = log.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(log.compare(at, 14, "kaVenoAPI dev "), 0) << log.substr(at, end - at);
        at = end + 1;
        ++lines;
    }
    EXPECT_EQ(lines, count(log, "\n"));
}

TEST_F(SerialLog, TextProtocolLinesAreLoggedWhole) {
    serve("singleband");
    ASSERT_EQ(ComConnectPort(1, nullptr), 1);
    useACPMode = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ReadCfg(), 1);
    const std::string log = testing::internal::GetCapturedStderr();
    useACPMode = 0;
    // "RFID:VAR\r" as one line.
    EXPECT_NE(log.find("serial Tx 52 46 49 44 3A 56 41 52 0D\n"), std::string::npos)
        << log.substr(0, 2000);
    // The prompt "Velotra>" at the end of an answer.
    EXPECT_NE(log.find("56 65 6C 6F 74 72 61 3E"), std::string::npos);
}

// Two keys whose every pair of neighbouring bytes is distinct from anything
// else on the line.
constexpr uint8_t kKeys[32] = {0xC1, 0x5A, 0xC2, 0x5B, 0xC3, 0x5C, 0xC4, 0x5D, 0xD1, 0x6A, 0xD2,
                               0x6B, 0xD3, 0x6C, 0xD4, 0x6D, 0xE1, 0x7A, 0xE2, 0x7B, 0xE3, 0x7C,
                               0xE4, 0x7D, 0xF1, 0x4A, 0xF2, 0x4B, 0xF3, 0x4C, 0xF4, 0x4D};

TEST_F(SerialLog, HashKeysWrittenOverTheLineNeverShow) {
    serve("zarn");
    ASSERT_EQ(ComConnectPort(1, nullptr), 1);
    sHashKeyData keys{};
    std::memcpy(keys.ucKey1, kKeys, 16);
    std::memcpy(keys.ucKey2, kKeys + 16, 16);
    ASSERT_EQ(SetHashKeyData(&keys), 1);
    testing::internal::CaptureStderr();
    WriteCfg();
    const std::string log = testing::internal::GetCapturedStderr();
    // Both key slots went out: their headers show, their 16 bytes do not.
    EXPECT_NE(log.find("serial Tx 8A 00 01 10\n"), std::string::npos) << log;
    EXPECT_NE(log.find("serial Tx 8A 00 11 10\n"), std::string::npos) << log;
    std::string masked = "serial Tx";
    for (int i = 0; i < 16; ++i) masked += " **";
    EXPECT_EQ(count(log, masked + "\n"), 2u) << log;
    for (size_t i = 0; i + 1 < sizeof kKeys; ++i) {
        char pair[8];
        std::snprintf(pair, sizeof pair, "%02X %02X", kKeys[i], kKeys[i + 1]);
        EXPECT_EQ(log.find(pair), std::string::npos) << pair;
    }
}

}  // namespace
