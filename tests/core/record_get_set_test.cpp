// Record get and set on the active slot: error words, change flags, the
// derived iTPCfgFlg3, the family branches, separator/field data and the card
// type and priority.
#include "core/config_record.h"
#include "device_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using kaveno::test::addDevice;

// Installed through SetUnsupportedProductErrorCode, so it stands apart from the 0 and 1 of
// ordinary answers.
constexpr int16_t kUnsupported = -7;

class RecordTest : public ::testing::Test {
protected:
    // Installed before each test, so every call without a served product or without a device
    // answers kUnsupported.
    RecordTest() { SetUnsupportedProductErrorCode(kUnsupported); }

    // By default the first slot of the first entry.
    static tsProxCfg& slot(int dev = 0, int cfg = 0) { return DevDat[dev].sCfg[cfg]; }

    kaveno::test::TableGuard table;
};

// ---------------------------------------------------------------------------
// Record get and set on a kaVeno reader
// ---------------------------------------------------------------------------

TEST_F(RecordTest, GetCopiesTheActiveSlotAndClearsTheErrorWord) {
    // iActConfig 2 makes slot 2 the one the record get copies from.
    tsDevDat& d = addDevice(KAVENO_PRODUCT_KAVENO, 2, 3);
    d.iActConfig = 2;
    // Distinct values 1 to 8 show the field order is kept; rec.iTPCfgFlg3 coming back as 8 shows
    // the get copies the derived byte as stored.
    slot(0, 2).TimeParms = tsTimeParms{1, 2, 3, 4, 5, 6, 7, 8};
    // A stale error word is expected to be cleared by a successful get.
    d.lLastLibErr = 0x77;
    tsTimeParms rec{};
    EXPECT_EQ(GetTimeParms(&rec), 1);
    EXPECT_EQ(rec.iBitStrmTO, 1);
    EXPECT_EQ(rec.iTPCfgFlg3, 8);
    EXPECT_EQ(d.lLastLibErr, 0);
}

TEST_F(RecordTest, SlotNeverReadRefusesGetButAcceptsSet) {
    addDevice();
    // bCfgValid 0 marks a slot never read: the get refuses with the read marker and CFG_NOT_READ,
    // while a set still stores its record and clears the error word.
    slot().bCfgValid = 0;
    slot().CfgFlags2.bDspHex = 9;
    tsCfgFlags2 rec;
    std::memset(&rec, 0x11, sizeof rec);
    const tsCfgFlags2 before = rec;
    EXPECT_EQ(GetFlags2(&rec), 0);
    EXPECT_EQ(GetLastLibErr(), KV_ERR_RECORD_READ | KV_ERR_CFG_NOT_READ);
    EXPECT_EQ(std::memcmp(&rec, &before, sizeof rec), 0) << "the caller's record is untouched";

    rec = tsCfgFlags2{};
    rec.bDspHex = 1;
    EXPECT_EQ(SetFlags2(&rec), 1);
    EXPECT_EQ(slot().CfgFlags2.bDspHex, 1);
    EXPECT_EQ(GetLastLibErr(), 0);
}

// set runs one record set on the active slot; blk0 to blk3 and ext are the expected values of the
// five change flags afterwards.
struct ChangeFlagCase {
    const char* what;
    std::function<int16_t()> set;
    int16_t result;
    int32_t blk0, blk1, blk2, blk3, ext;
};

