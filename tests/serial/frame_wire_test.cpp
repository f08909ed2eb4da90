// The serial byte frames on the wire, written out here from the reader's
// command table: what each call sends, what it takes back, its pauses, and
// what a refusal, a short answer, garbage or silence does to it.
#include "pty_peer.h"

#include "protocol/connect.h"
#include "protocol/block_move.h"
#include "protocol/config_read.h"
#include "protocol/device_actions.h"
#include "protocol/identity.h"
#include "protocol/serial_frame.h"

#include <cstring>
#include <functional>

namespace {

using namespace kaveno::serial::test;

class Wire : public SerialTest {
protected:
    // Runs call against a peer with the script; checks the bytes the peer
    // received and the protocol pauses.
    int64_t exchange(const std::vector<Step>& script, const std::function<int64_t()>& call) {
        // The old peer is destroyed first so its thread is joined while its Pty still exists;
        // replacing pty_ before this would leave that thread polling a closed master.
        peer_.reset();
        pty_ = std::make_unique<Pty>();
        // serialEntry enters a new table entry on every call and makes it active, so a test with
        // several exchanges piles up entries and iActDev points at the newest one, whose port is
        // this terminal.
        entry_ = &serialEntry(*pty_);
        // serialEntry leaves iPlusState at 1; every exchange runs its call with 2 instead.
        entry_->iPlusState = 2;
        peer_ = std::make_unique<ScriptedPeer>(*pty_, script);
        // Cleared after serialEntry's connect, so pauses() afterwards holds only the pauses made
        // by this one call.
        clock_->clearPauses();
        // The result is taken before waiting; the loop then gives the peer up to 400 × 2 ms of
        // real time to play its script, so wire() is checked only after the peer has had time to
        // answer every step.
        const int64_t result = call();
        for (int i = 0; i < 400 && !peer_->scriptDone(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return result;
    }
    // A copy of every byte the peer read from the master during this exchange, over all steps of
    // the script.
    Bytes wire() { return peer_->received(); }

    std::unique_ptr<Pty> pty_;
    std::unique_ptr<ScriptedPeer> peer_;
    tsDevDat* entry_ = nullptr;
};

// One table row: the call, the peer's script, the exact bytes the library must send, the call's
// return value, and the pauses on the test clock in the order they were made.
struct WireCase {
    const char* name;
    std::function<int64_t()> call;
    std::vector<Step> script;
    Bytes sent;
    int64_t result;
    std::vector<uint32_t> pauses;
};

class Table : public Wire, public ::testing::WithParamInterface<WireCase> {};

// Each row checks three things: the return value, the bytes on the wire and the recorded pauses.
TEST_P(Table, BytesOnTheWire) {
    const WireCase& c = GetParam();
    EXPECT_EQ(exchange(c.script, c.call), c.result);
    EXPECT_EQ(wire(), c.sent);
    EXPECT_EQ(clock_->pauses(), c.pauses);
}

// Each step expects as many bytes as the frame the library sends: five for most rows, seven for
// block_move. In presence_probe_twice the first answer 6D 00 makes the library send the probe
// again, hence two steps and two pauses. In firmware_word the expected word 0x0813 is the data
// bytes 08 13 in that order.
const WireCase kCases[] = {
    {"beep",
     [] { return BeepNow(3, 0); },
     {{5, {0x90, 0x00}}},
     {0xFA, 0x0C, 0x03, 0x03, 0x00},
     1,
     {}},
    {"beep_refused",
     [] { return BeepNow(3, 0); },
     {{5, {0x6A, 0x82}}},
     {0xFA, 0x0C, 0x03, 0x03, 0x00},
     0,
     {}},
    {"baud_rate_read",
     [] { return kaveno_ReadBaudRate(); },
     {{5, {0x0D, 0x05}}},
     {0xFA, 0x0D, 0x01, 0x00, 0x00},
     5,
     {50}},
    {"baud_rate_write",
     [] { return kaveno_WriteBaudRate(3); },
     {{5, {0x0D, 0x90, 0x00}}},
     {0xFA, 0x0D, 0x81, 0x03, 0x00},
     1,
     {50}},
    {"beeper_volume",
     [] { return kaveno_GetBeeperVolume(); },
     {{5, {0x0C, 0x07}}},
     {0xFA, 0x0C, 0x06, 0x00, 0x00},
     7,
     {50}},
    {"set_beeper_volume",
     [] { return kaveno_SetBeeperVolume(2); },
     {{5, {0x0C, 0x90, 0x00}}},
     {0xFA, 0x0C, 0x86, 0x02, 0x00},
     1,
     {50}},
    {"block_move",
     [] { return PlusBlockMove(3, 1); },
     {{7, {0x09, 1, 2, 3, 4, 5, 0x90, 0x00}}},
     {0xFA, 0x09, 0x82, 0x03, 0x01, 0x00, 0xFF},
     1,
     {50, 100}},
    {"presence_probe",
     [] { return kaveno_IsDevicePresent(); },
     {{5, {0x04, 0x34, 0x12, 0x78, 0x56, 0x90, 0x00}}},
     {0xFA, 0x04, 0xED, 0xED, 0x04},
     1,
     {50}},
    {"presence_probe_twice",
     [] { return kaveno_IsDevicePresent(); },
     {{5, {0x6D, 0x00}}, {5, {0x04, 0x34, 0x12, 0x78, 0x56, 0x90, 0x00}}},
     {0xFA, 0x04, 0xED, 0xED, 0x04, 0xFA, 0x04, 0xED, 0xED, 0x04},
     1,
     {50, 50}},
    {"firmware_word",
     [] { return static_cast<int64_t>(kaveno_SendGetFirmwareVersion(1, 2)); },
     {{5, {0x09, 0x03, 0x01, 0x00, 0x00, 0x00, 0x08, 0x13, 0x90, 0x00}}},
     {0xFA, 0x09, 0x03, 0x01, 0x02},
     0x0813,
     {50}},
    {"active_id",
     [] {
         // The reply carries 26 as its third byte and then the eight ID bytes 11 to 88; only the
         // first and last ID bytes are checked.
         uint8_t id[8] = {};
         const int16_t bits = GetActiveID(id, 8);
         // A wrong count comes back negated, so a failing row shows the count the call gave.
         return bits == 26 && id[0] == 0x11 && id[7] == 0x88 ? int64_t{1} : int64_t{-bits};
     },
     {{5,
       {0x00, 0x00, 26, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x90, 0x00}}},
     {0xFA, 0x00, 0x00, 0x00, 0x0C},
     1,
     {50}},
    // A bare refusal "6A 82" means no card: no bit count (not SW2, 130) and
    // no ID bytes, and no error.
    {"active_id_bare_refusal",
     [] {
         uint8_t id[8];
         // Filled with 0x55 so the check below proves the call zeroes all eight bytes on a bare
         // refusal.
         std::memset(id, 0x55, sizeof id);
         const int16_t bits = GetActiveID(id, 8);
         bool cleared = true;
         for (uint8_t b : id) cleared = cleared && b == 0;
         // lLastLibErr is read from the active entry, which exchange made the newest one.
         return bits == 0 && cleared && DevDat[iActDev].lLastLibErr == 0 ? int64_t{1}
                                                                         : int64_t{-bits};
     },
     {{5, {0x6A, 0x82}}},
     {0xFA, 0x00, 0x00, 0x00, 0x0C},
     1,
     {50}},
    {"raw_payload",
     [] {
         // The expected text is the eight data bytes after the echoed 0C, as two-digit hex joined
         // by dots: 01 to 08 give "01.02.03.04.05.06.07.08".
         const std::string text = SetRawPayload(0xFA, 0x0C, 0x01, 0x00, 0x00, 0, 0, 0);
         return text == "01.02.03.04.05.06.07.08" ? int64_t{1} : int64_t{0};
     },
     {{5, {0x0C, 1, 2, 3, 4, 5, 6, 7, 8}}},
     {0xFA, 0x0C, 0x01, 0x00, 0x00},
     1,
     {50}},
};

// Each row's name becomes the test name, so names must be unique and usable as identifiers.
INSTANTIATE_TEST_SUITE_P(Serial, Table, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<WireCase>& info) {
                             return info.param.name;
                         });

// The primitives one by one.

TEST_F(Wire, ReadRefusalConsumesExactlyTwoBytes) {
    // The four arguments become the four bytes after FA on the wire, as the check on wire() shows.
    tsSerialFrame frame = kaveno::protocol::makeSerialFrame(0x01, 0x02, 0x00, 0x08);
    const int64_t ok =
        exchange({{5, {0x6D, 0x00, 0x11, 0x22}}}, [&] { return kaveno_SerialRead(&frame, 4, 0); });
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(wire(), (Bytes{0xFA, 0x01, 0x02, 0x00, 0x08}));
    // The two refusal bytes make one word, first byte high: 6D 00 gives 0x6D00.
    EXPECT_EQ(lLastICSWErr, 0x6D00);
    EXPECT_EQ(frame.ucRx[0], 0x6D);
    EXPECT_EQ(frame.ucRx[1], 0x00);
    uint8_t rest[2];
    // Reads straight from the library's port to prove 11 22 were left unread.
    EXPECT_EQ(entry_->pPort->Read(rest, 2), 2) << "the rest stays for the next flush";
    EXPECT_EQ(rest[0], 0x11);
    EXPECT_EQ(rest[1], 0x22);
}

TEST_F(Wire, ReadOfABlock) {
    tsSerialFrame frame = kaveno::protocol::makeSerialFrame(0x01, 0x03, 0x00, 0x08);
    EXPECT_EQ(exchange({{5, {0x01, 1, 2, 3, 4, 5, 6, 7, 8, 0x90, 0x00}}},
                       [&] { return kaveno_SerialRead(&frame, 4, 0); }),
              1);
    EXPECT_EQ(wire(), (Bytes{0xFA, 0x01, 0x03, 0x00, 0x08}));
    // The eight data bytes land in ucRx; the ninth byte stays 0, so the status word is not copied
    // there.
    EXPECT_EQ(Bytes(frame.ucRx, frame.ucRx + 9), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0}));
    EXPECT_EQ(frame.ucSW1, 0x90);
    // The status word is stored even when the read succeeds.
    EXPECT_EQ(lLastICSWErr, 0x9000);
    EXPECT_EQ(clock_->pauses(), std::vector<uint32_t>{50});
}

