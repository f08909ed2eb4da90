// The text command protocol: the listing parser as a table, and the read,
// write, card ID, beep, reset and LED paths against a peer that answers as a
// reader does, with the lines on the wire written out here.
#include "pty_peer.h"

#include "serial/acp.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace kaveno::serial::test;

// One listing case: acp_GetVarValue looks up key in listing and must give value.
struct VarCase {
    const char* name;
    std::string listing;
    const char* key;
    int32_t value;
};

class VarValue : public ::testing::TestWithParam<VarCase> {};

TEST_P(VarValue, FromListing) {
    const VarCase& c = GetParam();
    EXPECT_EQ(acp_GetVarValue(c.listing.c_str(), c.key), c.value);
}

// '-' gives 45 and '\x2C' gives 44; True and False give 1 and 0; 0x1F4 and 500 both give 500. A
// value counts only when '=' follows the key, "\r\n" ends its line and the text converts;
// otherwise the result is 0. Numbers too large for int32_t give INT32_MAX, and a key 80 spaces
// away from its '=' gives 0.
const VarCase kVarCases[] = {
    {"quoted_minus", "rfid:chr.fac='-'\r\n", ":chr.fac", 45},
    {"quoted_hex", "rfid:chr.fac='\\x2C'\r\n", ":chr.fac", 44},
    {"true", "rfid:op.beep=True\r\n", ":op.beep", 1},
    {"false", "rfid:op.beep=False\r\n", ":op.beep", 0},
    {"hex", "rfid:time.hold=0x1F4\r\n", ":time.hold", 500},
    {"decimal", "rfid:time.hold=500\r\n", ":time.hold", 500},
    {"second_line", "rfid:out.led=255\r\nrfid:time.lo=12\r\n", ":time.lo", 12},
    {"absent", "rfid:out.led=255\r\n", ":time.lo", 0},
    {"no_carriage_return", "rfid:out.led=3", ":out.led", 0},
    {"no_equals", "rfid:out.led 3\r\n", ":out.led", 0},
    {"does_not_convert", "rfid:out.led=abc\r\n", ":out.led", 0},
    {"empty_quote", "rfid:chr.1='\r\n", ":chr.1", 0},
    {"oversized", "rfid:time.hold=99999999999999999999999\r\n", ":time.hold", INT32_MAX},
    {"oversized_hex", "rfid:chr.1='\\xFFFFFFFFFFFFFFFFFFFFFF'\r\n", ":chr.1", INT32_MAX},
    {"beyond_80_characters", "rfid:out.led" + std::string(80, ' ') + "=3\r\n", ":out.led", 0},
};

INSTANTIATE_TEST_SUITE_P(Ascii, VarValue, ::testing::ValuesIn(kVarCases),
                         [](const ::testing::TestParamInfo<VarCase>& info) {
                             return info.param.name;
                         });

// A reader on the other end of a pseudo-terminal: it records every byte the
// library sends and hands each line (up to its "\r") to an answer function.
// By default it answers every setting line with "OK" and the prompt, as a
// reader with its prompt on does.
class LinePeer {
public:
    using Answer = std::function<void(LinePeer&, const std::string& line)>;

    // The thread starts in the constructor, after pty_ and answer_ are set, so the peer is reading
    // before the library sends its first byte.
    explicit LinePeer(Pty& pty, Answer answer = okToSettings)
        : pty_(pty), answer_(std::move(answer)) {
        thread_ = std::thread([this] { run(); });
    }
    // stop_ ends run's loop within one 5-millisecond poll and join waits for it, so no answer runs
    // after the peer is destroyed.
    ~LinePeer() {
        stop_ = true;
        thread_.join();
    }
    // Returns a copy taken under the lock, because run appends from its own thread.
    std::string received() {
        std::lock_guard<std::mutex> guard(mutex_);
        return received_;
    }
    // Writes the parts with a real pause of pauseMs between them.
    void send(const std::vector<std::string>& parts, int pauseMs = 0) {
        // Stops at the first short write or once the peer is stopping. There is no pause before
        // the first part.
        for (size_t i = 0; i < parts.size() && !stop_; ++i) {
            if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            if (write(pty_.master(), parts[i].data(), parts[i].size()) !=
                static_cast<ssize_t>(parts[i].size()))
                return;
        }
    }

private:
    // Only lowercase "rfid:" setting lines get an answer. Command lines such as "RFID:VAR" and
    // empty lines get none.
    static void okToSettings(LinePeer& peer, const std::string& line) {
        if (line.rfind("rfid:", 0) == 0) peer.send({"OK\r\nVelotra>"});
    }
    // Each '\r' ends a line, which goes to answer_ without the '\r'. The library's lines also
    // start with '\r', so an empty line comes before each of them. The poll timeout lets the loop
    // see stop_ when no data comes.
    void run() {
        std::string line;
        while (!stop_) {
            pollfd p{pty_.master(), POLLIN, 0};
            if (poll(&p, 1, 5) <= 0 || !(p.revents & POLLIN)) continue;
            char buf[512];
            // A read error gives n below zero, and the loop below then does not run.
            const ssize_t n = read(pty_.master(), buf, sizeof buf);
            for (ssize_t i = 0; i < n; ++i) {
                {
                    std::lock_guard<std::mutex> guard(mutex_);
                    // Every byte is recorded, the '\r's included, so received() shows the wire
                    // exactly as sent.
                    received_ += buf[i];
                }
                if (buf[i] != '\r') {
                    line += buf[i];
                    continue;
                }
                answer_(*this, line);
                line.clear();
            }
        }
    }
    Pty& pty_;
    Answer answer_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string received_;
    std::thread thread_;
};

