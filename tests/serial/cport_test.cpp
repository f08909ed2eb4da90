// The serial port over real pseudo-terminals: line settings as the other
// side sees them, speeds, reads against dripping, silent, flooding and
// vanishing peers, writes, device paths and the exported raw calls.
#include "pty_peer.h"

#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <string>

namespace {

using namespace kaveno::serial::test;

// Fixture that gives each test one CPort; clock_, serialEntry and openDescriptors come from
// SerialTest, and the tests check the waits and pauses recorded on clock_ rather than real time.
class Port : public SerialTest {
protected:
    // A port object connected to the terminal as port 3.
    CPort& open(const Pty& pty) {
        // The path must be stored under number 3 before SetPort and Connect, since Connect opens
        // whatever path is stored for the port's number (see PathsThatDoNotOpen).
        EXPECT_EQ(SetComLinux(3, pty.path().c_str()), 1);
        port_.SetPort(3);
        // EXPECT rather than ASSERT, so a failed connect still returns the port; tests that need
        // the line then ASSERT on IsConn themselves.
        EXPECT_EQ(port_.Connect(), 1);
        return port_;
    }
    CPort port_;
};

// The line's settings, read on the master side: a line the library holds
// is open for it alone, so only root could open its terminal side again.
termios settingsOf(const Pty& pty) {
    // Zero-initialised, so a failed tcgetattr yields all-clear flags instead of stack garbage.
    termios tio{};
    EXPECT_EQ(tcgetattr(pty.master(), &tio), 0);
    return tio;
}

speed_t speedOf(const Pty& pty) {
    const termios tio = settingsOf(pty);
    return cfgetospeed(&tio);
}

TEST_F(Port, LineSettingsAsTheOtherSideSeesThem) {
    Pty pty;
    CPort& port = open(pty);
    ASSERT_EQ(port.IsConn(), 1);
    const termios tio = settingsOf(pty);
    // Together these checks describe a raw 8N1 line with the receiver enabled and modem lines
    // ignored.
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u)
        << "no parity, one stop bit, no flow control";
    EXPECT_NE(tio.c_cflag & CREAD, 0u);
    EXPECT_NE(tio.c_cflag & CLOCAL, 0u);
    EXPECT_EQ(tio.c_iflag, static_cast<tcflag_t>(IGNPAR))
        << "no software flow control, no input processing";
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    // VMIN and VTIME of 0 make every read return at once with whatever is queued, so all read
    // timing comes from the port's own wait loop on clock_.
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
    // An unconfigured port opens at 9600 in both directions.
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B9600));
    EXPECT_EQ(cfgetispeed(&tio), static_cast<speed_t>(B9600));
}

TEST_F(Port, SetBaudOnAnOpenPortAppliesTableSpeedsOnly) {
    Pty pty;
    CPort& port = open(pty);
    port.SetBaud(115200);
    // baudrate records the requested value even when it is rejected, as the 4800 case shows.
    EXPECT_EQ(baudrate, 115200);
    EXPECT_EQ(speedOf(pty), static_cast<speed_t>(B115200));
    port.SetBaud(4800);
    EXPECT_EQ(baudrate, 4800);
    // 4800 is not in the speed table, so the line stays at the previous 115200 rather than falling
    // back to 9600.
    EXPECT_EQ(speedOf(pty), static_cast<speed_t>(B115200))
        << "a speed outside the table keeps the line's speed";
}

TEST(SpeedTable, OnlyFiveSpeeds) {
    struct Case {
        int in, out;
    } cases[] = {{9600, 9600}, {19200, 19200}, {38400, 38400}, {57600, 57600}, {115200, 115200},
                 {4800, -1},   {0, -1},        {-9600, -1},    {230400, -1}};
    // get_baud echoes the five supported speeds and returns -1 for everything else, including
    // zero, negative and higher speeds.
    for (const Case& c : cases) EXPECT_EQ(get_baud(c.in), c.out) << c.in;
}

TEST_F(Port, SetPortKeepsNumbersOfTheRange) {
    struct Case {
        unsigned long in;
        uint16_t out;
    } cases[] = {{1, 1}, {256, 256}, {0, 1}, {257, 1}, {70000, 1}};
    for (const Case& c : cases) {
        CPort p;
        p.SetPort(c.in);
        EXPECT_EQ(p.portNumber(), c.out) << c.in;
    }
    CPort network;
    network.SetTcpIp(127, 0, 0, 1);
    // In TCP/IP mode the value is a TCP port, so 10001 is kept instead of being clamped to 1.
    network.SetPort(10001);
    EXPECT_EQ(network.portNumber(), 10001) << "a TCP port in network mode";
    EXPECT_TRUE(network.IsTcpIpMode());
    EXPECT_EQ(network.Connect(), 0) << "no network transport: the port never connects";
    EXPECT_EQ(network.IsConn(), 0);
    uint8_t b[4];
    EXPECT_EQ(network.Read(b, 4), 0);
    EXPECT_EQ(network.Write(b, 4), 0);
}