TEST_F(RecordTest, EachSetRaisesTheFlagsOfItsBlocks) {
    // The last field is the volatile flag: 0 asks the reader to store the state, non-zero asks it
    // not to.
    const tsLEDCtrl ledStored{1, 1, 0, 0, 0, 0, 0, 0};
    const tsLEDCtrl ledVolatile{1, 1, 0, 0, 0, 0, 0, 1};
    const tsBprRlyCtrl brcStored{0, 1, 1, 0, 0, 0, 0, 0};
    const tsBprRlyCtrl brcVolatile{0, 1, 1, 0, 0, 0, 0, 1};
    // First byte 12 and the rest zero.
    const uint8_t sfd[KAVENO_SFD_SIZE] = {12};
    // Expected flags per row: CfgFlags and IDBitCnts raise block 0, IDDispParms blocks 0 and 3,
    // TimeParms and CfgFlags3 block 1, CfgFlags2, IDDispParms2, IDDispParms3 and the stored LED
    // and beeper/relay records block 2, separator/field data only the extended flag, and a
    // volatile or refused record none.
    const std::vector<ChangeFlagCase> cases = {
        {"CfgFlags",
         [] {
             tsCfgFlags r{};
             return SetFlags(&r);
         },
         1, 1, 0, 0, 0, 0},
        {"IDBitCnts",
         [] {
             tsIDBitCnts r{0, 0, 26, 26, 0, 0, 0, 0};
             return SetIDBitCnts(&r);
         },
         1, 1, 0, 0, 0, 0},
        {"IDDispParms",
         [] {
             tsIDDispParms r{};
             return SetIDDispParms(&r);
         },
         1, 1, 0, 0, 1, 0},
        {"TimeParms",
         [] {
             tsTimeParms r{};
             return SetTimeParms(&r);
         },
         1, 0, 1, 0, 0, 0},
        {"CfgFlags2",
         [] {
             tsCfgFlags2 r{};
             return SetFlags2(&r);
         },
         1, 0, 0, 1, 0, 0},
        {"CfgFlags3",
         [] {
             tsCfgFlags3 r{};
             return SetFlags3(&r);
         },
         1, 0, 1, 0, 0, 0},
        {"IDDispParms2",
         [] {
             tsIDDispParms2 r{};
             return SetIDDispParms2(&r);
         },
         1, 0, 0, 1, 0, 0},
        {"IDDispParms3",
         [] {
             tsIDDispParms3 r{};
             return SetIDDispParms3(&r);
         },
         1, 0, 0, 1, 0, 0},
        {"LEDCtrl stored", [&] { return SetLEDCtrl(&ledStored); }, 1, 0, 0, 1, 0, 0},
        {"LEDCtrl volatile", [&] { return SetLEDCtrl(&ledVolatile); }, 1, 0, 0, 0, 0, 0},
        {"BprRlyCtrl stored", [&] { return SetBprRlyCtrl(&brcStored); }, 1, 0, 0, 1, 0, 0},
        {"BprRlyCtrl volatile", [&] { return SetBprRlyCtrl(&brcVolatile); }, 1, 0, 0, 0, 0, 0},
        {"SepFldData", [&] { return SetSepFldData(sfd, KAVENO_SFD_SIZE); }, 1, 0, 0, 0, 0, 1},
        {"refused IDBitCnts",
         [] {
             // The all-zero record is refused because its ID bit count is 0, so it raises no flag.
             tsIDBitCnts r{};
             return SetIDBitCnts(&r);
         },
         0, 0, 0, 0, 0, 0},
    };
    addDevice();
    for (const ChangeFlagCase& c : cases) {
        SCOPED_TRACE(c.what);
        tsProxCfg& cfg = slot();
        // The flags are cleared before each row because the slot is shared by all rows and each
        // row must show only its own set's flags.
        cfg.bWrtBlk0 = cfg.bWrtBlk1 = cfg.bWrtBlk2 = cfg.bWrtBlk3 = cfg.bWrtExt = 0;
        const int16_t result = c.set();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(cfg.bWrtBlk0, c.blk0);
        EXPECT_EQ(cfg.bWrtBlk1, c.blk1);
        EXPECT_EQ(cfg.bWrtBlk2, c.blk2);
        EXPECT_EQ(cfg.bWrtBlk3, c.blk3);
        EXPECT_EQ(cfg.bWrtExt, c.ext);
    }
}