// These two opening lines go out before the first line of each text-mode read and write checked
// here.
const std::string kOpening = "\rRFID:cmd.echo=0\rRFID:cmd.prompt=1\r";

// A listing as a reader prints it, padded with a comment line to `size`
// bytes in all (prompt included).
std::string listingOf(const std::string& lines, size_t size, bool prompt = true) {
    std::string text = "VAR\r\n" + lines;
    const std::string end = prompt ? "Velotra>" : "";
    // text, then '#', the fill dashes, "\r\n" and end, comes to size bytes; the 3 is '#' plus
    // "\r\n". With a size too small for the lines the fill is 0 and the listing comes out longer
    // than size.
    const size_t fill =
        size > text.size() + end.size() + 3 ? size - text.size() - end.size() - 3 : 0;
    text += "#" + std::string(fill, '-') + "\r\n" + end;
    return text;
}

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

const std::string kVariables =
    "rfid:out.led=2\r\n"
    "rfid:time.hold=0x1F4\r\n"
    "rfid:time.lo=7\r\n"
    "rfid:out.beep=1\r\n"
    "rfid:out.relay=0\r\n"
    "rfid:wieg.id.bits=99\r\n"
    "rfid:wieg.qual=True\r\n"
    "rfid:wieg.qual.bits=12\r\n"
    "rfid:wieg.strip.lead.bits=1\r\n"
    "rfid:wieg.strip.trail.bits=2\r\n"
    "rfid:chr.gone.1='\\x0D'\r\n"
    "rfid:chr.gone.2='\\x00'\r\n"
    "rfid:chr.1='A'\r\n"
    "rfid:chr.2='B'\r\n"
    "rfid:chr.3='C'\r\n"
    "rfid:chr.count.lead=1\r\n"
    "rfid:chr.count.trail=2\r\n"
    "rfid:chr.eol='\\x00'\r\n"
    "rfid:disp.fac.digits=3\r\n"
    "rfid:chr.fac='-'\r\n"
    "rfid:disp.id.digits=5\r\n"
    "rfid:op.sdk=False\r\n"
    "rfid:disp.fac.send=True\r\n"
    "rfid:op.cont=True\r\n"
    "rfid:disp.fac.strip=False\r\n"
    "rfid:op.beep=True\r\n"
    "rfid:disp.id.hex=False\r\n"
    "rfid:wieg.rev.bytes=False\r\n"
    "rfid:wieg.rev.bits=True\r\n"
    "rfid:wieg.inv.bits=False\r\n"
    "rfid:dev.luid=0x1234\r\n";

// "{8.1.3}" comes back as iDID 0x813.
const std::string kVersion = "DEV.VER {8.1.3}\r\nVelotra>";

class Ascii : public SerialTest {
protected:
    // useACPMode = 1 sends the library's calls down the text path, GetActiveID included, as a test
    // below shows.
    void SetUp() override {
        SerialTest::SetUp();
        entry_ = &serialEntry(pty_);
        useACPMode = 1;
    }
    tsProxCfg& slot() { return entry_->sCfg[0]; }

    // The read against a listing; the bytes the reader received.
    int16_t read(const std::string& listing, std::string* sent = nullptr) {
        // 9 is the length of "RFID:VAR\r", sent after the opening, and 14 the length of
        // "\rRFID:DEV.VER\r".
        ScriptedPeer peer(pty_, {{kOpening.size() + 9, bytesOf(listing)}, {14, bytesOf(kVersion)}});
        const int16_t result = acp_ReadCfg();
        if (sent) {
            const Bytes b = peer.received();
            *sent = std::string(b.begin(), b.end());
        }
        return result;
    }

    Pty pty_;
    tsDevDat* entry_ = nullptr;
};

