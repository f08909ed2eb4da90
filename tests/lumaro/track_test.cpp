// Track data and card IDs of a luMaro reader: the block fetch limited by the
// count byte, the three character sets, cutting fields, the ID reads, queue
// age, data status, counters and raw reports; bad answers.
#include "lumaro_fixture.h"

#include "lumaro/lumaro_track.h"

#include <cstring>

namespace {

using kaveno::lumaro::TrackBuffer;
using lumarotest::frameOf;
using lumarotest::LuMaroTest;

// A null pointer becomes "<null>" so a failing comparison prints instead of building a string from
// null.
std::string text(const uint8_t* p) {
    return p ? std::string(reinterpret_cast<const char*>(p)) : "<null>";
}

class LuMaroTracks : public LuMaroTest {
protected:
    void SetUp() override {
        LuMaroTest::SetUp();
        // All three tracks are swiped; the frames of that setup are cleared so each test counts
        // only its own exchanges.
        reader().presentSwipe("%B4111^DOE/JANE^2512?", ";4111222233334444=2512101?",
                              ";0123456789=123?");
        reader().clearFrames();
    }
};

// Blocks hold ten bytes each: byte 26, the last character, lies in block 2 (bytes 20 to 29), so
// three fetches are needed. A count of 25 ends in the same block.
TEST_F(LuMaroTracks, TrackDataIsFetchedInBlocksAsFarAsTheCountNeeds) {
    // Track 2 holds 26 characters: bytes 0..26 lie in blocks 0 to 2.
    const uint8_t* data = luMaroGetTrackData(2, 0);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(sent(), (std::vector<std::string>{frameOf("G2000").substr(0, 23),
                                                frameOf("G2100").substr(0, 23),
                                                frameOf("G2200").substr(0, 23)}));
    EXPECT_EQ(data[0], 26);
    // On tracks 2 and 3 a code is the character minus '0': ';' is 11 and '4' is 4.
    EXPECT_EQ(data[1], 11) << "';' is code 11";
    EXPECT_EQ(data[2], 4);
    EXPECT_EQ(data[26], 15) << "'?' is code 15";
    EXPECT_EQ(data[27], 0);

    reader().clearFrames();
    reader().setTrackCountByte(2, 25);
    luMaroGetTrackData(2, 0);
    EXPECT_EQ(sent().size(), 3u) << "a count of 25 fetches blocks 0 to 2";
}

TEST_F(LuMaroTracks, DecodingUsesTheCharacterSetOfEachTrack) {
    // With decoding on, each track's codes are turned back into its characters after the count
    // byte. Track 1 codes are the character minus 0x20, and tracks 2 and 3 codes are the character
    // minus '0'.
    EXPECT_EQ(text(luMaroGetTrackData(1, 1) + 1), "%B4111^DOE/JANE^2512?");
    EXPECT_EQ(text(luMaroGetTrackData(2, 1) + 1), ";4111222233334444=2512101?");
    EXPECT_EQ(text(luMaroGetTrackData(3, 1) + 1), ";0123456789=123?");
    // Index 0 is the count: 16 characters on track 3.
    EXPECT_EQ(luMaroGetTrackData_BYTE(3, 1, 0), 16);
    EXPECT_EQ(luMaroGetTrackData_BYTE(3, 1, 1), ';');
    reader().clearFrames();
    // ';' sits at index 1, the digits at 2 to 11 and '=' at 12. That byte comes from the buffer
    // already filled, so no frame goes out.
    EXPECT_EQ(luMaroGetTrackData_BYTE(3, 1, 12), '=') << "index 12 reads the buffer only";
    EXPECT_TRUE(sent().empty());
    // Indexes outside the buffer give 0.
    EXPECT_EQ(luMaroGetTrackData_BYTE(3, 1, 255), 0);
    EXPECT_EQ(luMaroGetTrackData_BYTE(3, 1, -1), 0);
}

TEST_F(LuMaroTracks, AnotherTrackNumberGivesTheClearedBufferWithoutAnExchange) {
    luMaroGetTrackData(2, 1);
    reader().clearFrames();
    // Track numbers outside 1 to 3 give a buffer of 257 zero bytes, the count byte plus 256, and
    // send nothing.
    for (int16_t track : {0, 4, -1}) {
        const uint8_t* data = luMaroGetTrackData(track, 1);
        ASSERT_NE(data, nullptr);
        for (int i = 0; i < 257; ++i) ASSERT_EQ(data[i], 0) << i;
    }
    EXPECT_TRUE(sent().empty());
}

TEST_F(LuMaroTracks, AFailedBlockClearsTheWholeBuffer) {
    // Only block 1 is refused, yet block 0, already fetched, is cleared along with the rest.
    reader().refuseCommand("G2100");
    const uint8_t* data = luMaroGetTrackData(2, 1);
    for (int i = 0; i < 257; ++i) ASSERT_EQ(data[i], 0) << i;
}

TEST_F(LuMaroTracks, ACountByteClaimingMoreThanFitsStaysInsideTheTrack) {
    // Even though the count claims far more, the fetch stops after block 4, so 49 characters
    // follow the count byte. The byte past them stays 0.
    reader().setTrackCountByte(2, 0xFF);
    const uint8_t* data = luMaroGetTrackData(2, 1);
    EXPECT_EQ(sent().size(), 5u) << "blocks 0 to 4 only";
    // 49 characters fetched; nothing beyond them is made up.
    EXPECT_EQ(data[49], '0');
    EXPECT_EQ(data[50], 0);
    EXPECT_EQ(text(data + 1).substr(0, 26), ";4111222233334444=2512101?");
}

TEST_F(LuMaroTracks, CuttingFieldsOutOfTheTracks) {
    struct Case {
        int16_t track, field, offset, length, term;
        const char* expected;
    };
    // Each case gives track, field, offset within the field, longest length, terminator code and
    // the decoded text expected.
    const Case cases[] = {
        {2, 1, 0, 32, 255, "4111222233334444"},
        {2, 2, 0, 32, 255, "2512101"},
        {2, 2, 2, 32, 255, "12101"},
        {2, 1, 4, 32, 255, "222233334444"},
        {2, 1, 0, 32, 3, "41112222"},  // code 3 is '3'
        {2, 1, 0, 0, 255, ""},         // length 0
        {2, 3, 0, 32, 255, ""},        // past the last field
        {2, 1, 200, 32, 255, ""},      // offset past the data
        {2, 1, -5, 32, 255, ""},       // offset before the data
        {2, 0, 0, 32, 255, ""},        // field 0: the track starts with a separator
        {2, -1, 0, 32, 255, ""},
        {3, 1, 0, 32, 255, "0123456789"},  // '0' is code 0, a character
        {3, 2, 1, 32, 255, "23"},
        {1, 1, 0, 64, 255, "DOE/JANE"},  // '^' (code 62) separates and stops
        {1, 2, 0, 64, 255, ""},          // no stop code before the end of the track
        {1, 2, 0, 64, 31, "2512"},       // up to the terminator '?' (code 31)
        {1, 3, 0, 64, 31, "12"},         // '5' is code 21, a separator on track 1
        {4, 1, 0, 32, 255, ""},
    };
    for (const Case& c : cases) {
        // The trace names track, field and offset, since several cases share track and field.
        SCOPED_TRACE(std::to_string(c.track) + "/" + std::to_string(c.field) + "/" +
                     std::to_string(c.offset));
        EXPECT_EQ(text(luMaroGetTrackFieldOffset(c.track, c.field, c.offset, c.length, c.term, 1)),
                  c.expected);
    }
    // Undecoded: the codes themselves.
    const uint8_t* raw = luMaroGetTrackFieldOffset(3, 2, 0, 32, 255, 0);
    EXPECT_EQ(raw[0], 1);
    EXPECT_EQ(raw[2], 3);
    EXPECT_EQ(raw[3], 0);
}

TEST(LuMaroCut, TableOfEdges) {
    TrackBuffer raw{};
    // The codes stand for '5', '1', '=', '2', '3' and '?', with a count of 6 at index 0.
    const uint8_t codes[] = {5, 1, 13, 2, 3, 15};  // no leading separator
    raw[0] = sizeof codes;
    std::memcpy(raw.data() + 1, codes, sizeof codes);
    TrackBuffer out{};
    // The arguments are track, buffer, field, offset, length 9, terminator 255, decoding on and
    // the output buffer.
    kaveno::lumaro::cutTrackField(2, raw, 0, 0, 9, 255, true, out);
    EXPECT_STREQ(reinterpret_cast<char*>(out.data()), "1") << "field 0 skips the first character";
    // Field 1 starts after '=' (code 13) and runs to '?' (code 15), giving "23".
    kaveno::lumaro::cutTrackField(2, raw, 1, 0, 9, 255, true, out);
    EXPECT_STREQ(reinterpret_cast<char*>(out.data()), "23");
    // A field that runs into the end without a stop code gives nothing.
    raw[5] = 4;
    raw[6] = 4;
    kaveno::lumaro::cutTrackField(2, raw, 1, 0, 9, 255, true, out);
    EXPECT_STREQ(reinterpret_cast<char*>(out.data()), "");
    // A track full to its last byte: the walk stops at the buffer's end.
    raw.fill(4);
    raw[0] = 0x7F;
    kaveno::lumaro::cutTrackField(2, raw, 1, 0, 9, 255, true, out);
    EXPECT_EQ(out[0], 0);
    // Every byte is a separator here, and fields 250 and 255 still give an empty result.
    raw.fill(13);
    raw[0] = 0x7F;
    kaveno::lumaro::cutTrackField(2, raw, 250, 3, 9, 255, true, out);
    EXPECT_EQ(out[0], 0);
    kaveno::lumaro::cutTrackField(2, raw, 255, 0, 9, 255, true, out);
    EXPECT_EQ(out[0], 0);
}

TEST_F(LuMaroTracks, ActiveIdIsTheConfiguredFieldAndClearsTheDataFlag) {
    // All three tracks hold data, so the status is 7, one bit for each track.
    EXPECT_EQ(luMaroIsDataAvailable(), 7);
    ASSERT_EQ(luMaroSetActiveID(2, 1, 0, 255), 1);
    uint8_t id[40];
    std::memset(id, 0xEE, sizeof id);
    // Track 2 field 1 is the 16 digits between ';' and '='. The ID is written with zeros up to the
    // 32 bytes given, and nothing after them.
    EXPECT_EQ(GetActiveID(id, 32), 16);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(id)), "4111222233334444");
    EXPECT_EQ(id[31], 0);
    EXPECT_EQ(id[32], 0xEE) << "nothing past the size";
    EXPECT_EQ(block().iIDLength, 32);
    // Reading the ID ends with the CD0 frame, after which the reader reports no data.
    EXPECT_EQ(sent().back(), frameOf("CD0").substr(0, 23));
    EXPECT_EQ(luMaroIsDataAvailable(), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(activeIDBuf)), "4111222233334444");

    std::memset(id, 0xEE, sizeof id);
    // A size of 4 writes the first four characters "4111" and no terminator.
    EXPECT_EQ(GetActiveID(id, 4), 4);
    EXPECT_EQ(id[3], '1');
    EXPECT_EQ(id[4], 0xEE);

    reader().clearFrames();
    std::memset(id, 0xEE, sizeof id);
    EXPECT_EQ(GetActiveID(id, -1), 0);
    EXPECT_EQ(id[0], 0xEE) << "a negative size writes nothing";
    EXPECT_TRUE(sent().empty());
}