TEST_F(Wire, ReadWithAnotherStatusWordFails) {
    tsSerialFrame frame = kaveno::protocol::makeSerialFrame(0x04, 0x00, 0x00, 0x04);
    // All four data bytes arrive, but a status other than 90 00 still makes the read return 0.
    EXPECT_EQ(exchange({{5, {0x04, 1, 2, 3, 4, 0x6A, 0x82}}},
                       [&] { return kaveno_SerialRead(&frame, 4, 0); }),
              0);
    EXPECT_EQ(lLastICSWErr, 0x6A82);
}

TEST_F(Wire, ShortAnswerFails) {
    tsSerialFrame frame = kaveno::protocol::makeSerialFrame(0x01, 0x00, 0x00, 0x08);
    // Three of eight data bytes and no status: the read fails without touching the status word.
    EXPECT_EQ(exchange({{5, {0x01, 1, 2, 3}}}, [&] { return kaveno_SerialRead(&frame, 4, 0); }), 0);
    EXPECT_EQ(lLastICSWErr, 0) << "no status word arrived";
    // A short read fails the same way when fewer bytes arrive than it expects.
    tsSerialFrame shortRead = kaveno::protocol::makeSerialFrame(0x0C, 0x01, 0x00, 0x00);
    EXPECT_EQ(
        exchange({{5, {0x0C, 1, 2, 3}}}, [&] { return kaveno_SerialShortRead(&shortRead, false); }),
        0);
}

