// The pseudo-terminal server, one stored state seen over serial, USB and the
// state file, and the serial fault switches.
#include "../sim/wire.h"
#include "line.h"
#include "sim/pty_server.h"
#include "sim/sim_backend.h"
#include "sim/sim_state_file.h"
#include "sim/zarn_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <dirent.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace kaveno::sim {
namespace {

using test::Bytes;
using test::Line;
using test::Wire;

// Every test here sends this five-byte frame as a known request. kProbeAnswer is the seven bytes
// the zarn model returns for it, and refused, garbled or replaced answers are checked against
// these.
const Bytes kProbe = {0xFA, 0x04, 0xED, 0xED, 0x04};
const Bytes kProbeAnswer = {0x04, 0x34, 0x12, 0x20, 0x09, 0x90, 0x00};

// Counts the entries of /proc/self/fd, including "." and "..". The count is only useful when
// compared with another call made the same way, and it is 0 where the directory cannot be opened.
int openDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) ++count;
        closedir(dir);
    }
    return count;
}

// Answers go out at the speed set on the terminal: 9600 baud until the
// program that opened it sets another; a fast server sends at once.
TEST(PtyServer, PacesAtTheSpeedTheProgramSets) {
    PtyServer server(makeModel("zarn"));
    EXPECT_EQ(server.baud(), 9600);
    const int fd = open(server.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    termios modes{};
    ASSERT_EQ(tcgetattr(fd, &modes), 0);
    // Setting both speeds through the opened descriptor must show in baud() at once, without any
    // call on the server.
    cfsetispeed(&modes, B115200);
    cfsetospeed(&modes, B115200);
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &modes), 0);
    EXPECT_EQ(server.baud(), 115200);
    // Only the output speed changes here, while input stays at 115200. baud() reporting 19200
    // shows that it follows the output speed.
    cfsetospeed(&modes, B19200);
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &modes), 0);
    EXPECT_EQ(server.baud(), 19200);
    close(fd);
    PtyServer fast(makeModel("zarn"), LineSpeed::Fast);
    // 0 marks an unpaced line, whose answers are written without delay.
    EXPECT_EQ(fast.baud(), 0);
}

TEST(PtyServer, ServesATerminalThatReopens) {
    PtyServer server(makeModel("zarn"));
    ASSERT_FALSE(server.path().empty());
    EXPECT_TRUE(server.serving());
    // The program opens, closes and opens again (search, disconnect, connect).
    for (int round = 0; round < 3; ++round) {
        Line line(server.path());
        ASSERT_TRUE(line.open());
        EXPECT_TRUE(isatty(line.fd()));
        EXPECT_EQ(line.exchange(kProbe, kProbeAnswer.size()), kProbeAnswer) << "round " << round;
    }
    // After three reconnects, device() still holds the model given at construction.
    EXPECT_EQ(server.device().modelName(), "zarn");
}

TEST(PtyServer, AnswerSentWhileNoProgramListensIsFlushedByTheNextOpen) {
    // Answers at once: on a paced line the stale answer could still be on its
    // way when the next program opens and flushes, and its tail would then
    // arrive after the flush, as on a real line.
    PtyServer server(makeModel("zarn"), LineSpeed::Fast);
    {
        // This Line writes the probe and closes at once, so its answer arrives while nothing holds
        // the terminal open.
        Line line(server.path());
        line.write(kProbe);
    }
    Line line(server.path());
    // The flush discards the stale answer. Without it, those bytes would sit ahead of the answer
    // to the probe below.
    tcflush(line.fd(), TCIFLUSH);
    EXPECT_EQ(line.exchange(kProbe, kProbeAnswer.size()), kProbeAnswer);
}

TEST(PtyServer, StopClosesEverything) {
    // The count is taken before the server exists. Comparing it after the scope shows that
    // construction, stop and destruction leave no descriptor open.
    const int before = openDescriptors();
    {
        PtyServer server(makeModel("legacy"));
        server.stop();
        EXPECT_FALSE(server.serving());
        // A second stop on a stopped server must do no harm.
        server.stop();
    }
    // A zero count means /proc/self/fd could not be read, so the comparison is skipped.
    if (before > 0) {
        EXPECT_EQ(openDescriptors(), before);
    }
    // A null model is rejected at construction with std::invalid_argument.
    EXPECT_THROW(PtyServer(nullptr), std::invalid_argument);
}

