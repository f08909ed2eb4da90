// Value checks of the configuration sub-records, through the record sets
// (report mode) and the check functions in repair mode.
#include "core/config_record.h"
#include "device_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using kaveno::test::addDevice;

// One field value: the error word a record set leaves when it refuses it (0
// when the value is accepted), and the value a repair makes of it.
template <typename T>
struct CheckCase {
    // Label shown in the failure trace.
    const char* what;
    // A member pointer picks the field inside record type T, so one table shape serves every
    // record.
    int16_t T::*member;
    int16_t value;
    // The field's error code, expected ORed with KV_ERR_RECORD_WRITE in lLastLibErr, or 0 when the
    // set accepts the value.
    int64_t word;
    // The field after a kCheckRepair check; equal to value when the value is already acceptable.
    int16_t repaired;
};

class RecordCheckTest : public ::testing::Test {
protected:
    // Every test gets one device entry, so DevDat[0] slot 0 is where the record sets land.
    RecordCheckTest() { addDevice(); }

    tsProxCfg& slot() { return DevDat[0].sCfg[0]; }

    // Runs every case against the record set (report mode) and the check in
    // repair mode, starting from a valid record each time.
    template <typename T, typename Set, typename Check>
    void runCases(const T& valid, const std::vector<CheckCase<T>>& cases, T tsProxCfg::*stored,
                  Set set, Check check) {
        for (const CheckCase<T>& c : cases) {
            SCOPED_TRACE(c.what);
            // 0x5A in every byte marks the stored record, so a refused set can be shown to leave
            // it untouched byte for byte.
            T sentinel;
            std::memset(&sentinel, 0x5A, sizeof sentinel);
            slot().*stored = sentinel;

            // Each case starts from the valid record with only one field changed, so a refusal can
            // only come from that field.
            T rec = valid;
            rec.*c.member = c.value;
            const int16_t result = set(&rec);
            // Accepted: the set returns 1, clears the error word to 0 and stores the new value.
            if (c.word == 0) {
                EXPECT_EQ(result, 1);
                EXPECT_EQ(DevDat[0].lLastLibErr, 0);
                EXPECT_EQ((slot().*stored).*c.member, c.value);
            } else {
                EXPECT_EQ(result, 0);
                // Refused: the set returns 0 and the word is exactly the write marker ORed with
                // the field's code, with no other bits.
                EXPECT_EQ(DevDat[0].lLastLibErr, KV_ERR_RECORD_WRITE | c.word);
                EXPECT_EQ(std::memcmp(&(slot().*stored), &sentinel, sizeof sentinel), 0)
                    << "a refused record is not stored";
            }

            // The repair check works on a fresh copy and returns 1 even for a bad value, changing
            // the field in place to its repaired value.
            T repair = valid;
            repair.*c.member = c.value;
            EXPECT_EQ(check(&repair, kCheckRepair), 1);
            EXPECT_EQ(repair.*c.member, c.repaired);
        }
    }

    kaveno::test::TableGuard table;
};

TEST_F(RecordCheckTest, BitCounts) {
    // Parity counts 0 and both ID and total counts 26; every case below changes one field of this
    // record.
    const tsIDBitCnts valid{0, 0, 26, 26, 0, 0, 0, 0};
    using R = tsIDBitCnts;
    // Parity counts are refused from 16 and repaired to 15, while negatives pass unchanged; the ID
    // bit count is accepted from 1 to 255, with 0 repaired to 1 and anything above 255 to 64; the
    // total is refused below the ID count (25 against 26, repaired to 26) and above 255 (repaired
    // to 255); pad fields are not checked.
    runCases<R>(valid,
                {
                    {"lead 15", &R::iLeadParityBitCnt, 15, 0, 15},
                    {"lead 16", &R::iLeadParityBitCnt, 16, KV_ERR_LEAD_PARITY, 15},
                    {"lead negative", &R::iLeadParityBitCnt, -5, 0, -5},
                    {"trail 16", &R::iTrailParityBitCnt, 16, KV_ERR_TRAIL_PARITY, 15},
                    {"id 0", &R::iIDBitCnt, 0, KV_ERR_ID_BIT_CNT, 1},
                    {"id 1", &R::iIDBitCnt, 1, 0, 1},
                    {"id 255", &R::iIDBitCnt, 255, 0, 255},
                    {"id 256 repairs to 64", &R::iIDBitCnt, 256, KV_ERR_ID_BIT_CNT, 64},
                    {"id 300 repairs to 64", &R::iIDBitCnt, 300, KV_ERR_ID_BIT_CNT, 64},
                    {"total 25", &R::iTotalBitCnt, 25, KV_ERR_TOTAL_BIT_CNT, 26},
                    {"total 256", &R::iTotalBitCnt, 256, KV_ERR_TOTAL_BIT_CNT, 255},
                    {"pad unchecked", &R::iPad7, 32767, 0, 32767},
                },
                &tsProxCfg::IDBitCnts, SetIDBitCnts, CheckUserBitCnts);
}