TEST_F(LuMaroTracks, IdReadsThatDeliverNoIdKeepTheCardWithTheReader) {
    // A failed fetch fails the call with the read error word; an empty field
    // is no ID. Neither clears the reader's data, so the swiped card stays.
    struct Case {
        const char* name;
        int16_t track, field;
        bool refuseFetch;
        int32_t error;
    };
    // Each case sets the ID configuration directly in the block, bypassing luMaroSetActiveID.
    const Case cases[] = {
        // Track 2, field 0 (no field): what a connected reader starts with.
        {"settings the library loads with", 2, 0, false, 0},
        {"fetch refused", 2, 1, true, 0x20000},
        {"field past the end of the track", 2, 9, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        block().iIDTrack = c.track;
        block().iIDField = c.field;
        block().iIDOffset = 0;
        block().iIDTerm = 255;
        // A refusal count of 100 covers every block fetch of both calls.
        if (c.refuseFetch) reader().refuseCommand("G2", 100);
        for (int call = 0; call < 2; ++call) {
            SCOPED_TRACE(call == 0 ? "GetActiveID" : "GetQueuedID");
            reader().clearFrames();
            // The error word is preset to 7, so reading 0 afterwards shows the call reset it.
            DevDat[iActDev].lLastLibErr = 0x7;
            uint8_t id[32];
            // Both GetActiveID and GetQueuedID are checked for the same settings.
            const int16_t length = call == 0 ? GetActiveID(id, sizeof id) : GetQueuedID(0, 0);
            EXPECT_EQ(length, 0);
            EXPECT_EQ(GetLastLibErr(), c.error);
            for (const std::string& s : sent()) EXPECT_NE(s, frameOf("CD0").substr(0, 23));
            EXPECT_EQ(reader().dataAvailable(), 7) << "the card stays with the reader";
        }
        // The refusal is removed so it does not leak into the next case.
        reader().clearCommandFaults();
    }
}

TEST_F(LuMaroTracks, ActiveId32FillsTheCallersBufferToo) {
    // Offset 2 into "0123456789" gives the eight characters "23456789".
    ASSERT_EQ(luMaroSetActiveID(3, 1, 2, 255), 1);
    uint8_t id[64];
    std::memset(id, 0xEE, sizeof id);
    // The caller passes 64 bytes, but only 32 are written.
    EXPECT_EQ(GetActiveID32(id, 64), 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(id)), "23456789");
    EXPECT_EQ(id[31], 0);
    EXPECT_EQ(id[32], 0xEE) << "limited to 32 bytes";
    EXPECT_EQ(activeIDBufSz, 32);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(activeIDBuf)), "23456789");
    EXPECT_EQ(GetActiveID32(id, -3), 0);
}

