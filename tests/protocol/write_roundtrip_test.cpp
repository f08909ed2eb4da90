// Round trips through the simulated reader: values changed with the record
// setters, written with WriteCfg, come back from a fresh connect; a factory
// reset brings back the factory configuration.
#include "write_sim_fixture.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// What the reader's blocks carry of one configuration slot.
struct Carried {
    tsCfgFlags flags;
    tsIDBitCnts bitCnts;
    tsIDDispParms disp;
    tsTimeParms time;
    tsCfgFlags2 flags2;
    tsCfgFlags3 flags3;
    tsIDDispParms2 disp2;
    tsIDDispParms3 disp3;
    tsLEDCtrl led;
    tsBprRlyCtrl bprRly;
    uint8_t sfd[KAVENO_SFD_SIZE];
    int16_t blk3[7];
    int32_t azerty;
    int32_t precisionMath;
    uint16_t cardType;
    int16_t cardPriority;
};

// Copies the carried parts of a slot into a Carried. The memset first gives its padding bytes a
// known value before the members are assigned.
Carried carried(const tsProxCfg& c) {
    Carried out;
    std::memset(&out, 0, sizeof out);
    out.flags = c.CfgFlags;
    out.bitCnts = c.IDBitCnts;
    out.disp = c.IDDispParms;
    out.time = c.TimeParms;
    out.flags2 = c.CfgFlags2;
    out.flags3 = c.CfgFlags3;
    out.disp2 = c.IDDispParms2;
    out.disp3 = c.IDDispParms3;
    out.led = c.LEDCtrl;
    out.bprRly = c.BprRlyCtrl;
    std::memcpy(out.sfd, c.SFD.ucBytes, sizeof out.sfd);
    std::memcpy(out.blk3, c.iBlk3Data, sizeof out.blk3);
    out.azerty = c.bAZERTYShiftLock;
    out.precisionMath = c.bExtendedPrecisionMath;
    out.cardType = c.iCardType;
    out.cardPriority = c.iCardPriority;
    return out;
}

template <typename T>
void expectSame(const T& actual, const T& expected, const char* what) {
    // For sfd and blk3, T is the array type, so sizeof(T) covers the whole array. For the records,
    // the memcmp also compares their padding bytes.
    EXPECT_EQ(std::memcmp(&actual, &expected, sizeof(T)), 0) << what;
}

// One check per part, each labelled with its record name, so a failure names the part that did not
// come back.
void expectCarried(const Carried& a, const Carried& e) {
    expectSame(a.flags, e.flags, "CfgFlags");
    expectSame(a.bitCnts, e.bitCnts, "IDBitCnts");
    expectSame(a.disp, e.disp, "IDDispParms");
    expectSame(a.time, e.time, "TimeParms");
    expectSame(a.flags2, e.flags2, "CfgFlags2");
    expectSame(a.flags3, e.flags3, "CfgFlags3");
    expectSame(a.disp2, e.disp2, "IDDispParms2");
    expectSame(a.disp3, e.disp3, "IDDispParms3");
    expectSame(a.led, e.led, "LEDCtrl");
    expectSame(a.bprRly, e.bprRly, "BprRlyCtrl");
    expectSame(a.sfd, e.sfd, "SFD");
    expectSame(a.blk3, e.blk3, "iBlk3Data");
    EXPECT_EQ(a.azerty, e.azerty);
    EXPECT_EQ(a.precisionMath, e.precisionMath);
    EXPECT_EQ(a.cardType, e.cardType);
    EXPECT_EQ(a.cardPriority, e.cardPriority);
}

