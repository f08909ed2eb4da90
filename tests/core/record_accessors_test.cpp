// Per-field accessors: each pair reaches exactly its own field through the
// record get and set, and the special members behave as the readers need.
#include "core/config_record.h"
#include "device_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using kaveno::test::addDevice;

// Installed through SetUnsupportedProductErrorCode, so an "unsupported" answer can be told apart
// from the 0 and 1 the accessors otherwise return.
constexpr int16_t kUnsupported = -7;

class AccessorTest : public ::testing::Test {
protected:
    // The code is installed before the device is added, so every accessor that has no served
    // product answers kUnsupported in these tests.
    AccessorTest() {
        SetUnsupportedProductErrorCode(kUnsupported);
        addDevice();
        // Valid bit counts, so that a set of any other field passes the check.
        slot().IDBitCnts.iIDBitCnt = 26;
        slot().IDBitCnts.iTotalBitCnt = 26;
    }

    // The first slot of the first entry, which the tests expect the accessors to act on.
    static tsProxCfg& slot() { return DevDat[0].sCfg[0]; }

    kaveno::test::TableGuard table;
};

// One exported accessor pair with the field it must reach.
struct Accessor {
    std::string name;
    int16_t (*get)();
    int16_t (*set)(int16_t);
    // Built as the record's offset within tsProxCfg plus the member's offset within its record
    // type, so fieldAt can read the field straight out of a slot.
    size_t offset;  // of the field within tsProxCfg
    // True for the kinds "Plain" and "PerFamily"; every other kind is skipped by the reach test
    // and covered by its own test.
    bool plain;     // both work on the active device like any other field
};