TEST_F(RecordCheckTest, LongParityCountsFollowTheStoredExtendedFeatures) {
    // With 0x80 in ExFeatures01 of the stored time record, both parity limits rise: 142 is
    // accepted and 143 is refused and repaired to 142. The check reads the slot, not the record
    // being set.
    slot().TimeParms.ExFeatures01 = 0x80;
    const tsIDBitCnts valid{0, 0, 26, 26, 0, 0, 0, 0};
    using R = tsIDBitCnts;
    runCases<R>(valid,
                {
                    {"lead 142", &R::iLeadParityBitCnt, 142, 0, 142},
                    {"lead 143", &R::iLeadParityBitCnt, 143, KV_ERR_LEAD_PARITY, 142},
                    {"trail 142", &R::iTrailParityBitCnt, 142, 0, 142},
                    {"trail 143", &R::iTrailParityBitCnt, 143, KV_ERR_TRAIL_PARITY, 142},
                },
                &tsProxCfg::IDBitCnts, SetIDBitCnts, CheckUserBitCnts);
    // Other bits of the reader's feature set do not lift the limit.
    slot().TimeParms.ExFeatures01 = 0x7F;
    // 0x7F sets every bit but 0x80, and a lead parity of 16 is refused again, so only that bit
    // lifts the limit.
    tsIDBitCnts rec = valid;
    rec.iLeadParityBitCnt = 16;
    EXPECT_EQ(SetIDBitCnts(&rec), 0);
}

TEST_F(RecordCheckTest, DisplayParameters) {
    // The all-zero record passes every display check.
    const tsIDDispParms valid{};
    using R = tsIDDispParms;
    // Delimiters are accepted up to 255, while 256 is refused and repaired to 0; display lengths
    // are accepted up to 25, while 26 is repaired to 25; a negative length passes.
    runCases<R>(valid,
                {
                    {"delimiter 255", &R::iFACIDDelim, 255, 0, 255},
                    {"delimiter 256", &R::iFACIDDelim, 256, KV_ERR_FAC_ID_DELIM, 0},
                    {"end of line 256", &R::iELDelim, 256, KV_ERR_EL_DELIM, 0},
                    {"ID length 25", &R::iIDDispLen, 25, 0, 25},
                    {"ID length 26", &R::iIDDispLen, 26, KV_ERR_ID_DISP_LEN, 25},
                    {"FAC length 26", &R::iFACDispLen, 26, KV_ERR_FAC_DISP_LEN, 25},
                    {"FAC length negative", &R::iFACDispLen, -1, 0, -1},
                },
                &tsProxCfg::IDDispParms, SetIDDispParms, CheckUserDispParms);
}

TEST_F(RecordCheckTest, TimeParameters) {
    const tsTimeParms valid{};
    using R = tsTimeParms;
    // The bit-stream timeout and the key press and release times share the upper bound 1020, and
    // the hold and lock-out times share 12750; each is repaired to its bound, and even -32768
    // passes.
    runCases<R>(valid,
                {
                    {"bit stream 1020", &R::iBitStrmTO, 1020, 0, 1020},
                    {"bit stream 1021", &R::iBitStrmTO, 1021, KV_ERR_BIT_STRM_TO, 1020},
                    {"hold 12750", &R::iIDHoldTO, 12750, 0, 12750},
                    {"hold 12751", &R::iIDHoldTO, 12751, KV_ERR_ID_HOLD_TO, 12750},
                    {"lock-out 12751", &R::iIDLockOutTm, 12751, KV_ERR_ID_LOCKOUT_TM, 12750},
                    {"key press 1021", &R::iUSBKeyPrsTm, 1021, KV_ERR_KEY_PRESS_TM, 1020},
                    {"key release 1021", &R::iUSBKeyRlsTm, 1021, KV_ERR_KEY_RELEASE_TM, 1020},
                    {"hold negative", &R::iIDHoldTO, -32768, 0, -32768},
                },
                &tsProxCfg::TimeParms, SetTimeParms, CheckUserTimeParms);
}

TEST_F(RecordCheckTest, LeadAndTrailCharacterCounts) {
    using R2 = tsIDDispParms2;
    // 3 is the largest lead count accepted; above it the count is refused with the shared
    // lead/trail code and repaired to 0 rather than lowered to 3.
    runCases<R2>(R2{},
                 {
                     {"lead 3", &R2::iLeadChrCnt, 3, 0, 3},
                     {"lead 4", &R2::iLeadChrCnt, 4, KV_ERR_LEAD_TRAIL_CNT, 0},
                     {"lead 5", &R2::iLeadChrCnt, 5, KV_ERR_LEAD_TRAIL_CNT, 0},
                 },
                 &tsProxCfg::IDDispParms2, SetIDDispParms2, CheckUserDispParms2);
    using R3 = tsIDDispParms3;
    runCases<R3>(R3{},
                 {
                     {"trail 3", &R3::iTrailChrCnt, 3, 0, 3},
                     {"trail 4", &R3::iTrailChrCnt, 4, KV_ERR_LEAD_TRAIL_CNT, 0},
                 },
                 &tsProxCfg::IDDispParms3, SetIDDispParms3, CheckUserDispParms3);
}