TEST_F(Wire, SilentLineFailsEveryPrimitive) {
    tsSerialFrame frame = kaveno::protocol::makeSerialFrame(0x02, 0x01, 0x00, 0x00);
    // An empty script means the peer never answers. The bound on clock waits keeps a timeout from
    // spinning on the test clock.
    EXPECT_EQ(exchange({}, [&] { return kaveno_SerialCommand(&frame); }), 0);
    EXPECT_EQ(lLastICSWErr, 0);
    EXPECT_LE(clock_->waits().size(), 100u);
    // Each exchange builds a fresh terminal, so every primitive meets its own silent line.
    EXPECT_EQ(exchange({}, [&] { return kaveno_SerialWrite(&frame); }), 0);
    EXPECT_EQ(exchange({}, [&] { return kaveno_SerialPageRead(&frame); }), 0);
}

TEST_F(Wire, GarbageIsARefusal) {
    tsSerialFrame frame = kaveno::protocol::makeSerialFrame(0x01, 0x00, 0x00, 0x08);
    // The first byte is not the echo, so the answer counts as a refusal and its first two bytes
    // form the word 0xA5A5.
    EXPECT_EQ(exchange({{5, Bytes(300, 0xA5)}}, [&] { return kaveno_SerialRead(&frame, 4, 0); }),
              0);
    EXPECT_EQ(lLastICSWErr, 0xA5A5);
}

