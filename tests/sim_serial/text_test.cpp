// The simulated readers' text command protocol: command lines written out as
// a host sends them, answers read back as text.
#include "line.h"
#include "sim/pty_server.h"
#include "sim/sim_backend.h"
#include "sim/zarn_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace kaveno::sim {
namespace {

using test::Bytes;
using test::Line;

// Eight characters. The listing test compares the last eight characters of a listing with this
// prompt.
constexpr char kPrompt[] = "Velotra>";

class TextLine : public ::testing::Test {
protected:
    // Members are built in declaration order: backend_, then a server on its first reader, then a
    // Line on the server's path. The model argument picks which reader is simulated.
    explicit TextLine(const char* model = "zarn")
        : backend_(model), server_(backend_.share(0)), line_(server_.path()) {}

    // Echo off and prompt on, as a host opens a session. Both answers are
    // read to their prompts (the first with its echo, as echo is still on),
    // so none of them is left for the next command.
    void openSession() {
        // The leading carriage return ends anything already on the line. It is echoed back because
        // echo is still on.
        line_.write(std::string("\rRFID:cmd.echo=0\rRFID:cmd.prompt=1\r"));
        EXPECT_EQ(line_.textUntil(kPrompt), std::string("\rRFID:cmd.echo=0\rOK\r\n") + kPrompt);
        // The second answer has no echo, because echo was switched off by the first line.
        EXPECT_EQ(line_.textUntil(kPrompt), std::string("OK\r\n") + kPrompt);
    }
    // Returns everything up to and including the prompt. It therefore relies on the prompt being
    // on, as it is in each test that uses it.
    std::string command(const std::string& text) {
        line_.write(text);
        return line_.textUntil(kPrompt);
    }
    // This is the same reader the server answers for, so tests lock it before looking inside.
    KaVenoReader& reader() { return backend_.reader(0); }