TEST(PtyServer, FactoryFormInitialisation) {
    // The server is initialised from a returned temporary, as a factory would produce it. Its path
    // must still lead to a terminal that answers.
    auto server = PtyServer(makeModel("singleband"));
    Line line(server.path());
    // The singleband model answers this five-byte request with two bytes.
    EXPECT_EQ(line.exchange({0xFA, 0x09, 0x01, 0x00, 0x00}, 2), (Bytes{0x6D, 0x00}));
}

class SharedState : public ::testing::Test {
protected:
    SharedState() {
        // Each test gets its own directory, so a state file that one test writes is never read by
        // another.
        char pattern[] = "/tmp/kaveno-sim-serial-XXXXXX";
        if (const char* made = mkdtemp(pattern)) dir_ = made;
        state_ = dir_ + "/state.txt";
    }
    // The state file is removed first, then any other entries left in the directory, because rmdir
    // only removes an empty directory.
    ~SharedState() override {
        std::remove(state_.c_str());
        if (DIR* dir = opendir(dir_.c_str())) {
            while (const dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") std::remove((dir_ + "/" + name).c_str());
            }
            closedir(dir);
        }
        rmdir(dir_.c_str());
    }
    std::string dir_;
    std::string state_;
};

TEST_F(SharedState, SerialWriteIsSeenOverUsbAndInTheStateFile) {
    // Eight bytes, sent after the 0x81 frame that ends in 0x08.
    const Block written = {7, 9, 0x11, 20, 30, 0x2D, 0x0D, 0x03};
    {
        // The inner scope destroys this backend and server before a second backend opens the same
        // state file. The last check therefore sees only what was saved.
        SimBackend backend("zarn", state_);
        // share(0) hands the server the backend's first reader, so serial and the Wire below act
        // on one stored state.
        PtyServer server(backend.share(0));
        Line line(server.path());
        // The 0x81 frame is answered with its own second byte and the data with 0x90 0x00. The
        // later 0x02 frame is what stores the data: SerialFaults refuses that frame, and there the
        // block stays unchanged.
        ASSERT_EQ(line.exchange({0xFA, 0x81, 0x00, 0x00, 0x08}, 1), Bytes{0x81});
        ASSERT_EQ(line.exchange(Bytes(written.begin(), written.end()), 2), (Bytes{0x90, 0x00}));
        ASSERT_EQ(line.exchange({0xFA, 0x02, 0x01, 0x00, 0x00}, 2), (Bytes{0x90, 0x00}));
        Wire wire(backend, 0);
        EXPECT_EQ(wire.query({0x80}), written) << "the USB side reads what serial stored";
    }
    // A fresh backend reads only the state file, so a match here shows the serial write was saved.
    SimBackend next("zarn", state_);
    EXPECT_EQ(next.reader(0).block(0, 0), written) << "kept in the state file";
}

TEST_F(SharedState, UsbWriteIsSeenOverSerialFramesAndText) {
    SimBackend backend("zarn", state_);
    PtyServer server(backend.share(0));
    Wire wire(backend, 0);
    // The fourth byte written over USB is 44. It comes back below through a serial frame and as
    // text.
    ASSERT_TRUE(wire.write({0x80}, {7, 9, 0x11, 44, 30, 0x2D, 0x0D, 0x03}));
    ASSERT_TRUE(wire.send({0x90, 0x01}));
    Line line(server.path());
    // The 0x01 frame returns its own 0x01, then the eight stored bytes, then 0x90 0x00, which
    // makes eleven bytes.
    EXPECT_EQ(line.exchange({0xFA, 0x01, 0x00, 0x00, 0x08}, 11),
              (Bytes{0x01, 7, 9, 0x11, 44, 30, 0x2D, 0x0D, 0x03, 0x90, 0x00}));
    // Echo is on for this new Line, so the answer starts with the command itself.
    line.write(std::string("RFID:cmd.echo=0\r"));
    EXPECT_EQ(line.textUntil("Velotra>"), "RFID:cmd.echo=0\rOK\r\nVelotra>");
    line.write(std::string("RFID:VAR\r"));
    const std::string listing = line.textUntil("Velotra>");
    // The 44 written over USB is listed under wieg.id.bits, the text name for that byte.
    EXPECT_NE(listing.find("rfid:wieg.id.bits=44\r\n"), std::string::npos);
}