TEST_F(LuMaroTracks, SetActiveIdRefusesArgumentsOutOfRange) {
    struct Case {
        int16_t track, field, offset;
    };
    // Each case puts one argument just outside its range: track 1 to 3, field 1 to 50, offset 0 to
    // 100.
    for (const Case& c : {Case{0, 1, 0}, Case{4, 1, 0}, Case{2, 0, 0}, Case{2, 51, 0},
                          Case{2, 1, -1}, Case{2, 1, 101}}) {
        EXPECT_EQ(luMaroSetActiveID(c.track, c.field, c.offset, 0), 0);
    }
    // The upper bounds are accepted, and the terminator is stored as given.
    EXPECT_EQ(luMaroSetActiveID(3, 50, 100, 13), 1);
    EXPECT_EQ(block().iIDTrack, 3);
    EXPECT_EQ(block().iIDField, 50);
    EXPECT_EQ(block().iIDOffset, 100);
    EXPECT_EQ(block().iIDTerm, 13);
}

TEST_F(LuMaroTracks, QueuedIdAgeAndCount) {
    // Track 2 field 2 is "2512101", seven characters.
    ASSERT_EQ(luMaroSetActiveID(2, 2, 0, 255), 1);
    EXPECT_EQ(GetQueuedID(0, 0), 7);
    EXPECT_EQ(GetQueuedID_index(0), '2');
    EXPECT_EQ(GetQueuedID_index(6), '1');
    // Index 7 is the terminator after the seven characters.
    EXPECT_EQ(GetQueuedID_index(7), 0);
    reader().setQueue(0x1234, 3);
    reader().clearFrames();
    // Index 32 sends the GQ0 query and returns the age; index 33 returns the count. The lumaro_
    // variant numbers these one higher, 33 and 34.
    EXPECT_EQ(GetQueuedID_index(32), 0x1234);
    EXPECT_EQ(sent(), std::vector<std::string>{frameOf("GQ0").substr(0, 23)});
    EXPECT_EQ(GetQueuedID_index(33), 3);
    EXPECT_EQ(lumaro_GetQueuedID_index(33), 0x1234);
    EXPECT_EQ(lumaro_GetQueuedID_index(34), 3);
    EXPECT_EQ(GetQueuedID_index(34), 0) << "unsupported code for other indexes";
    EXPECT_EQ(lumaro_GetQueuedAge(2), 0);
    reader().refuseCommand("GQ0");
    EXPECT_EQ(GetQueuedID_index(32), 0);
    EXPECT_EQ(GetQueuedID_index(33), 0) << "a refused query clears age and count";
}