    SimBackend backend_;
    PtyServer server_;
    Line line_;
};

TEST_F(TextLine, EchoIsOnUntilSwitchedOff) {
    EXPECT_EQ(command("RFID:cmd.echo=0\r"), std::string("RFID:cmd.echo=0\rOK\r\n") + kPrompt);
    // Switching echo back on is answered without an echo. A line is echoed according to the
    // setting in force before it was read.
    EXPECT_EQ(command("RFID:cmd.echo=1\r"), std::string("OK\r\n") + kPrompt);
    // The unknown command x is now echoed and answered with ERR.
    EXPECT_EQ(command("x\r"), std::string("x\rERR\r\n") + kPrompt);
}

TEST_F(TextLine, PromptSwitch) {
    openSession();
    // Without the prompt an answer ends with its line break.
    line_.write(std::string("RFID:cmd.prompt=0\r"));
    // Without the prompt, the read stops at \r\n. Any prompt that slipped out would turn up in a
    // later read.
    EXPECT_EQ(line_.textUntil("\r\n"), "OK\r\n");
    line_.write(std::string("RFID:DEV.VER\r"));
    EXPECT_EQ(line_.textUntil("\r\n"), "DEV.VER {9.2.0}\r\n");
    line_.write(std::string("RFID:cmd.prompt=1\r"));
    // Reading to the prompt and finding only OK shows that no prompt came with the two answers
    // before.
    EXPECT_EQ(line_.textUntil(kPrompt), std::string("OK\r\n") + kPrompt)
        << "nothing else came in between";
}

TEST_F(TextLine, SettingAnswerIsTwelveBytes) {
    // A host reads twelve bytes after each setting line.
    openSession();
    line_.write(std::string("\rrfid:op.beep=0\r"));
    const std::string answer = line_.textUntil(kPrompt);
    EXPECT_EQ(answer, std::string("OK\r\n") + kPrompt);
    // OK, \r\n and the eight-character prompt make the twelve bytes.
    EXPECT_EQ(answer.size(), 12u);
}

TEST_F(TextLine, ListingOfTheStoredConfiguration) {
    openSession();
    const std::string listing = command("RFID:VAR\r");
    EXPECT_GT(listing.size(), 700u);
    EXPECT_LT(listing.size(), 2047u);
    EXPECT_EQ(listing.substr(listing.size() - 8), kPrompt);
    // Configuration 0 of the zarn reader, block by block.
    for (const char* expected : {"rfid:disp.fac.digits=5\r\n",
                                 "rfid:disp.id.digits=10\r\n",
                                 "rfid:wieg.strip.lead.bits=1\r\n",
                                 "rfid:wieg.strip.trail.bits=1\r\n",
                                 "rfid:wieg.id.bits=16\r\n",
                                 "rfid:wieg.qual.bits=26\r\n",
                                 "rfid:chr.fac=':'\r\n",
                                 "rfid:chr.eol='\\x0D'\r\n",
                                 "rfid:disp.fac.send=True\r\n",
                                 "rfid:wieg.qual=False\r\n",
                                 "rfid:time.hold=0x3E8\r\n",
                                 "rfid:time.lo=0x5DC\r\n",
                                 "rfid:out.led=255\r\n",
                                 "rfid:out.beep=1\r\n",
                                 "rfid:op.beep=True\r\n",
                                 "rfid:chr.gone.1='\\x1B'\r\n",
                                 "rfid:chr.gone.2='~'\r\n",
                                 "rfid:chr.count.lead=1\r\n",
                                 "rfid:chr.count.trail=2\r\n",
                                 "rfid:chr.1='K'\r\n",
                                 "rfid:chr.2='#'\r\n",
                                 "rfid:chr.3='\\x0D'\r\n",
                                 "rfid:dev.luid=0x1234\r\n"}) {
        // Each expected line is searched for with its \r\n. A stored value that merely starts with
        // the expected one therefore does not match.
        EXPECT_NE(listing.find(expected), std::string::npos) << expected;
    }
    // A host takes the first line that starts with ":name": a name comes
    // before the longer names it begins.
    EXPECT_LT(listing.find(":wieg.qual="), listing.find(":wieg.qual.bits="));
}

TEST_F(TextLine, DeviceVersionOfEachModel) {
    openSession();
    // The zarn model reports 9.2.0. The singleband backend below reports 8.1.3 and keeps its own
    // echo setting.
    EXPECT_EQ(command("\rRFID:DEV.VER\r"), std::string("DEV.VER {9.2.0}\r\n") + kPrompt);
    SimBackend single("singleband");
    PtyServer server(single.share(0));
    Line line(server.path());
    // This new line still has echo on, so its first answer carries the echo.
    line.write(std::string("RFID:cmd.echo=0\r"));
    EXPECT_EQ(line.textUntil(kPrompt), std::string("RFID:cmd.echo=0\rOK\r\n") + kPrompt);
    line.write(std::string("\rRFID:DEV.VER\r"));
    EXPECT_EQ(line.textUntil(kPrompt), std::string("DEV.VER {8.1.3}\r\n") + kPrompt);
}

TEST_F(TextLine, QueuedIdOfTheCardInFront) {
    openSession();
    // With no card present, the answer is {FFFF,0,0,0;0}.
    EXPECT_EQ(command("\rRFID:QID.ID\r"), std::string("QID.ID {FFFF,0,0,0;0}\r\n") + kPrompt);
    {
        const auto guard = reader().lock();
        // The card is presented under the reader's lock, as are all direct changes to it here.
        reader().presentCard(KaVenoReader::demoCard());
    }
    // ID bytes 02 F6 23 AF: the number's lowest byte first.
    EXPECT_EQ(command("\rRFID:QID.ID\r"),
              std::string("QID.ID {0,1,101,26;AF23F602}\r\n") + kPrompt);
}

// One expected effect of a setting line: in configuration 0, at this block and byte, the bits
// picked by mask must equal value. A line that changes two places gets two cases; for example,
// wieg.strip.lead.bits=20 gives 0x0F in block 0 byte 2 and 5 in block 3 byte 0.
struct SettingCase {
    const char* line;
    int block;
    int byte;
    uint8_t mask;
    uint8_t value;
};

TEST_F(TextLine, SettingsChangeTheStoredBlocks) {
    openSession();
    const SettingCase cases[] = {
        {"rfid:out.led=3", 2, 0, 0x03, 0x03},
        {"rfid:out.led=3", 2, 1, 0x02, 0x02},
        {"rfid:wieg.qual=1", 0, 7, 0x02, 0x02},
        {"rfid:op.sdk=1", 0, 7, 0x80, 0x80},
        {"rfid:disp.fac.send=0", 0, 7, 0x08, 0x00},
        {"rfid:op.cont=1", 0, 7, 0x40, 0x40},
        {"rfid:disp.fac.strip=0", 0, 7, 0x04, 0x00},
        {"rfid:chr.fac='\\x2C'", 0, 5, 0xFF, 0x2C},
        {"rfid:chr.fac='-'", 0, 5, 0xFF, '-'},
        {"rfid:op.beep=0", 2, 1, 0x10, 0x00},
        {"rfid:disp.id.hex=1", 2, 1, 0x04, 0x04},
        {"rfid:wieg.rev.bytes=1", 2, 1, 0x40, 0x40},
        {"rfid:wieg.rev.bits=1", 2, 1, 0x20, 0x20},
        {"rfid:wieg.inv.bits=1", 2, 1, 0x08, 0x08},
        {"rfid:wieg.id.bits=35", 0, 3, 0xFF, 35},
        {"rfid:wieg.qual.bits=40", 0, 4, 0xFF, 40},
        {"rfid:wieg.strip.lead.bits=20", 0, 2, 0x0F, 0x0F},
        {"rfid:wieg.strip.lead.bits=20", 3, 0, 0xFF, 5},
        {"rfid:wieg.strip.trail.bits=3", 0, 2, 0xF0, 0x30},
        {"rfid:chr.eol='\\x00'", 0, 6, 0xFF, 0},
        {"rfid:chr.eol='\\x00'", 0, 7, 0x20, 0x20},
        {"rfid:disp.fac.digits=7", 0, 0, 0xFF, 7},
        {"rfid:disp.fac.digits=7", 0, 7, 0x01, 0x01},
        {"rfid:disp.id.digits=12", 0, 1, 0xFF, 12},
        {"rfid:chr.gone.1='A'", 2, 2, 0xFF, 'A'},
        {"rfid:chr.gone.2='\\x09'", 2, 3, 0xFF, 0x09},
        {"rfid:chr.1='X'", 2, 5, 0xFF, 'X'},
        {"rfid:chr.2='Y'", 2, 6, 0xFF, 'Y'},
        {"rfid:chr.3='Z'", 2, 7, 0xFF, 'Z'},
        {"rfid:chr.count.lead=2", 2, 4, 0x0F, 2},
        {"rfid:chr.count.trail=1", 2, 4, 0xF0, 0x10},
    };
    // Cases run in order on one stored configuration, so later cases see earlier changes. Only the
    // masked bits are compared; for example, out.led=3 must set 0x03 in block 2 byte 0 and 0x02 in
    // byte 1.
    for (const SettingCase& c : cases) {
        EXPECT_EQ(command(std::string("\r") + c.line + "\r"), std::string("OK\r\n") + kPrompt)
            << c.line;
        const auto guard = reader().lock();
        EXPECT_EQ(reader().block(0, c.block)[c.byte] & c.mask, c.value) << c.line;
    }
}

TEST_F(TextLine, RefusedSettings) {
    openSession();
    // An unknown name, a non-boolean value, a time.hold of 100, an empty value, and a line without
    // the rfid: prefix.
    for (const char* bad : {"rfid:no.such=1", "rfid:op.beep=maybe", "rfid:time.hold=100",
                            "rfid:wieg.id.bits=", "hello"}) {
        EXPECT_EQ(command(std::string(bad) + "\r"), std::string("ERR\r\n") + kPrompt) << bad;
    }
    const auto guard = reader().lock();
    // After these five lines, block 0 still equals the factory defaults, so none of them stored
    // anything.
    EXPECT_EQ(reader().block(0, 0), reader().config(StoredSet::FactoryDefaults, 0).blocks[0]);
}

TEST_F(TextLine, BeepsAndFactoryReset) {
    openSession();
    command("\rrfid:out.beep.long=2\r");
    command("\rrfid:out.beep.short=3\r");
    command("\rrfid:wieg.id.bits=40\r");
    {
        const auto guard = reader().lock();
        // The long-beep count of 2 is recorded as 0x82 and the short count of 3 as 0x03, in the
        // order they were sent.
        EXPECT_EQ(reader().beeps(), (std::vector<uint8_t>{0x82, 0x03}));
        EXPECT_EQ(reader().block(0, 0)[3], 40);
    }
    // CFG.RESET brings wieg.id.bits from 40 back to 16, the value the listing shows for
    // configuration 0.
    EXPECT_EQ(command("\rRFID:CFG.RESET\r"), std::string("OK\r\n") + kPrompt);
    const auto guard = reader().lock();
    EXPECT_EQ(reader().block(0, 0)[3], 16);
}

TEST_F(TextLine, OverlongGarbageLineIsAnsweredAsUnknown) {
    openSession();
    // 5000 characters with no line end. The \r that follows ends this line, which gets ERR, and
    // the next command is answered normally.
    line_.write(std::string(5000, 'q'));
    EXPECT_EQ(command("\r"), std::string("ERR\r\n") + kPrompt);
    EXPECT_EQ(command("RFID:DEV.VER\r"), std::string("DEV.VER {9.2.0}\r\n") + kPrompt);
}

TEST_F(TextLine, TextAndFramesOnOneLine) {
    openSession();
    EXPECT_EQ(command("RFID:wieg.id.bits=33\r"), std::string("OK\r\n") + kPrompt);
    // Text and frames share one line with no switch between them. The 33 set by text a moment
    // before is in byte 4 of the frame's answer.
    EXPECT_EQ(line_.exchange({0xFA, 0x01, 0x00, 0x00, 0x08}, 11),
              (Bytes{0x01, 5, 10, 0x11, 33, 26, ':', 0x0D, 0x1D, 0x90, 0x00}));
}

}  // namespace
}  // namespace kaveno::sim