TEST_F(RecordCheckTest, ReportModeStopsAtTheFirstBadField) {
    // Both parity counts (16) and the ID bit count (0) are bad, so report and repair behaviour can
    // be compared on one record.
    tsIDBitCnts rec{16, 16, 0, 0, 0, 0, 0, 0};
    // Called directly, the check ORs in only the first bad field's code, with no write marker, and
    // returns 0 at once.
    EXPECT_EQ(CheckUserBitCnts(&rec, kCheckReport), 0);
    EXPECT_EQ(DevDat[0].lLastLibErr, KV_ERR_LEAD_PARITY) << "only the first code is ORed in";
    EXPECT_EQ(rec.iLeadParityBitCnt, 16) << "report mode changes nothing";

    // Repair mode goes through every field in one call, fixing all of them and returning 1.
    EXPECT_EQ(CheckUserBitCnts(&rec, kCheckRepair), 1);
    EXPECT_EQ(rec.iLeadParityBitCnt, 15);
    EXPECT_EQ(rec.iTrailParityBitCnt, 15);
    EXPECT_EQ(rec.iIDBitCnt, 1);
    EXPECT_EQ(rec.iTotalBitCnt, 26);
}

TEST_F(RecordCheckTest, AsciiCommandModeAcceptsAnyBitCounts) {
    // With useACPMode at 1 the bit-count rules are lifted: parity 500, parity -3, an ID count of 0
    // and a total of 1000 are all accepted.
    useACPMode = 1;
    tsIDBitCnts rec{500, -3, 0, 1000, 0, 0, 0, 0};
    EXPECT_EQ(SetIDBitCnts(&rec), 1);
    EXPECT_EQ(slot().IDBitCnts.iTotalBitCnt, 1000);
    tsIDBitCnts repaired = rec;
    EXPECT_EQ(CheckUserBitCnts(&repaired, kCheckRepair), 1);
    EXPECT_EQ(std::memcmp(&repaired, &rec, sizeof rec), 0) << "nothing is repaired either";

    // The other records keep their rules.
    tsIDDispParms disp{};
    // A display length of 26 is still refused in this mode.
    disp.iIDDispLen = 26;
    EXPECT_EQ(SetIDDispParms(&disp), 0);
    EXPECT_EQ(DevDat[0].lLastLibErr, KV_ERR_RECORD_WRITE | KV_ERR_ID_DISP_LEN);
}

TEST_F(RecordCheckTest, RecordsWithoutRulesAcceptEveryValue) {
    // 0x80 in every byte gives -32640 in each int16_t field, a value no range rule would pass, so
    // acceptance shows these records have no checks.
    tsCfgFlags flags;
    std::memset(&flags, 0x80, sizeof flags);  // -32640 in every field
    EXPECT_EQ(SetFlags(&flags), 1);
    tsLEDCtrl led{32767, -1, 300, 0, 0, 0, 0, 0};
    EXPECT_EQ(CheckUserLEDCtrl(&led, kCheckReport), 1);
    tsBprRlyCtrl brc{-1, 999, 999, 0, 0, 0, 0, 0};
    EXPECT_EQ(CheckUserBRCtrl(&brc, kCheckReport), 1);
    tsCfgFlags2 f2{};
    f2.isASCIIpresent = 1234;
    EXPECT_EQ(CheckUserFlags2(&f2, kCheckReport), 1);
    tsCfgFlags3 f3{};
    f3.bNotBootDev = -9;
    EXPECT_EQ(CheckUserFlags3(&f3, kCheckReport), 1);
    // The slot's separator/field data passes the report check as it stands.
    EXPECT_EQ(CheckUserSFD(&slot().SFD, kCheckReport), 1);
}

TEST_F(RecordCheckTest, NullRecordsAreRefused) {
    // A null record makes a check return 0 in repair mode too; a set tags the error with the write
    // marker and a get with the read marker.
    EXPECT_EQ(CheckUserBitCnts(nullptr, kCheckRepair), 0);
    EXPECT_EQ(CheckUserSFD(nullptr, kCheckRepair), 0);
    EXPECT_EQ(SetIDBitCnts(nullptr), 0);
    EXPECT_EQ(DevDat[0].lLastLibErr, KV_ERR_RECORD_WRITE | KV_ERR_NULL_RECORD);
    EXPECT_EQ(GetIDBitCnts(nullptr), 0);
    EXPECT_EQ(DevDat[0].lLastLibErr, KV_ERR_RECORD_READ | KV_ERR_NULL_RECORD);
}

}  // namespace