TEST_F(LuMaroTracks, CountersAndStatus) {
    // Counter values cover the full 16-bit range, and the uptime uses all 32 bits.
    reader().setInternalCounters({0x0102, 0xFFFF, 0, 0x8000});
    reader().setUptime(0x89ABCDEF);
    EXPECT_EQ(luMaroGetSystemInternalCount(0), 0x0102);
    EXPECT_EQ(luMaroGetSystemInternalCount(1), 0xFFFF);
    EXPECT_EQ(luMaroGetSystemInternalCount(3), 0x8000);
    // Counter indexes outside 0 to 3 give 0.
    EXPECT_EQ(luMaroGetSystemInternalCount(4), 0);
    EXPECT_EQ(luMaroGetSystemInternalCount(-1), 0);
    EXPECT_EQ(luMaroGetSystemUptime(), 0x89ABCDEF);
    EXPECT_EQ(luMaroGetSystemCardsRead(), 1);
    reader().refuseCommand("QUP");
    EXPECT_EQ(luMaroGetSystemUptime(), 0);
    reader().refuseCommand("QDD");
    EXPECT_EQ(luMaroGetSystemInternalCount(0), 0);
    // The status read goes through QS0; refusing it also gives 0.
    EXPECT_EQ(luMaroClearDataAvailable(), 1);
    EXPECT_EQ(luMaroIsDataAvailable(), 0);
    reader().refuseCommand("QS0");
    EXPECT_EQ(luMaroIsDataAvailable(), 0);
    EXPECT_EQ(luMaroClearOverrun(), 1);
    EXPECT_EQ(reader().overrunClears(), 1);
}