TEST_F(RecordTest, VolatileStatesAreStoredWithoutRaisingBlock2) {
    addDevice();
    slot().bWrtBlk2 = 0;
    // A volatile LED record is stored in the slot, but block 2 stays unflagged.
    const tsLEDCtrl led{1, 1, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(SetLEDCtrl(&led), 1);
    EXPECT_EQ(std::memcmp(&slot().LEDCtrl, &led, sizeof led), 0);
    EXPECT_EQ(slot().bWrtBlk2, 0);

    // A flag raised earlier stays raised.
    slot().bWrtBlk2 = 1;
    // Any non-zero volatile flag counts, here 5; the set stores the record and does not clear a
    // flag raised before.
    const tsBprRlyCtrl brc{0, 1, 0, 0, 0, 0, 0, 5};
    EXPECT_EQ(SetBprRlyCtrl(&brc), 1);
    EXPECT_EQ(slot().BprRlyCtrl.iBeeperState, 1);
    EXPECT_EQ(slot().bWrtBlk2, 1);
}

TEST_F(RecordTest, VolatileLedStateInAsciiModeIsNeverStored) {
    addDevice();
    // With useACPMode at 1, a volatile LED record takes a different path from the one above.
    useACPMode = 1;
    const tsLEDCtrl stored{0, 0, 1, 0, 0, 0, 0, 0};
    slot().LEDCtrl = stored;
    slot().bWrtBlk2 = 0;

    // The entry has no connected port: nothing goes out, the slot keeps its
    // record and the set reports the failed write.
    const tsLEDCtrl led{1, 1, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(SetLEDCtrl(&led), 0);
    EXPECT_EQ(std::memcmp(&slot().LEDCtrl, &stored, sizeof stored), 0);
    EXPECT_EQ(slot().bWrtBlk2, 0);
    EXPECT_EQ(GetLastLibErr(), KV_ERR_RECORD_WRITE | KV_ERR_WRITE_FAILED);
    EXPECT_EQ(setLEDCtrl_bVolatile(1), 0) << "the field setter goes the same way";
    EXPECT_EQ(slot().LEDCtrl.bVolatile, 0);

    // A state that the reader is to store, and the beeper/relay record, keep
    // the ordinary path.
    const tsLEDCtrl kept{1, 0, 1, 0, 0, 0, 0, 0};
    // A state the reader is to store follows the ordinary path in this mode: it is stored and
    // raises block 2.
    EXPECT_EQ(SetLEDCtrl(&kept), 1);
    EXPECT_EQ(std::memcmp(&slot().LEDCtrl, &kept, sizeof kept), 0);
    EXPECT_EQ(slot().bWrtBlk2, 1);
    slot().bWrtBlk2 = 0;
    // A volatile beeper/relay record is stored without a flag, just as outside this mode.
    const tsBprRlyCtrl brc{0, 1, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(SetBprRlyCtrl(&brc), 1);
    EXPECT_EQ(slot().BprRlyCtrl.iBeeperState, 1);
    EXPECT_EQ(slot().bWrtBlk2, 0);
}

TEST_F(RecordTest, SetsWriteOnlyTheActiveConfigurationSlot) {
    // Four configurations with slot 3 active; the loop over KAVENO_MAX_CONFIGS checks that every
    // other slot keeps both its record and its flags.
    tsDevDat& d = addDevice(KAVENO_PRODUCT_KAVENO, 2, 4);
    d.iActConfig = 3;
    tsCfgFlags2 rec{};
    rec.bBeepID = 1;
    EXPECT_EQ(SetFlags2(&rec), 1);
    for (int cfg = 0; cfg < KAVENO_MAX_CONFIGS; ++cfg) {
        SCOPED_TRACE(cfg);
        EXPECT_EQ(slot(0, cfg).CfgFlags2.bBeepID, cfg == 3 ? 1 : 0);
        EXPECT_EQ(slot(0, cfg).bWrtBlk2, cfg == 3 ? 1 : 0);
    }
}

// ---------------------------------------------------------------------------
// iTPCfgFlg3
// ---------------------------------------------------------------------------

TEST_F(RecordTest, Flags3DeriveTheTimeRecordFlagByte) {
    // A CfgFlags3 member and the bit it adds to iTPCfgFlg3.
    struct Case {
        int16_t tsCfgFlags3::*flag;
        int16_t bit;
    };
    // bNotBootDev maps to 0x00: it adds no bit.
    const Case cases[] = {
        {&tsCfgFlags3::bUseNumKP, 0x80}, {&tsCfgFlags3::bSndSFON, 0x40},
        {&tsCfgFlags3::bSndSFFC, 0x20},  {&tsCfgFlags3::bSndSFID, 0x10},
        {&tsCfgFlags3::bPrxProEm, 0x08}, {&tsCfgFlags3::bLowerCaseHex, 0x04},
        {&tsCfgFlags3::bUse64Bit, 0x02}, {&tsCfgFlags3::bNotBootDev, 0x00},
    };
    addDevice();
    for (const Case& c : cases) {
        // The byte is preset to 0x01 each round; getting exactly the flag's bit shows it is
        // rebuilt from the record, not ORed into the old value, and bit 0x01 never comes out.
        slot().TimeParms.iTPCfgFlg3 = 0x01;
        tsCfgFlags3 rec{};
        rec.*c.flag = -4;  // any non-zero value counts
        EXPECT_EQ(SetFlags3(&rec), 1);
        EXPECT_EQ(slot().TimeParms.iTPCfgFlg3, c.bit);
    }
    // All eight set gives 0x80 + 0x40 + 0x20 + 0x10 + 0x08 + 0x04 + 0x02 = 0xFE.
    tsCfgFlags3 all{1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(SetFlags3(&all), 1);
    EXPECT_EQ(slot().TimeParms.iTPCfgFlg3, 0xFE);
}

TEST_F(RecordTest, TimeRecordSetKeepsTheDerivedFlagByte) {
    addDevice();
    slot().TimeParms.iTPCfgFlg3 = 0x42;
    // Every field is stored except iTPCfgFlg3: the caller's 0x13 is dropped and the derived 0x42
    // stays.
    tsTimeParms rec{100, 200, 300, 40, 44, 0x80, 6, 0x13};
    EXPECT_EQ(SetTimeParms(&rec), 1);
    EXPECT_EQ(slot().TimeParms.iBitStrmTO, 100);
    EXPECT_EQ(slot().TimeParms.ExFeatures01, 0x80);
    EXPECT_EQ(slot().TimeParms.iPad6, 6);
    EXPECT_EQ(slot().TimeParms.iTPCfgFlg3, 0x42);
}

// ---------------------------------------------------------------------------
// Family branches and the frame
// ---------------------------------------------------------------------------

TEST_F(RecordTest, LuMaroKeepsKeyboardHaltAndKeypadFlags) {
    // For this family the keyboard-halt and keypad flags are kept in sLuMaroBlk, not in the
    // configuration slots.
    tsDevDat& d = addDevice(KAVENO_PRODUCT_LUMARO);
    d.sLuMaroBlk.HaltKBSend = 0x03;
    d.sLuMaroBlk.UseNumKP = 0x02;
    tsCfgFlags flags;
    // 0x22 in every byte shows which fields the get writes and which it leaves alone.
    std::memset(&flags, 0x22, sizeof flags);
    EXPECT_EQ(GetFlags(&flags), 1);
    EXPECT_EQ(flags.bHaltKBSnd, 1) << "bit 0 of the keyboard-halt byte";
    EXPECT_EQ(flags.bFixLenDsp, 0x2222) << "the other fields are left alone";

    tsCfgFlags3 f3;
    std::memset(&f3, 0x22, sizeof f3);
    EXPECT_EQ(GetFlags3(&f3), 1);
    // UseNumKP 0x02 reads as 0 even though the byte is non-zero, just as HaltKBSend 0x03 reads as
    // 1.
    EXPECT_EQ(f3.bUseNumKP, 0);
    EXPECT_EQ(f3.bSndSFON, 0x2222);

    // A set stores 1 for any non-zero flag (7 here, -1 below) and 0 for 0.
    flags.bHaltKBSnd = 7;
    EXPECT_EQ(SetFlags(&flags), 1);
    EXPECT_EQ(d.sLuMaroBlk.HaltKBSend, 1);
    flags.bHaltKBSnd = 0;
    EXPECT_EQ(SetFlags(&flags), 1);
    EXPECT_EQ(d.sLuMaroBlk.HaltKBSend, 0);
    f3.bUseNumKP = -1;
    EXPECT_EQ(SetFlags3(&f3), 1);
    EXPECT_EQ(d.sLuMaroBlk.UseNumKP, 1);
    EXPECT_EQ(slot().bWrtBlk0 | slot().bWrtBlk1, 0) << "kaVeno slots are not touched";

    tsCfgFlags2 f2{};
    // Records this family does not keep answer unsupported even when the pointer is null, while a
    // null pointer for a record it does keep is refused with 0.
    EXPECT_EQ(GetFlags2(&f2), kUnsupported);
    EXPECT_EQ(SetIDBitCnts(nullptr), kUnsupported);
    EXPECT_EQ(GetFlags(nullptr), 0);
}

TEST_F(RecordTest, PeKudoKeepsTheKeyboardHaltWord) {
    tsDevDat& d = addDevice(KAVENO_PRODUCT_PEKUDO);
    // This family keeps the whole keyboard-halt word, so 0xB1 comes back unchanged.
    d.sPeKudoBlk.iHaltKB = 0xB1;
    tsCfgFlags flags{};
    EXPECT_EQ(GetFlags(&flags), 1);
    EXPECT_EQ(flags.bHaltKBSnd, 0xB1);
    flags.bHaltKBSnd = 0xB0;
    EXPECT_EQ(SetFlags(&flags), 1);
    EXPECT_EQ(d.sPeKudoBlk.iHaltKB, 0xB0) << "the value itself, not 1 or 0";

    tsCfgFlags3 f3{};
    // CfgFlags3 is not kept by this family, so both the get and the set answer unsupported.
    EXPECT_EQ(GetFlags3(&f3), kUnsupported);
    EXPECT_EQ(SetFlags3(&f3), kUnsupported);
}

TEST_F(RecordTest, EveryRecordFunctionAnswersUnsupportedWithoutADevice) {
    tsCfgFlags f{};
    tsIDBitCnts b{};
    tsIDDispParms p{};
    tsTimeParms t{};
    tsCfgFlags2 f2{};
    tsCfgFlags3 f3{};
    tsIDDispParms2 p2{};
    tsIDDispParms3 p3{};
    tsLEDCtrl l{};
    tsBprRlyCtrl r{};
    uint8_t sfd[KAVENO_SFD_SIZE] = {};
    // Every record get and set plus a sample of field accessors, called with no device added to
    // the table.
    const std::vector<std::pair<const char*, std::function<int16_t()>>> calls = {
        {"GetFlags", [&] { return GetFlags(&f); }},
        {"SetFlags", [&] { return SetFlags(&f); }},
        {"GetIDBitCnts", [&] { return GetIDBitCnts(&b); }},
        {"SetIDBitCnts", [&] { return SetIDBitCnts(&b); }},
        {"GetIDDispParms", [&] { return GetIDDispParms(&p); }},
        {"SetIDDispParms", [&] { return SetIDDispParms(&p); }},
        {"GetTimeParms", [&] { return GetTimeParms(&t); }},
        {"SetTimeParms", [&] { return SetTimeParms(&t); }},
        {"GetFlags2", [&] { return GetFlags2(&f2); }},
        {"SetFlags2", [&] { return SetFlags2(&f2); }},
        {"GetFlags3", [&] { return GetFlags3(&f3); }},
        {"SetFlags3", [&] { return SetFlags3(&f3); }},
        {"GetIDDispParms2", [&] { return GetIDDispParms2(&p2); }},
        {"SetIDDispParms2", [&] { return SetIDDispParms2(&p2); }},
        {"GetIDDispParms3", [&] { return GetIDDispParms3(&p3); }},
        {"SetIDDispParms3", [&] { return SetIDDispParms3(&p3); }},
        {"GetLEDCtrl", [&] { return GetLEDCtrl(&l); }},
        {"SetLEDCtrl", [&] { return SetLEDCtrl(&l); }},
        {"GetBprRlyCtrl", [&] { return GetBprRlyCtrl(&r); }},
        {"SetBprRlyCtrl", [&] { return SetBprRlyCtrl(&r); }},
        {"GetSepFldData", [&] { return GetSepFldData(sfd, sizeof sfd); }},
        {"SetSepFldData", [&] { return SetSepFldData(sfd, sizeof sfd); }},
        {"getCfgFlags_bFixLenDsp", [] { return getCfgFlags_bFixLenDsp(); }},
        {"setLEDCtrl_bVolatile", [] { return setLEDCtrl_bVolatile(1); }},
        {"getTimeParms_iUSBKeyPrsTm", [] { return getTimeParms_iUSBKeyPrsTm(); }},
        {"setTimeParms_iUSBKeyRlsTm", [] { return setTimeParms_iUSBKeyRlsTm(4); }},
    };
    // The entry behind the empty table holds a valid-looking slot.
    DevDat[0].iProduct = KAVENO_PRODUCT_KAVENO;
    // The entry is filled to look valid, so the unsupported answers come from the empty table and
    // not from the entry's contents; afterwards its error word and flags must still be untouched.
    DevDat[0].sCfg[0].bCfgValid = 1;
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(), kUnsupported);
    }
    EXPECT_EQ(DevDat[0].lLastLibErr, 0);
    EXPECT_EQ(DevDat[0].sCfg[0].bWrtBlk0 | DevDat[0].sCfg[0].bWrtBlk2, 0);
}

// ---------------------------------------------------------------------------
// Separator/field data
// ---------------------------------------------------------------------------

TEST_F(RecordTest, SeparatorFieldDataMovesExactly128Bytes) {
    addDevice();
    tsProxCfg& cfg = slot();
    // 0x33 in HashKeyData shows that a set writes no byte beyond the 128.
    std::memset(cfg.HashKeyData.ucKey1, 0x33, sizeof cfg.HashKeyData.ucKey1);
    uint8_t in[200];
    std::memset(in, 0xAB, sizeof in);

    // A buffer shorter than 128 bytes is refused, and the slot keeps its earlier first byte and
    // its extended flag.
    EXPECT_EQ(SetSepFldData(in, 127), 0);
    EXPECT_EQ(cfg.SFD.ucBytes[0], 12) << "a short buffer changes nothing";
    EXPECT_EQ(cfg.bWrtExt, 0);

    DevDat[0].lLastLibErr = 0x10;
    // A longer buffer is accepted, only its first 128 bytes are used, and the stale error word is
    // cleared.
    EXPECT_EQ(SetSepFldData(in, 200), 1);
    EXPECT_EQ(GetLastLibErr(), 0);
    for (uint8_t byte : cfg.SFD.ucBytes) ASSERT_EQ(byte, 0xAB);
    EXPECT_EQ(cfg.HashKeyData.ucKey1[0], 0x33) << "nothing beyond the 128 bytes";

    uint8_t out[200];
    std::memset(out, 0xEE, sizeof out);
    // A short output buffer is refused and nothing is written to it.
    EXPECT_EQ(GetSepFldData(out, 127), 0);
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(GetSepFldData(out, 200), 1);
    EXPECT_EQ(out[127], 0xAB);
    EXPECT_EQ(out[128], 0xEE) << "only 128 bytes are copied out";
}

TEST_F(RecordTest, SeparatorFieldDataErrorBits) {
    addDevice();
    uint8_t buf[KAVENO_SFD_SIZE] = {};
    DevDat[0].lLastLibErr = 0x100;
    // Here NULL_RECORD is ORed onto the existing word 0x100, unlike the record functions, which
    // replace the word with a marker and a code.
    EXPECT_EQ(GetSepFldData(nullptr, 128), 0);
    EXPECT_EQ(GetLastLibErr(), 0x100 | KV_ERR_NULL_RECORD) << "ORed in, no read marker";
    EXPECT_EQ(SetSepFldData(nullptr, 128), 0);
    EXPECT_EQ(GetLastLibErr(), 0x100 | KV_ERR_NULL_RECORD);

    slot().bCfgValid = 0;
    DevDat[0].lLastLibErr = 0;
    // A slot never read gives plain CFG_NOT_READ, again without a read marker, while a set still
    // succeeds.
    EXPECT_EQ(GetSepFldData(buf, 128), 0);
    EXPECT_EQ(GetLastLibErr(), KV_ERR_CFG_NOT_READ);
    EXPECT_EQ(SetSepFldData(buf, 128), 1) << "a set does not need a read slot";
}

// ---------------------------------------------------------------------------
// Card type and priority
// ---------------------------------------------------------------------------

TEST_F(RecordTest, CardTypeAndPriorityOnlyOnMultiConfigurationReaders) {
    struct Case {
        const char* what;
        int32_t product;
        int plusState;
        bool served;
    };
    // Only the KAVENO family with a second addDevice argument of 2 is served; 1, 0 and the other
    // families are not.
    const Case cases[] = {
        {"multi-configuration kaVeno", KAVENO_PRODUCT_KAVENO, 2, true},
        {"single-configuration kaVeno", KAVENO_PRODUCT_KAVENO, 1, false},
        {"kaVeno not yet asked", KAVENO_PRODUCT_KAVENO, 0, false},
        {"luMaro", KAVENO_PRODUCT_LUMARO, 2, false},
        {"peKudo", KAVENO_PRODUCT_PEKUDO, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The table is reset for each row, so each row starts with a single fresh entry.
        kaveno::test::resetTable();
        tsDevDat& d = addDevice(c.product, c.plusState, 2);
        d.iActConfig = 1;
        slot(0, 1).iCardType = 0x1234;
        slot(0, 1).iCardPriority = 0;
        slot(0, 1).bWrtBlk0 = slot(0, 1).bWrtBlk3 = 0;
        // An unserved reader answers -1 to both gets and 0 to the set, and its slot stays
        // unchanged.
        EXPECT_EQ(GetCardType(), c.served ? 0x1234 : -1);
        EXPECT_EQ(GetCardPriority(), c.served ? 0 : -1);
        // The priority 5 is stored as 1, and neither change flag checked below is raised.
        EXPECT_EQ(SetCardTypePriority(0xFF01, 5), c.served ? 1 : 0);
        EXPECT_EQ(slot(0, 1).iCardType, c.served ? 0xFF01 : 0x1234);
        EXPECT_EQ(slot(0, 1).iCardPriority, c.served ? 1 : 0) << "any non-zero priority is 1";
        EXPECT_EQ(slot(0, 1).bWrtBlk0 | slot(0, 1).bWrtBlk3, 0) << "no change flag";
        EXPECT_EQ(GetCardType(), c.served ? 0xFF01 : -1);
    }
    kaveno::test::resetTable();
    // With an empty table the gets answer -1 and the set 0.
    EXPECT_EQ(GetCardType(), -1);
    EXPECT_EQ(GetCardPriority(), -1);
    EXPECT_EQ(SetCardTypePriority(1, 1), 0);
}

// ---------------------------------------------------------------------------
// Name tables
// ---------------------------------------------------------------------------

TEST(RecordNameTables, NamesAndCommentsAsTheTemplateFilePrintsThem) {
    EXPECT_STREQ(CfgFlagsStr[0].szName, "bFixLenDsp");
    EXPECT_STREQ(CfgFlagsStr[1].szComment, "Force Rx'd bit count to be exact to be valid");
    EXPECT_STREQ(IDBitCntsStr[7].szName, "iPad7");
    EXPECT_STREQ(IDBitCntsStr[7].szComment, "");
    EXPECT_STREQ(TimeParmsStr[3].szComment,
                 "Sets USB inter-key 'Press' time in msecs (4msec gran.)");
    EXPECT_STREQ(IDDispParms3Str[2].szComment, "NOTE: LeadChrCnt + TrailCheCnt <= 3");
    EXPECT_STREQ(IDDispParms3Str[3].szComment, "      LeadChrs have priority");
    EXPECT_STREQ(CfgFlags3Str[7].szComment, "0= Upper case , 1= Lower case");
    EXPECT_STREQ(BprRlyCtrlStr[0].szName, "iPad0");

    // The three names that differ from the record members.
    EXPECT_STREQ(TimeParmsStr[5].szName, "iPad5");
    EXPECT_STREQ(LEDCtrlStr[7].szName, "bVolatile_LC");
    EXPECT_STREQ(BprRlyCtrlStr[7].szName, "bVolatile_BRC");
    EXPECT_STREQ(LEDCtrlStr[7].szComment, "0 == commit to EE, 1 == Don't store to EE");

    // Every one of the eight entries in all ten tables has a non-null name and comment and a
    // non-empty name; a comment may be empty, as for iPad7.
    const tsNameComment* tables[] = {CfgFlagsStr,  IDBitCntsStr, IDDispParmsStr,  TimeParmsStr,
                                     CfgFlags2Str, CfgFlags3Str, IDDispParms2Str, IDDispParms3Str,
                                     LEDCtrlStr,   BprRlyCtrlStr};
    for (const tsNameComment* table : tables)
        for (int i = 0; i < 8; ++i) {
            ASSERT_NE(table[i].szName, nullptr);
            ASSERT_NE(table[i].szComment, nullptr);
            EXPECT_GT(std::strlen(table[i].szName), 0u);
        }
}

TEST(RecordNameTables, EveryNameInOrder) {
    // The names of each table, joined by single spaces in index order, must match the expected
    // text.
    const std::pair<const tsNameComment*, const char*> tables[] = {
        {CfgFlagsStr,
         "bFixLenDsp bFrcBitCntEx bStripFac bSndFac bUseDelFac2Id bNoUseELChar bSndOnRx "
         "bHaltKBSnd"},
        {IDBitCntsStr,
         "iLeadParityBitCnt iTrailParityBitCnt iIDBitCnt iTotalBitCnt iPad4 iPad5 iPad6 iPad7"},
        {IDDispParmsStr,
         "iFACIDDelim iELDelim iIDDispLen iFACDispLen iExOutputFormat iPad5 iPad6 iPad7"},
        {TimeParmsStr,
         "iBitStrmTO iIDHoldTO iIDLockOutTm iUSBKeyPrsTm iUSBKeyRlsTm iPad5 iPad6 iTPCfgFlg3"},
        {CfgFlags2Str,
         "bUseLeadChrs bDspHex bWiegInvData bUseInvDataF bRevWiegBits bBeepID bRevBytes "
         "isASCIIpresent"},
        {CfgFlags3Str,
         "bUseNumKP bSndSFON bSndSFFC bSndSFID bPrxProEm bUse64Bit bNotBootDev bLowerCaseHex"},
        {IDDispParms2Str,
         "iLeadChrCnt iLeadChr0 iLeadChr1 iLeadChr2 iCrdGnChr0 iCrdGnChr1 iPad6 iPad7"},
        {IDDispParms3Str, "iTrailChrCnt iTrailChr0 iTrailChr1 iTrailChr2 iPad4 iPad5 iPad6 iPad7"},
        {LEDCtrlStr, "bAppCtrlsLED iRedLEDState iGrnLEDState iPad3 iPad4 iPad5 iPad6 bVolatile_LC"},
        {BprRlyCtrlStr, "iPad0 iBeeperState iRelayState iPad3 iPad4 iPad5 iPad6 bVolatile_BRC"},
    };
    for (const auto& [table, expected] : tables) {
        std::string names;
        // A space goes before every name except the first.
        for (int i = 0; i < 8; ++i) names += std::string(i ? " " : "") + table[i].szName;
        EXPECT_EQ(names, expected);
    }
}

}  // namespace
