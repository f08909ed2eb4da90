// Answers of arbitrary bytes from the sensor, through the model's fault
// switches: the library never crashes, and what it keeps passes the checks.
#include "pekudo_fixture.h"

#include <random>

namespace kaveno::test {
namespace {

using sim::Report;

TEST_F(PekudoTest, ArbitraryAnswersAreReadIntoRecordsThatPassTheirChecks) {
    // A fixed seed, so the 200 rounds use the same bytes on every run.
    std::mt19937 gen(77);
    for (int round = 0; round < 200; ++round) {
        Report bytes;
        // Each byte keeps only the low 8 bits of a 32-bit draw.
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(gen());
        sensor().clearFaults();
        sensor().answerWith(bytes, -1);
        // The read must succeed whatever the values. The mode-0 checks then have to accept every
        // stored record.
        ASSERT_EQ(ReadCfg(), 1);
        sPeKudoBlk b = DevDat[0].sPeKudoBlk;
        ASSERT_EQ(CheckSonarParms(&b.sSonar, 0), 1);
        ASSERT_EQ(CheckWalkAwayParms(&b.sWalkAway, 0), 1);
        ASSERT_EQ(CheckWalkUpParms(&b.sWalkUp, 0), 1);
        // The same report answers every request, so LUID and DID come little-endian from its bytes
        // 0–1 and 2–3.
        EXPECT_EQ(GetLUID(), bytes[0] | bytes[1] << 8);
        EXPECT_EQ(GetDID(), bytes[2] | bytes[3] << 8);
        sRangeInfo r{};
        ASSERT_EQ(GetObjRangeInfo(&r), 1);
        EXPECT_EQ(r.iStatus, bytes[0]);
        EXPECT_EQ(r.bInRange, bytes[0] & 1);
        uint8_t id[32];
        EXPECT_EQ(GetActiveID32(id, 32), 4);
    }
}

TEST_F(PekudoTest, CorruptedAnswersAreRepairedLikeAnyOtherValues) {
    sensor().corruptAnswers(-1);
    ASSERT_EQ(ReadCfg(), 1);
    const sSonarParms s = sonar();
    // The corrupted ping byte is 0xFF − 0x4B = 0xB4 = 180, times 4 = 720. That lies within
    // 200..1020, so the stored value equals the raw one.
    EXPECT_EQ(gsSonarParms2.PingRateS, (0xFF - 0x4B) * 4);
    EXPECT_EQ(s.PingRateS, 720);
    EXPECT_EQ(s.MinDistS, 59);  // 0xCE counts
    EXPECT_EQ(s.MaxDistS, 33);  // 0x74 counts
}

TEST_F(PekudoTest, AnAnswerMissingHalfwayKeepsWhatWasReadAndTheValidFlag) {
    // Block 4 is requested with 0x84, so blocks 0 to 3 are read before the refusal. Byte 1 of
    // block 0 is 0x64 = 100, and 100 × 4 = 400.
    sensor().setBlock(0, Report{0x01, 0x64, 0x10, 0x31, 0x8B, 0x05, 0x02, 0x0A});
    sensor().refuseAnswers(1, sim::Match::request(0x84));
    EXPECT_EQ(ReadCfg(), 0);
    EXPECT_EQ(GetLastLibErr(), 0x20000);
    EXPECT_EQ(DevDat[0].sPeKudoBlk.sSonar.PingRateS, 400) << "values read so far stay";
    EXPECT_EQ(DevDat[0].sPeKudoBlk.bValid, 1) << "still valid from the connect's read";
}

// Each kind of exchange reports its own error bit. The keyboard halt is the exception: it sets a
// bit in lLastCnctErr, not the library error.
TEST_F(PekudoTest, ASilentSensorFailsEveryExchangeWithItsOwnBit) {
    sensor().setSilent(true);
    EXPECT_EQ(ReadCfg(), 0);
    EXPECT_EQ(GetLastLibErr(), 0x20000);
    sSonarParms s = DevDat[0].sPeKudoBlk.sSonar;
    ASSERT_EQ(SetSonarParms(&s), 1);
    EXPECT_EQ(WriteCfg(), 0);
    EXPECT_EQ(GetLastLibErr(), 0x40000);
    sRangeInfo r{};
    EXPECT_EQ(GetObjRangeInfo(&r), 0);
    EXPECT_EQ(GetLastLibErr(), 0x1000000);
    EXPECT_EQ(SaveUserDflts(), 0);
    EXPECT_EQ(GetLastLibErr(), 0x80000);
    EXPECT_EQ(HaltKBSends(1), 0);
    EXPECT_EQ(lLastCnctErr, 0x2000000);
    uint8_t id[8] = {0xEE, 0xEE};
    EXPECT_EQ(GetActiveID(id, 8), 4);
    EXPECT_EQ(id[0], 0);
    EXPECT_EQ(id[1], 0);
}

}  // namespace
}  // namespace kaveno::test
