// The network connect against simulated readers behind simulated bridges on
// loopback addresses (127.0.0.h plays host h): which hosts a connect tries,
// a scan entering several readers, bridges that never answer or close in the
// middle of an answer, configuration and card ID exchanges over TCP, and the
// connection closed by the disconnects.
#include "protocol/connect.h"
#include "net/ip_connect.h"
#include "net/net_socket.h"
#include "net_clock.h"
#include "network_reader.h"

#include "core/state.h"
#include "device_table.h"
#include "protocol/serial_frame.h"
#include "serial/cport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace kaveno::net::test {
namespace {

const sim::MacAddress kMacA{0x00, 0x20, 0x4A, 0x12, 0x34, 0x56};
const sim::MacAddress kMacB{0x00, 0x1D, 0x4B, 0xAB, 0xCD, 0xEF};

std::string nameOf(int index) { return DevDat[index].szDevName; }

// A free TCP port on both 127.0.0.a and 127.0.0.b.
int sharedFreePort(int a, int b) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int first = boundSocket(SOCK_STREAM, "127.0.0." + std::to_string(a), 0);
        const int port = boundPort(first);
        const int second = boundSocket(SOCK_STREAM, "127.0.0." + std::to_string(b), port);
        close(first);
        if (second >= 0) {
            close(second);
            return port;
        }
    }
    return 0;
}

// Network connects only, on an empty table; a test clock whose real waits
// for silent peers are short; everything closed afterwards.
class NetworkConnect : public ::testing::Test {
protected:
    void SetUp() override {
        clock_->capPeerWaits(200);
        iCnctDevType = 2;
        iConnectProduct = -1;
        tcpipUSBmode = 0;
    }
    void TearDown() override {
        USBDisconnect();
        socket_Close();
        iCnctDevType = 0xFFFF;
    }
    kaveno::test::TableGuard table_;
    ScopedNetClock clock_;
};

TEST_F(NetworkConnect, FourthByteSevenTriesOnlyHostSeven) {
    const int port = sharedFreePort(7, 8);
    ASSERT_GT(port, 0);
    NetworkReader seven(7, port, kMacA);
    NetworkReader eight(8, port, kMacB);
    ASSERT_TRUE(seven.started() && eight.started()) << seven.error() << eight.error();
    SetIpPort(127, 0, 0, 7, port);
    ASSERT_EQ(usbConnect(), 1);
    ASSERT_EQ(GetDevCnt(), 1);
    EXPECT_EQ(nameOf(0), "MAC:00:20:4A:12:34:56 TCP/IP:127.0.0.7;Port:" + std::to_string(port));
    EXPECT_EQ(GetDevType(), 1);
    EXPECT_EQ(DevDat[0].iProduct, KAVENO_PRODUCT_KAVENO);
    EXPECT_EQ(DevDat[0].iVidPidIndex, -1);
    EXPECT_EQ(std::memcmp(DevDat[0].ucIPAddr, "\x7f\x00\x00\x07", 4), 0);
    EXPECT_EQ(seven.connections(), 1);
    EXPECT_EQ(seven.macQueries(), 1);
    EXPECT_EQ(eight.connections(), 0);
    EXPECT_EQ(eight.macQueries(), 0) << "the MAC query goes to the host tried";
}

