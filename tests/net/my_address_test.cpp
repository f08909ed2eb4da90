// The computer's address from a substitute interface list, and SetIpPort.
#include "net/interfaces.h"
#include "net/net_socket.h"

#include <gtest/gtest.h>

namespace kaveno::net::test {
namespace {

// The substitute lister returns this list; TearDown unsets the lister and empties the list.
std::vector<InterfaceAddress> gList;
std::vector<InterfaceAddress> substitute() { return gList; }

InterfaceAddress entry(const char* name, bool ipv4, uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    InterfaceAddress e;
    e.name = name;
    e.ipv4 = ipv4;
    e.address[0] = a, e.address[1] = b, e.address[2] = c, e.address[3] = d;
    return e;
}

class MyAddress : public ::testing::Test {
protected:
    void SetUp() override { setInterfaceLister(substitute); }
    void TearDown() override {
        setInterfaceLister(nullptr);
        gList.clear();
    }
};

TEST_F(MyAddress, TakesTheFirstIPv4InterfaceOfAListedNameInSystemOrder) {
    // lo is skipped by its name, and eth1 is not IPv4. wlan1 is the first IPv4 entry with an
    // accepted name, so eth0 after it is ignored. Bytes pack lowest first: 10 + 256 + 131072 +
    // 50331648 = 50462986.
    gList = {entry("lo", true, 127, 0, 0, 1), entry("eth1", false, 0, 0, 0, 0),
             entry("wlan1", true, 10, 1, 2, 3), entry("eth0", true, 10, 9, 9, 9)};
    EXPECT_EQ(GetMyIpAddress(), 10 + 1 * 256 + 2 * 65536 + 3 * 16777216LL);
}

TEST_F(MyAddress, AFourthOctetFrom128IsSignExtended) {
    gList = {entry("eth2", true, 192, 168, 1, 200)};
    // 200 << 24 plus the lower octets is 3355551936, which does not fit in int32, so the result is
    // -939415360.
    const int64_t expected = static_cast<int32_t>(192u | 168u << 8 | 1u << 16 | 200u << 24);
    EXPECT_EQ(GetMyIpAddress(), expected);
    EXPECT_LT(GetMyIpAddress(), 0);
}

TEST_F(MyAddress, OtherNamesGiveZero) {
    // enp3s0, eth10 and ETH0 are not accepted names, and wlan0 is not IPv4, so names must match
    // exactly, case included.
    gList = {entry("lo", true, 127, 0, 0, 1), entry("enp3s0", true, 10, 0, 0, 2),
             entry("eth10", true, 10, 0, 0, 3), entry("ETH0", true, 10, 0, 0, 4),
             entry("wlan0", false, 0, 0, 0, 0)};
    EXPECT_EQ(GetMyIpAddress(), 0);
    gList.clear();
    EXPECT_EQ(GetMyIpAddress(), 0);
}

TEST(MyAddressSystem, TheSystemListIncludesLoopback) {
    bool loopback = false;
    for (const InterfaceAddress& i : systemInterfaces())
        if (i.ipv4 && i.address[0] == 127) loopback = true;
    EXPECT_TRUE(loopback);
}

TEST(SetIpPort, StoresTheAddressAndPortAndConnectsNothing) {
    // The socket is closed first, so IsOpen reflects only what SetIpPort does.
    socket_Close();
    EXPECT_EQ(SetIpPort(127, 0, 0, 5, 10001), 1);
    EXPECT_EQ(ipAdr0, 127);
    EXPECT_EQ(ipAdr1, 0);
    EXPECT_EQ(ipAdr2, 0);
    EXPECT_EQ(ipAdr3, 5);
    EXPECT_EQ(ipPortNum, 10001);
    EXPECT_EQ(socket_IsOpen(), 0);
    // A zero octet and port 65535 are stored as given.
    EXPECT_EQ(SetIpPort(192, 168, 0, 0, 65535), 1);
    EXPECT_EQ(ipAdr0, 192);
    EXPECT_EQ(ipAdr3, 0);
    EXPECT_EQ(ipPortNum, 65535);
    EXPECT_EQ(socket_IsOpen(), 0);
}

}  // namespace
}  // namespace kaveno::net::test
