// Discovery over a whole range (FindXport over 127.0.1.first-last): every
// host is asked at once and the answers are collected for one window of
// 2.5 s on the clock (the discovery probe's 2 s and the bridge query's
// 0.5 s); the lowest host with an accepted answer wins, whatever order the
// answers arrive in.
#include "net/net_socket.h"
#include "net_clock.h"
#include "bridge_datagrams.h"
#include "net_peers.h"

#include "sim/bridge_udp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kaveno::net::test {
namespace {

constexpr uint32_t kWindowMs = 2500;
constexpr int kDiscovery = 11000;
constexpr int kQuery = 30718;

std::string host(int h) { return "127.0.1." + std::to_string(h); }

// A simulated bridge at 127.0.1.h; some answer only the bridge query.
struct Bridge {
    int host;
    bool answersDiscovery;
};

struct RangeCase {
    const char* name;
    std::vector<Bridge> bridges;
    int first;
    int last;
    int expected;
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class DiscoveryRange : public ::testing::TestWithParam<RangeCase> {
protected:
    void SetUp() override { clock_->capPeerWaits(100); }
    ScopedNetClock clock_;
};

TEST_P(DiscoveryRange, FindsTheLowestAnsweringHostInOneWindow) {
    const RangeCase& c = GetParam();
    std::vector<std::unique_ptr<sim::BridgeUdpResponder>> bridges;
    for (const Bridge& b : c.bridges) {
        sim::BridgeUdpResponder::Options options;
        options.bindAddress = host(b.host);
        options.answerDiscovery = b.answersDiscovery;
        bridges.push_back(std::make_unique<sim::BridgeUdpResponder>(options));
        ASSERT_TRUE(bridges.back()->start()) << bridges.back()->error();
    }
    // Silent peers at the ends and the middle of the range count what
    // reached them.
    std::vector<std::unique_ptr<UdpPeer>> silent;
    for (int h : {1, 2, 128, 253, 254}) {
        bool isBridge = false;
        for (const Bridge& b : c.bridges) isBridge = isBridge || b.host == h;
        if (isBridge || h < c.first || h > c.last) continue;
        for (int port : {kDiscovery, kQuery})
            silent.push_back(std::make_unique<UdpPeer>(
                host(h), port, [](const Bytes&) { return std::optional<UdpPeer::Answer>{}; }));
    }
    const uint64_t start = clock_->nowMs();
    EXPECT_EQ(socket_FindXport(127, 0, 1, c.first, c.last), c.expected);
    const uint64_t took = clock_->nowMs() - start;
    // Every bridge of the range was asked once by each message it knows,
    // the others never (the peers count on threads of their own).
    for (size_t i = 0; i < bridges.size(); ++i) {
        const Bridge& b = c.bridges[i];
        const int asked = b.host >= c.first && b.host <= c.last ? 1 : 0;
        sim::BridgeUdpResponder& bridge = *bridges[i];
        EXPECT_EQ(
            settledCount([&] { return bridge.probesAnswered(); }, b.answersDiscovery ? asked : 0),
            b.answersDiscovery ? asked : 0)
            << "bridge at " << b.host;
        EXPECT_EQ(settledCount([&] { return bridge.queriesAnswered(); }, asked), asked)
            << "bridge at " << b.host;
    }
    for (const auto& peer : silent) EXPECT_EQ(settledCount([&] { return peer->received(); }, 1), 1);
    // One window on the clock; the lowest host of the range ends it early.
    if (c.expected == c.first) {
        EXPECT_LT(took, kWindowMs);
    } else {
        EXPECT_EQ(took, kWindowMs);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, DiscoveryRange,
    ::testing::Values(RangeCase{"SilentSlash24", {}, 1, 254, 0},
                      RangeCase{"BridgesAtSevenAnd200", {{7, true}, {200, true}}, 1, 254, 7},
                      RangeCase{"OnlyTheBridgeQueryAnswered", {{9, false}}, 1, 254, 9},
                      RangeCase{
                          "QueryOnlyBridgeBelowAFullOne", {{200, true}, {30, false}}, 1, 254, 30},
                      RangeCase{"BridgeAtTheFirstHost", {{1, true}, {5, true}}, 1, 254, 1},
                      RangeCase{"HostsZeroAnd255AreLeftOut", {{254, true}}, 0, 255, 254},
                      RangeCase{"RangeStartsAboveABridge", {{7, true}, {12, false}}, 10, 20, 12}),
    [](const auto& info) { return std::string(info.param.name); });

// A higher host that answers at once does not beat a lower one that answers
// later within the window. Real waits here: the lower bridge answers after
// 300 ms.
TEST(DiscoveryRangeOrder, ALowerHostAnsweringLaterStillWins) {
    const Bytes answer = discoveryAnswer(1, 7);
    UdpPeer late(host(7), kDiscovery, [&](const Bytes& r) -> std::optional<UdpPeer::Answer> {
        if (r != kDiscoveryProbe) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return UdpPeer::Answer{answer, ""};
    });
    sim::BridgeUdpResponder::Options options;
    options.bindAddress = host(200);
    sim::BridgeUdpResponder fast(options);
    ASSERT_TRUE(late.bound());
    ASSERT_TRUE(fast.start()) << fast.error();
    EXPECT_EQ(socket_FindXport(127, 0, 1, 1, 254), 7);
    EXPECT_EQ(fast.probesAnswered(), 1);
}

// Ranges that ask nobody: no datagram, no window.
TEST(DiscoveryRangeBadInput, EmptyRangesAndBadOctetsAskNobody) {
    ScopedNetClock clock;
    UdpPeer at255(host(255), kDiscovery,
                  [](const Bytes&) { return std::optional<UdpPeer::Answer>{}; });
    UdpPeer at0(host(0), kDiscovery, [](const Bytes&) { return std::optional<UdpPeer::Answer>{}; });
    const int cases[][5] = {{127, 0, 1, 20, 10},  {127, 0, 1, 0, 0},   {127, 0, 1, 255, 255},
                            {127, 0, 1, 255, 0},  {127, 0, 1, -5, -1}, {127, 0, 256, 1, 254},
                            {127, -1, 1, 1, 254}, {300, 0, 1, 1, 254}};
    for (const auto& c : cases)
        EXPECT_EQ(socket_FindXport(c[0], c[1], c[2], c[3], c[4]), 0)
            << c[0] << "." << c[1] << "." << c[2] << " " << c[3] << "-" << c[4];
    EXPECT_EQ(FindXport(127, 0, 1, 9, 8), 0);
    EXPECT_TRUE(clock->waits().empty());
    EXPECT_EQ(at255.received() + at0.received(), 0);
}

}  // namespace
}  // namespace kaveno::net::test