TEST_F(NetworkConnect, ScanOverAHostRangeEntersEveryReaderItFinds) {
    const int port = sharedFreePort(3, 8);
    ASSERT_GT(port, 0);
    NetworkReader three(3, port, kMacA);
    NetworkReader eight(8, port, kMacB, "singleband");
    ASSERT_TRUE(three.started() && eight.started()) << three.error() << eight.error();
    EXPECT_EQ(connectSerialHosts(127, 0, 0, 0, 1, 10, static_cast<uint16_t>(port),
                                 kaveno_IsDevicePresent),
              1);
    ASSERT_EQ(iDevsFnd, 2);
    const std::string p = std::to_string(port);
    EXPECT_EQ(nameOf(0), "MAC:00:20:4A:12:34:56 TCP/IP:127.0.0.0;Port:" + p);
    EXPECT_EQ(nameOf(1), "MAC:00:1D:4B:AB:CD:EF TCP/IP:127.0.0.0;Port:" + p);
    EXPECT_EQ(DevDat[0].ucIPAddr[3], 3);
    EXPECT_EQ(DevDat[1].ucIPAddr[3], 8);
    // One connection at a time: the second reader's took over.
    ASSERT_NE(DevDat[0].pPort, nullptr);
    ASSERT_NE(DevDat[1].pPort, nullptr);
    EXPECT_EQ(DevDat[0].pPort->IsConn(), 0);
    EXPECT_EQ(DevDat[1].pPort->IsConn(), 1);
    // Hosts after the last reader that refused the connection did not take
    // the last reader's connection away.
    EXPECT_TRUE(DevDat[2].pPort == nullptr || DevDat[2].pPort->IsConn() == 0);
    EXPECT_EQ(socket_IsOpen(), 1);
    // The connection follows the active entry: the first reader's exchange
    // takes its connection back and reaches the first reader, never the
    // second, whose port is then the superseded one.
    const int threeConnections = three.connections();
    const int eightConnections = eight.connections();
    iActDev = 0;
    tsSerialFrame frame = protocol::makeSerialFrame(0x04, 0xED, 0xED, 4);
    EXPECT_EQ(kaveno_SerialRead(&frame, 4, 0), 1);
    EXPECT_EQ(settledCount([&] { return three.connections(); }, threeConnections + 1),
              threeConnections + 1);
    EXPECT_EQ(eight.connections(), eightConnections);
    EXPECT_EQ(DevDat[0].pPort->IsConn(), 1);
    EXPECT_EQ(DevDat[1].pPort->IsConn(), 0);
    // A port closed on purpose stays closed: its exchanges fail.
    EXPECT_EQ(ComDisconnect(), 1);
    EXPECT_EQ(socket_IsOpen(), 0);
    frame = protocol::makeSerialFrame(0x04, 0xED, 0xED, 4);
    EXPECT_EQ(kaveno_SerialRead(&frame, 4, 0), 0);
    EXPECT_EQ(three.connections(), threeConnections + 1);
    // Making the second entry active gives it its connection back.
    EXPECT_EQ(SetActDev(1), 1);
    EXPECT_EQ(DevDat[1].pPort->IsConn(), 1);
    EXPECT_EQ(settledCount([&] { return eight.connections(); }, eightConnections + 1),
              eightConnections + 1);
    EXPECT_EQ(three.connections(), threeConnections + 1);
}

TEST_F(NetworkConnect, AFullTableTakesNoFurtherReader) {
    const int port = sharedFreePort(3, 4);
    NetworkReader three(3, port, kMacA);
    NetworkReader four(4, port, kMacB);
    ASSERT_TRUE(three.started() && four.started());
    iDevsFnd = KAVENO_MAX_DEVICES - 1;
    EXPECT_EQ(
        connectSerialHosts(127, 0, 0, 0, 3, 4, static_cast<uint16_t>(port), kaveno_IsDevicePresent),
        1);
    EXPECT_EQ(iDevsFnd, KAVENO_MAX_DEVICES);
    // The scan's connect window reaches host 4 together with host 3, but
    // with the table full it is never asked anything.
    EXPECT_EQ(four.macQueries(), 0);
    EXPECT_EQ(three.macQueries(), 1);
}

TEST_F(NetworkConnect, ABridgeThatAcceptsAndNeverAnswersEntersNothing) {
    TcpPeer silent([](int client) { readBytes(client, 1000, 3000); }, "127.0.0.9");
    SetIpPort(127, 0, 0, 9, silent.port());
    EXPECT_EQ(usbConnect(), 0);
    EXPECT_EQ(GetDevCnt(), 0);
    EXPECT_EQ(socket_IsOpen(), 0);
    EXPECT_EQ(DevDat[0].pPort, nullptr);
    // The probe was tried twice, each within bounded waits.
    EXPECT_LE(clock_->waited(), 2u * (2u * 5u * kRecvWaitMs) + 9u * 50u);
}

TEST_F(NetworkConnect, ABridgeThatClosesInTheMiddleOfAnAnswerEntersNothing) {
    TcpPeer closing(
        [](int client) {
            // The procedure byte of the presence probe and one data byte.
            if (readBytes(client, 5, 3000).size() == 5) writeBytes(client, {0x04, 0x12});
        },
        "127.0.0.9");
    SetIpPort(127, 0, 0, 9, closing.port());
    EXPECT_EQ(usbConnect(), 0);
    EXPECT_EQ(GetDevCnt(), 0);
    EXPECT_EQ(socket_IsOpen(), 0);
}