TEST_F(Ascii, ReadFillsTheRecord) {
    // bWrtBlk1 is set first so the read can be seen to clear it.
    slot().bWrtBlk1 = 1;
    std::string sent;
    EXPECT_EQ(read(listingOf(kVariables, 900), &sent), 1);
    // After the listing, only the version is asked for.
    EXPECT_EQ(sent, kOpening + "RFID:VAR\r" + "\rRFID:DEV.VER\r");
    const tsProxCfg& c = slot();
    // out.led=2 sets only bit 1, the green one, with the LED under application control. A write
    // with bAppCtrlsLED 0 sends 255 instead.
    EXPECT_EQ(c.LEDCtrl.bAppCtrlsLED, 1);
    EXPECT_EQ(c.LEDCtrl.iRedLEDState, 0);
    EXPECT_EQ(c.LEDCtrl.iGrnLEDState, 1);
    EXPECT_EQ(c.TimeParms.iIDHoldTO, 500);
    EXPECT_EQ(c.TimeParms.iIDLockOutTm, 7);
    EXPECT_EQ(c.BprRlyCtrl.iBeeperState, 1);
    EXPECT_EQ(c.IDBitCnts.iIDBitCnt, 1) << "outside 1..64";
    EXPECT_EQ(c.IDBitCnts.iTotalBitCnt, 26) << "below 26";
    // wieg.strip.lead.bits goes to iLeadParityBitCnt and wieg.strip.trail.bits to block 3 byte 1.
    EXPECT_EQ(c.IDBitCnts.iLeadParityBitCnt, 1);
    EXPECT_EQ(c.iBlk3Data[1], 2);
    EXPECT_EQ(c.IDDispParms2.iCrdGnChr0, 0x0D);
    // With chr.count.lead=1, chr.1 is the one lead character and chr.2 and chr.3 become trail
    // characters 0 and 1; the third trail slot is cleared.
    EXPECT_EQ(c.IDDispParms2.iLeadChr0, 'A');
    EXPECT_EQ(c.IDDispParms3.iTrailChr0, 'B');
    EXPECT_EQ(c.IDDispParms3.iTrailChr1, 'C');
    EXPECT_EQ(c.IDDispParms3.iTrailChr2, 0);
    EXPECT_EQ(c.IDDispParms3.iTrailChrCnt, 2);
    EXPECT_EQ(c.CfgFlags.bNoUseELChar, 1);
    EXPECT_EQ(c.CfgFlags.bFixLenDsp, 1);
    EXPECT_EQ(c.IDDispParms.iFACIDDelim, 45);
    // bUseDelFac2Id holds the delimiter character itself, 45, not just 1.
    EXPECT_EQ(c.CfgFlags.bUseDelFac2Id, 45);
    EXPECT_EQ(c.IDDispParms.iIDDispLen, 5);
    EXPECT_EQ(c.CfgFlags.bFrcBitCntEx, 1);
    EXPECT_EQ(c.CfgFlags.bSndOnRx, 1);
    EXPECT_EQ(c.CfgFlags2.bBeepID, 1);
    EXPECT_EQ(c.CfgFlags2.bRevWiegBits, 1);
    EXPECT_EQ(entry_->iLUID, 0x1234);
    // The read sets these although no listing line names them.
    EXPECT_EQ(c.CfgFlags3.bUse64Bit, 1);
    EXPECT_EQ(c.TimeParms.iUSBKeyPrsTm, 20);
    EXPECT_EQ(c.BprRlyCtrl.bVolatile, 1);
    EXPECT_EQ(c.CfgFlags2.bUseLeadChrs, 1);
    EXPECT_EQ(entry_->iDID, 0x813);
    EXPECT_EQ(c.bCfgValid, 1);
    // A successful read marks the record valid and clears bWrtBlk1.
    EXPECT_EQ(c.bWrtBlk1, 0);
}

// A read that fails leaves the record, the LUID and bCfgValid as they were
// and sets the read error bit.
class FailedRead : public Ascii {
protected:
    // Known values are set so that expectUnchanged can tell a record the failed read left alone
    // from one it overwrote.
    void SetUp() override {
        Ascii::SetUp();
        slot().TimeParms.iIDHoldTO = 123;
        slot().IDBitCnts.iIDBitCnt = 26;
        slot().bCfgValid = 1;
        entry_->iLUID = 0x4242;
        entry_->lLastLibErr = 0;
        before_ = slot();
    }
    void expectUnchanged(const char* what) {
        EXPECT_EQ(std::memcmp(&slot(), &before_, sizeof before_), 0) << what;
        EXPECT_EQ(slot().bCfgValid, 1) << what;
        EXPECT_EQ(entry_->iLUID, 0x4242) << what;
        EXPECT_EQ(entry_->lLastLibErr & KV_ERR_READ_FAILED, KV_ERR_READ_FAILED) << what;
    }
    tsProxCfg before_{};
};