class WriteRoundTrip : public kaveno::test::SimReaderTest {
protected:
    // Changes every value that the blocks carry through the exported setters
    // and returns what the slot should hold when it is read back.
    Carried changeEverything() {
        // Everything not set below, such as ExFeatures01 and the other block 3 bytes, is expected
        // back as it was in this slot before the setters ran.
        const tsProxCfg& before = slot(device().iActConfig);
        const int16_t exFeatures = before.TimeParms.ExFeatures01;
        // Block 2 does not carry isASCIIpresent, so flags2 is given the value that bit 0x20 of the
        // unchanged ExFeatures01 stands for.
        const int16_t asciiPresent = (exFeatures & 0x20) != 0 ? 1 : 0;

        const tsCfgFlags flags = {1, 0, 1, 0, 1, 0, 1, 0};
        // Parity counts above 15 only where the reader accepts them.
        const int16_t lead = (exFeatures & 0x80) != 0 ? 18 : 9;
        // With lead 18, block 0 holds 15 and block 3 the excess 3 (see blk3[0] below). With 9
        // there is no excess.
        const tsIDBitCnts bitCnts = {lead, 2, 100, 200, 0, 0, 0, 0};
        const tsIDDispParms disp = {'-', 0x0D, 12, 5, 1, 0, 0, 0};
        // ExFeatures01 is written back exactly as it was read.
        const tsTimeParms time = {100, 1500, 2500, 8, 12, exFeatures, 0, 0};
        const tsCfgFlags2 flags2 = {1, 1, 0, 1, 0, 1, 1, asciiPresent};
        const tsCfgFlags3 flags3 = {1, 0, 1, 0, 1, 1, 1, 0};
        const tsIDDispParms2 disp2 = {1, 'A', 0, 0, 'x', 'y', 0, 0};
        const tsIDDispParms3 disp3 = {2, 'B', 'C', 0, 0, 0, 0, 0};
        const tsLEDCtrl led = {1, 0, 1, 0, 0, 0, 0, 0};
        const tsBprRlyCtrl bprRly = {0, 1, 0, 0, 0, 0, 0, 0};
        uint8_t sfd[KAVENO_SFD_SIZE] = {
            0x24, 0x42, 0x21, 0x04, 0x01, 0x00, 1,   10,  0x02, 0x00, 11, 30, 0x03, 0x00, '/', 0x00,
            'a',  'b',  'c',  'd',  'e',  'f',  'g', 'h', 1,    2,    3,  4,  5,    6,    7,   8};

        EXPECT_EQ(SetFlags(&flags), 1);
        EXPECT_EQ(SetIDBitCnts(&bitCnts), 1);
        EXPECT_EQ(SetIDDispParms(&disp), 1);
        EXPECT_EQ(SetFlags3(&flags3), 1);
        EXPECT_EQ(SetTimeParms(&time), 1);
        EXPECT_EQ(SetFlags2(&flags2), 1);
        EXPECT_EQ(SetIDDispParms2(&disp2), 1);
        EXPECT_EQ(SetIDDispParms3(&disp3), 1);
        EXPECT_EQ(SetLEDCtrl(&led), 1);
        EXPECT_EQ(SetBprRlyCtrl(&bprRly), 1);
        EXPECT_EQ(SetSepFldData(sfd, KAVENO_SFD_SIZE), 1);
        EXPECT_EQ(SetAZERTYShiftLock(1), 1);
        EXPECT_EQ(SetExtendedPrecisionMath(0), 1);
        // Only a multi-configuration reader keeps a card type per configuration.
        const bool plus = device().iPlusState == 2;
        // Where the call returns 0, the slot's card type and priority are expected back unchanged.
        EXPECT_EQ(SetCardTypePriority(0x0A02, 1), plus ? 1 : 0);
        EXPECT_EQ(SetLUID(0x2468), 1);

        // The expectation starts from the slot as read, so every part not changed above must come
        // back unchanged.
        Carried expected = carried(before);
        expected.flags = flags;
        expected.bitCnts = bitCnts;
        expected.disp = disp;
        expected.time = time;
        // The expected value is 0xAA rather than the 0 passed in time.
        expected.time.iTPCfgFlg3 = 0xAA;  // bUseNumKP, bSndSFFC, bPrxProEm, bUse64Bit
        expected.flags2 = flags2;
        expected.flags3 = flags3;
        expected.disp2 = disp2;
        expected.disp3 = disp3;
        expected.led = led;
        expected.bprRly = bprRly;
        std::memcpy(expected.sfd, sfd, sizeof sfd);
        // 18 - 15 gives 3 on a reader that takes counts above 15, and 9 leaves 0. The trail count
        // 2 fits its nibble, so blk3[1] has no excess.
        expected.blk3[0] = lead > 15 ? static_cast<int16_t>(lead - 15) : 0;
        expected.blk3[1] = 0;
        // Bit 1 of byte 5 follows precision math (0 here) and bit 1 of byte 6 follows the shift
        // lock (1 here), as in the packing tests.
        expected.blk3[5] &= ~0x02;
        expected.blk3[6] |= 0x02;
        expected.azerty = 1;
        expected.precisionMath = 0;
        if (plus) {
            expected.cardType = 0x0A02;
            expected.cardPriority = 1;
        }
        return expected;
    }
};