TEST_F(Wire, WriteSendsItsDataAfterTheProcedureByte) {
    tsSerialFrame frame = kaveno::protocol::makeSerialFrame(0x06, 0x00, 0x00, 0x02);
    frame.ucTx[0] = 0x34;
    frame.ucTx[1] = 0x12;
    // The peer echoes 06 after the five header bytes, and only after two more bytes does it send
    // 90 00, so the call succeeds only if the two ucTx bytes follow the echo; the length byte 02
    // matches them.
    EXPECT_EQ(
        exchange({{5, {0x06}}, {2, {0x90, 0x00}}}, [&] { return kaveno_SerialWrite(&frame); }), 1);
    EXPECT_EQ(wire(), (Bytes{0xFA, 0x06, 0x00, 0x00, 0x02, 0x34, 0x12}));
    EXPECT_EQ(clock_->pauses(), std::vector<uint32_t>{50});
}

TEST_F(Wire, WriteRefusedSendsNoData) {
    tsSerialFrame frame = kaveno::protocol::makeSerialFrame(0x81, 0x01, 0x00, 0x08);
    // A refusal in place of the echo: the wire shows the header alone, with no ucTx data.
    EXPECT_EQ(exchange({{5, {0x69, 0x85}}}, [&] { return kaveno_SerialWrite(&frame); }), 0);
    EXPECT_EQ(wire(), (Bytes{0xFA, 0x81, 0x01, 0x00, 0x08}));
    EXPECT_EQ(lLastICSWErr, 0x6985);
}

TEST_F(Wire, CommandHasNoPause) {
    tsSerialFrame frame = kaveno::protocol::makeSerialFrame(0x02, 0x81, 0x00, 0x00);
    EXPECT_EQ(exchange({{5, {0x90, 0x00}}}, [&] { return kaveno_SerialCommand(&frame); }), 1);
    EXPECT_EQ(wire(), (Bytes{0xFA, 0x02, 0x81, 0x00, 0x00}));
    // A command succeeds on 90 00 without a single pause, unlike a read or a write.
    EXPECT_TRUE(clock_->pauses().empty());
}

TEST_F(Wire, ShortReadOfOneByte) {
    tsSerialFrame frame = kaveno::protocol::makeSerialFrame(0x0C, 0x06, 0x00, 0x00);
    // With ucExtra6 at 1 and the flag true, one data byte is taken after the echo; the trailing 99
    // must not land in ucRx[1].
    frame.ucExtra6 = 1;
    EXPECT_EQ(
        exchange({{5, {0x0C, 0x42, 0x99}}}, [&] { return kaveno_SerialShortRead(&frame, true); }),
        1);
    EXPECT_EQ(frame.ucRx[0], 0x42);
    EXPECT_EQ(frame.ucRx[1], 0x00) << "one byte and no more";
}

