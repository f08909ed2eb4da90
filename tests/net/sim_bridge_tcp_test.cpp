// The simulated bridge's TCP pass-through: bytes go unchanged both ways
// between the connected client and the serial line; a new client takes the
// line over; bytes from the line with no client are dropped.
#include "net_peers.h"

#include "sim/bridge_tcp.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/socket.h>

namespace kaveno::net::test {
namespace {

int connectTo(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = loopback("127.0.0.1", port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int pending(int fd) {
    int n = 0;
    ioctl(fd, FIONREAD, &n);
    return n;
}

class PassThrough : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, line_), 0);
        bridge_ = std::make_unique<sim::BridgeTcpPassThrough>("127.0.0.1", 0, line_[0]);
        ASSERT_TRUE(bridge_->start()) << bridge_->error();
        ASSERT_GT(bridge_->port(), 0);
    }
    void TearDown() override {
        bridge_.reset();
        close(line_[0]);
        close(line_[1]);
    }
    int line_[2] = {-1, -1};  // [0] the bridge's end, [1] the reader's end
    std::unique_ptr<sim::BridgeTcpPassThrough> bridge_;
};

TEST_F(PassThrough, CarriesBytesBothWaysUnchanged) {
    const int client = connectTo(bridge_->port());
    ASSERT_GE(client, 0);
    const Bytes frame{0xFA, 0x01, 0x00, 0x00, 0x08};
    writeBytes(client, frame);
    EXPECT_EQ(readBytes(line_[1], frame.size()), frame);
    Bytes answer(256);
    for (size_t i = 0; i < answer.size(); ++i) answer[i] = static_cast<uint8_t>(i);
    writeBytes(line_[1], answer);
    EXPECT_EQ(readBytes(client, answer.size()), answer);
    close(client);
}

TEST_F(PassThrough, ANewClientTakesTheLineOver) {
    const int first = connectTo(bridge_->port());
    ASSERT_GE(first, 0);
    writeBytes(first, {0x01});
    ASSERT_EQ(readBytes(line_[1], 1), Bytes{0x01});
    const int second = connectTo(bridge_->port());
    ASSERT_GE(second, 0);
    EXPECT_TRUE(readBytes(first, 1, 3000).empty()) << "the first client was let go";
    writeBytes(second, {0x02});
    EXPECT_EQ(readBytes(line_[1], 1), Bytes{0x02});
    writeBytes(line_[1], {0x03});
    EXPECT_EQ(readBytes(second, 1), Bytes{0x03});
    EXPECT_EQ(bridge_->connections(), 2);
    close(first);
    close(second);
}

TEST_F(PassThrough, LineBytesWithoutAClientAreDropped) {
    writeBytes(line_[1], {0xEE, 0xEE});
    // The bridge takes them off the line before a client comes.
    for (int i = 0; i < 500 && pending(line_[0]) > 0; ++i) usleep(10000);
    ASSERT_EQ(pending(line_[0]), 0);
    const int client = connectTo(bridge_->port());
    ASSERT_GE(client, 0);
    writeBytes(client, {0x10});
    ASSERT_EQ(readBytes(line_[1], 1), Bytes{0x10});
    writeBytes(line_[1], {0x90, 0x00});
    EXPECT_EQ(readBytes(client, 2), (Bytes{0x90, 0x00}));
    close(client);
}

}  // namespace
}  // namespace kaveno::net::test