TEST_F(LuMaroTracks, RawReportsSendTwentyFourBytesFromIndexEight) {
    const char request[] = "QUP";
    // Indexes 1 to 3 store the request bytes without sending anything.
    for (int16_t i = 1; i <= 3; ++i) EXPECT_EQ(SetRawPayload_index(i, request[i - 1]), 0);
    EXPECT_TRUE(sent().empty());
    reader().setUptime(0x01020304);
    // Bytes 4..7 stay zero; byte 24 is not forced to a carriage return, so
    // the reader refuses this frame.
    EXPECT_EQ(SetRawPayload_index(8, 0), 1);
    ASSERT_EQ(reader().frames().size(), 1u);
    EXPECT_EQ(reader().frames()[0][0], 'Q');
    EXPECT_EQ(GetRawPayload_index(1), 'E');
    EXPECT_EQ(GetRawPayload_index(2), 'U');
    EXPECT_EQ(GetRawPayload_index(0), 0);
    EXPECT_EQ(GetRawPayload_index(10), 2);
    EXPECT_EQ(GetRawPayload_index(-1), 2);
    // A negative index is refused.
    EXPECT_EQ(SetRawPayload_index(-1, 1), 0);
}

TEST_F(LuMaroTracks, BadAnswersNeverReachPastTheBuffers) {
    struct Case {
        const char* name;
        std::string answer;
    };
    const std::string crOnly(1, '\r');
    const std::vector<Case> cases = {
        {"short", "R20"},
        {"not R", "X201A0B0C0D0E0F101112131\r"},
        {"non-hex pairs", "R20G1ZZ0B0C0D0E0F10111213\r"},
        {"no terminator", "R201FFFFFFFFFFFFFFFFFFFFFFFF"},
        {"lower case", "R201a0b0c0d0e0f1011121314\r"},
        {"empty", ""},
        {"carriage return first", crOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A count of -1 replaces the answer to every G2 block fetch.
        reader().replaceAnswer("G2", c.answer, -1);
        const uint8_t* data = luMaroGetTrackData(2, 1);
        ASSERT_NE(data, nullptr);
        // Each bad answer must leave the count, the cut field and an eight-byte ID read inside
        // their buffers.
        EXPECT_LE(data[0] & 0x7F, 127);
        const uint8_t* cut = luMaroGetTrackFieldOffset(2, 1, 0, 32, 255, 1);
        EXPECT_LT(std::strlen(reinterpret_cast<const char*>(cut)), 257u);
        uint8_t id[8];
        GetActiveID(id, sizeof id);
        reader().clearCommandFaults();
    }
    // Answers to the settings queries: short or refused answers fail the
    // read or leave zeros, never more.
    reader().replaceAnswer("GS0", "RS0FF", 1);
    EXPECT_EQ(ReadCfg(), 1);
    EXPECT_EQ(block().HaltKBSend, 1);
    EXPECT_EQ(block().KeyPressTime, 0);
    // Replacing the answer to QRZ twice fails the read with the read error word 0x20000, the same
    // word a refused fetch gives.
    reader().replaceAnswer("QRZ", "RR", 2);
    EXPECT_EQ(ReadCfg(), 0);
    EXPECT_EQ(GetLastLibErr(), 0x20000);
}

}  // namespace