TEST_F(Wire, PageReadPauses) {
    // Layout: echo 09, two bytes, eight data bytes at positions 3 to 10, status at 11 and 12.
    const Bytes page{0x09, 0x00, 0x00, 0x10, 0x00, 0x20, 0x00, 0x30, 0x00, 0x00, 0x00, 0x90, 0x00};
    tsSerialFrame frame = kaveno::protocol::makeSerialFrame(0x09, 0x04, 0x02, 0x00);
    EXPECT_EQ(exchange({{5, page}}, [&] { return kaveno_SerialPageRead(&frame); }), 1);
    EXPECT_EQ(wire(), (Bytes{0xFA, 0x09, 0x04, 0x02, 0x00}));
    EXPECT_EQ(Bytes(frame.ucRx, frame.ucRx + 8), Bytes(page.begin() + 3, page.begin() + 11));
    // On success the pauses are 50, 10, 2; the refused case below ends in 10 instead, and a wrong
    // first byte stops after 50, 10.
    EXPECT_EQ(clock_->pauses(), (std::vector<uint32_t>{50, 10, 2}));

    Bytes refused = page;
    refused[11] = 0x6A;
    refused[12] = 0x82;
    // A fresh frame, with 03 as its third header byte.
    frame = kaveno::protocol::makeSerialFrame(0x09, 0x04, 0x03, 0x00);
    EXPECT_EQ(exchange({{5, refused}}, [&] { return kaveno_SerialPageRead(&frame); }), 0);
    EXPECT_EQ(lLastICSWErr, 0x6A82);
    EXPECT_EQ(clock_->pauses(), (std::vector<uint32_t>{50, 10, 10}));

    Bytes wrongFirst = page;
    wrongFirst[0] = 0x6D;
    frame = kaveno::protocol::makeSerialFrame(0x09, 0x04, 0x03, 0x00);
    EXPECT_EQ(exchange({{5, wrongFirst}}, [&] { return kaveno_SerialPageRead(&frame); }), 0);
    EXPECT_EQ(clock_->pauses(), (std::vector<uint32_t>{50, 10}));
}

// Two pages are requested, 00 then 01 in the third header byte. Each type is a 16-bit word, low
// byte first (01 00 gives 1), so page 0 fills list[0] to list[3] and page 1's first word lands in
// list[4].
TEST_F(Wire, CardTypeListFromPages) {
    const Bytes page0{0x09, 0, 0, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x90, 0x00};
    const Bytes page1{0x09, 0, 0, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x90, 0x00};
    // The call's result is not checked; the lambda returns 0 only because exchange needs a value.
    exchange({{5, page0}, {5, page1}}, [] {
        kaveno_GetCardTypeListFromDevice();
        return 0;
    });
    EXPECT_EQ(wire(), (Bytes{0xFA, 0x09, 0x04, 0x00, 0x00, 0xFA, 0x09, 0x04, 0x01, 0x00}));
    const uint16_t* list = entry_->iCardTypeList;
    EXPECT_EQ(list[0], 1);
    EXPECT_EQ(list[4], 5);
    EXPECT_EQ(list[5], 0);
}

// No fixture: no port is set, so the test makes its own test clock.
TEST(SerialNoPort, PrimitivesFailAtOnceWithoutAPort) {
    kaveno::platform::ScopedTestClock clock;
    tsSerialFrame frame = kaveno::protocol::makeSerialFrame(0x01, 0, 0, 8);
    // Preset so the check below proves a failing read clears the status word.
    lLastICSWErr = 0x1234;
    EXPECT_EQ(kaveno_SerialRead(&frame, 4, 0), 0);
    EXPECT_EQ(lLastICSWErr, 0);
    EXPECT_EQ(kaveno_SerialWrite(&frame), 0);
    EXPECT_EQ(kaveno_SerialCommand(&frame), 0);
    EXPECT_EQ(kaveno_SerialShortRead(&frame, false), 0);
    EXPECT_EQ(kaveno_SerialPageRead(&frame), 0);
    // A null frame is refused with 0 as well.
    EXPECT_EQ(kaveno_SerialRead(nullptr, 4, 0), 0);
    EXPECT_TRUE(clock->pauses().empty());
}

}  // namespace
