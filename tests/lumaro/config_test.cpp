// Reading and writing a luMaro reader's settings: the frames on the wire
// against the command table, the round trip through the reader, the store
// with its pause, factory reset, beeper, LEDs and timing.
#include "lumaro_fixture.h"

#include <algorithm>

namespace {

using lumarotest::frameOf;
using lumarotest::LuMaroTest;
using Settings = kaveno::sim::LuMaroReader::Settings;

class LuMaroConfig : public LuMaroTest {
protected:
    // A block with every member set to a value that shows its bits.
    void fillBlock() {
        // Fields are numbered 1 to 11 here, stored in UserField[0..10] and sent under the letters
        // 'a' to 'k'. Each setter gets a different pattern so that every bit lands somewhere
        // visible. Enable is on for odd fields, skip is only on field 3, show-separators only on
        // 4, show-LRC only on 5 and ignore-LRC only on 11.
        for (int f = 1; f <= 11; ++f) {
            ASSERT_EQ(luMaroSetFieldEnable(f, f % 2), 1);
            ASSERT_EQ(luMaroSetFieldSkip(f, f == 3 ? 7 : 0), 1);
            ASSERT_EQ(luMaroSetFieldShowSepSen(f, f == 4), 1);
            ASSERT_EQ(luMaroSetFieldShowLRC(f, f == 5), 1);
            ASSERT_EQ(luMaroSetFieldIgnoreLRC(f, f == 11), 1);
            // The track cycles 2, 3, 1, so field 1 and field 4 get track 2, while field 5 and
            // field 11 get track 3.
            ASSERT_EQ(luMaroSetFieldTrack(f, f % 3 + 1), 1);
            ASSERT_EQ(luMaroSetFieldMagField(f, f + 1), 1);
            ASSERT_EQ(luMaroSetFieldOffset(f, 2 * f), 1);
            // The third byte of each cut frame is this length. For field 1 the value is 0x100 +
            // 11, which is sent as 0x0B; for field 4 it is 0x0E.
            ASSERT_EQ(luMaroSetFieldLength(f, 0x100 + 10 + f), 1);  // low 8 bits kept
            ASSERT_EQ(luMaroSetFieldTerm(f, 0x3F), 1);
            // The key count runs 61, 62, 63, 60, and so on. In the first key frame it is ORed with
            // the enable bit 0x80 and the skip bit 0x40.
            ASSERT_EQ(luMaroSetFieldKeyCount(f, 60 + f % 4), 1);
            // Field f holds the keys f*16 .. f*16+15. Field 1 therefore holds 0x10..0x1F and field
            // 11 holds 0xB0..0xBF.
            for (int k = 0; k < 16; ++k) ASSERT_EQ(luMaroSetFieldKeydata(f, k, f * 16 + k), 1);
        }
        // Only the low three bits are expected to remain, so 0xFD becomes 5.
        ASSERT_EQ(luMaroSetTrackEnables(0xFD), 1);
        tsCfgFlags flags{};
        flags.bHaltKBSnd = 1;
        ASSERT_EQ(SetFlags(&flags), 1);
        tsCfgFlags3 flags3{};
        flags3.bUseNumKP = 1;
        ASSERT_EQ(SetFlags3(&flags3), 1);
        // Key times travel in units of 4 ms: 1020 ms becomes 255 units and 8 ms becomes 2.
        ASSERT_EQ(setTimeParms_iUSBKeyPrsTm(1020), 1);
        ASSERT_EQ(setTimeParms_iUSBKeyRlsTm(8), 1);
        ASSERT_EQ(SetLUID(0xBEEF), 1);
        // The good-read beep (2) is 3 long beeps, giving a high nibble of 0x8 | 3 = 0xB. The
        // bad-read beep (3) is 1 short beep, giving a low nibble of 0x1, so the whole byte is
        // 0xB1.
        ASSERT_EQ(luMaroSetBeeper(2, 3, 1), 1);
        ASSERT_EQ(luMaroSetBeeper(3, 1, 0), 1);
        // LED entries 1..4 are packed two bits each into one byte, and entry 0 is sent as a byte
        // of its own.
        block().LedColor[0] = 1;
        block().LedColor[1] = 2;
        block().LedColor[2] = 3;
        block().LedColor[3] = 0;
        block().LedColor[4] = 1;
    }
};

TEST_F(LuMaroConfig, WriteSendsTheFramesOfTheCommandTable) {
    fillBlock();
    ASSERT_EQ(WriteCfg(), 1);
    const std::vector<kaveno::sim::LuMaroReader::Frame>& frames = reader().frames();
    // The write sends one "FR" frame, then three frames per field (key part 0, key part 1 and the
    // cut frame 'C'), then "SS0", "SL0" and "FW". That makes 1 + 33 + 3 = 37 frames. Field f
    // starts at index 1 + 3*(f-1), so field 3 starts at index 7 and the cut frame of field 11 is
    // at index 33.
    ASSERT_EQ(frames.size(), 1u + 11 * 3 + 3);
    EXPECT_EQ(lumarotest::frameText(frames[0]), frameOf("FR"));
    // Field 1 ('a'): enabled, 61 keys: 0x80 | 61 = 0xBD; keys 0x10..0x1F.
    EXPECT_EQ(lumarotest::frameText(frames[1]), frameOf("Sa0BD101112131415161700"));
    // The second key frame carries the last eight keys and two zero bytes of padding.
    EXPECT_EQ(lumarotest::frameText(frames[2]), frameOf("Sa118191A1B1C1D1E1F0000"));
    // Track 2, field 2, offset 2, length 11, terminator 0x3F.
    EXPECT_EQ(lumarotest::frameText(frames[3]), frameOf("SaC0202020B3F"));
    // Field 3 ('c'): enabled and skipped, 63 keys: 0xC0 | 63 = 0xFF.
    EXPECT_EQ(lumarotest::frameText(frames[7]), frameOf("Sc0FF303132333435363700"));
    // Field 4 ('d'): show separators (0x20), track 2 -> 0x22.
    EXPECT_EQ(lumarotest::frameText(frames[12]), frameOf("SdC2205080E3F"));
    // Field 5 ('e'): show LRC (0x40), track 3 -> 0x43.
    EXPECT_EQ(lumarotest::frameText(frames[15]), frameOf("SeC43060A0F3F"));
    // Field 11 ('k'): ignore LRC (0x80), track 3 -> 0x83; 0x80 | 63 = 0xBF.
    EXPECT_EQ(lumarotest::frameText(frames[31]), frameOf("Sk0BFB0B1B2B3B4B5B6B700"));
    // The cut frame of field 11 carries flags 0x83, field 12 (0x0C), offset 22 (0x16), length 21
    // (0x15) and terminator 0x3F.
    EXPECT_EQ(lumarotest::frameText(frames[33]), frameOf("SkC830C16153F"));
    // Halt 0x80, keypad 0x40, tracks 5; 1020 ms = 255 units, 8 ms = 2;
    // LUID 0xBEEF low byte first; beeper good 3 long (0xB), bad 1 (0x1).
    EXPECT_EQ(lumarotest::frameText(frames[34]), frameOf("SS0C5FF02EFBEB1"));
    // LED states 1..4 = 2,3,0,1 -> 10 11 00 01 = 0xB1; state 0 = 1.
    EXPECT_EQ(lumarotest::frameText(frames[35]), frameOf("SL0B101"));
    EXPECT_EQ(lumarotest::frameText(frames[36]), frameOf("FW"));
}

TEST_F(LuMaroConfig, EveryMemberMakesTheRoundTripThroughTheReader) {
    fillBlock();
    // The block is copied before the write so the read-back values can be compared member by
    // member.
    const sLuMaroBlk written = block();
    ASSERT_EQ(WriteCfg(), 1);
    // The reader's own view of what it received.
    const Settings& s = reader().storedSettings();
    EXPECT_TRUE(s.haltKeyboard);
    EXPECT_TRUE(s.numericKeypad);
    EXPECT_EQ(s.trackEnables, 5);
    EXPECT_EQ(s.keyPressUnits, 255);
    EXPECT_EQ(s.keyReleaseUnits, 2);
    EXPECT_EQ(s.luid, 0xBEEF);
    EXPECT_EQ(s.beeper, 0xB1);
    EXPECT_EQ(s.leds, (std::array<uint8_t, 5>{1, 2, 3, 0, 1}));
    EXPECT_TRUE(s.fields[2].skip);
    EXPECT_TRUE(s.fields[10].ignoreLrc);
    EXPECT_EQ(s.fields[10].keyCount, 63);
    EXPECT_EQ(s.fields[10].keys[15], 0xBF);

    // Clearing the block and the table LUID means every value checked after ReadCfg must have come
    // back from the reader.
    std::memset(&block(), 0, sizeof(sLuMaroBlk));
    DevDat[0].iLUID = 0;
    ASSERT_EQ(ReadCfg(), 1);
    const sLuMaroBlk& read = block();
    for (int f = 0; f < 11; ++f) {
        SCOPED_TRACE(f);
        const sUserField& a = written.UserField[f];
        const sUserField& b = read.UserField[f];
        EXPECT_EQ(b.Enable, a.Enable);
        // Field 3 was given a skip of 7, but only the flag makes the round trip, so it reads back
        // as 1.
        EXPECT_EQ(b.Skip, 1 * (a.Skip != 0));
        EXPECT_EQ(b.Track, a.Track);
        EXPECT_EQ(b.Field, a.Field);
        EXPECT_EQ(b.ByteOffset, a.ByteOffset);
        EXPECT_EQ(b.Length, a.Length);
        EXPECT_EQ(b.Termination, a.Termination);
        EXPECT_EQ(b.ShowSepSen, a.ShowSepSen);
        EXPECT_EQ(b.ShowLRC, a.ShowLRC);
        EXPECT_EQ(b.IgnoreLRC, a.IgnoreLRC);
        EXPECT_EQ(b.nKeys, a.nKeys);
        EXPECT_EQ(0, std::memcmp(b.Keybyte, a.Keybyte, 16));
    }
    EXPECT_EQ(read.HaltKBSend, 1);
    EXPECT_EQ(read.UseNumKP, 1);
    EXPECT_EQ(read.TrackEnables, 5);
    EXPECT_EQ(read.KeyPressTime, 1020);
    EXPECT_EQ(read.KeyReleaseTime, 8);
    // Only the low 16 bits are compared, because the LUID is sent as two bytes.
    EXPECT_EQ(static_cast<uint16_t>(read.iLuMaroLUID), 0xBEEF);
    EXPECT_EQ(GetLUID(), 0xBEEF);
    EXPECT_EQ(read.Beeper, 0xB1);
    EXPECT_EQ(0, std::memcmp(read.LedColor, written.LedColor, 5));
    // 131 is the long-beep flag 128 plus the count of 3.
    EXPECT_EQ(luMaroGetBeeper(2), 131);
    EXPECT_EQ(getTimeParms_iUSBKeyPrsTm(), 1020);
}

// A read sends "QRZ" and "QSV", then one query each for key part 0, key part 1 and the cut frame
// of fields 'a' to 'k', then "GS0" and "GL0": 37 queries, in exactly this order.
TEST_F(LuMaroConfig, ReadSendsTheQueriesOfTheCommandTable) {
    ASSERT_EQ(ReadCfg(), 1);
    std::vector<std::string> expected{frameOf("QRZ"), frameOf("QSV")};
    for (char letter = 'a'; letter <= 'k'; ++letter) {
        for (char part : {'0', '1', 'C'})
            expected.push_back(frameOf(std::string("G") + letter + part));
    }
    expected.push_back(frameOf("GS0"));
    expected.push_back(frameOf("GL0"));
    std::vector<std::string> got;
    for (const auto& f : reader().frames()) got.push_back(lumarotest::frameText(f));
    EXPECT_EQ(got, expected);
}

// The test checks the last three pauses. Refusing "FW" once makes WriteCfg return 0 and adds one
// more 2 ms pause before the final 1100 ms pause, so the closing pause still comes after a refused
// store.
TEST_F(LuMaroConfig, StoreIsFollowedByItsPauseAlsoWhenRefused) {
    ASSERT_EQ(WriteCfg(), 1);
    std::vector<uint32_t> p = pauses();
    ASSERT_GE(p.size(), 3u);
    // 2 ms after the send, 200 ms more for "FW", 1.1 s after it.
    EXPECT_EQ(std::vector<uint32_t>(p.end() - 3, p.end()), (std::vector<uint32_t>{2, 200, 1100}));
    EXPECT_EQ(reader().stores(), 1);

    env.clock->clearPauses();
    reader().refuseCommand("FW", 1);
    EXPECT_EQ(WriteCfg(), 0);
    p = pauses();
    ASSERT_GE(p.size(), 4u);
    EXPECT_EQ(std::vector<uint32_t>(p.end() - 4, p.end()),
              (std::vector<uint32_t>{2, 200, 2, 1100}));
}

// A refused "FR" ends the write after its first frame. A refused key frame also ends it, leaves
// error word 0x20001, and leaves that frame as the last one sent.
TEST_F(LuMaroConfig, WriteStopsAtARefusedFrame) {
    reader().refuseCommand("FR");
    EXPECT_EQ(WriteCfg(), 0);
    EXPECT_EQ(sent().size(), 1u);

    reader().clearFrames();
    reader().refuseCommand("Sc1");
    EXPECT_EQ(WriteCfg(), 0);
    EXPECT_EQ(GetLastLibErr(), 0x20001);
    EXPECT_EQ(sent().back().substr(0, 3), "Sc1");

    // A refused cut frame or system frame does not stop the write.
    reader().clearFrames();
    reader().refuseCommand("SbC");
    reader().refuseCommand("SS0");
    EXPECT_EQ(WriteCfg(), 1);

    // A refused LED frame fails the write before any further store. The store count stays at the 1
    // left by the earlier successful write.
    reader().refuseCommand("SL0");
    EXPECT_EQ(WriteCfg(), 0);
    EXPECT_EQ(reader().stores(), 1);
}

// The index is put back to 0 before the check, so the emptiness of sent() shows that neither
// refused call reached the reader.
TEST_F(LuMaroConfig, WriteRefusesAnActiveIndexOutsideTheTable) {
    iActDev = KAVENO_MAX_DEVICES;
    EXPECT_EQ(lumaro_WriteCfg(), 0);
    iActDev = -1;
    EXPECT_EQ(lumaro_WriteCfg(), 0);
    iActDev = 0;
    EXPECT_TRUE(sent().empty());
}

// A refused key query gives error 0x20001. A refused cut query also fails the read, but leaves the
// error word at 0, and a refused "GL0" fails as well.
TEST_F(LuMaroConfig, ReadFailures) {
    reader().refuseCommand("Gd1");
    EXPECT_EQ(ReadCfg(), 0);
    EXPECT_EQ(GetLastLibErr(), 0x20001);
    reader().refuseCommand("GeC");
    EXPECT_EQ(ReadCfg(), 0);
    EXPECT_EQ(GetLastLibErr(), 0);
    reader().refuseCommand("GL0");
    EXPECT_EQ(ReadCfg(), 0);
    // A refused "GS0" keeps the key times and LUID.
    block().KeyPressTime = 44;
    DevDat[0].iLUID = 7;
    reader().refuseCommand("GS0");
    EXPECT_EQ(ReadCfg(), 1);
    EXPECT_EQ(block().KeyPressTime, 44);
    EXPECT_EQ(GetLUID(), 7);
}

// Track enables are written as 1 first, so reading 7 after the reset shows that the defaults were
// read back from the reader. A pause of 1100 ms is also expected during the reset.
TEST_F(LuMaroConfig, FactoryResetReturnsTheReaderToItsDefaultsAndReadsThem) {
    ASSERT_EQ(luMaroSetTrackEnables(1), 1);
    ASSERT_EQ(WriteCfg(), 1);
    env.clock->clearPauses();
    EXPECT_EQ(ResetFactoryDflts(), 1);
    EXPECT_EQ(reader().factoryResets(), 1);
    EXPECT_EQ(luMaroGetTrackEnables(), 7);
    const std::vector<uint32_t> p = pauses();
    EXPECT_NE(std::find(p.begin(), p.end(), 1100u), p.end());
    reader().refuseCommand("FD");
    EXPECT_EQ(ResetFactoryDflts(), 0);
    EXPECT_EQ(GetLastLibErr(), KV_ERR_RESET_FAILED);
}

// The block starts at 0x5A. Setting the good-read beep to 3 long beeps replaces only the high
// nibble, giving 0xBA, and a later bad-read setting of 4 short beeps gives 0xB4.
TEST_F(LuMaroConfig, BeeperNibbles) {
    block().Beeper = 0x5A;
    EXPECT_EQ(luMaroSetBeeper(2, 3, 1), 1);
    EXPECT_EQ(luMaroGetBeeper(2), 131);
    EXPECT_EQ(block().Beeper & 0x0F, 0x0A) << "the bad-read nibble stays";
    EXPECT_EQ(luMaroSetBeeper(3, 4, 0), 1);
    EXPECT_EQ(luMaroGetBeeper(3), 4);
    EXPECT_EQ(block().Beeper, 0xB4);
    struct Bad {
        int16_t which, count, longBeep;
    };
    // Selectors 1 and 4 are refused, and so are the counts 5 and -1. The byte stays at 0xB4 and
    // luMaroGetBeeper(1) gives 0.
    for (const Bad& b : {Bad{1, 1, 0}, Bad{2, 5, 0}, Bad{3, -1, 0}, Bad{4, 1, 1}}) {
        EXPECT_EQ(luMaroSetBeeper(b.which, b.count, b.longBeep), 0) << b.which << "," << b.count;
    }
    EXPECT_EQ(block().Beeper, 0xB4);
    EXPECT_EQ(luMaroGetBeeper(1), 0);
    EXPECT_TRUE(sent().empty()) << "sent by the next write only";
}

// Unlike the beeper setters, luMaroSetLED sends the LED frame at once: exactly one frame per valid
// call.
TEST_F(LuMaroConfig, LedSettersSendTheLedBytesAtOnce) {
    EXPECT_EQ(luMaroSetLED(2, 3), 1);
    EXPECT_EQ(luMaroGetLED(2), 3);
    EXPECT_EQ(reader().settings().leds[2], 3);
    EXPECT_EQ(sent().size(), 1u);
    // Rejected here are an index of 5 or -1 and a value of 4 or -1.
    for (auto args : {std::pair<int16_t, int16_t>{5, 1}, {0, 4}, {-1, 1}, {1, -1}}) {
        EXPECT_EQ(luMaroSetLED(args.first, args.second), 0);
    }
    EXPECT_EQ(sent().size(), 1u) << "bad arguments send nothing";
    EXPECT_EQ(luMaroGetLED(5), 0);
    reader().refuseCommand("SL0");
    EXPECT_EQ(luMaroSetLED(1, 1), 0);

    // With the application controlling the LEDs and red and green both on, all five entries become
    // 3. A zeroed record gives {1, 0, 2, 1, 3}.
    tsLEDCtrl led{};
    led.bAppCtrlsLED = 1;
    led.iRedLEDState = 1;
    led.iGrnLEDState = 1;
    EXPECT_EQ(SetLEDCtrl(&led), 1);
    EXPECT_EQ(reader().settings().leds, (std::array<uint8_t, 5>{3, 3, 3, 3, 3}));
    led = {};
    EXPECT_EQ(SetLEDCtrl(&led), 1);
    EXPECT_EQ(reader().settings().leds, (std::array<uint8_t, 5>{1, 0, 2, 1, 3}));
    // iPad3 is preset to 9 to show that GetLEDCtrl leaves the padding alone. LedColor[0] = 2 reads
    // back as red off and green on.
    tsLEDCtrl got{};
    got.iPad3 = 9;
    block().LedColor[0] = 2;
    EXPECT_EQ(GetLEDCtrl(&got), 1);
    EXPECT_EQ(got.iRedLEDState, 0);
    EXPECT_EQ(got.iGrnLEDState, 1);
    EXPECT_EQ(got.iPad3, 9);
}

TEST_F(LuMaroConfig, BeepNowLimitsTheCount) {
    struct Case {
        uint8_t count;
        int16_t longBeep;
        const char* text;
    };
    // Short beeps are limited to 1..5, so 0 gives 1 and 9 gives 5. Long beeps are limited to 1..2,
    // so 0 gives 1 and 5 gives 2.
    for (const Case& c : {Case{0, 0, "BS1"}, Case{3, 0, "BS3"}, Case{9, 0, "BS5"},
                          Case{0, 1, "BL1"}, Case{5, 1, "BL2"}}) {
        reader().clearFrames();
        EXPECT_EQ(BeepNow(c.count, c.longBeep), 1);
        ASSERT_EQ(sent().size(), 1u);
        EXPECT_EQ(lumarotest::frameText(reader().frames()[0]), frameOf(c.text));
    }
}

// SetTimeParms refuses a key press time of 1021 ms and a null record, each with its own error
// bits.
TEST_F(LuMaroConfig, TimeRecordsStayInSlotZeroAndAreChecked) {
    tsTimeParms t{};
    t.iUSBKeyPrsTm = 1021;
    EXPECT_EQ(SetTimeParms(&t), 0);
    EXPECT_EQ(GetLastLibErr(), KV_ERR_RECORD_WRITE | KV_ERR_KEY_PRESS_TM);
    EXPECT_EQ(SetTimeParms(nullptr), 0);
    EXPECT_EQ(GetLastLibErr(), KV_ERR_RECORD_WRITE | KV_ERR_NULL_RECORD);
    // iTPCfgFlg3 is preset to 0x40 in slot 0. The stored value must survive a record that carries
    // 1, and it reads back as 0x40. The record still sets bWrtBlk1, and nothing is sent to the
    // reader.
    DevDat[0].sCfg[0].TimeParms.iTPCfgFlg3 = 0x40;
    t = {};
    t.iIDHoldTO = 12750;
    t.iTPCfgFlg3 = 1;
    EXPECT_EQ(SetTimeParms(&t), 1);
    EXPECT_EQ(DevDat[0].sCfg[0].bWrtBlk1, 1);
    tsTimeParms back{};
    EXPECT_EQ(GetTimeParms(&back), 1);
    EXPECT_EQ(back.iIDHoldTO, 12750);
    EXPECT_EQ(back.iTPCfgFlg3, 0x40);
    EXPECT_EQ(GetLastLibErr(), 0);
    EXPECT_TRUE(sent().empty());
}

// Field numbers outside 1..11 and key indexes outside 0..15 are refused, and the getters give 0
// for them. An enable of 5 is stored as 1.
TEST_F(LuMaroConfig, FieldSettersRefuseFieldsOutsideOneToEleven) {
    for (int16_t field : {0, 12, -1}) {
        EXPECT_EQ(luMaroSetFieldEnable(field, 1), 0);
        EXPECT_EQ(luMaroSetFieldTrack(field, 1), 0);
        EXPECT_EQ(luMaroGetFieldTrack(field), 0);
        EXPECT_EQ(luMaroSetFieldKeydata(field, 0, 1), 0);
    }
    EXPECT_EQ(luMaroSetFieldKeydata(1, 16, 1), 0);
    EXPECT_EQ(luMaroSetFieldKeydata(1, -1, 1), 0);
    EXPECT_EQ(luMaroGetFieldKeydata(1, 16), 0);
    EXPECT_EQ(luMaroSetFieldEnable(11, 5), 1);
    EXPECT_EQ(luMaroGetFieldEnable(11), 1);
    EXPECT_EQ(block().UserField[10].Enable, 1);
    EXPECT_EQ(luMaroSetTrackEnables(0xFF), 1);
    EXPECT_EQ(luMaroGetTrackEnables(), 7);
}

// No device, or a kaVeno device, makes the luMaro calls return the configured code -3. Pointer
// getters return null, and ReadDevTypeFromFile returns -3 cast to uint16_t.
TEST(LuMaroExports, AnotherFamilyOrNoDeviceGetsTheUnsupportedCode) {
    kaveno::test::TableGuard table;
    SetUnsupportedProductErrorCode(-3);
    EXPECT_EQ(luMaroSetFieldEnable(1, 1), -3);
    EXPECT_EQ(luMaroGetTrackData(2, 1), nullptr);
    kaveno::test::addDevice(KAVENO_PRODUCT_KAVENO);
    EXPECT_EQ(luMaroGetLED(0), -3);
    EXPECT_EQ(luMaroGetSystemUptime(), -3);
    EXPECT_EQ(luMaroGetTrackFieldOffset(2, 1, 0, 5, 0, 1), nullptr);
    EXPECT_EQ(ReadDevTypeFromFile("/nonexistent"), static_cast<uint16_t>(-3));
    // Not tied to the family: the exchange with a device without a handle fails.
    EXPECT_EQ(luMaroClearOverrun(), 0);
}

}  // namespace