TEST_F(SharedState, TextSettingIsStoredInTheStateFile) {
    {
        SimBackend backend("singleband", state_);
        PtyServer server(backend.share(0));
        Line line(server.path());
        line.write(std::string("RFID:cmd.echo=0\r"));
        EXPECT_EQ(line.textUntil("Velotra>"), "RFID:cmd.echo=0\rOK\r\nVelotra>");
        // The leading carriage return ends any partial line. With echo now off, the answer is only
        // OK and the prompt.
        line.write(std::string("\rrfid:disp.id.digits=13\r"));
        EXPECT_EQ(line.textUntil("Velotra>"), "OK\r\nVelotra>");
    }
    SimBackend next("singleband", state_);
    // disp.id.digits is stored in byte 1 of block 0. Both a new backend reading the file and a USB
    // query see the 13.
    EXPECT_EQ(next.reader(0).block(0, 0)[1], 13);
    Wire wire(next, 0);
    EXPECT_EQ((*wire.query({0x80}))[1], 13);
}

// The fault switches need no line timing: the server sends at once (a flood
// of 20 000 bytes would take 21 s at 9600 baud).
class SerialFaults : public ::testing::Test {
protected:
    // line_ is declared after server_. The server therefore exists, with a known path, before the
    // Line opens it.
    SerialFaults() : server_(makeModel("zarn"), LineSpeed::Fast), line_(server_.path()) {}
    // A dynamic_cast to a reference throws std::bad_cast if the model is not a KaVenoReader.
    KaVenoReader& reader() { return dynamic_cast<KaVenoReader&>(server_.device()); }

    PtyServer server_;
    Line line_;
};

TEST_F(SerialFaults, SilentLineAnswersNothing) {
    server_.device().setSilent(true);
    line_.write(kProbe);
    line_.write(std::string("RFID:DEV.VER\r"));
    // Neither a frame nor a text command gets any answer while the line is silent.
    EXPECT_TRUE(line_.drain(200).empty());
    // clearFaults restores normal answers on the same open line, without reopening it.
    server_.device().clearFaults();
    EXPECT_EQ(line_.exchange(kProbe, kProbeAnswer.size()), kProbeAnswer);
}

TEST_F(SerialFaults, RefusedFrameGetsTheStatusWordAndDoesNotReachTheReader) {
    // The first argument is a count, so only one matching frame is refused. The status 0x6985 goes
    // out high byte first, as 0x69 0x85.
    server_.device().refuseSerial(1, SerialMatch::frame(0x02), 0x6985);
    const Bytes commit = {0xFA, 0x02, 0x01, 0x00, 0x00};
    ASSERT_EQ(line_.exchange({0xFA, 0x81, 0x00, 0x00, 0x08}, 1), Bytes{0x81});
    ASSERT_EQ(line_.exchange({1, 2, 3, 4, 5, 6, 7, 8}, 2), (Bytes{0x90, 0x00}));
    EXPECT_EQ(line_.exchange(commit, 2), (Bytes{0x69, 0x85}));
    // An empty one-byte read shows that the status word replaced the whole answer rather than
    // coming before it.
    EXPECT_TRUE(line_.read(1, 100).empty()) << "two bytes and nothing else";
    {
        // The reader is locked for every direct look at its blocks.
        const auto guard = server_.device().lock();
        // The eight bytes were sent, but the refused 0x02 frame kept them out of the stored block.
        EXPECT_NE(reader().block(0, 0), (Block{1, 2, 3, 4, 5, 6, 7, 8}));
    }
    // A refused read: the status word in place of the procedure byte.
    server_.device().refuseSerial(1, SerialMatch::frame(0x04));
    // Without a status argument, the refusal sends 0x6F 0x00.
    EXPECT_EQ(line_.exchange(kProbe, 2), (Bytes{0x6F, 0x00}));
    EXPECT_TRUE(line_.read(1, 100).empty());
    // The count of 1 was spent on the previous probe, so this probe gets the real answer.
    EXPECT_EQ(line_.exchange(kProbe, kProbeAnswer.size()), kProbeAnswer) << "used up";
}

