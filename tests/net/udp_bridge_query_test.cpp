// Bridge MAC queries and discovery over real UDP on loopback addresses:
// accepted answers, answers from the wrong host, of short length or with a
// foreign MAC prefix, bridges that stay silent, and the scan's host range.
// Test bridges stand at 127.0.0.h, h playing the host number.
#include "net/bridge_answers.h"
#include "net/net_socket.h"
#include "bridge_datagrams.h"
#include "net_peers.h"

#include "net_clock.h"
#include "sim/bridge_udp.h"

#include <gtest/gtest.h>

#include <string>

namespace kaveno::net::test {
namespace {

// These are the UDP ports that the peers here bind so that the library's discovery probe and its
// bridge query reach them.
constexpr int kDiscovery = 11000;
constexpr int kQuery = 30718;

// On Linux the whole of 127/8 is loopback, so each host number gives an address of its own that
// can be bound.
std::string host(int h) { return "127.0.0." + std::to_string(h); }

// A bridge answer as a bridge sends it, from the byte table.
Bytes bridgeAnswer(std::array<uint8_t, 6> mac, size_t length = 30) {
    // The code byte goes at index 3 and the MAC at 24 to 29. resize then cuts or zero-pads: a
    // length of 29 loses the last byte of the MAC, and a length of 200 adds zeros.
    Bytes a(30, 0);
    a[3] = 0xF7;
    std::copy(mac.begin(), mac.end(), a.begin() + 24);
    a.resize(length, 0);
    return a;
}

// Handlers answer only an exact match. For anything else they return nullopt and send nothing.
bool isQuery(const Bytes& r) { return r == Bytes{0x00, 0x00, 0x00, 0xF6}; }
bool isProbe(const Bytes& r) { return r == kDiscoveryProbe; }

Bytes mac(const uint8_t* m) { return Bytes(m, m + 6); }

struct MacCase {
    const char* name;
    Bytes answer;
    std::string replyFrom;
    Bytes expected;
};

// gtest prints the case name in place of the bytes.
void PrintTo(const MacCase& c, std::ostream* os) { *os << c.name; }

class MacQuery : public ::testing::TestWithParam<MacCase> {};

TEST_P(MacQuery, TakesOnlyAnAcceptedAnswerFromTheHostAsked) {
    const MacCase& c = GetParam();
    // The handler sends the case's answer, from replyFrom when that is set.
    UdpPeer bridge(host(8), kQuery, [&](const Bytes& r) -> std::optional<UdpPeer::Answer> {
        if (!isQuery(r)) return std::nullopt;
        return UdpPeer::Answer{c.answer, c.replyFrom};
    });
    ASSERT_TRUE(bridge.bound());
    // out starts with values of its own. Then a case that gives kPreset shows that the library
    // overwrote them rather than leaving them as they were.
    uint8_t out[6] = {1, 2, 3, 4, 5, 6};
    // The result is 1 whether the answer was taken or the preset was written.
    EXPECT_EQ(socket_GetMACAddress(127, 0, 0, 8, out), 1);
    EXPECT_EQ(mac(out), c.expected);
    // Every case, including the refused ones, gets exactly one query.
    EXPECT_EQ(bridge.received(), 1);
}

// The library writes this when no answer is taken.
const Bytes kPreset{0x00, 0x20, 0x4A, 0x00, 0x00, 0x00};

INSTANTIATE_TEST_SUITE_P(
    Answers, MacQuery,
    ::testing::Values(
        MacCase{"Prefix00204A",
                bridgeAnswer({0x00, 0x20, 0x4A, 0x11, 0x22, 0x33}),
                "",
                {0x00, 0x20, 0x4A, 0x11, 0x22, 0x33}},
        MacCase{"Prefix001D4B",
                bridgeAnswer({0x00, 0x1D, 0x4B, 0x44, 0x55, 0x66}),
                "",
                {0x00, 0x1D, 0x4B, 0x44, 0x55, 0x66}},
        MacCase{"LongerAnswer",
                bridgeAnswer({0x00, 0x20, 0x4A, 0x01, 0x02, 0x03}, 200),
                "",
                {0x00, 0x20, 0x4A, 0x01, 0x02, 0x03}},
        MacCase{"OtherPrefix", bridgeAnswer({0x00, 0x20, 0x4B, 0x11, 0x22, 0x33}), "", kPreset},
        MacCase{"ShortByOne", bridgeAnswer({0x00, 0x20, 0x4A, 0x11, 0x22, 0x33}, 29), "", kPreset},
        MacCase{"WrongCode",
                [] {
                    Bytes a = bridgeAnswer({0x00, 0x20, 0x4A, 0x11, 0x22, 0x33});
                    // The code byte is set to the query's own code, 0xF6, as isQuery checks.
                    a[3] = 0xF6;
                    return a;
                }(),
                "", kPreset},
        MacCase{"FromAnotherHost", bridgeAnswer({0x00, 0x20, 0x4A, 0x11, 0x22, 0x33}), host(9),
                kPreset},
        MacCase{"Empty", Bytes{}, "", kPreset}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MacQuerySilent, KeepsThePresetAfterTenTries) {
    // The scoped clock records every wait. Each one runs out against the silent peer, so the list
    // of waits shows both their count and their length.
    ScopedNetClock clock;
    UdpPeer bridge(host(8), kQuery, [](const Bytes&) { return std::nullopt; });
    uint8_t out[6] = {};
    EXPECT_EQ(socket_GetMACAddress(127, 0, 0, 8, out), 1);
    EXPECT_EQ(mac(out), kPreset);
    EXPECT_EQ(clock->waits(), std::vector<uint32_t>(9, 50u));
}

TEST(MacQuerySimulatedBridge, ReportsTheBridgesMac) {
    sim::BridgeUdpResponder::Options options;
    options.bindAddress = host(8);
    options.mac = {0x00, 0x1D, 0x4B, 0xAB, 0xCD, 0xEF};
    sim::BridgeUdpResponder bridge(options);
    ASSERT_TRUE(bridge.start()) << bridge.error();
    uint8_t out[6] = {};
    EXPECT_EQ(socket_GetMACAddress(127, 0, 0, 8, out), 1);
    // The simulated responder answers the query with the MAC it was given.
    EXPECT_EQ(mac(out), (Bytes{0x00, 0x1D, 0x4B, 0xAB, 0xCD, 0xEF}));
}

// Scans give silent hosts only a short real wait; the recorded pauses stay
// those of the protocol.
class Discovery : public ::testing::Test {
protected:
    // For silent hosts each real wait is cut to 100 ms. The clock still moves on by the full wait.
    void SetUp() override { clock_->capPeerWaits(100); }
    ScopedNetClock clock_;
};

TEST_F(Discovery, FindsTheSimulatedBridgeAtHostFive) {
    sim::BridgeUdpResponder::Options options;
    options.bindAddress = host(5);
    sim::BridgeUdpResponder bridge(options);
    ASSERT_TRUE(bridge.start()) << bridge.error();
    const uint64_t start = clock_->nowMs();
    // Hosts 1 to 10 of 127.0.0.x are scanned, and the bridge is at 5.
    EXPECT_EQ(socket_FindXport(127, 0, 0, 1, 10), 5);
    EXPECT_EQ(bridge.probesAnswered(), 1);
    // Hosts 1 to 10 are asked at once and answer within one window on the
    // clock: the probe's two seconds and the bridge query's half second.
    EXPECT_EQ(clock_->nowMs() - start, 2000u + 500u);
}

TEST_F(Discovery, FindsABridgeThatAnswersOnlyTheBridgeQuery) {
    sim::BridgeUdpResponder::Options options;
    options.bindAddress = host(6);
    // With discovery turned off, the bridge query alone has to find the host.
    options.answerDiscovery = false;
    sim::BridgeUdpResponder bridge(options);
    ASSERT_TRUE(bridge.start()) << bridge.error();
    EXPECT_EQ(socket_FindXport(127, 0, 0, 6, 6), 6);
    EXPECT_EQ(bridge.queriesAnswered(), 1);
}

TEST_F(Discovery, DiscoveryAnswerNamingAnotherHostIsIgnored) {
    UdpPeer bridge(host(5), kDiscovery, [](const Bytes& r) -> std::optional<UdpPeer::Answer> {
        if (!isProbe(r)) return std::nullopt;
        return UdpPeer::Answer{discoveryAnswer(0, 6), ""};
    });
    // discoveryAnswer(0, 6) comes back from host 5, so the scan finds nothing. received shows that
    // the probe did go out.
    EXPECT_EQ(socket_FindXport(127, 0, 0, 5, 5), 0);
    EXPECT_EQ(bridge.received(), 1);
}

TEST_F(Discovery, DiscoveryAnswerFromAnotherHostIsIgnored) {
    UdpPeer bridge(host(5), kDiscovery, [](const Bytes& r) -> std::optional<UdpPeer::Answer> {
        if (!isProbe(r)) return std::nullopt;
        // The answer names host 5 but is sent from the socket at 127.0.0.7.
        return UdpPeer::Answer{discoveryAnswer(0, 5), host(7)};
    });
    EXPECT_EQ(socket_FindXport(127, 0, 0, 5, 5), 0);
}

TEST_F(Discovery, StrayDatagramBeforeTheAnswerDoesNotHideIt) {
    UdpPeer bridge(host(5), kDiscovery, [](const Bytes& r) -> std::optional<UdpPeer::Answer> {
        if (!isProbe(r)) return std::nullopt;
        UdpPeer::Answer a{discoveryAnswer(0, 5), ""};
        // An answer of the same bytes, sent from host 9, arrives first. The scan has to keep
        // listening for the one from host 5.
        a.stray = discoveryAnswer(0, 5);
        a.strayFrom = host(9);
        return a;
    });
    EXPECT_EQ(socket_FindXport(127, 0, 0, 5, 5), 5);
}

TEST_F(Discovery, BridgeAnswerFromAnotherHostIsIgnored) {
    UdpPeer bridge(host(5), kQuery, [](const Bytes& r) -> std::optional<UdpPeer::Answer> {
        if (!isQuery(r)) return std::nullopt;
        // Discovery gets no answer here. The bridge query's answer comes from host 4 rather than
        // from host 5.
        return UdpPeer::Answer{bridgeAnswer({0x00, 0x20, 0x4A, 1, 2, 3}), host(4)};
    });
    EXPECT_EQ(socket_FindXport(127, 0, 0, 5, 5), 0);
    EXPECT_EQ(bridge.received(), 1);
}

TEST_F(Discovery, AnswersOfEveryLengthCountOnlyWhenWhole) {
    // Each pass makes a new peer and destroys it at the end of the pass, which frees the port for
    // the next one. Lengths 0 to 39 find nothing; 40 and above find host 5.
    for (size_t length : {0u, 1u, 9u, 39u, 40u, 41u, 128u, 129u, 1500u}) {
        UdpPeer bridge(host(5), kDiscovery, [&](const Bytes& r) -> std::optional<UdpPeer::Answer> {
            if (!isProbe(r)) return std::nullopt;
            return UdpPeer::Answer{discoveryAnswer(0, 5, length), ""};
        });
        EXPECT_EQ(socket_FindXport(127, 0, 0, 5, 5), length >= 40 ? 5 : 0) << length << " bytes";
    }
}

TEST_F(Discovery, EmptyOrReversedRangesAndHostsZeroAnd255SendNothing) {
    // Peers sit at .255 on both ports, so any datagram sent to host 255 would be counted.
    UdpPeer at255(host(255), kDiscovery, [](const Bytes&) {
        return std::optional<UdpPeer::Answer>{UdpPeer::Answer{discoveryAnswer(0, 255), ""}};
    });
    UdpPeer query255(host(255), kQuery, [](const Bytes&) {
        return std::optional<UdpPeer::Answer>{
            UdpPeer::Answer{bridgeAnswer({0x00, 0x20, 0x4A, 1, 2, 3}), ""}};
    });
    // The cases are a reversed range, host 255 alone, a range past 255, an octet of 300 and a
    // negative octet. Each gives 0 before anything is sent, so neither peer receives anything and
    // the clock records no waits.
    EXPECT_EQ(socket_FindXport(127, 0, 0, 10, 9), 0);
    EXPECT_EQ(socket_FindXport(127, 0, 0, 255, 255), 0);
    EXPECT_EQ(socket_FindXport(127, 0, 0, 255, 300), 0);
    EXPECT_EQ(socket_FindXport(127, 0, 300, 1, 2), 0);
    EXPECT_EQ(socket_FindXport(-1, 0, 0, 1, 2), 0);
    EXPECT_EQ(at255.received() + query255.received(), 0);
    EXPECT_TRUE(clock_->waits().empty());
}

TEST_F(Discovery, LeavesAnOpenConnectionAlone) {
    // The script waits up to three seconds for a byte, which keeps the connection open through the
    // scan.
    TcpPeer bridge([](int client) { readBytes(client, 1, 3000); });
    ASSERT_EQ(socket_Open(127, 0, 0, 1, bridge.port()), 0);
    const int before = iSocket;
    // Host 3 has no bridge, and the scan must not touch iSocket.
    EXPECT_EQ(socket_FindXport(127, 0, 0, 3, 3), 0);
    EXPECT_EQ(iSocket, before);
    EXPECT_EQ(socket_IsOpen(), 1);
    socket_Close();
}

TEST_F(Discovery, ExportedFindXportTakesSixteenBitArguments) {
    sim::BridgeUdpResponder::Options options;
    options.bindAddress = host(5);
    sim::BridgeUdpResponder bridge(options);
    ASSERT_TRUE(bridge.start()) << bridge.error();
    // FindXport is the exported form, taking 16-bit arguments. The reversed range 6 to 5 gives 0.
    EXPECT_EQ(FindXport(127, 0, 0, 5, 5), 5);
    EXPECT_EQ(FindXport(127, 0, 0, 6, 5), 0);
}

}  // namespace
}  // namespace kaveno::net::test
