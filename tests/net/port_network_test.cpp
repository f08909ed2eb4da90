// A port in network mode: a bridge passing a 9600-baud line delivers about a
// byte a millisecond, and a read gets the port's whole window, not only one
// receive's; with KAVENOAPI_LOGGING set, the bytes it sends and receives are
// logged as "tcp" lines in the one format of the library log.
#include "net_peers.h"

#include "serial/cport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace kaveno::net::test {
namespace {

TEST(PortThroughABridge, ReadOfAByteEachMillisecondTakesTheWholeAnswer) {
    constexpr int kBytes = 150;
    TcpPeer bridge([](int client) {
        for (int i = 0; i < kBytes; ++i) {
            writeBytes(client, {static_cast<uint8_t>(i)});
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        readBytes(client, 1, 1000);
    });
    CPort port;
    port.SetTcpIp(127, 0, 0, 1);
    port.SetPort(static_cast<unsigned long>(bridge.port()));
    ASSERT_EQ(port.Connect(), 1);
    uint8_t answer[kBytes] = {};
    EXPECT_EQ(port.Read(answer, kBytes), kBytes) << "more than one receive window of 100 ms";
    EXPECT_EQ(answer[kBytes - 1], kBytes - 1);
    port.Disconnect();
}

TEST(TcpLog, BytesThroughTheBridgeAreLogged) {
    // The bridge answers the presence probe as a reader behind it would.
    TcpPeer bridge([](int client) {
        if (readBytes(client, 5).size() == 5) writeBytes(client, {0x04, 0x34, 0x12, 0x90, 0x00});
        readBytes(client, 1, 500);
    });
    CPort port;
    port.SetTcpIp(127, 0, 0, 1);
    port.SetPort(static_cast<unsigned long>(bridge.port()));
    ASSERT_EQ(port.Connect(), 1);
    setenv("KAVENOAPI_LOGGING", "", 1);
    testing::internal::CaptureStderr();
    const uint8_t probe[5] = {0xFA, 0x04, 0xED, 0xED, 0x04};
    EXPECT_EQ(port.Write(probe, 5), 5);
    uint8_t answer[8] = {};
    EXPECT_EQ(port.Read(answer, 8), 5);
    const std::string log = testing::internal::GetCapturedStderr();
    unsetenv("KAVENOAPI_LOGGING");
    port.Disconnect();
    EXPECT_NE(log.find(" tcp Tx FA 04 ED ED 04\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" tcp Rx 04 34 12 90 00 (got 5 of 8)\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace kaveno::net::test
