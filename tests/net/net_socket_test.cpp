// The TCP connection to a bridge over real loopback sockets: receives that
// arrive in parts, short or not at all; peers that flood, trickle, close or
// reset; sends that the peer takes slowly or never; refused connections.
#include "net/net_socket.h"
#include "net_peers.h"

#include "net_clock.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace kaveno::net::test {
namespace {

// The library connected to a listening socket on 127.0.0.1; the test holds
// the accepted end as the bridge.
class SocketTest : public ::testing::Test {
protected:
    // The clock goes in before socket_Open so that it records whatever the open waits for.
    // Clearing the pauses after the connection is made leaves each test's pause checks with only
    // the pauses that the test itself causes.
    void SetUp() override {
        platform::setClock(&clock_);
        listenFd_ = boundSocket(SOCK_STREAM, "127.0.0.1", 0);
        ASSERT_GE(listenFd_, 0);
        ASSERT_EQ(listen(listenFd_, 4), 0);
        // socket_Open takes the four octets and the port and gives 0 on success. The listen
        // backlog completes the library's connect before accept runs, so the accept that follows
        // returns the far end of that same connection.
        ASSERT_EQ(socket_Open(127, 0, 0, 1, boundPort(listenFd_)), 0);
        bridge_ = accept(listenFd_, nullptr, nullptr);
        ASSERT_GE(bridge_, 0);
        clock_.clearPauses();
    }
    // The library's socket is closed first, and the clock is uninstalled last. clock_ dies with
    // the fixture, so leaving it installed would leave the library holding a dangling pointer.
    void TearDown() override {
        socket_Close();
        if (bridge_ >= 0) close(bridge_);
        if (listenFd_ >= 0) close(listenFd_);
        platform::setClock(nullptr);
    }
    // Closes the bridge's end with a reset instead of an orderly close.
    void resetBridge() {
        // SO_LINGER switched on with a zero timeout makes close() send a reset (RST) rather than
        // an orderly close. bridge_ is set to -1 so that TearDown does not close it a second time.
        linger hard{1, 0};
        setsockopt(bridge_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        close(bridge_);
        bridge_ = -1;
    }

    NetTestClock clock_;
    int listenFd_ = -1;
    int bridge_ = -1;
};

TEST_F(SocketTest, TenBytesArrivingAsFourThenSixAreReceivedWhole) {
    writeBytes(bridge_, {1, 2, 3, 4});
    // The other six come while the library waits for the second time.
    clock_.onWait = [&](int n) {
        if (n == 2) writeBytes(bridge_, {5, 6, 7, 8, 9, 10});
    };
    uint8_t buffer[10];
    // The first four bytes are already waiting, so the first wait ends at once. The second wait,
    // through onWait, brings in the other six.
    EXPECT_EQ(socket_Recv(buffer, 10), 10);
    EXPECT_EQ(Bytes(buffer, buffer + 10), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_LE(clock_.waits().size(), 5u);
    // Each wait asks for the full kRecvWaitMs: a wait that ended early does not make the next one
    // shorter.
    for (uint32_t wait : clock_.waits()) EXPECT_EQ(wait, kRecvWaitMs);
    EXPECT_TRUE(clock_.pauses().empty());
}

TEST_F(SocketTest, OnlyFourOfTenBytesGiveFourAfterTheWindow) {
    writeBytes(bridge_, {0xA1, 0xA2, 0xA3, 0xA4});
    uint8_t buffer[10];
    // Filling the buffer with 0xEE shows that the bytes which never arrived are zeroed and not
    // just left alone.
    std::memset(buffer, 0xEE, sizeof buffer);
    const uint64_t start = clock_.elapsedMs();
    EXPECT_EQ(socket_Recv(buffer, 10), 4);
    EXPECT_EQ(Bytes(buffer, buffer + 10), (Bytes{0xA1, 0xA2, 0xA3, 0xA4, 0, 0, 0, 0, 0, 0}))
        << "the rest of the buffer is cleared";
    EXPECT_GE(clock_.elapsedMs() - start, kRecvWindowMs);
    // The extra millisecond allows for the first wait. The four waiting bytes end it early, so it
    // counts only the real time it took.
    EXPECT_LE(clock_.elapsedMs() - start, kRecvWindowMs + 1);
    // Waits may ask for less than kRecvWaitMs, but never for more.
    for (uint32_t wait : clock_.waits()) EXPECT_LE(wait, kRecvWaitMs);
}

// A bridge passing a 9600-baud line delivers about a byte a millisecond:
// each byte ends a wait early, and the receive still has its whole window
// (counted in waits it would have ended after five bytes).
TEST_F(SocketTest, BridgeDeliveringAByteEachMillisecondGetsTheWholeWindow) {
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        for (int i = 0; i < 30 && !stop; ++i) {
            writeBytes(bridge_, {static_cast<uint8_t>(i)});
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    uint8_t buffer[30];
    // All 30 bytes must come in, although each byte ends a wait after about a millisecond.
    EXPECT_EQ(socket_Recv(buffer, 30), 30);
    // Getting value 29 in the last place shows that every byte came in order.
    EXPECT_EQ(buffer[29], 29);
    stop = true;
    trickle.join();
}

TEST_F(SocketTest, BridgeThatAcceptsAndNeverAnswersGivesNothingWithinTheBoundedWait) {
    uint8_t buffer[8];
    EXPECT_EQ(socket_Recv(buffer, 8), 0);
    // Every wait runs out against a silent peer, so the waits asked for add up to exactly the
    // window.
    EXPECT_EQ(clock_.waited(), kRecvWindowMs);
    // Silence alone does not close the connection.
    EXPECT_EQ(socket_IsOpen(), 1);
}

TEST_F(SocketTest, BridgeClosingInTheMiddleOfAnAnswerEndsTheReceiveAtOnce) {
    writeBytes(bridge_, {0x90, 0x00, 0x12});
    close(bridge_);
    bridge_ = -1;
    uint8_t buffer[10];
    // The three bytes that came before the close are returned, and the end of the stream stops the
    // receive.
    EXPECT_EQ(socket_Recv(buffer, 10), 3);
    EXPECT_LT(clock_.waits().size(), 5u) << "no waiting for a peer that has gone";
    // Nothing is left to read once the peer has gone.
    EXPECT_EQ(socket_Recv(buffer, 10), 0);
}

TEST_F(SocketTest, ResetByTheBridgeNeitherCrashesNorCountsBackwards) {
    resetBridge();
    uint8_t buffer[10];
    EXPECT_EQ(socket_Recv(buffer, 10), 0);
    // Sending on the reset connection must not raise SIGPIPE; the count
    // never goes below zero.
    const uint8_t frame[5] = {0xFA, 0x01, 0x00, 0x00, 0x08};
    // Three sends cover the sends made after the reset has already been reported, as well as the
    // first one.
    for (int i = 0; i < 3; ++i) {
        const int sent = socket_Send(frame, sizeof frame);
        EXPECT_GE(sent, 0);
        EXPECT_LE(sent, 5);
    }
}

TEST_F(SocketTest, FloodingBridgeGivesExactlyTheBytesAsked) {
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        const Bytes chunk(4096, 0x55);
        // Non-blocking sends keep the socket buffers full. The thread sleeps for a millisecond
        // while they are full and stops on any other error.
        while (!stop) {
            const ssize_t n =
                send(bridge_, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN) break;
            if (n < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    uint8_t buffer[10];
    // Only the ten bytes asked for are taken, however much more is waiting.
    EXPECT_EQ(socket_Recv(buffer, 10), 10);
    EXPECT_EQ(buffer[9], 0x55);
    EXPECT_LE(clock_.waits().size(), 5u);
    stop = true;
    flood.join();
}

TEST_F(SocketTest, TricklingBridgeDoesNotHoldTheReceivePastItsWindow) {
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        while (!stop) {
            writeBytes(bridge_, {0x33});
            // One byte goes out each second. Stop is checked every 10 ms so that join returns
            // quickly.
            for (int i = 0; i < 100 && !stop; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    uint8_t buffer[10];
    const uint64_t start = clock_.elapsedMs();
    const int got = socket_Recv(buffer, 10);
    // At most the first byte arrives within the window. The next one is a second away.
    EXPECT_LE(got, 1);
    EXPECT_GE(clock_.elapsedMs() - start, kRecvWindowMs);
    EXPECT_LE(clock_.elapsedMs() - start, kRecvWindowMs + 1);
    stop = true;
    trickle.join();
}

TEST_F(SocketTest, SendGoesOutWholeAndPausesAfterwards) {
    const uint8_t frame[5] = {0xFA, 0x04, 0xED, 0xED, 0x04};
    EXPECT_EQ(socket_Send(frame, sizeof frame), 5);
    EXPECT_EQ(readBytes(bridge_, 5), Bytes(frame, frame + 5));
    // Exactly one pause of kSendPauseMs is recorded, after the whole frame has gone out.
    EXPECT_EQ(clock_.pauses(), std::vector<uint32_t>{kSendPauseMs});
}

TEST_F(SocketTest, ShortSendsAreCompletedWhileTheBridgeReads) {
    std::thread reader([&] {
        size_t got = 0;
        // 4u << 20 is 4194304 bytes, which is more than the loopback buffers hold. socket_Send
        // therefore gets short writes and has to loop while this thread drains the bridge in reads
        // of 64 KiB.
        while (got < (4u << 20)) {
            const Bytes part = readBytes(bridge_, 65536, 2000);
            if (part.empty()) break;
            got += part.size();
        }
    });
    const Bytes big(4u << 20, 0xC3);
    EXPECT_EQ(socket_Send(big.data(), static_cast<int>(big.size())), static_cast<int>(big.size()));
    reader.join();
}

TEST_F(SocketTest, SendToABridgeThatNeverReadsGivesUpAfterBoundedAttempts) {
    // Nothing reads the bridge's end, so the send fills the buffers and stops.
    clock_.capPeerWaits(1);
    // 32 MiB is far more than the buffers can hold while no one reads them.
    const Bytes big(32u << 20, 0x3C);
    const int sent = socket_Send(big.data(), static_cast<int>(big.size()));
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, static_cast<int>(big.size()));
    EXPECT_LE(clock_.waits().size(), 100u);
    // A send that gives up part of the way still pauses once.
    EXPECT_EQ(clock_.pauses(), std::vector<uint32_t>{kSendPauseMs});
}

TEST_F(SocketTest, OpeningAgainClosesTheFirstConnection) {
    const uint64_t before = connectionNumber();
    ASSERT_EQ(socket_Open(127, 0, 0, 1, boundPort(listenFd_)), 0);
    // Each successful open raises connectionNumber by one.
    EXPECT_EQ(connectionNumber(), before + 1);
    // The first connection has been closed, so the bridge's end reads end-of-stream within two
    // seconds.
    EXPECT_TRUE(readBytes(bridge_, 1, 2000).empty()) << "the first connection was closed";
    // Accepting the second connection takes it off the backlog. Closing it leaves nothing open for
    // TearDown.
    const int second = accept(listenFd_, nullptr, nullptr);
    ASSERT_GE(second, 0);
    close(second);
}

TEST_F(SocketTest, AFailedOpenLeavesTheOpenConnection) {
    const int fd = boundSocket(SOCK_STREAM, "127.0.0.1", 0);
    // Binding a socket to get a free port and then closing it gives a port where nothing listens,
    // so a connect there is refused.
    const int refusing = boundPort(fd);
    close(fd);
    const int before = iSocket;
    const uint64_t number = connectionNumber();
    // -3 is what socket_Open gives for a refused connection. It changes neither iSocket nor
    // connectionNumber.
    EXPECT_EQ(socket_Open(127, 0, 0, 1, refusing), -3);
    EXPECT_EQ(iSocket, before);
    EXPECT_EQ(connectionNumber(), number);
    const uint8_t byte = 0x42;
    // The earlier connection still carries bytes to the bridge.
    EXPECT_EQ(socket_Send(&byte, 1), 1);
    EXPECT_EQ(readBytes(bridge_, 1), Bytes{0x42});
}

TEST(SocketWithoutConnection, CallsDoNothingAndReportNothing) {
    ScopedNetClock clock;
    // The close comes first so the test starts with no connection, whatever ran before it. A
    // second close still gives 0.
    socket_Close();
    EXPECT_EQ(socket_IsOpen(), 0);
    EXPECT_EQ(socket_Close(), 0);
    uint8_t buffer[4] = {9, 9, 9, 9};
    EXPECT_EQ(socket_Send(buffer, 4), 0);
    EXPECT_EQ(socket_Recv(buffer, 4), 0);
    // With no socket, no calls reach the clock.
    EXPECT_TRUE(clock->pauses().empty());
    EXPECT_TRUE(clock->waits().empty());
}

TEST(SocketOpen, RefusedConnectionFailsAndLeavesNoSocket) {
    const int fd = boundSocket(SOCK_STREAM, "127.0.0.1", 0);
    ASSERT_GE(fd, 0);
    const int port = boundPort(fd);
    close(fd);  // nothing listens there any more
    EXPECT_EQ(socket_Open(127, 0, 0, 1, port), -3);
    EXPECT_EQ(socket_IsOpen(), 0);
    // iSocket is -1 when no socket is held.
    EXPECT_EQ(iSocket, -1);
}

TEST(SocketOpen, ClosingReleasesTheDescriptor) {
    // The empty script lets the peer accept a connection and close it at once.
    TcpPeer peer([](int) {});
    ASSERT_EQ(socket_Open(127, 0, 0, 1, peer.port()), 0);
    EXPECT_EQ(socket_IsOpen(), 1);
    EXPECT_EQ(socket_Close(), 0);
    // socket_Close gives 0 and sets iSocket back to -1.
    EXPECT_EQ(iSocket, -1);
    EXPECT_EQ(socket_IsOpen(), 0);
}

}  // namespace
}  // namespace kaveno::net::test