TEST_F(Port, ReadTakesWhatIsThereWithoutWaiting) {
    Pty pty;
    CPort& port = open(pty);
    ASSERT_EQ(write(pty.master(), "0123456789", 10), 10);
    // Polling first ensures all ten bytes are queued before Read starts, so a read that never
    // waits is deterministic.
    pollfd p{port.descriptor(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    uint8_t buf[10];
    clock_->clearPauses();
    EXPECT_EQ(port.Read(buf, 10), 10);
    EXPECT_EQ(std::string(buf, buf + 10), "0123456789");
    EXPECT_TRUE(clock_->waits().empty());
}

// The read window is half a second on the clock; waits are of up to 5 ms
// and a byte ends them early.
TEST_F(Port, ReadEndsWhenItsHalfSecondHasPassed) {
    Pty pty;
    CPort& port = open(pty);
    // 200 bytes at 10 ms apart would take about two seconds, four times the window, so the read
    // must stop partway through.
    DrippingPeer peer(pty, 200, 10);
    uint8_t buf[200];
    clock_->clearPauses();
    const uint64_t start = clock_->elapsedMs();
    const int32_t got = port.Read(buf, 200);
    EXPECT_GT(got, 0);
    EXPECT_LT(got, 200);
    EXPECT_GE(clock_->elapsedMs() - start, 500u);
    // The window is 500 ms with one millisecond of slack for the final wait.
    EXPECT_LE(clock_->elapsedMs() - start, 501u);
    for (uint32_t w : clock_->waits()) EXPECT_LE(w, 5u);
    EXPECT_TRUE(clock_->pauses().empty());
}

TEST_F(Port, ReadOnASilentLineEndsAfterItsWindow) {
    Pty pty;
    CPort& port = open(pty);
    uint8_t buf[4] = {1, 2, 3, 4};
    EXPECT_EQ(port.Read(buf, 4), 0);
    // Read zeroes the buffer before reading, so stale bytes never look like received data.
    EXPECT_EQ(buf[0], 0) << "the buffer is cleared";
    // 100 waits of 5 ms make up exactly the 500 ms window.
    EXPECT_EQ(clock_->waits(), std::vector<uint32_t>(100, 5u)) << "half a second in waits of 5 ms";
}

// A line at 9600 baud delivers about one byte a millisecond: each byte ends
// a wait early, and the read still has its whole window (counted in waits it
// would have given up after about 100 bytes).
TEST_F(Port, ReadOfALineDeliveringAByteEachMillisecondTakesTheWholeAnswer) {
    Pty pty;
    CPort& port = open(pty);
    // 200 bytes at one per millisecond arrive in about 200 ms, well inside the window. If the
    // window were counted in waits, each byte ending a wait early would still use one of the 100
    // waits.
    DrippingPeer peer(pty, 200, 1);
    uint8_t buf[200];
    ASSERT_EQ(port.Read(buf, 200), 200);
    // The peer sends the alphabet in a cycle: 199 % 26 = 17, so the last byte is 'r'.
    EXPECT_EQ(buf[199], 'a' + 199 % 26);
}

TEST_F(Port, RawReadOfAByteEachMillisecondGetsMoreThanAHundred) {
    Pty pty;
    // serialEntry makes this terminal the active entry used by the exported raw calls.
    serialEntry(pty);
    DrippingPeer peer(pty, 300, 1);
    // An index of -1 performs a read and returns the byte count; 300 bytes need more than 100
    // early-ended waits.
    EXPECT_EQ(readSerialPort_char(-1), 300);
}

TEST_F(Port, QuickReadKeepsReadingWhileBytesDrip) {
    Pty pty;
    CPort& port = open(pty);
    // Each 10 ms gap is shorter than QuickRead's 75 ms quiet limit, so all 20 bytes are collected;
    // the last one, 'a' + 19, is 't'.
    DrippingPeer peer(pty, 20, 10);
    uint8_t buf[20];
    EXPECT_EQ(port.QuickRead(buf, 20), 20);
    EXPECT_EQ(buf[19], 'a' + 19);
}

TEST_F(Port, QuickReadEndsAfterSeventyFiveMillisecondsWithoutAByte) {
    Pty pty;
    CPort& port = open(pty);
    ASSERT_EQ(write(pty.master(), "xy", 2), 2);
    uint8_t buf[8];
    EXPECT_EQ(port.QuickRead(buf, 8), 2);
    size_t ones = 0;
    for (uint32_t w : clock_->waits()) ones += w == 1u;
    // QuickRead waits in steps of 1 ms only.
    EXPECT_EQ(ones, clock_->waits().size());
    EXPECT_GE(clock_->waits().size(), 74u);
    // After the two bytes, about 75 one-millisecond waits without input end the read; one wait
    // either way is allowed.
    EXPECT_LE(clock_->waits().size(), 76u);
}

TEST_F(Port, WriteDeliversEveryByte) {
    Pty pty;
    CPort& port = open(pty);
    ScriptedPeer peer(pty, {});
    const uint8_t bytes[] = {0xFA, 0x01, 0x02, 0x00, 0x08, 0x00, 0xFF};
    EXPECT_EQ(port.Write(bytes, sizeof bytes), 7);
    // The peer's copy is polled for up to 200 × 5 ms = 1 s before comparing.
    for (int i = 0; i < 200 && peer.received().size() < 7; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(peer.received(), Bytes(bytes, bytes + 7));
}

TEST_F(Port, WriteToAFullLineStopsAfterItsAttempts) {
    Pty pty;
    CPort& port = open(pty);
    // Nobody reads the master: the line fills and takes no more.
    std::vector<uint8_t> lots(1 << 20, 0x55);
    const int32_t written = port.Write(lots.data(), static_cast<int32_t>(lots.size()));
    EXPECT_GT(written, 0);
    EXPECT_LT(written, static_cast<int32_t>(lots.size()));
    // A write that cannot progress gives up after at most 99 waits rather than blocking.
    EXPECT_LE(clock_->waits().size(), 99u);
}

TEST_F(Port, PeerHangingUpMidAnswerEndsTheRead) {
    Pty pty;
    CPort& port = open(pty);
    {
        // The block scope destroys the peer, and so ends the other side, before the port reads.
        ScriptedPeer peer(pty, {{0, {1, 2, 3}}}, true);
        for (int i = 0; i < 400 && !peer.scriptDone(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    uint8_t buf[10];
    clock_->clearPauses();
    // A hang-up may discard what was in flight; the read ends either way.
    EXPECT_LE(port.Read(buf, 10), 3);
    // A hung-up line ends the read within two waits instead of spinning for the whole window.
    EXPECT_LE(clock_->waits().size(), 2u) << "no spinning on a dead line";
    EXPECT_EQ(port.Read(buf, 10), 0);
    EXPECT_EQ(port.QuickRead(buf, 10), 0);
    EXPECT_LE(clock_->waits().size(), 4u);
    // After the hang-up, writes report nothing delivered.
    EXPECT_EQ(port.Write(buf, 10), 0);
}

TEST_F(Port, FloodingPeerFillsTheBufferAndNoMore) {
    Pty pty;
    CPort& port = open(pty);
    std::atomic<bool> stop{false};
    // A non-blocking master makes the flood's writes fail on a full buffer instead of blocking, so
    // the thread sees stop and join returns.
    fcntl(pty.master(), F_SETFL, fcntl(pty.master(), F_GETFL) | O_NONBLOCK);
    std::thread flood([&] {
        uint8_t chunk[256];
        std::memset(chunk, 0xEE, sizeof chunk);
        while (!stop) {
            if (write(pty.master(), chunk, sizeof chunk) < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // One spare zero byte after the 1024 requested, against a flood of 0xEE, shows any overrun.
    std::vector<uint8_t> buf(1025, 0);
    EXPECT_EQ(port.Read(buf.data(), 1024), 1024);
    EXPECT_EQ(buf[1024], 0) << "nothing written past the length";
    EXPECT_EQ(port.QuickRead(buf.data(), 1024), 1024);
    // ExpectAscii still returns on input that never stops and never matches.
    EXPECT_EQ(port.ExpectAscii("never", nullptr), 0);
    stop = true;
    flood.join();
}

TEST_F(Port, SendAsciiWritesPairsWithAPauseAfterEach) {
    Pty pty;
    CPort& port = open(pty);
    ScriptedPeer peer(pty, {});
    port.SendAscii("RFID:VAR\r");
    // Nine characters are sent as four pairs plus a final single one, each followed by a 1 ms
    // pause: ceil(9 / 2) = 5.
    EXPECT_EQ(clock_->pauses(), std::vector<uint32_t>(5, 1u));
    for (int i = 0; i < 200 && peer.received().size() < 9; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const Bytes got = peer.received();
    EXPECT_EQ(std::string(got.begin(), got.end()), "RFID:VAR\r");
}

TEST_F(Port, ExpectAsciiLooksForBothTexts) {
    Pty pty;
    CPort& port = open(pty);
    ASSERT_EQ(write(pty.master(), "abc Velotra>", 12), 12);
    // The result is 1 only when both texts are found; the second call has only "abc", so it gives
    // 0.
    EXPECT_EQ(port.ExpectAscii("abc", "Velotra>"), 1);
    ASSERT_EQ(write(pty.master(), "abc", 3), 3);
    EXPECT_EQ(port.ExpectAscii("abc", "Velotra>"), 0);
}

TEST_F(Port, DisconnectClosesAndIsHarmlessTwice) {
    Pty pty;
    const int before = openDescriptors();
    CPort& port = open(pty);
    // Connect adds exactly one open descriptor, and Disconnect releases it.
    EXPECT_EQ(openDescriptors(), before + 1);
    EXPECT_EQ(port.Disconnect(), 1);
    EXPECT_EQ(port.IsConn(), 0);
    // A second Disconnect on a closed port still returns 1.
    EXPECT_EQ(port.Disconnect(), 1);
    EXPECT_EQ(openDescriptors(), before);
}

// The terminal is in exclusive mode (TIOCGEXCL), or -1 when that cannot be
// asked.
int exclusiveMode(const Pty& pty) {
    // O_NONBLOCK and O_NOCTTY keep the probe from blocking on the line or making it the
    // controlling terminal.
    const int fd = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    // With TIOCEXCL set, non-root opens fail with EBUSY, so that failure counts as exclusive.
    if (fd < 0) return errno == EBUSY ? 1 : -1;
    int exclusive = -1;
    if (ioctl(fd, TIOCGEXCL, &exclusive) != 0) exclusive = -1;
    close(fd);
    return exclusive;
}

// A line is used by one port at a time: while one holds it, opening it
// again (another program, or another port of this one) fails like a line
// that does not open, and leaves the holder's line as it was. Closing the
// port gives the line back.
TEST_F(Port, LineInUseDoesNotOpenAgainUntilItIsClosed) {
    Pty pty;
    CPort& holder = open(pty);
    EXPECT_EQ(exclusiveMode(pty), 1) << "the terminal refuses other opens";
    // A distinct speed, so it can be seen whether the failed second open changes the line.
    holder.SetBaud(19200);
    const int before = openDescriptors();
    CPort second;
    second.SetPort(3);
    EXPECT_EQ(second.Connect(), 0);
    EXPECT_EQ(second.IsConn(), 0);
    // The second Connect closes whatever it opened, so no descriptor leaks.
    EXPECT_EQ(openDescriptors(), before) << "the busy line was closed again";
    EXPECT_EQ(speedOf(pty), static_cast<speed_t>(B19200)) << "the holder's settings stay";
    EXPECT_EQ(exclusiveMode(pty), 1) << "still the holder's alone";
    ASSERT_EQ(write(pty.master(), "ab", 2), 2);
    uint8_t two[2] = {};
    EXPECT_EQ(holder.Read(two, 2), 2) << "the holder keeps its line";

    holder.Disconnect();
    EXPECT_EQ(exclusiveMode(pty), 0) << "closing ends the exclusive mode";
    // Once the holder lets go, the same CPort that failed can connect, and the first one is then
    // refused in turn.
    EXPECT_EQ(second.Connect(), 1);
    EXPECT_EQ(holder.Connect(), 0) << "now the other port holds it";
    second.Disconnect();
    EXPECT_EQ(holder.Connect(), 1);
}

// Device paths: only "/dev/" paths of terminals open.
TEST_F(Port, PathsThatDoNotOpen) {
    Pty pty;
    const int before = openDescriptors();
    // This reaches the same terminal through "/tmp/..", but the text does not begin with "/dev/".
    const std::string notUnderDev = "/tmp/../" + pty.path().substr(1);
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"not under /dev/", notUnderDev},
        {"relative", pty.path().substr(1)},
        {"not a terminal", "/dev/null"},
        {"missing", "/dev/kaveno-no-such-port"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        // SetComLinux stores every one of these paths, even the empty one; the refusal happens
        // only at Connect.
        ASSERT_EQ(SetComLinux(3, c.path.c_str()), 1) << c.name;
        CPort port;
        port.SetPort(3);
        EXPECT_EQ(port.Connect(), 0) << c.name;
        EXPECT_EQ(port.IsConn(), 0) << c.name;
    }
    // None of the refused paths leaves a descriptor open.
    EXPECT_EQ(openDescriptors(), before);
    CPort high;
    high.SetPort(17);
    // 17 is a valid port number for SetPort, but the path table only serves ports up to 16.
    EXPECT_EQ(high.Connect(), 0) << "ports above 16 have no path";
}

TEST_F(Port, SetComLinuxBoundsThePortAndThePath) {
    EXPECT_EQ(SetComLinux(0, "/dev/ttyS0"), 0);
    EXPECT_EQ(SetComLinux(17, "/dev/ttyS0"), 0);
    // The rejected 17 wrote nothing, so entry 16 is still empty.
    EXPECT_EQ(LinuxDevPath[16][0], 0);
    const std::string longPath = "/dev/" + std::string(195, 'p');
    EXPECT_EQ(SetComLinux(16, longPath.c_str()), 1);
    // A 200-character path is cut to its first 128 characters.
    EXPECT_EQ(std::string(LinuxDevPath[16]), longPath.substr(0, 128));
    EXPECT_EQ(SetComLinux(16, "/dev/short"), 1);
    // Storing a path replaces the whole entry, not just its first bytes.
    EXPECT_STREQ(LinuxDevPath[16], "/dev/short") << "no rest of the longer path left behind";
    EXPECT_EQ(SetComLinux(16, nullptr), 0);
}

TEST_F(Port, SearchRanges) {
    // The bounds may be given in either order; they are stored as min 3 and max 9.
    EXPECT_EQ(SetComSrchRange(9, 3), 1);
    EXPECT_EQ(iComPortMin, 3);
    EXPECT_EQ(iComPortMax, 9);
    EXPECT_EQ(SetComSrchRange(0, 3), 0);
    EXPECT_EQ(SetComSrchRange(3, 257), 0);
    EXPECT_EQ(iComPortMin, 3);
    // Rejected ranges leave the previous bounds unchanged.
    EXPECT_EQ(iComPortMax, 9);
    EXPECT_EQ(SetComSrchRange(256, 256), 1);

    struct Case {
        uint16_t a, b;
        int16_t result;
    } cases[] = {{5, 5, 0}, {0, 0, 1}, {2, 9, 1}, {9, 2, 0}, {0, 9, 0}, {1, 257, 0}, {1, 256, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(VirtualComSearchRange(c.a, c.b), c.result) << c.a << "," << c.b;
    // These tests change process-wide values, so the virtual range is reset for the tests that
    // follow.
    iVirtualComPortMin = 1;
    iVirtualComPortMax = 256;
}

TEST_F(Port, RawExportsOnTheActiveEntry) {
    uint8_t buf[8];
    EXPECT_EQ(ReadSerialPort(buf, 8), 0) << "no port";
    // With no active entry, the raw calls fail with 0.
    EXPECT_EQ(SetSerialTimeouts(1, 2, 3), 0);
    Pty pty;
    serialEntry(pty);
    ScriptedPeer peer(pty, {{3, {'o', 'k', '!', 0xC8, 'z'}}});
    EXPECT_EQ(SetSerialTimeouts(1, 2, 3), 1);
    EXPECT_EQ(WriteSerialPort(reinterpret_cast<const uint8_t*>("abc"), 3), 3);
    EXPECT_EQ(WriteSerialPort(buf, 0), 0);
    // -1 reads and returns the five bytes from the script; later non-negative indexes return bytes
    // of that last read.
    EXPECT_EQ(readSerialPort_char(-1), 5);
    EXPECT_EQ(readSerialPort_char(0), 'o');
    // Bytes come back as signed chars, so 0xC8 reads as -56.
    EXPECT_EQ(readSerialPort_char(3), static_cast<int8_t>(0xC8)) << "bytes are signed";
    // Indexes at or beyond the byte count, and negatives other than -1, give 0.
    EXPECT_EQ(readSerialPort_char(5), 0);
    EXPECT_EQ(readSerialPort_char(1024), 0);
    EXPECT_EQ(readSerialPort_char(-2), 0);
    EXPECT_EQ(quickReadSerialPort_char(-1), 0) << "silent line";
    EXPECT_EQ(peer.received(), (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(ComDisconnect(), 1);
    EXPECT_EQ(ReadSerialPort(buf, 8), 0) << "disconnected";
    // After ComDisconnect there is again no active entry, so the calls fail as before.
    EXPECT_EQ(SetSerialTimeouts(1, 2, 3), 0);
}

}  // namespace
