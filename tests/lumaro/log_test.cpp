// Library logging of luMaro exchanges: with KAVENOAPI_LOGGING set, every
// 24-byte frame to and from the reader is logged, over USB and over a
// serial line, in the one format of the library log.
#include "lumaro_fixture.h"

#include "serial/cport.h"
#include "sim/pty_server.h"

#include <cstdlib>
#include <string>

namespace {

// "GV" and the frame's fill as the log shows them.
std::string hexOf(const std::string& text) {
    std::string out;
    char byte[4];
    for (unsigned char c : text) {
        std::snprintf(byte, sizeof byte, " %02X", c);
        out += byte;
    }
    return out;
}

class LuMaroLog : public lumarotest::LuMaroTest {
protected:
    void SetUp() override {
        LuMaroTest::SetUp();
        setenv("KAVENOAPI_LOGGING", "", 1);
    }
    void TearDown() override { unsetenv("KAVENOAPI_LOGGING"); }
};

TEST_F(LuMaroLog, EveryFrameOverUsbIsLogged) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(ReadCfg(), 1);
    const std::string log = testing::internal::GetCapturedStderr();
    const std::vector<std::string> frames = sent();
    ASSERT_FALSE(frames.empty());
    size_t tx = 0;
    size_t rx = 0;
    for (size_t at = log.find("usb Tx"); at != std::string::npos; at = log.find("usb Tx", at + 1))
        ++tx;
    for (size_t at = log.find("usb Rx"); at != std::string::npos; at = log.find("usb Rx", at + 1))
        ++rx;
    EXPECT_EQ(tx, frames.size()) << log;
    EXPECT_EQ(rx, frames.size()) << log;
    EXPECT_NE(log.find("kaVenoAPI dev 0 usb Tx" + hexOf(lumarotest::frameOf(frames[0])) + "\n"),
              std::string::npos)
        << log;
}

TEST(LuMaroSerialLog, FramesOverASerialLineAreLogged) {
    kaveno::test::TableGuard table;
    kaveno::test::resetTable();
    kaveno::sim::PtyServer server(std::make_shared<kaveno::sim::LuMaroReader>(),
                                  kaveno::sim::LineSpeed::Fast);
    ASSERT_EQ(SetComLinux(1, server.path().c_str()), 1);
    ASSERT_EQ(SetComSrchRange(1, 1), 1);
    SetConnectProduct(KAVENO_PRODUCT_LUMARO);
    setenv("KAVENOAPI_LOGGING", "", 1);
    testing::internal::CaptureStderr();
    const int16_t connected = ComConnectPort(1, nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    unsetenv("KAVENOAPI_LOGGING");
    EXPECT_EQ(connected, 1);
    // Each frame: 24 bytes, ending in a carriage return.
    EXPECT_NE(log.find(" serial Tx"), std::string::npos) << log;
    EXPECT_NE(log.find(" 0D\nkaVenoAPI dev 0 serial Rx 52"), std::string::npos) << log;
    USBDisconnect();
    SetComSrchRange(1, 8);
    kaveno::test::resetTable();
    CPort_Init();
}

}  // namespace