TEST_F(NetworkConnect, RefusedConnectionOrPortZeroEntersNothing) {
    const int fd = boundSocket(SOCK_STREAM, "127.0.0.9", 0);
    const int port = boundPort(fd);
    close(fd);
    SetIpPort(127, 0, 0, 9, port);
    EXPECT_EQ(usbConnect(), 0);
    SetIpPort(127, 0, 0, 9, 0);
    EXPECT_EQ(usbConnect(), 0);
    EXPECT_EQ(GetDevCnt(), 0);
    EXPECT_EQ(socket_IsOpen(), 0);
}

TEST_F(NetworkConnect, FeatureReportWayFailsCleanly) {
    NetworkReader reader(7, 0, kMacA);
    ASSERT_TRUE(reader.started());
    EXPECT_EQ(kaveno_IPConnect_USBFR(127, 0, 0, 7, static_cast<uint16_t>(reader.port())), 0);
    EXPECT_EQ(iDevsFnd, 0);
    EXPECT_EQ(socket_IsOpen(), 0);
    EXPECT_EQ(tcpipUSBmode, 0);
    EXPECT_EQ(reader.connections(), 0);
}

TEST_F(NetworkConnect, DisconnectsLeaveNoConnectionOpen) {
    NetworkReader reader(7, 0, kMacA);
    ASSERT_TRUE(reader.started());
    SetIpPort(127, 0, 0, 7, reader.port());
    ASSERT_EQ(usbConnect(), 1);
    EXPECT_EQ(socket_IsOpen(), 1);
    EXPECT_EQ(ComDisconnect(), 1);
    EXPECT_EQ(socket_IsOpen(), 0);

    ASSERT_EQ(usbConnect(), 1);
    EXPECT_EQ(socket_IsOpen(), 1);
    EXPECT_EQ(USBDisconnect(), 1);
    EXPECT_EQ(socket_IsOpen(), 0);
    EXPECT_EQ(iSocket, -1);
    EXPECT_EQ(DevDat[0].pPort, nullptr);

    // A new connect starts from a closed connection too.
    ASSERT_EQ(usbConnect(), 1);
    const int before = reader.connections();
    ASSERT_EQ(usbConnect(), 1);
    EXPECT_EQ(reader.connections(), before + 1);
}

TEST_F(NetworkConnect, ConfigurationReadWriteAndCardIdOverTcp) {
    NetworkReader bridge(5, 0, kMacA);
    ASSERT_TRUE(bridge.started());
    sim::KaVenoReader& reader = bridge.reader();
    SetIpPort(127, 0, 0, 5, bridge.port());
    ASSERT_EQ(usbConnect(), 1);

    // Configuration read: the flags of configuration 0 (block 0, byte 7) as
    // the reader has them.
    tsCfgFlags flags{};
    ASSERT_EQ(GetFlags(&flags), 1);
    const uint8_t stored = reader.block(0, 0)[7];
    EXPECT_EQ(flags.bFixLenDsp, (stored >> 0) & 1);
    EXPECT_EQ(flags.bStripFac, (stored >> 2) & 1);

    // Write and read back.
    flags.bFixLenDsp = !flags.bFixLenDsp;
    ASSERT_EQ(SetFlags(&flags), 1);
    ASSERT_EQ(WriteCfg(), 1);
    EXPECT_EQ(reader.block(0, 0)[7] & 1, flags.bFixLenDsp);
    ASSERT_EQ(ReadCfg(), 1);
    tsCfgFlags back{};
    ASSERT_EQ(GetFlags(&back), 1);
    EXPECT_EQ(back.bFixLenDsp, flags.bFixLenDsp);

    // Card ID.
    reader.presentCard(sim::KaVenoReader::demoCard());
    uint8_t id[8] = {};
    const int16_t bits = GetActiveID(id, sizeof id);
    EXPECT_EQ(bits, 26);
    EXPECT_EQ(Bytes(id, id + 8), (Bytes{0x02, 0xF6, 0x23, 0xAF, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace kaveno::net::test