// 700 bytes fail and 701 succeed, so a listing counts as complete only when it is longer than 700
// bytes.
TEST_F(FailedRead, ListingOfExactly700BytesIsIncomplete) {
    const std::string listing = listingOf(kVariables, 700);
    ASSERT_EQ(listing.size(), 700u);
    EXPECT_EQ(read(listing), 0);
    expectUnchanged("700 bytes");
    EXPECT_EQ(read(listingOf(kVariables, 701)), 1);
    EXPECT_EQ(slot().TimeParms.iIDHoldTO, 500);
    EXPECT_EQ(entry_->iLUID, 0x1234);
}

TEST_F(FailedRead, ListingWithoutPromptOrLineEnds) {
    // 2047 bytes with no "\r\n" and no prompt.
    EXPECT_EQ(read(std::string(2047, 'x')), 0);
    expectUnchanged("no prompt");
}

TEST_F(FailedRead, SilentReader) {
    ScriptedPeer peer(pty_, {});
    EXPECT_EQ(acp_ReadCfg(), 0);
    expectUnchanged("silent");
    const Bytes sent = peer.received();
    // The version is asked for only after a complete listing.
    EXPECT_EQ(std::string(sent.begin(), sent.end()), kOpening + "RFID:VAR\r") << "no version asked";
}

TEST_F(FailedRead, OverlongListingWhosePromptComesPastTheBuffer) {
    EXPECT_EQ(read(listingOf(kVariables, 3000)), 0);
    expectUnchanged("overlong");
}