TEST_F(WriteRoundTrip, EveryCarriedFieldComesBackFromTheReader) {
    connect("zarn");
    const uint8_t active = static_cast<uint8_t>(device().iActConfig);
    // Of configurations 1 and 2, whichever is not active must come through the write untouched.
    const uint8_t other = active == 1 ? 2 : 1;
    const Carried otherBefore = carried(slot(other));
    const Carried expected = changeEverything();
    ASSERT_EQ(WriteCfg(), 1);

    // reconnect clears the table, so everything checked below was read from the simulated reader.
    reconnect();
    ASSERT_EQ(GetActConfig(), active);
    expectCarried(carried(slot(active)), expected);
    EXPECT_EQ(GetLUID(), 0x2468);
    EXPECT_EQ(GetCardType(), 0x0A02);
    EXPECT_EQ(GetCardPriority(), 1);
    // Another configuration is untouched.
    expectCarried(carried(slot(other)), otherBefore);
}

TEST_F(WriteRoundTrip, SingleConfigurationReader) {
    connect("singleband");
    const Carried expected = changeEverything();
    ASSERT_EQ(WriteCfg(), 1);

    reconnect();
    // This reader keeps its one configuration in slot 0.
    Carried actual = carried(slot(0));
    // iExOutputFormat is not carried without extended output.
    EXPECT_EQ(actual.disp.iExOutputFormat, 0);
    // Copying the expected value in lets expectCarried compare everything else in one call.
    actual.disp.iExOutputFormat = expected.disp.iExOutputFormat;
    expectCarried(actual, expected);
    EXPECT_EQ(GetLUID(), 0x2468);
}

struct ResetCase {
    const char* model;
};

// Test names show the case name, not the bytes of the case.
void PrintTo(const ResetCase& c, std::ostream* os) { *os << c.model; }

class FactoryReset : public WriteRoundTrip, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(FactoryReset, BringsBackTheFactoryConfiguration) {
    connect(GetParam().model);
    const uint8_t active = static_cast<uint8_t>(device().iActConfig);
    // Taken right after connect and before any write, this is the factory configuration.
    const Carried factory = carried(slot(active));
    changeEverything();
    ASSERT_EQ(WriteCfg(), 1);
    reconnect();
    // This shows the write changed the reader, so the reset below has something to undo.
    ASSERT_NE(std::memcmp(&slot(active).CfgFlags, &factory.flags, sizeof factory.flags), 0);

    ASSERT_EQ(ResetFactoryDflts(), 1);
    // reconnect forgot the traffic and pauses, so these are the reset's alone.
    const std::vector<kaveno::sim::Report> sentReports = sent();
    ASSERT_FALSE(sentReports.empty());
    // The first report is the reset request 0xA0, and the first pause is 1200.
    EXPECT_EQ(sentReports.front()[0], 0xA0);
    ASSERT_FALSE(pauses().empty());
    EXPECT_EQ(pauses().front(), 1200u);
    // Read back at once: the library's copy is the factory one again.
    expectCarried(carried(slot(active)), factory);
    EXPECT_EQ(device().lLastLibErr, 0);
}

INSTANTIATE_TEST_SUITE_P(Generations, FactoryReset,
                         ::testing::Values(ResetCase{"singleband"}, ResetCase{"zarn"}),
                         [](const ::testing::TestParamInfo<ResetCase>& info) {
                             return std::string(info.param.model);
                         });

TEST_F(WriteRoundTrip, FactoryResetWhoseReadBackFailsGivesZero) {
    connect("singleband");
    // One answer to the 0x80 read request is refused, so the reset reaches the reader but its read
    // back fails.
    reader().refuseAnswers(1, kaveno::sim::Match::request(0x80));
    EXPECT_EQ(ResetFactoryDflts(), 0);
    // The reset request went out exactly once; the failed read back does not repeat it.
    EXPECT_EQ(requests(0xA0).size(), 1u);
}

TEST_F(WriteRoundTrip, RefusedFactoryResetIsNotReadBack) {
    connect("singleband");
    // -1 refuses every 0xA0 request.
    reader().refuseRequests(-1, kaveno::sim::Match::request(0xA0));
    EXPECT_EQ(ResetFactoryDflts(), 0);
    EXPECT_EQ(device().lLastLibErr, KV_ERR_RESET_FAILED);
    // A refused reset is followed by no read request and no 1200 pause.
    EXPECT_TRUE(requests(0x80).empty());
    EXPECT_EQ(std::count(pauses().begin(), pauses().end(), 1200u), 0);
}

}  // namespace