TEST_F(SerialFaults, GarbageAndReplacedAnswers) {
    // A garbled answer is the real one with each byte inverted, so 0x04 becomes 0xFB. The expected
    // bytes are built the same way.
    server_.device().garbleSerial(1, SerialMatch::frame(0x04, 0xED));
    Bytes inverted;
    for (uint8_t byte : kProbeAnswer) inverted.push_back(static_cast<uint8_t>(~byte));
    EXPECT_EQ(line_.exchange(kProbe, kProbeAnswer.size()), inverted);
    // SerialMatch::any() with a count of 1 replaces the next answer, whatever the request.
    server_.device().answerSerialWith({0x04, 0x01}, 1, SerialMatch::any());
    EXPECT_EQ(line_.exchange(kProbe, 2), (Bytes{0x04, 0x01}));
    EXPECT_TRUE(line_.read(1, 100).empty());
    // text("rfid:dev") is written in lower case, yet it catches the upper-case RFID:DEV.VER below.
    server_.device().answerSerialWith({'?', '?'}, 1, SerialMatch::text("rfid:dev"));
    // 15 bytes: the 13 echoed characters and the two-byte replacement.
    EXPECT_EQ(
        line_.exchange(Bytes{'R', 'F', 'I', 'D', ':', 'D', 'E', 'V', '.', 'V', 'E', 'R', '\r'}, 15),
        (Bytes{'R', 'F', 'I', 'D', ':', 'D', 'E', 'V', '.', 'V', 'E', 'R', '\r', '?', '?'}))
        << "the echo, then the replaced answer";
    // Each of the three requests above was logged. The first holds the probe and its inverted
    // answer, and the third, a text command, is marked as text.
    const std::vector<SerialRecord> log = server_.device().serialTraffic();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].request, kProbe);
    EXPECT_EQ(log[0].answer, inverted);
    EXPECT_TRUE(log[2].text);
}

TEST_F(SerialFaults, HangUpInTheMiddleOfAnAnswer) {
    // With a count of 3, at most three answer bytes go out before the line is hung up.
    server_.device().hangUpSerial(3, SerialMatch::frame(0x04));
    line_.write(kProbe);
    const Bytes got = line_.read(kProbeAnswer.size());
    EXPECT_LE(got.size(), 3u);
    // Fewer bytes may arrive, but whatever arrives must be the start of the real answer.
    EXPECT_EQ(got, Bytes(kProbeAnswer.begin(), kProbeAnswer.begin() + got.size()));
    EXPECT_TRUE(line_.hungUp()) << "the line ends instead of staying quiet";
    // After the hang-up the server reports that it is no longer serving, with no call to stop.
    EXPECT_FALSE(server_.serving());
}

TEST_F(SerialFaults, FloodUntilSwitchedOff) {
    server_.device().setSerialFlood(true);
    // The fixture's unpaced line lets 20000 flood bytes arrive quickly.
    EXPECT_EQ(line_.read(20000).size(), 20000u);
    server_.device().setSerialFlood(false);
    // What the flood still had under way comes first; the probe's answer
    // follows it whole.
    line_.write(kProbe);
    // readUntil collects everything up to and including the probe's answer, so any leftover flood
    // bytes come first in rest.
    const Bytes rest = line_.readUntil(kProbeAnswer);
    ASSERT_GE(rest.size(), kProbeAnswer.size());
    // Only the tail is compared, because the number of leftover flood bytes varies.
    EXPECT_TRUE(
        std::equal(kProbeAnswer.begin(), kProbeAnswer.end(), rest.end() - kProbeAnswer.size()));
    // A second probe now gets exactly its answer, with no flood bytes before it.
    EXPECT_EQ(line_.exchange(kProbe, kProbeAnswer.size()), kProbeAnswer) << "the flood is over";
}

}  // namespace
}  // namespace kaveno::sim