TEST_F(FailedRead, FloodingReader) {
    std::atomic<bool> stop{false};
    // Non-blocking, so the flood's write fails rather than blocks once the pty is full, and the
    // thread can still see stop.
    fcntl(pty_.master(), F_SETFL, fcntl(pty_.master(), F_GETFL) | O_NONBLOCK);
    std::thread flood([&] {
        // The chunk carries lines that would change the LUID and hold time. expectUnchanged shows
        // none was taken, since no prompt ever ends the listing.
        const std::string chunk =
            std::string(200, 'x') + "rfid:dev.luid=0x77\r\nrfid:time.hold=9\r\n";
        while (!stop) {
            if (write(pty_.master(), chunk.data(), chunk.size()) < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_EQ(acp_ReadCfg(), 0);
    stop = true;
    flood.join();
    expectUnchanged("flood");
}

TEST_F(Ascii, OversizedCharacterCountsAreClamped) {
    EXPECT_EQ(
        read(listingOf(
            "rfid:chr.1='A'\r\nrfid:chr.2='B'\r\nrfid:chr.3='C'\r\nrfid:chr.count.lead=200\r\n",
            800)),
        1);
    EXPECT_EQ(slot().IDDispParms2.iLeadChrCnt, 200) << "stored as read";
    // A count of 200 gives all three slots to the lead characters, leaving no trail character.
    EXPECT_EQ(slot().IDDispParms3.iTrailChr0, 0);
    EXPECT_EQ(read(listingOf("rfid:chr.1='A'\r\nrfid:chr.count.lead=-5\r\n", 800)), 1);
    // With a count below zero, chr.1 goes to the trail characters.
    EXPECT_EQ(slot().IDDispParms3.iTrailChr0, 'A') << "a negative count is no lead character";
}

TEST_F(Ascii, WriteSendsEverySettingInOrder) {
    tsProxCfg& c = slot();
    c.LEDCtrl.bAppCtrlsLED = 1;
    c.LEDCtrl.iRedLEDState = 1;
    c.LEDCtrl.iGrnLEDState = 1;
    c.CfgFlags.bFrcBitCntEx = 1;
    c.CfgFlags.bUseDelFac2Id = 1;
    c.CfgFlags2.bBeepID = 1;
    c.IDBitCnts.iIDBitCnt = 26;
    c.IDBitCnts.iTotalBitCnt = 26;
    c.IDDispParms.iELDelim = 0x0D;
    c.IDDispParms.iFACDispLen = 3;
    c.IDDispParms.iFACIDDelim = ',';
    c.IDDispParms.iIDDispLen = 5;
    c.IDDispParms2.iCrdGnChr0 = 0x0A;
    c.IDDispParms2.iLeadChrCnt = 1;
    c.IDDispParms2.iLeadChr0 = 'L';
    c.IDDispParms3.iTrailChrCnt = 1;
    c.IDDispParms3.iTrailChr0 = 'T';
    LinePeer peer(pty_);
    EXPECT_EQ(acp_WriteCfg(), 1);
    // The write sets bFixLenDsp itself.
    EXPECT_EQ(c.CfgFlags.bFixLenDsp, 1);
    // chr.fac is sent twice: first with bUseDelFac2Id (1), then with iFACIDDelim (','). Characters
    // go out as \x escapes, and out.led=3 is red and green together.
    const std::string expected = kOpening +
                                 "\rrfid:out.led=3\r"
                                 "\rrfid:wieg.qual=1\r"
                                 "\rrfid:op.sdk=0\r"
                                 "\rrfid:disp.fac.send=0\r"
                                 "\rrfid:op.cont=0\r"
                                 "\rrfid:disp.fac.strip=0\r"
                                 "\rrfid:chr.fac='\\x01'\r"
                                 "\rrfid:op.beep=1\r"
                                 "\rrfid:disp.id.hex=0\r"
                                 "\rrfid:wieg.rev.bytes=0\r"
                                 "\rrfid:wieg.rev.bits=0\r"
                                 "\rrfid:wieg.inv.bits=0\r"
                                 "\rrfid:wieg.id.bits=26\r"
                                 "\rrfid:wieg.qual.bits=26\r"
                                 "\rrfid:wieg.strip.lead.bits=0\r"
                                 "\rrfid:wieg.strip.trail.bits=0\r"
                                 "\rrfid:chr.eol='\\x0D'\r"
                                 "\rrfid:disp.fac.digits=3\r"
                                 "\rrfid:chr.fac='\\x2C'\r"
                                 "\rrfid:disp.id.digits=5\r"
                                 "\rrfid:chr.gone.1='\\x0A'\r"
                                 "\rrfid:chr.gone.2='\\x00'\r"
                                 "\rrfid:chr.1='\\x4C'\r"
                                 "\rrfid:chr.2='\\x54'\r"
                                 "\rrfid:chr.3='\\x00'\r"
                                 "\rrfid:chr.count.lead=1\r"
                                 "\rrfid:chr.count.trail=1\r";
    // Waits up to 400 × 5 ms, two seconds, for the peer's thread to read every expected byte.
    for (int i = 0; i < 400 && peer.received().size() < expected.size(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(peer.received(), expected);
}

// A reader whose answers to lines have a shape of their own: the answer's
// parts go out with a real pause between them. Setting lines ("rfid:...")
// are answered "OK" in that shape, or refused at one of them; command lines
// ("RFID:...", the opening lines) get the same shape.
struct AnswerShape {
    const char* name;
    std::vector<std::string> parts;
    int pauseMs;
    int refusedLine;  // the setting line (from 1) answered ERR; 0 for none
};

void PrintTo(const AnswerShape& shape, std::ostream* os) { *os << shape.name; }

// Cuts a text into one part per byte.
std::vector<std::string> byteByByte(const std::string& text) {
    std::vector<std::string> parts;
    for (char c : text) parts.emplace_back(1, c);
    return parts;
}

// The answers of a reader of that shape.
LinePeer::Answer shapedAnswers(const AnswerShape& shape) {
    // settings counts only setting lines, from 1, so refusedLine picks one of them. The refusal
    // always has one shape, while acknowledgements follow shape.parts.
    return [shape, settings = 0](LinePeer& peer, const std::string& line) mutable {
        if (line.rfind("rfid:", 0) == 0 && ++settings == shape.refusedLine)
            peer.send({"\r\nERR\r\nVelotra>"});
        else if (line.rfind("rfid:", 0) == 0 || line.rfind("RFID:", 0) == 0)
            peer.send(shape.parts, shape.pauseMs);
    };
}

// These are the lines acp_WriteCfg sends for a zeroed record, in the order checked in
// WriteSendsEverySettingInOrder.
const std::vector<std::string> kSettingLines = {
    "out.led=255",
    "wieg.qual=0",
    "op.sdk=0",
    "disp.fac.send=0",
    "op.cont=0",
    "disp.fac.strip=0",
    "chr.fac='\\x00'",
    "op.beep=0",
    "disp.id.hex=0",
    "wieg.rev.bytes=0",
    "wieg.rev.bits=0",
    "wieg.inv.bits=0",
    "wieg.id.bits=0",
    "wieg.qual.bits=0",
    "wieg.strip.lead.bits=0",
    "wieg.strip.trail.bits=0",
    "chr.eol='\\x00'",
    "disp.fac.digits=0",
    "chr.fac='\\x00'",
    "disp.id.digits=0",
    "chr.gone.1='\\x00'",
    "chr.gone.2='\\x00'",
    "chr.1='\\x00'",
    "chr.2='\\x00'",
    "chr.3='\\x00'",
    "chr.count.lead=0",
    "chr.count.trail=0",
};

// The first `count` setting lines of a cleared record as the reader gets them.
std::string settingLines(size_t count) {
    std::string text = kOpening;
    for (size_t i = 0; i < count && i < kSettingLines.size(); ++i)
        text += "\rrfid:" + kSettingLines[i] + "\r";
    return text;
}

class SettingAnswers : public Ascii, public ::testing::WithParamInterface<AnswerShape> {};

// Each setting line's answer is read to the prompt, however it is shaped:
// no part of one answer is taken for the next line's, and the write goes on
// to the last line exactly when every line was acknowledged.
TEST_P(SettingAnswers, WriteReadsEachAnswerToThePrompt) {
    const AnswerShape& shape = GetParam();
    // The record is zeroed so the lines sent match kSettingLines.
    slot() = tsProxCfg{};
    LinePeer peer(pty_, shapedAnswers(shape));
    const bool refused = shape.refusedLine > 0;
    EXPECT_EQ(acp_WriteCfg(), refused ? 0 : 1);
    EXPECT_EQ(entry_->lLastLibErr, refused ? KV_ERR_WRITE_FAILED : 0);
    // A refused write stops after the refused line, which is itself sent, so refusedLine 20 gives
    // the opening and 20 lines.
    EXPECT_EQ(peer.received(), settingLines(refused ? static_cast<size_t>(shape.refusedLine)
                                                    : kSettingLines.size()));
}

const std::string kAnswer = "\r\nOK\r\nVelotra>";

const AnswerShape kShapes[] = {
    {"ok_and_prompt", {"OK\r\nVelotra>"}, 0, 0},
    {"line_break_first", {kAnswer}, 0, 0},
    {"split_across_reads", {"\r\nO", "K\r\nVel", "otra>"}, 30, 0},
    {"slower_than_a_byte_a_millisecond", byteByByte(kAnswer), 3, 0},
    {"refused_after_nineteen_lines", {kAnswer}, 0, 20},
    {"refused_slowly", byteByByte(kAnswer), 2, 9},
};

INSTANTIATE_TEST_SUITE_P(Ascii, SettingAnswers, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<AnswerShape>& info) {
                             return info.param.name;
                         });

// A write that the reader does not acknowledge fails with the write error
// bit at the first such line; the rest is not sent.
TEST_F(Ascii, WriteToASilentReaderFails) {
    ScriptedPeer peer(pty_, {});
    EXPECT_EQ(acp_WriteCfg(), 0);
    EXPECT_EQ(entry_->lLastLibErr, KV_ERR_WRITE_FAILED);
    const Bytes sent = peer.received();
    // Only the first setting line goes out when no answer comes.
    EXPECT_EQ(std::string(sent.begin(), sent.end()), kOpening + "\rrfid:out.led=255\r");
}

TEST_F(Ascii, WriteRefusedByTheReaderFails) {
    const std::string ok = "OK\r\nVelotra>";
    const std::string err = "ERR\r\nVelotra>";
    const size_t opening = kOpening.size();
    // out.led is taken, wieg.qual refused.
    ScriptedPeer peer(pty_, {{opening + 18, bytesOf(ok)}, {18, bytesOf(err)}});
    EXPECT_EQ(acp_WriteCfg(), 0);
    EXPECT_EQ(entry_->lLastLibErr, KV_ERR_WRITE_FAILED);
    const Bytes sent = peer.received();
    EXPECT_EQ(std::string(sent.begin(), sent.end()),
              kOpening + "\rrfid:out.led=255\r\rrfid:wieg.qual=0\r");
}

TEST_F(Ascii, WriteWithOversizedCountsStaysInTheThreeCharacters) {
    slot().IDDispParms2.iLeadChrCnt = 9;
    slot().IDDispParms3.iTrailChrCnt = -3;
    slot().IDDispParms2.iLeadChr2 = 'Z';
    LinePeer peer(pty_);
    EXPECT_EQ(acp_WriteCfg(), 1);
    for (int i = 0; i < 400 && peer.received().find("chr.count.trail") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // A lead count of 9 gives all three slots to the lead characters, so chr.3 carries iLeadChr2
    // 'Z', 0x5A. The count itself goes out as stored.
    EXPECT_NE(peer.received().find("\rrfid:chr.3='\\x5A'\r"), std::string::npos);
    EXPECT_NE(peer.received().find("\rrfid:chr.count.lead=9\r"), std::string::npos);
}

struct IdCase {
    const char* name;
    std::string answer;
    int16_t holdTime;
    int16_t bits;
    uint64_t id;
    int64_t error;
};

class IdAnswers : public Ascii, public ::testing::WithParamInterface<IdCase> {};

TEST_P(IdAnswers, FromTheReader) {
    const IdCase& c = GetParam();
    slot().TimeParms.iIDHoldTO = c.holdTime;
    entry_->lLastLibErr = 0;
    // 13 is the length of "\rRFID:QID.ID\r".
    ScriptedPeer peer(pty_, {{13, bytesOf(c.answer)}});
    uint8_t buffer[8];
    // 0xEE marks any byte the call does not write.
    std::memset(buffer, 0xEE, sizeof buffer);
    const int16_t bits = acp_getActiveID(buffer, 8);
    EXPECT_EQ(bits, c.bits);
    EXPECT_EQ(entry_->lLastLibErr, c.error);
    // On success the buffer holds the ID low byte first.
    if (c.bits > 0) {
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(buffer[i], static_cast<uint8_t>(c.id >> (8 * i))) << i;
    }
    const Bytes sent = peer.received();
    EXPECT_EQ(std::string(sent.begin(), sent.end()), "\rRFID:QID.ID\r");
}

// The first field, in hex, is set against the hold time: 0x1F4 = 500 passes with 1000 but not with
// 400. Bit counts of 10 and 65 give 0 while 26 and 64 pass, and FFFF gives 0. 0x105 is set only
// where no braced answer is found, including a lone '{' after 150 NULs; oversized numbers give 0
// with no error.
const IdCase kIdCases[] = {
    {"fresh", "QID.ID {1F4,0,0,26;123456}\r\nVelotra>", 1000, 26, 0x123456, 0},
    {"too_old", "QID.ID {1F4,0,0,26;123456}\r\nVelotra>", 400, 0, 0, 0},
    {"too_few_bits", "QID.ID {0,1,0,10;FF}\r\nVelotra>", 1000, 0, 0, 0},
    {"no_card", "QID.ID {FFFF,0,0,0;0}\r\nVelotra>", 1000, 0, 0, 0},
    {"sixty_four_bits", "QID.ID {0,1,0,64;FEDCBA9876543210}\r\n", 1000, 64, 0xFEDCBA9876543210ull,
     0},
    {"oversized_numbers",
     "{FFFFFFFFFFFFFFFFFFFFFFFF,99999999999999999999,FFFFFFFFFFFFFFFFFFFF,99999999999999999999;"
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFF}",
     32767, 0, 0, 0},
    {"oversized_bits", "{0,0,0,99999999999999999999;1}", 1000, 0, 0, 0},
    {"sixty_five_bits", "QID.ID {0,1,0,65;1}\r\nVelotra>", 1000, 0, 0, 0},
    {"does_not_convert", "QID.ID {zz;}\r\n", 1000, 0, 0, 0},
    {"no_braces", "ERR\r\nVelotra>", 1000, 0, 0, 0x105},
    {"silent", "", 1000, 0, 0, 0x105},
    {"garbage", std::string(150, '\0') + "{", 1000, 0, 0, 0x105},
};

INSTANTIATE_TEST_SUITE_P(Ascii, IdAnswers, ::testing::ValuesIn(kIdCases),
                         [](const ::testing::TestParamInfo<IdCase>& info) {
                             return info.param.name;
                         });

TEST_F(Ascii, IdBufferTooSmallOrNoPort) {
    uint8_t buffer[8];
    // A buffer under 8 bytes gives 0x100; a missing port gives 0x101.
    EXPECT_EQ(acp_getActiveID(buffer, 4), 0);
    EXPECT_EQ(entry_->lLastLibErr, 0x100);
    entry_->pPort->Disconnect();
    EXPECT_EQ(acp_getActiveID(buffer, 8), 0);
    EXPECT_EQ(entry_->lLastLibErr, 0x101);
}

TEST_F(Ascii, CardIdCallsTakeTheTextPathOnASerialLine) {
    ScriptedPeer peer(pty_, {{13, bytesOf("QID.ID {0,1,0,26;ABCDEF}\r\nVelotra>")}});
    uint8_t buffer[8];
    EXPECT_EQ(GetActiveID(buffer, 8), 26);
    // 0xEF is the low byte of 0xABCDEF.
    EXPECT_EQ(buffer[0], 0xEF);
}

TEST_F(Ascii, BeepAndResetLines) {
    LinePeer peer(pty_);
    // 0x83 goes out as out.beep.long=3, and BeepNow(2, 0) as out.beep.short=2.
    EXPECT_EQ(acp_BeepNow(0x83), 1);
    EXPECT_EQ(BeepNow(2, 0), 1);
    // The pauses are cleared so that the two checked below are the reset's.
    clock_->clearPauses();
    EXPECT_EQ(acp_ResetFactoryDflts(), 1);
    const std::vector<uint32_t>& pauses = clock_->pauses();
    ASSERT_GE(pauses.size(), 2u);
    EXPECT_EQ(pauses[pauses.size() - 2], 1200u);
    EXPECT_EQ(pauses.back(), 20u);
    for (int i = 0; i < 400 && peer.received().find("RESET") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(peer.received(),
              "\rrfid:out.beep.long=3\r"
              "\rrfid:out.beep.short=2\r"
              "\rRFID:CFG.RESET\r");
}

TEST_F(Ascii, VolatileLedGoesOutAndIsNotStored) {
    const tsLEDCtrl stored = slot().LEDCtrl;
    LinePeer peer(pty_);
    tsLEDCtrl led = stored;
    led.bAppCtrlsLED = 1;
    led.iRedLEDState = 0;
    led.iGrnLEDState = 1;
    led.bVolatile = 1;
    EXPECT_EQ(SetLEDCtrl(&led), 1);
    // A volatile LED setting goes to the reader but leaves the stored LEDCtrl as it was; green
    // only gives out.led=2.
    EXPECT_EQ(std::memcmp(&slot().LEDCtrl, &stored, sizeof stored), 0);
    for (int i = 0; i < 400 && peer.received().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(peer.received(), "\rrfid:out.led=2\r");
}

TEST_F(Ascii, EveryPathWithoutAPortFailsAndKeepsTheRecord) {
    entry_->pPort->Disconnect();
    const tsProxCfg before = slot();
    EXPECT_EQ(acp_ReadCfg(), 0);
    EXPECT_EQ(entry_->lLastLibErr & KV_ERR_READ_FAILED, KV_ERR_READ_FAILED);
    EXPECT_EQ(acp_WriteCfg(), 0);
    EXPECT_EQ(entry_->lLastLibErr, KV_ERR_WRITE_FAILED);
    EXPECT_EQ(acp_BeepNow(1), 0);
    EXPECT_EQ(acp_ResetFactoryDflts(), 0);
    EXPECT_EQ(entry_->lLastLibErr & KV_ERR_RESET_FAILED, KV_ERR_RESET_FAILED);
    tsLEDCtrl led = before.LEDCtrl;
    led.bVolatile = 1;
    EXPECT_EQ(SetLEDCtrl(&led), 0);
    EXPECT_EQ(std::memcmp(&slot(), &before, sizeof before), 0);
    // The unchanged record also shows that the failed read left the record untouched.
    EXPECT_TRUE(clock_->pauses().empty()) << "nothing sent, nothing waited for";
}

// An iActDev outside the table addresses no entry: every call refuses, sends
// nothing and leaves entry 0 (connected, the one a fallback would take) as it
// was. A beep on entry 0 afterwards marks where the line's bytes end.
TEST_F(Ascii, IndexOutsideTheTableIsRefusedByEveryCall) {
    // The lambdas below capture nothing, so they convert to the plain function pointer run.
    struct Call {
        const char* name;
        int16_t (*run)();
    };
    const Call calls[] = {
        {"ReadCfg", [] { return acp_ReadCfg(); }},
        {"WriteCfg", [] { return acp_WriteCfg(); }},
        {"getActiveID",
         [] {
             uint8_t buffer[8] = {};
             return acp_getActiveID(buffer, 8);
         }},
        {"getActiveID_small_buffer",
         [] {
             uint8_t buffer[8] = {};
             return acp_getActiveID(buffer, 4);
         }},
        {"BeepNow", [] { return acp_BeepNow(0x81); }},
        {"ResetFactoryDflts", [] { return acp_ResetFactoryDflts(); }},
        {"SetVolatileLed",
         [] {
             tsLEDCtrl led{};
             led.bAppCtrlsLED = 1;
             return acp_SetVolatileLed(led);
         }},
        {"SetVar",
         [] {
             acp_SetVar("out.beep.short", 1);
             // acp_SetVar gives no result, so the lambda returns 0 to pass the common check.
             return int16_t{0};
         }},
    };
    // lLastLibErr is set to this marker before each call; finding it unchanged shows the call
    // wrote no error into entry 0.
    constexpr int64_t kUntouched = 0x5A5A;
    const tsProxCfg before = slot();
    LinePeer peer(pty_);
    // One index below the table and one just past its end.
    for (const int16_t index : {int16_t{-1}, int16_t{KAVENO_MAX_DEVICES}}) {
        for (const Call& call : calls) {
            SCOPED_TRACE(std::string(call.name) + " at iActDev " + std::to_string(index));
            entry_->lLastLibErr = kUntouched;
            iActDev = index;
            EXPECT_EQ(call.run(), 0);
            EXPECT_EQ(entry_->lLastLibErr, kUntouched);
            EXPECT_EQ(std::memcmp(&slot(), &before, sizeof before), 0);
        }
    }
    EXPECT_TRUE(clock_->pauses().empty()) << "nothing sent, nothing waited for";
    iActDev = 0;
    ASSERT_EQ(acp_BeepNow(2), 1);
    const std::string marker = "\rrfid:out.beep.short=2\r";
    for (int i = 0; i < 400 && peer.received().find(marker) == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Only the marker arrived, so none of the refused calls sent a byte.
    EXPECT_EQ(peer.received(), marker);
}

}  // namespace
