// peKudo sensor operations through the library against the simulated sensor:
// connect and read, checks in both modes, write with the dirty mask, resets,
// distance, keyboard halt, presence ID and the calls a sensor does not serve.
#include "pekudo_fixture.h"

#include "core/config_record.h"
#include "pekudo/pekudo_records.h"

#include <functional>
#include <memory>
#include <string>

namespace kaveno::test {
namespace {

using sim::PekudoSensor;
using sim::Report;

// A report send is tried this often before it counts as refused.
constexpr int kSendAttempts = 6;

// ---------------------------------------------------------------- connect and read

TEST_F(PekudoTest, ConnectReadsAllFourRecordsAndTheIdentity) {
    // The fixture connects one simulated sensor. Its entry reports device type 0 and is not in
    // use.
    EXPECT_EQ(GetDevCnt(), 1);
    EXPECT_EQ(GetDevType(), 0);
    const tsDevDat& entry = DevDat[0];
    EXPECT_STREQ(entry.szDevName, "sim:pekudo@0");
    EXPECT_EQ(entry.bInUse, 0);
    EXPECT_EQ(entry.sPeKudoBlk.iEntered, 1);
    EXPECT_EQ(entry.sPeKudoBlk.bValid, 1);
    EXPECT_EQ(GetLUID(), 0x2A17);
    EXPECT_EQ(GetDID(), 0x0412);
    EXPECT_EQ(entry.iAuxFWVersion, 0x1007);

    // The sensor's block 0 is {0x05, 0x4B, 0x10, 0x31, 0x8B, …}. That gives ping 0x4B × 4 = 300,
    // minimum 0x31 = 49 counts = 14 inches and maximum 0x8B = 139 counts = 40 inches.
    const sSonarParms s = sonar();
    EXPECT_EQ(s.LEDFlagsS, 5);
    EXPECT_EQ(s.PingRateS, 300);
    EXPECT_EQ(s.Reserved1S, 16);
    EXPECT_EQ(s.MinDistS, 14);
    EXPECT_EQ(s.MaxDistS, 40);
    EXPECT_EQ(s.ORDBTmS, 5);
    EXPECT_EQ(s.IRDBTmS, 2);
    EXPECT_EQ(s.StartDlyS, 10);

    const sWalkAwayParms wa = walkAway();
    EXPECT_EQ(wa.KeyCountWA, 2);
    EXPECT_EQ(wa.InterKeyDelayWA, 128);
    EXPECT_EQ(wa.Key1ModsWA, 8);
    EXPECT_EQ(wa.Flags0WA, 1);
    EXPECT_EQ(wa.MinFltRepRate, 3);
    EXPECT_EQ(wa.Key1CodeWA, 0x0F);
    EXPECT_EQ(wa.Key2CodeWA, 0x28);

    const sWalkUpParms wu = walkUp();
    EXPECT_EQ(wu.KeyCountWU, 1);
    EXPECT_EQ(wu.InterKeyDelayWU, 64);
    EXPECT_EQ(wu.Flags0WU, 2);
    EXPECT_EQ(wu.Reserved2WU, 0x5A);
    EXPECT_EQ(wu.Key1CodeWU, 0x2C);

    const sIdleParms i = idle();
    EXPECT_EQ(i.Reserved1I, 3);
    EXPECT_EQ(i.FlagsI, 1);
    EXPECT_EQ(i.DMTODeltaI, 0x11);
    EXPECT_EQ(i.DMTOTmI, 60);
    EXPECT_EQ(i.SNBlankTmI, 7);

    // The last-read copies equal the stored records because nothing here needed repair.
    EXPECT_EQ(0, std::memcmp(&gsSonarParms2, &s, sizeof s));
    EXPECT_EQ(0, std::memcmp(&gsWalkAwayParms2, &wa, sizeof wa));
    EXPECT_EQ(0, std::memcmp(&gsWalkUpParms2, &wu, sizeof wu));
    EXPECT_EQ(0, std::memcmp(&gsIdleParms2, &i, sizeof i));
}

// Blocks 0x80 to 0x85 are requested in order, then the identity with 0x8A. Each of the 7 answers
// is preceded by a 250 ms pause.
TEST_F(PekudoTest, ReadAsksForEachBlockThenTheIdentityWithAPauseBeforeEachAnswer) {
    ASSERT_EQ(ReadCfg(), 1);
    const std::vector<Bytes> expected = {
        {0x80, 0, 0, 0, 0, 0, 0, 0}, {0x81, 0, 0, 0, 0, 0, 0, 0}, {0x82, 0, 0, 0, 0, 0, 0, 0},
        {0x83, 0, 0, 0, 0, 0, 0, 0}, {0x84, 0, 0, 0, 0, 0, 0, 0}, {0x85, 0, 0, 0, 0, 0, 0, 0},
        {0x8A, 0, 0, 0, 0, 0, 0, 0},
    };
    EXPECT_EQ(sent(), expected);
    EXPECT_EQ(env.pauses(), std::vector<uint32_t>(7, 250));
}

// The raw values stay in the gs…2 copies, while the stored records are repaired. Ping 40 × 4 = 160
// becomes 200. Minimum 0 becomes 1. Maximum 255 counts (73 inches) becomes 72. Key count 15
// becomes 0, and delay 0 becomes 64. Repairing on read sets no error.
TEST_F(PekudoTest, ReadRepairsOutOfRangeValuesButKeepsTheRawOnesAsLastRead) {
    Report b0 = sensor().block(0);
    b0[1] = 40;   // 160 ms
    b0[3] = 0;    // 0 inches
    b0[4] = 255;  // 73 inches
    sensor().setBlock(0, b0);
    Report b1 = sensor().block(1);
    b1[0] = 0x0F;  // 15 keys
    b1[1] = 0;     // 0 ms
    sensor().setBlock(1, b1);
    ASSERT_EQ(ReadCfg(), 1);
    EXPECT_EQ(gsSonarParms2.PingRateS, 160);
    EXPECT_EQ(gsSonarParms2.MinDistS, 0);
    EXPECT_EQ(gsSonarParms2.MaxDistS, 73);
    EXPECT_EQ(gsWalkAwayParms2.KeyCountWA, 15);
    const sSonarParms s = sonar();
    EXPECT_EQ(s.PingRateS, 200);
    EXPECT_EQ(s.MinDistS, 1);
    EXPECT_EQ(s.MaxDistS, 72);
    const sWalkAwayParms wa = walkAway();
    EXPECT_EQ(wa.KeyCountWA, 0);
    EXPECT_EQ(wa.InterKeyDelayWA, 64);
    EXPECT_EQ(GetLastLibErr(), 0);
}

// Block 3 is the first walk-up block. 0xFF in the LED byte keeps 0x7F, and 0xF3 in the key-count
// byte keeps 3.
TEST_F(PekudoTest, ReadTakesTheMaskedBitsOfTheCountAndLedBytes) {
    Report b0 = sensor().block(0);
    b0[0] = 0xFF;
    sensor().setBlock(0, b0);
    Report b3 = sensor().block(3);
    b3[0] = 0xF3;
    sensor().setBlock(3, b3);
    ASSERT_EQ(ReadCfg(), 1);
    EXPECT_EQ(sonar().LEDFlagsS, 0x7F);
    EXPECT_EQ(walkUp().KeyCountWU, 3);
}

// Get failures carry 0x100000 and Set failures 0x200000. In the low bits, 1 means a null record
// and 2 means the record was not marked valid by a read.
TEST_F(PekudoTest, GetBeforeAnyReadAndNullRecordsFailWithTheirCodes) {
    sSonarParms s{};
    EXPECT_EQ(GetSonarParms(nullptr), 0);
    EXPECT_EQ(GetLastLibErr(), 0x100001);
    EXPECT_EQ(SetSonarParms(nullptr), 0);
    EXPECT_EQ(GetLastLibErr(), 0x200001);
    DevDat[0].sPeKudoBlk.bValid = 0;
    EXPECT_EQ(GetSonarParms(&s), 0);
    EXPECT_EQ(GetLastLibErr(), 0x100002);
    sIdleParms i{};
    EXPECT_EQ(GetIdleParms(&i), 0);
    EXPECT_EQ(GetLastLibErr(), 0x100002);
}

// Without a sensor entered, or with only a kaVeno reader, these sensor calls return the configured
// unsupported code, here −7.
TEST(PekudoFamilyExports, AnswerUnsupportedWithoutASensor) {
    TableGuard table;
    SetUnsupportedProductErrorCode(-7);
    sSonarParms s{};
    sRangeInfo r{};
    tsCfgFlags f{};
    EXPECT_EQ(GetSonarParms(&s), -7);
    EXPECT_EQ(GetObjRangeInfo(&r), -7);
    EXPECT_EQ(HaltKBSends(1), -7);
    EXPECT_EQ(pekudo_GetFlags(&f), -7);
    addDevice(KAVENO_PRODUCT_KAVENO);
    EXPECT_EQ(SetSonarParms(&s), -7);
    EXPECT_EQ(GetIdleParms(nullptr), -7);
    EXPECT_EQ(pekudo_SetFlags(&f), -7);
}

// ---------------------------------------------------------------- checks

struct CheckCase {
    const char* name;
    // The apply function either Sets the record with one member changed or runs the record's check
    // in repair mode. It returns the call's result and, in repair mode, the repaired member.
    std::function<int16_t(int16_t value, int16_t mode, int16_t& repaired)> apply;
    // The value put into the member before the call.
    int16_t value;
    int64_t code;  // 0: accepted
    // The value the member must hold after a check in repair mode.
    int16_t repaired;
};

// gtest prints the case by its name instead of dumping its bytes.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// Runs a record's Set with one member changed (report mode) and its check in
// repair mode, starting from the values read from the sensor.
template <typename T>
std::function<int16_t(int16_t, int16_t, int16_t&)> through(int16_t T::*member, int16_t (*get)(T*),
                                                           int16_t (*set)(const T*),
                                                           int16_t (*check)(T*, int16_t)) {
    // Starts from the record Get returns and changes one member. In report mode it returns Set's
    // result, which affects the device record. In any other mode it checks the local copy only, so
    // the device record is left unchanged.
    return [=](int16_t value, int16_t mode, int16_t& repaired) -> int16_t {
        T rec{};
        get(&rec);
        rec.*member = value;
        if (mode == kCheckReport) return set(&rec);
        const int16_t result = check(&rec, mode);
        repaired = rec.*member;
        return result;
    };
}

const auto kPing = through(&sSonarParms::PingRateS, GetSonarParms, SetSonarParms, CheckSonarParms);
const auto kMin = through(&sSonarParms::MinDistS, GetSonarParms, SetSonarParms, CheckSonarParms);
const auto kMax = through(&sSonarParms::MaxDistS, GetSonarParms, SetSonarParms, CheckSonarParms);
const auto kLed = through(&sSonarParms::LEDFlagsS, GetSonarParms, SetSonarParms, CheckSonarParms);
const auto kCountWA =
    through(&sWalkAwayParms::KeyCountWA, GetWalkAwayParms, SetWalkAwayParms, CheckWalkAwayParms);
const auto kDelayWA = through(&sWalkAwayParms::InterKeyDelayWA, GetWalkAwayParms, SetWalkAwayParms,
                              CheckWalkAwayParms);
const auto kCountWU =
    through(&sWalkUpParms::KeyCountWU, GetWalkUpParms, SetWalkUpParms, CheckWalkUpParms);
const auto kDelayWU =
    through(&sWalkUpParms::InterKeyDelayWU, GetWalkUpParms, SetWalkUpParms, CheckWalkUpParms);
const auto kIdle = through(&sIdleParms::DMTOTmI, GetIdleParms, SetIdleParms, CheckIdleParms);

// Each limit is tested just outside and exactly at the bound. Key counts above 6 are repaired to
// 0, not 6, and −1 is accepted. The delay limits 64..16320 are 1..255 steps of 64. LED flags and
// the idle time accept any value.
const CheckCase kCheckCases[] = {
    {"PingRateLow", kPing, 199, 0x1000, 200},
    {"PingRateHigh", kPing, 1021, 0x1000, 1020},
    {"PingRateLowest", kPing, 200, 0, 200},
    {"PingRateHighest", kPing, 1020, 0, 1020},
    {"MinDistZero", kMin, 0, 0x1001, 1},
    {"MinDistHigh", kMin, 60, 0x1001, 59},
    {"MinDistOne", kMin, 1, 0, 1},
    {"MinDistHighest", kMin, 59, 0, 59},
    {"MaxDistLow", kMax, 14, 0x1002, 15},
    {"MaxDistHigh", kMax, 73, 0x1002, 72},
    {"MaxDistHighest", kMax, 72, 0, 72},
    {"LedFlagsAnything", kLed, -300, 0, -300},
    {"KeyCountWASeven", kCountWA, 7, 0x1010, 0},
    {"KeyCountWASix", kCountWA, 6, 0, 6},
    {"KeyCountWANegative", kCountWA, -1, 0, -1},
    {"InterKeyDelayWALow", kDelayWA, 63, 0x1011, 64},
    {"InterKeyDelayWAHigh", kDelayWA, 16321, 0x1011, 16320},
    {"InterKeyDelayWAHighest", kDelayWA, 16320, 0, 16320},
    {"KeyCountWUSeven", kCountWU, 7, 0x1020, 0},
    {"KeyCountWUSix", kCountWU, 6, 0, 6},
    {"InterKeyDelayWULow", kDelayWU, 63, 0x1021, 64},
    {"InterKeyDelayWUHigh", kDelayWU, 16321, 0x1021, 16320},
    {"IdleAnything", kIdle, -32768, 0, -32768},
};

class PekudoCheckTest : public PekudoTest, public ::testing::WithParamInterface<CheckCase> {};

// A refused Set returns 0 with 0x200000 | code and leaves the whole block byte for byte as it was.
// An accepted one marks exactly one dirty entry. Either way nothing goes to the sensor until
// WriteCfg.
TEST_P(PekudoCheckTest, ReportModeRefusesWithTheCodeAndChangesNothing) {
    const CheckCase& c = GetParam();
    sPeKudoBlk before = DevDat[0].sPeKudoBlk;
    int16_t unused = 0;
    const int16_t result = c.apply(c.value, kCheckReport, unused);
    if (c.code != 0) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(GetLastLibErr(), 0x200000 | c.code);
        EXPECT_EQ(0, std::memcmp(&before, &DevDat[0].sPeKudoBlk, sizeof before));
    } else {
        EXPECT_EQ(result, 1);
        EXPECT_EQ(GetLastLibErr(), 0);
        int dirty = 0;
        for (int32_t d : DevDat[0].sPeKudoBlk.bDirty) dirty += d;
        EXPECT_EQ(dirty, 1);
    }
    EXPECT_TRUE(sent().empty()) << "a Set sends nothing";
}

// In repair mode an out-of-range value still returns 1 and leaves no error.
TEST_P(PekudoCheckTest, RepairModeMovesTheValueToTheNearerBound) {
    const CheckCase& c = GetParam();
    int16_t repaired = 0;
    EXPECT_EQ(c.apply(c.value, kCheckRepair, repaired), 1);
    EXPECT_EQ(repaired, c.repaired);
    EXPECT_EQ(GetLastLibErr(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, PekudoCheckTest, ::testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Ping is checked before the maximum distance. Report mode returns at the first failure, so
// MaxDistS keeps 5000.
TEST_F(PekudoTest, ReportModeStopsAtTheFirstFailingMember) {
    sSonarParms s = sonar();
    s.PingRateS = 5000;
    s.MaxDistS = 5000;
    EXPECT_EQ(CheckSonarParms(&s, kCheckReport), 0);
    EXPECT_EQ(GetLastLibErr(), 0x1000);
    EXPECT_EQ(s.MaxDistS, 5000);
}

// ---------------------------------------------------------------- write

TEST_F(PekudoTest, WriteWithNothingDirtySendsTheCommitWithMaskZero) {
    // Even with nothing dirty a commit is sent, with mask 0, and without any pause.
    ASSERT_EQ(WriteCfg(), 1);
    EXPECT_EQ(sent(), (std::vector<Bytes>{{0x90, 0x00, 0, 0, 0, 0, 0, 0}}));
    EXPECT_TRUE(env.pauses().empty());
    EXPECT_EQ(sensor().commitMasks(), std::vector<uint8_t>{0});
}

// Ping 503 / 4 = 125 = 0x7D. 14 inches = 49 counts = 0x31, and 72 inches = 250 = 0xFA. 0x1FF keeps
// 0xFF, and LED 0x85 keeps 0x05. Reserved1S goes out as 0x10. The write is a block request, its
// data, then a commit with bit 0 set. Afterwards dirty is cleared.
TEST_F(PekudoTest, WriteSendsTheSonarBlockScaledAndMasked) {
    sSonarParms s = sonar();
    s.LEDFlagsS = 0x85;
    s.PingRateS = 503;  // truncated to 125
    s.MinDistS = 14;    // 49 counts
    s.MaxDistS = 72;    // 250 counts
    s.ORDBTmS = 0x1FF;  // low 8 bits
    s.IRDBTmS = 9;
    s.StartDlyS = 3;
    ASSERT_EQ(SetSonarParms(&s), 1);
    ASSERT_EQ(WriteCfg(), 1);
    const std::vector<Bytes> expected = {
        {0x80, 0, 0, 0, 0, 0, 0, 0},
        {0x05, 0x7D, 0x10, 0x31, 0xFA, 0xFF, 0x09, 0x03},
        {0x90, 0x01, 0, 0, 0, 0, 0, 0},
    };
    EXPECT_EQ(sent(), expected);
    EXPECT_EQ(env.pauses(), std::vector<uint32_t>{250});
    EXPECT_EQ(DevDat[0].sPeKudoBlk.bDirty[0], 0);
}

// Each block is a request 0x80+n followed by its data. Commit mask 0x3F covers blocks 0 to 5, one
// bit each: sonar block 0, walk-away blocks 1–2, walk-up blocks 3–4 and idle block 5. Delays are
// sent as value / 64 truncated, so 127 becomes 1.
TEST_F(PekudoTest, WriteOfAllFourRecordsFollowsTheBlockTableAndCommitsMask3F) {
    sWalkAwayParms wa = walkAway();
    wa = {6, 16320, 1, 2, 3, 4, 5, 6, 0x3C, 7, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16};
    ASSERT_EQ(SetWalkAwayParms(&wa), 1);
    sWalkUpParms wu{5,    127, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26,
                    0x7E, 7,   0x31, 0x32, 0x33, 0x34, 0x35, 0x36};
    ASSERT_EQ(SetWalkUpParms(&wu), 1);
    sIdleParms i{9, 30, 0x02, 0x04, 0x00, 0x22, 120, 8};
    ASSERT_EQ(SetIdleParms(&i), 1);
    ASSERT_EQ(SetSonarParms(&gsSonarParms2), 1);
    ASSERT_EQ(WriteCfg(), 1);
    const std::vector<Bytes> expected = {
        {0x80, 0, 0, 0, 0, 0, 0, 0},
        {0x05, 0x4B, 0x10, 0x31, 0x8B, 0x05, 0x02, 0x0A},
        {0x81, 0, 0, 0, 0, 0, 0, 0},
        {0x06, 0xFF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06},  // 16320 / 64
        {0x82, 0, 0, 0, 0, 0, 0, 0},
        {0x0C, 0x07, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16},  // flags: low 4 bits
        {0x83, 0, 0, 0, 0, 0, 0, 0},
        {0x05, 0x01, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26},  // 127 / 64
        {0x84, 0, 0, 0, 0, 0, 0, 0},
        {0x0E, 0x5A, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36},  // d2: as last read
        {0x85, 0, 0, 0, 0, 0, 0, 0},
        {0x03, 0x1E, 0x02, 0x04, 0x00, 0x22, 0x78, 0x08},  // d1: as last read
        {0x90, 0x3F, 0, 0, 0, 0, 0, 0},
    };
    EXPECT_EQ(sent(), expected);
    EXPECT_EQ(env.pauses(), std::vector<uint32_t>(6, 250));
}

// The byte sent is 0x0D. That is 0x1D's low four bits from the last read, not the 2 that was set.
// The send list is just request, data and commit.
TEST_F(PekudoTest, ReservedBytesComeFromTheLastReadInTheirLowBitsWhereTheTableSaysSo) {
    Report b5 = sensor().block(5);
    b5[0] = 0x1D;
    sensor().setBlock(5, b5);
    ASSERT_EQ(ReadCfg(), 1);
    EXPECT_EQ(idle().Reserved1I, 0x1D);
    sIdleParms i = idle();
    i.Reserved1I = 2;
    ASSERT_EQ(SetIdleParms(&i), 1);
    forget();
    ASSERT_EQ(WriteCfg(), 1);
    ASSERT_EQ(sent().size(), 3u);
    EXPECT_EQ(sent()[1][0], 0x0D);
}

// Sonar block 0 and walk-away blocks 1 and 2 give commit mask 0x07. Reserved1S was written as 99
// but reads back as the sensor's 16.
TEST_F(PekudoTest, RoundTripKeepsWhatWasWrittenAndTheSensorKeepsItsCycleCount) {
    sSonarParms s = sonar();
    s = {3, 1000, 99, 20, 60, 7, 8, 9};
    ASSERT_EQ(SetSonarParms(&s), 1);
    sWalkAwayParms wa{4, 640, 1, 0, 0, 2, 0, 0, 5, 6, 7, 8, 9, 10, 11, 12};
    ASSERT_EQ(SetWalkAwayParms(&wa), 1);
    ASSERT_EQ(WriteCfg(), 1);
    EXPECT_EQ(sensor().commitMasks(), std::vector<uint8_t>{0x07});
    ASSERT_EQ(ReadCfg(), 1);
    const sSonarParms back = sonar();
    EXPECT_EQ(back.PingRateS, 1000);
    EXPECT_EQ(back.Reserved1S, 16) << "read-only on the sensor";
    EXPECT_EQ(back.MinDistS, 20);
    EXPECT_EQ(back.MaxDistS, 60);
    EXPECT_EQ(back.LEDFlagsS, 3);
    const sWalkAwayParms waBack = walkAway();
    EXPECT_EQ(0, std::memcmp(&wa, &waBack, sizeof wa));
}

// Idle block 5 (request 0x85) is refused on every attempt, so the write fails with 0x40000 before
// any commit. Sensor block 0 still holds 0x4B, and both records stay dirty. The retry then stores
// 800 / 4 = 200.
TEST_F(PekudoTest, ARefusedBlockWriteSendsNoCommitAndKeepsTheRecordsMarked) {
    sSonarParms s = sonar();
    s.PingRateS = 800;
    ASSERT_EQ(SetSonarParms(&s), 1);
    sIdleParms i = idle();
    i.PressRateI = 4;
    ASSERT_EQ(SetIdleParms(&i), 1);
    sensor().refuseRequests(kSendAttempts, sim::Match::request(0x85));
    EXPECT_EQ(WriteCfg(), 0);
    EXPECT_EQ(GetLastLibErr(), 0x40000);
    EXPECT_TRUE(sensor().commitMasks().empty());
    EXPECT_EQ(sensor().block(0)[1], 0x4B) << "an uncommitted block is not kept";
    EXPECT_EQ(DevDat[0].sPeKudoBlk.bDirty[0], 1);
    EXPECT_EQ(DevDat[0].sPeKudoBlk.bDirty[3], 1);
    ASSERT_EQ(WriteCfg(), 1);
    EXPECT_EQ(sensor().block(0)[1], 200);
}

// The LUID goes out after the commit, as request 0x8A followed by the value little-endian (0x34,
// 0x12). Once it is written the changed flag is cleared.
TEST_F(PekudoTest, AChangedLuidIsWrittenAfterTheCommit) {
    ASSERT_EQ(SetLUID(0x1234), 1);
    ASSERT_EQ(WriteCfg(), 1);
    const std::vector<Bytes> expected = {
        {0x90, 0x00, 0, 0, 0, 0, 0, 0},
        {0x8A, 0, 0, 0, 0, 0, 0, 0},
        {0x00, 0x34, 0x12, 0, 0, 0, 0, 0},
    };
    EXPECT_EQ(sent(), expected);
    EXPECT_EQ(sensor().luid(), 0x1234);
    EXPECT_EQ(DevDat[0].bLUIDChanged, 0);
}

// ---------------------------------------------------------------- distance

struct ScaleCase {
    int raw;
    int inches;
};

// The cases fit raw × 72 / 250 rounded to the nearest: 2 → 0.58 → 1 and 255 → 73.4 → 73.
TEST(PekudoDistanceScale, RawCountsToInchesRoundToTheNearest) {
    const ScaleCase cases[] = {{0, 0}, {1, 0}, {2, 1}, {50, 14}, {139, 40}, {250, 72}, {255, 73}};
    for (const ScaleCase& c : cases)
        EXPECT_EQ(pekudo::inchesFromRaw(static_cast<uint8_t>(c.raw)), c.inches) << c.raw;
}

// The cases fit inches × 250 / 72 rounded, then cut to 8 bits: 73 → 253.5 → 253 and 74 → 256.9 →
// 257 → 1.
TEST(PekudoDistanceScale, InchesToRawCountsRoundAndKeepEightBits) {
    const ScaleCase cases[] = {{0, 0}, {49, 14}, {139, 40}, {250, 72}, {253, 73}, {1, 74}};
    for (const ScaleCase& c : cases)
        EXPECT_EQ(pekudo::rawFromInches(static_cast<int16_t>(c.inches)), c.raw) << c.inches;
}

// Status 0x06 has bit 0 clear, so the object is not in range, and bits 1 and 2 set status 1 and 2.
// Distance 50 counts gives 14 inches.
TEST_F(PekudoTest, DistanceQueryFillsTheRangeInfoFromStatusAndDistance) {
    sensor().setRange(0x06, 50);
    sRangeInfo r{};
    ASSERT_EQ(GetObjRangeInfo(&r), 1);
    EXPECT_EQ(r.iDistance, 14);
    EXPECT_EQ(r.bInRange, 0);
    EXPECT_EQ(r.bStatus1, 1);
    EXPECT_EQ(r.bStatus2, 1);
    EXPECT_EQ(r.iStatus, 6);
    EXPECT_EQ(sent(), (std::vector<Bytes>{{0x8F, 0, 0, 0, 0, 0, 0, 0}}));
    EXPECT_EQ(env.pauses(), std::vector<uint32_t>{250});
}

TEST_F(PekudoTest, AFailedDistanceQuerySetsItsBit) {
    sensor().refuseAnswers(1, sim::Match::request(0x8F));
    sRangeInfo r{};
    EXPECT_EQ(GetObjRangeInfo(&r), 0);
    EXPECT_EQ(GetLastLibErr(), 0x1000000);
}

// ---------------------------------------------------------------- keyboard halt

TEST_F(PekudoTest, HaltSendsB1AndGetFlagsReportsIt) {
    // The command byte is 0xB1 to halt and 0xB0 to resume. GetFlags reports that stored command
    // byte as bHaltKBSnd, not a plain 1.
    ASSERT_EQ(HaltKBSends(1), 1);
    EXPECT_EQ(sent(), (std::vector<Bytes>{{0xB1, 0, 0, 0, 0, 0, 0, 0}}));
    EXPECT_EQ(sensor().keyboardState(), 0xB1);
    tsCfgFlags f{};
    ASSERT_EQ(GetFlags(&f), 1);
    EXPECT_EQ(f.bHaltKBSnd, 0xB1);
    tsCfgFlags g{};
    ASSERT_EQ(pekudo_GetFlags(&g), 1);
    EXPECT_EQ(g.bHaltKBSnd, 0xB1);
    ASSERT_EQ(HaltKBSends(0), 1);
    EXPECT_EQ(sensor().keyboardState(), 0xB0);
    EXPECT_EQ(DevDat[0].sPeKudoBlk.iHaltKB, 0xB0);
}

// The generic SetFlags only stores the word in iHaltKB. pekudo_SetFlags sends it as a command.
TEST_F(PekudoTest, GenericSetFlagsStoresTheWordWhilePekudoSetFlagsSendsIt) {
    tsCfgFlags f{};
    f.bHaltKBSnd = 1;
    ASSERT_EQ(SetFlags(&f), 1);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(DevDat[0].sPeKudoBlk.iHaltKB, 1);
    ASSERT_EQ(pekudo_SetFlags(&f), 1);
    EXPECT_EQ(sent(), (std::vector<Bytes>{{0xB1, 0, 0, 0, 0, 0, 0, 0}}));
}

// A refused halt marks the connect error rather than the library error. pekudo_SetFlags must
// return 0 when the send is refused.
TEST_F(PekudoTest, ARefusedHaltCommandSetsTheConnectErrorBit) {
    sensor().refuseRequests(kSendAttempts, sim::Match::request(0xB1));
    EXPECT_EQ(HaltKBSends(1), 0);
    EXPECT_EQ(lLastCnctErr, 0x2000000);
    tsCfgFlags f{};
    f.bHaltKBSnd = 1;
    sensor().refuseRequests(kSendAttempts, sim::Match::request(0xB1));
    EXPECT_EQ(pekudo_SetFlags(&f), 0) << "a refused command is not reported as done";
}

// ---------------------------------------------------------------- presence ID

TEST_F(PekudoTest, PresenceIdWritesAsManyBytesAsTheSizeAllowsAndReturnsFour) {
    // Always returns 4 and writes at most size bytes: status 1, distance 24, then the LUID 0x2A17
    // little-endian, then zeros. Size 0 still returns 4 and sends nothing. A negative size or a
    // null buffer returns 0 and writes nothing.
    uint8_t buf[8];
    std::memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(GetActiveID(buf, 2), 4);
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(buf[1], 24);
    EXPECT_EQ(buf[2], 0xEE);

    std::memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(GetActiveID32(buf, 8), 4);
    const uint8_t expected[8] = {1, 24, 0x17, 0x2A, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(buf, expected, 8));
    EXPECT_EQ(0, std::memcmp(activeIDBuf, expected, 8));

    std::memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(GetActiveID(buf, 1), 4);
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(buf[1], 0xEE);

    forget();
    std::memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(GetActiveID(buf, 0), 4);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(GetActiveID(buf, -1), 0);
    EXPECT_EQ(GetActiveID(nullptr, 8), 0);
    EXPECT_EQ(buf[0], 0xEE);
}

// ---------------------------------------------------------------- LEDs

TEST_F(PekudoTest, LedControlMapsTheSonarLedFlags) {
    // LED flags 5 read as red and green on and application control off, and iPad3 is left alone.
    // SetLEDCtrl returns the new flags value, 6 here, and stores it without marking the block
    // dirty. GetLEDCtrl likewise returns the flags value, 9.
    tsLEDCtrl led{};
    led.iPad3 = 9;
    ASSERT_EQ(GetLEDCtrl(&led), 1);  // LED flags 5
    EXPECT_EQ(led.iRedLEDState, 1);
    EXPECT_EQ(led.bAppCtrlsLED, 0);
    EXPECT_EQ(led.iGrnLEDState, 1);
    EXPECT_EQ(led.iPad3, 9);

    tsLEDCtrl set{};
    set.bAppCtrlsLED = 1;
    set.iGrnLEDState = 5;
    EXPECT_EQ(SetLEDCtrl(&set), 6);
    EXPECT_EQ(DevDat[0].sPeKudoBlk.sSonar.LEDFlagsS, 6);
    EXPECT_EQ(DevDat[0].sPeKudoBlk.bDirty[0], 0);

    sSonarParms s = sonar();
    s.LEDFlagsS = 9;
    ASSERT_EQ(SetSonarParms(&s), 1);
    led.iRedLEDState = 1;
    EXPECT_EQ(GetLEDCtrl(&led), 9);
    EXPECT_EQ(led.iRedLEDState, 0);
}

// ---------------------------------------------------------------- resets

TEST_F(PekudoTest, FactoryResetRestoresTheSensorAndReadsAgain) {
    // A reset is command 0xA0 with a 2000 ms pause, followed by a full read of 7 requests, 8 sends
    // in all. The ping reads back as the sensor's 300.
    sSonarParms s = sonar();
    s.PingRateS = 900;
    ASSERT_EQ(SetSonarParms(&s), 1);
    ASSERT_EQ(WriteCfg(), 1);
    ASSERT_EQ(HaltKBSends(1), 1);
    forget();
    ASSERT_EQ(ResetFactoryDflts(), 1);
    EXPECT_EQ(sent().front(), (Bytes{0xA0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(sent().size(), 8u) << "the reset and a full read";
    ASSERT_FALSE(env.pauses().empty());
    EXPECT_EQ(env.pauses().front(), 2000u);
    EXPECT_EQ(sonar().PingRateS, 300);
    EXPECT_EQ(DevDat[0].sPeKudoBlk.iHaltKB, 1);
}

// With DID 0x0403 the reset also clears the idle flags: block 5 is written and committed with mask
// 0x20 (bit 5), and then everything is read again.
TEST_F(PekudoTest, FactoryResetOfFirmware04xClearsTheIdleFlagsOnTheSensor) {
    sensor().setDid(0x0403);
    ASSERT_EQ(ReadCfg(), 1);
    forget();
    ASSERT_EQ(ResetFactoryDflts(), 1);
    EXPECT_EQ(idle().FlagsI, 0);
    EXPECT_EQ(sensor().block(5)[4], 0);
    EXPECT_EQ(sensor().commitMasks(), std::vector<uint8_t>{0x20});
    EXPECT_EQ(sent().size(), 1u + 7 + 3 + 7) << "reset, read, idle write with commit, read";
}

// DID 0x040F takes the same idle write after the reset. Refusing its commit (0x90) fails the reset
// with the write bit.
TEST_F(PekudoTest, AFailedIdleWriteAfterTheResetFailsItWithTheWriteBit) {
    sensor().setDid(0x040F);
    ASSERT_EQ(ReadCfg(), 1);
    sensor().refuseRequests(kSendAttempts, sim::Match::request(0x90));
    EXPECT_EQ(ResetFactoryDflts(), 0);
    EXPECT_EQ(GetLastLibErr(), 0x40000);
}

TEST_F(PekudoTest, ARefusedFactoryResetSetsTheResetBit) {
    sensor().refuseRequests(kSendAttempts, sim::Match::request(0xA0));
    EXPECT_EQ(ResetFactoryDflts(), 0);
    EXPECT_EQ(GetLastLibErr(), 0x80000);
}

// 0xE0 saves user defaults, with a 2000 ms pause. 0xD0 restores them, bringing back 600 over the
// 1000 written later. A refused restore sets the reset bit 0x80000.
TEST_F(PekudoTest, UserDefaultsAreSavedAndRestoredByTheSensor) {
    sSonarParms s = sonar();
    s.PingRateS = 600;
    ASSERT_EQ(SetSonarParms(&s), 1);
    ASSERT_EQ(WriteCfg(), 1);
    forget();
    ASSERT_EQ(SaveUserDflts(), 1);
    EXPECT_EQ(sent().front(), (Bytes{0xE0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(env.pauses().front(), 2000u);

    s.PingRateS = 1000;
    ASSERT_EQ(SetSonarParms(&s), 1);
    ASSERT_EQ(WriteCfg(), 1);
    forget();
    ASSERT_EQ(ResetUserDflts(), 1);
    EXPECT_EQ(sent().front(), (Bytes{0xD0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(sonar().PingRateS, 600);
    EXPECT_EQ(DevDat[0].sPeKudoBlk.iHaltKB, 1);

    sensor().refuseRequests(kSendAttempts, sim::Match::request(0xD0));
    EXPECT_EQ(ResetUserDflts(), 0);
    EXPECT_EQ(GetLastLibErr(), 0x80000);
}

// ---------------------------------------------------------------- not served

TEST_F(PekudoTest, CallsASensorDoesNotServeAnswerZeroWhateverTheUnsupportedCode) {
    // These calls return 0 even when the unsupported code is −1. BeepNow is the exception and
    // returns −1. None of them send anything.
    SetUnsupportedProductErrorCode(-1);
    tsTimeParms t{};
    EXPECT_EQ(GetTimeParms(&t), 0);
    EXPECT_EQ(SetTimeParms(&t), 0);
    EXPECT_EQ(getActiveID(8), 0);
    EXPECT_EQ(getActiveID32(8), 0);
    EXPECT_EQ(getActiveID_byte(0), 0);
    EXPECT_EQ(GetQueuedID(1, 1), 0);
    EXPECT_EQ(GetQueuedID_index(0), 0);
    EXPECT_EQ(SetRawPayload_index(8, 1), 0);
    EXPECT_EQ(GetRawPayload_index(1), 0);
    EXPECT_EQ(ReadDevTypeFromFile("x"), 0);
    EXPECT_EQ(BeepNow(1, 0), -1);
    EXPECT_TRUE(sent().empty());
}

// ---------------------------------------------------------------- connect

TEST(PekudoConnect, TheSearchKindAndTheProductMaskDecideWhetherSensorsAreFound) {
    // Search kind 1 finds no sensor, and neither does the kaVeno-only product mask. The peKudo
    // mask connects and reports DID 0x0412 through the out argument.
    UsbSimEnv env("pekudo");
    iCnctDevType = 1;
    EXPECT_EQ(env.connect(), 0);
    EXPECT_EQ(GetDevCnt(), 0);
    iCnctDevType = 0;
    SetConnectProduct(KAVENO_PRODUCT_KAVENO);
    EXPECT_EQ(env.connect(), 0);
    SetConnectProduct(KAVENO_PRODUCT_PEKUDO);
    int64_t id = 0;
    EXPECT_EQ(env.connect(&id), 1);
    EXPECT_EQ(id, 0x0412);
}

// Once a kaVeno reader is found first, the sensor behind it is not entered, leaving one entry.
TEST(PekudoConnect, AKaVenoReaderFoundFirstKeepsTheSensorsOut) {
    UsbSimEnv env("singleband,pekudo");
    ASSERT_EQ(env.connect(), 1);
    EXPECT_EQ(GetDevCnt(), 1);
    EXPECT_EQ(GetProduct(), KAVENO_PRODUCT_KAVENO);
}

TEST(PekudoConnect, TwoSensorsAreBothEnteredAndRead) {
    UsbSimEnv env("pekudo,pekudo");
    ASSERT_EQ(env.connect(), 1);
    ASSERT_EQ(GetDevCnt(), 2);
    EXPECT_EQ(DevDat[1].iProduct, KAVENO_PRODUCT_PEKUDO);
    EXPECT_EQ(DevDat[1].sPeKudoBlk.bValid, 1);
}

TEST(PekudoConnect, AFailedReadFailsTheConnect) {
    UsbSimEnv env("pekudo");
    // Refusing every answer to the block 3 request fails the whole connect. The connect error gets
    // NOT_FOUND_OR_READ, the entry gets READ_FAILED, and the block stays invalid.
    env.sim->device(0).refuseAnswers(-1, sim::Match::request(0x83));
    EXPECT_EQ(env.connect(), 0);
    EXPECT_EQ(lLastCnctErr & KV_CNCT_ERR_NOT_FOUND_OR_READ, KV_CNCT_ERR_NOT_FOUND_OR_READ);
    EXPECT_EQ(DevDat[0].lLastLibErr, KV_ERR_READ_FAILED);
    EXPECT_EQ(DevDat[0].sPeKudoBlk.bValid, 0);
}

// ---------------------------------------------------------------- notices

TEST_F(PekudoTest, ArrivalEntersANewSensorOnceAndRemovalTakesItOut) {
    // Adding the second simulated sensor makes name @1 available. A name already in the table
    // returns 0. Removal matches the name regardless of letter case and returns 0 once the entry
    // is gone.
    env.sim->add(std::make_shared<PekudoSensor>());
    EXPECT_EQ(ChkAddArrival("sim:pekudo@0"), 0) << "already in the table";
    EXPECT_EQ(GetDevCnt(), 1);
    EXPECT_EQ(ChkAddArrival("sim:pekudo@1"), 1);
    ASSERT_EQ(GetDevCnt(), 2);
    EXPECT_EQ(DevDat[1].iProduct, KAVENO_PRODUCT_PEKUDO);
    EXPECT_EQ(ChkAddArrival("sim:pekudo@1"), 0) << "a second notice adds nothing";
    EXPECT_EQ(GetDevCnt(), 2);
    EXPECT_EQ(peKudoChkDelRemoval("SIM:PEKUDO@1"), 1);
    EXPECT_EQ(GetDevCnt(), 1);
    EXPECT_EQ(peKudoChkDelRemoval("sim:pekudo@1"), 0);
}

TEST_F(PekudoTest, ArrivalRefusesDevicesOfAnotherPairAndTakesTheInterfaceName) {
    env.sim->add(std::make_shared<PekudoSensor>());
    // Arrival checks the vendor/product pair: a device relabelled to F1A0/0A01 is refused with
    // NOT_FAMILY. Interface-path names are matched on their VID/PID regardless of case, so the
    // 0A01 path is refused and the 0C01 path is entered.
    env.wrapper.relabel("sim:pekudo@1", 0xF1A0, 0x0A01);
    EXPECT_EQ(ChkAddArrival("sim:pekudo@1"), 0);
    EXPECT_EQ(lLastCnctErr, KV_CNCT_ERR_NOT_FAMILY);
    EXPECT_EQ(ChkAddArrival("\\\\?\\HID#Vid_f1a0&Pid_0a01#1"), 0);
    EXPECT_EQ(GetDevCnt(), 1);
    EXPECT_EQ(ChkAddArrival("\\\\?\\hid#VID_F1A0&PID_0C01#7&1"), 1);
    EXPECT_EQ(GetDevCnt(), 2);
}

}  // namespace
}  // namespace kaveno::test