const std::vector<Accessor>& accessors() {
    // Built once from the field X-macros: KAVENO_RECORDS calls KV_TEST_RECORD for each record,
    // which runs that record's KAVENO_FIELDS_ list through KV_TEST_ACCESSOR, pushing one entry per
    // field with the getter and setter names pasted from record and member, e.g.
    // "TimeParms_iIDHoldTO".
    static const std::vector<Accessor> all = [] {
        std::vector<Accessor> v;
#define KV_TEST_ACCESSOR(R, member, tableName, kind, rule, comment)                 \
    v.push_back({#R "_" #member, get##R##_##member, set##R##_##member,              \
                 offsetof(tsProxCfg, R) + offsetof(decltype(tsProxCfg::R), member), \
                 std::string(#kind) == "Plain" || std::string(#kind) == "PerFamily"});
#define KV_TEST_RECORD(Record, Type, Get, Set, Check, acp, blocks) \
    KAVENO_FIELDS_##Record(KV_TEST_ACCESSOR, Record)
        KAVENO_RECORDS(KV_TEST_RECORD)
#undef KV_TEST_RECORD
#undef KV_TEST_ACCESSOR
        return v;
    }();
    return all;
}

// memcpy reads the int16_t at a byte offset without forming a field pointer, so any field can be
// read the same way given only its offset.
int16_t fieldAt(const tsProxCfg& cfg, size_t offset) {
    int16_t v;
    std::memcpy(&v, reinterpret_cast<const char*>(&cfg) + offset, sizeof v);
    return v;
}

TEST_F(AccessorTest, EachPairReachesOnlyItsOwnField) {
    // A change in the number of generated pairs fails here, before the per-field loop runs.
    ASSERT_EQ(accessors().size(), 80u);
    for (const Accessor& a : accessors()) {
        // iTPCfgFlg3 is skipped because its setter reports success without storing the value (see
        // Use64BitSetsItsBitAndTheDerivedByteCannotBeSet).
        if (!a.plain || a.name == "TimeParms_iTPCfgFlg3") continue;
        SCOPED_TRACE(a.name);
        // 3 passes every field's check except the total bit count, which is refused below the
        // fixture's ID bit count of 26, so that field gets 30 instead.
        const int16_t value = a.name == "IDBitCnts_iTotalBitCnt" ? 30 : 3;
        // A copy of the whole slot, taken so that the change can be checked byte for byte
        // afterwards.
        const tsProxCfg before = slot();
        ASSERT_EQ(a.set(value), 1);
        EXPECT_EQ(fieldAt(slot(), a.offset), value);
        EXPECT_EQ(a.get(), value);
        // Nothing else in the records changed (the change flags may).
        tsProxCfg after = slot();
        // The one expected change is copied back and the change flags are discarded, so any
        // remaining byte difference means the setter wrote outside its own field.
        std::memcpy(reinterpret_cast<char*>(&after) + a.offset,
                    reinterpret_cast<const char*>(&before) + a.offset, sizeof(int16_t));
        after.bWrtBlk0 = before.bWrtBlk0;
        after.bWrtBlk1 = before.bWrtBlk1;
        after.bWrtBlk2 = before.bWrtBlk2;
        after.bWrtBlk3 = before.bWrtBlk3;
        // Setting a CfgFlags3 flag also rebuilds the derived iTPCfgFlg3 byte, so that byte is
        // excused as well.
        if (a.name.rfind("CfgFlags3_", 0) == 0)
            after.TimeParms.iTPCfgFlg3 = before.TimeParms.iTPCfgFlg3;
        EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0);
    }
}

TEST_F(AccessorTest, SettersGoThroughTheRecordCheck) {
    // A refused set returns 0, leaves the stored 26 in place and records the write marker ORed
    // with the field's own code.
    EXPECT_EQ(setIDBitCnts_iIDBitCnt(0), 0);
    EXPECT_EQ(GetLastLibErr(), KV_ERR_RECORD_WRITE | KV_ERR_ID_BIT_CNT);
    EXPECT_EQ(slot().IDBitCnts.iIDBitCnt, 26);
    EXPECT_EQ(setTimeParms_iUSBKeyPrsTm(1021), 0);
    EXPECT_EQ(GetLastLibErr(), KV_ERR_RECORD_WRITE | KV_ERR_KEY_PRESS_TM);
    // 12750 is the highest hold time accepted; one more is refused and the stored value stays
    // 12750.
    EXPECT_EQ(setTimeParms_iIDHoldTO(12750), 1);
    EXPECT_EQ(setTimeParms_iIDHoldTO(12751), 0);
    EXPECT_EQ(GetLastLibErr(), KV_ERR_RECORD_WRITE | KV_ERR_ID_HOLD_TO);
    EXPECT_EQ(getTimeParms_iIDHoldTO(), 12750);
}

TEST_F(AccessorTest, GetterOnASlotNeverReadReturnsTheRecordGetResult) {
    // bCfgValid 0 marks a slot never read; the getter passes on the record get's refusal,
    // answering 0 rather than the stored 5.
    slot().bCfgValid = 0;
    slot().CfgFlags.bFixLenDsp = 5;
    EXPECT_EQ(getCfgFlags_bFixLenDsp(), 0);
    EXPECT_EQ(GetLastLibErr(), KV_ERR_RECORD_READ | KV_ERR_CFG_NOT_READ);
    EXPECT_EQ(setCfgFlags_bFixLenDsp(1), 0) << "the setter reads the record first";
    EXPECT_EQ(slot().CfgFlags.bFixLenDsp, 5);
}

TEST_F(AccessorTest, Use64BitSetsItsBitAndTheDerivedByteCannotBeSet) {
    // bUse64Bit puts bit 0x02 into iTPCfgFlg3; a direct set of that byte answers 1 but changes
    // nothing, and adding bUseNumKP adds 0x80 to give 0x82.
    EXPECT_EQ(setCfgFlags3_bUse64Bit(1), 1);
    EXPECT_EQ(getTimeParms_iTPCfgFlg3(), 0x02);
    EXPECT_EQ(setTimeParms_iTPCfgFlg3(0x7F), 1);
    EXPECT_EQ(getTimeParms_iTPCfgFlg3(), 0x02);
    EXPECT_EQ(setCfgFlags3_bUseNumKP(1), 1);
    EXPECT_EQ(getTimeParms_iTPCfgFlg3(), 0x82);
}

TEST_F(AccessorTest, ExtendedFeaturesAreReadOnly) {
    // The ordinary setter answers unsupported and keeps the stored 0x40, the getter still reads
    // it, and only the kaveno_-prefixed setter stores a new value.
    slot().TimeParms.ExFeatures01 = 0x40;
    EXPECT_EQ(setTimeParms_ExFeatures01(0x80), kUnsupported);
    EXPECT_EQ(slot().TimeParms.ExFeatures01, 0x40);
    EXPECT_EQ(getTimeParms_ExFeatures01(), 0x40);
    EXPECT_EQ(kaveno_setTimeParms_ExFeatures01(0x80), 1) << "the kaVeno pair works";
    EXPECT_EQ(slot().TimeParms.ExFeatures01, 0x80);
}

TEST_F(AccessorTest, NotBootDeviceIsOnlyReachedThroughTheRecord) {
    // Both ordinary accessors of bNotBootDev answer unsupported; the field is reached only through
    // SetFlags3 and the kaveno_ pair.
    slot().CfgFlags3.bNotBootDev = 0;
    EXPECT_EQ(setCfgFlags3_bNotBootDev(1), kUnsupported);
    EXPECT_EQ(getCfgFlags3_bNotBootDev(), kUnsupported);
    EXPECT_EQ(slot().CfgFlags3.bNotBootDev, 0);

    tsCfgFlags3 rec{};
    rec.bNotBootDev = 1;
    EXPECT_EQ(SetFlags3(&rec), 1);
    EXPECT_EQ(slot().CfgFlags3.bNotBootDev, 1);
    EXPECT_EQ(kaveno_getCfgFlags3_bNotBootDev(), 1);
    EXPECT_EQ(kaveno_setCfgFlags3_bNotBootDev(0), 1);
    EXPECT_EQ(slot().CfgFlags3.bNotBootDev, 0);
}

TEST_F(AccessorTest, KeyTimesDispatchOnTheFamily) {
    EXPECT_EQ(setTimeParms_iUSBKeyPrsTm(40), 1);
    EXPECT_EQ(getTimeParms_iUSBKeyPrsTm(), 40);
    EXPECT_EQ(setTimeParms_iUSBKeyRlsTm(44), 1);
    EXPECT_EQ(getTimeParms_iUSBKeyRlsTm(), 44);

    // Switching the entry to the PEKUDO family makes both key-time accessors answer unsupported,
    // and the refused set leaves the stored release time at 44.
    DevDat[0].iProduct = KAVENO_PRODUCT_PEKUDO;
    EXPECT_EQ(getTimeParms_iUSBKeyPrsTm(), kUnsupported);
    EXPECT_EQ(setTimeParms_iUSBKeyRlsTm(8), kUnsupported);
    EXPECT_EQ(slot().TimeParms.iUSBKeyRlsTm, 44);
}

TEST_F(AccessorTest, FieldsOtherFamiliesDoNotKeepReadAsZero) {
    // For the LUMARO family bHaltKBSnd goes to sLuMaroBlk.HaltKBSend instead of the slot, a field
    // that family does not keep reads as 0 despite the stored 9, and a record it lacks gives the
    // record get's unsupported answer.
    DevDat[0].iProduct = KAVENO_PRODUCT_LUMARO;
    DevDat[0].sLuMaroBlk.HaltKBSend = 1;
    slot().CfgFlags.bFixLenDsp = 9;
    EXPECT_EQ(getCfgFlags_bHaltKBSnd(), 1);
    EXPECT_EQ(getCfgFlags_bFixLenDsp(), 0);
    EXPECT_EQ(setCfgFlags_bHaltKBSnd(0), 1);
    EXPECT_EQ(DevDat[0].sLuMaroBlk.HaltKBSend, 0);
    EXPECT_EQ(getCfgFlags2_bDspHex(), kUnsupported) << "the record get's answer";
}

}  // namespace
