// The configuration sub-records described once: for every sub-record its C
// type, record get/set, check, the change flags its set raises; for every
// field its member, the name the name table prints, how the exported
// accessor pair behaves, the value rule of the check, and the comment of the
// name table. The accessors, the checks' field walk and the name tables are
// all generated from these tables.
#pragma once

#include "kaVenoAPI.h"

#include <cstdint>

namespace kaveno::record {

// Value rule of one field, applied by the check of its sub-record.
enum class RuleKind : uint8_t {
    // checkRecord skips such a field with continue, so its value is never compared, reported or
    // repaired, whatever its min, max or code hold.
    None,    // every value accepted
    // The comparisons are on int16_t and include both ends. Worked example for iIDBitCnt,
    // KV_RULE_RANGE(1, 255, ..., 1, 64): 0 is below min and is repaired to 1; 300 is above max and
    // is repaired to 64, not to 255.
    Range,   // min <= value <= max
    // At check time the rule's max and aboveValue are both replaced by parityLimit(), so a
    // repaired count of 20 becomes 15 (or 142). The rule's min is INT16_MIN, which no int16_t
    // value is below, so belowValue is never used.
    Parity,  // value <= 15, or <= 142 when the reader reports long parity counts
};

// One rule per field, positionally aggregate-initialised by the KV_RULE_ macros, so the member
// order here must stay kind, min, max, code, belowValue, aboveValue. Traits<T>::rules[i] pairs
// with Traits<T>::members[i].
struct FieldRule {
    // Decides whether the field is skipped, compared against min and max as given, or compared
    // against a max taken from the stored time parameters.
    RuleKind kind;
    int16_t min;         // Range: lowest accepted value
    int16_t max;         // Range: highest accepted value
    // Only report mode uses it, and only for the first failing field in table order; repair mode
    // never touches lLastLibErr.
    int64_t code;        // error code ORed into lLastLibErr when reporting
    // Unreachable for KV_RULE_MAX and KV_RULE_PARITY rules, whose min is INT16_MIN.
    int16_t belowValue;  // repair value for a value below min
    // Ignored for Parity rules, which repair to the current parity limit instead.
    int16_t aboveValue;  // repair value for a value above max
};

// Parity bit count limits; the long limit applies when ExFeatures01 of the
// stored time parameters has the long-parity bit (core/config_layout.h).
inline constexpr int16_t kParityLimit = 15;
// parityLimit() returns this only when an addressed entry exists and the active configuration's
// TimeParms.ExFeatures01 has kExFeatureLongParity; with no addressed entry it falls back to
// kParityLimit.
inline constexpr int16_t kLongParityLimit = 142;

// Change flags that a record set raises.
inline constexpr unsigned kBlk0 = 1u << 0;
// The bits are ORed per record in KAVENO_RECORDS and kept as Traits<T>::changeBlocks. Example:
// IDDispParms raises kBlk0 | kBlk3, which is 9; kBlk3 is raised by that record alone.
inline constexpr unsigned kBlk1 = 1u << 1;
inline constexpr unsigned kBlk2 = 1u << 2;
inline constexpr unsigned kBlk3 = 1u << 3;

}  // namespace kaveno::record

// The zero code and limits are never read, because a None field is skipped before any comparison.
#define KV_RULE_NONE (::kaveno::record::FieldRule{::kaveno::record::RuleKind::None, 0, 0, 0, 0, 0})
// Upper limit only: negative values pass.
#define KV_RULE_MAX(max, code, repair)                                                       \
    (::kaveno::record::FieldRule{::kaveno::record::RuleKind::Range, INT16_MIN, max, code, 0, \
                                 repair})
// Example with iTotalBitCnt, RANGE(26, 255, ..., 26, 255): 25 is repaired to 26 and 300 to 255, so
// each side is clamped to its own limit.
#define KV_RULE_RANGE(min, max, code, repairBelow, repairAbove)                                  \
    (::kaveno::record::FieldRule{::kaveno::record::RuleKind::Range, min, max, code, repairBelow, \
                                 repairAbove})
// The max of 0 is only a placeholder that checkRecord overwrites with parityLimit(); with min at
// INT16_MIN a negative bit count always passes.
#define KV_RULE_PARITY(code) \
    (::kaveno::record::FieldRule{::kaveno::record::RuleKind::Parity, INT16_MIN, 0, code, 0, 0})

// The sub-records, in the order of the configuration slot:
// R(Record, C type, record get, record set, check, check accepts all values
//   in ASCII command mode, change flags raised by the set)
// Record is both the tsProxCfg member and the stem of the accessor and name
// table names.
#define KAVENO_RECORDS(R)                                                                         \
    R(CfgFlags, tsCfgFlags, GetFlags, SetFlags, CheckUserFlags, false, kBlk0)                     \
    R(IDBitCnts, tsIDBitCnts, GetIDBitCnts, SetIDBitCnts, CheckUserBitCnts, true, kBlk0)          \
    R(IDDispParms, tsIDDispParms, GetIDDispParms, SetIDDispParms, CheckUserDispParms, false,      \
      kBlk0 | kBlk3)                                                                              \
    R(TimeParms, tsTimeParms, GetTimeParms, SetTimeParms, CheckUserTimeParms, false, kBlk1)       \
    R(CfgFlags2, tsCfgFlags2, GetFlags2, SetFlags2, CheckUserFlags2, false, kBlk2)                \
    R(CfgFlags3, tsCfgFlags3, GetFlags3, SetFlags3, CheckUserFlags3, false, kBlk1)                \
    R(IDDispParms2, tsIDDispParms2, GetIDDispParms2, SetIDDispParms2, CheckUserDispParms2, false, \
      kBlk2)                                                                                      \
    R(IDDispParms3, tsIDDispParms3, GetIDDispParms3, SetIDDispParms3, CheckUserDispParms3, false, \
      kBlk2)                                                                                      \
    R(LEDCtrl, tsLEDCtrl, GetLEDCtrl, SetLEDCtrl, CheckUserLEDCtrl, false, kBlk2)                 \
    R(BprRlyCtrl, tsBprRlyCtrl, GetBprRlyCtrl, SetBprRlyCtrl, CheckUserBRCtrl, false, kBlk2)

// The fields of each sub-record, in order:
// X(R, member, name in the name table, accessor kind, check rule, comment)
// Accessor kinds of the exported get/set pair (the kaveno_ pair always works):
//   Plain     - both work on the active device;
//   ReadOnly  - the setter changes nothing and answers "unsupported";
//   Hidden    - both change nothing and answer "unsupported";
//   PerFamily - both dispatch on the family (kaVeno and luMaro serve them).
#define KAVENO_FIELDS_CfgFlags(X, R)                                                             \
    X(R, bFixLenDsp, bFixLenDsp, Plain, KV_RULE_NONE,                                            \
      "Send as fixed length with leading zeros as needed")                                       \
    X(R, bFrcBitCntEx, bFrcBitCntEx, Plain, KV_RULE_NONE,                                        \
      "Force Rx'd bit count to be exact to be valid")                                            \
    X(R, bStripFac, bStripFac, Plain, KV_RULE_NONE, "Strip the FAC from the ID (not discarded)") \
    X(R, bSndFac, bSndFac, Plain, KV_RULE_NONE, "Send the FAC (if stripped from data)")          \
    X(R, bUseDelFac2Id, bUseDelFac2Id, Plain, KV_RULE_NONE,                                      \
      "Put a delimiter between FAC and ID on send")                                              \
    X(R, bNoUseELChar, bNoUseELChar, Plain, KV_RULE_NONE,                                        \
      "Don't use a EndLine char on send (default to ENTER)")                                     \
    X(R, bSndOnRx, bSndOnRx, Plain, KV_RULE_NONE,                                                \
      "Send valid ID as soon as it is received (iIDLockOutTm timer not used)")                   \
    X(R, bHaltKBSnd, bHaltKBSnd, Plain, KV_RULE_NONE, "Don't Send keys to USB (Get ID mechanism)")

// This record's row in KAVENO_RECORDS sets the ASCII-mode flag, so while useACPMode is non-zero
// its check returns 1 without looking at any field. Each field table needs exactly eight X entries
// to fill the [kFieldsPerRecord] arrays in Traits and the [8] name tables. Fields are checked in
// this order, so with a lead parity of 20 under the short limit and iIDBitCnt of 0, report mode
// leaves only KV_ERR_LEAD_PARITY.
#define KAVENO_FIELDS_IDBitCnts(X, R)                                                              \
    X(R, iLeadParityBitCnt, iLeadParityBitCnt, Plain, KV_RULE_PARITY(KV_ERR_LEAD_PARITY),          \
      "Wiegand Leading Parity bit count to be stripped")                                           \
    X(R, iTrailParityBitCnt, iTrailParityBitCnt, Plain, KV_RULE_PARITY(KV_ERR_TRAIL_PARITY),       \
      "Wiegand Trailing Parity bit count to be stripped")                                          \
    X(R, iIDBitCnt, iIDBitCnt, Plain, KV_RULE_RANGE(1, 255, KV_ERR_ID_BIT_CNT, 1, 64),             \
      "if bStripFac, this determines bit count of ID and FAC")                                     \
    X(R, iTotalBitCnt, iTotalBitCnt, Plain, KV_RULE_RANGE(26, 255, KV_ERR_TOTAL_BIT_CNT, 26, 255), \
      "if bFrcBitCntEx, card read (including parity) must match this")                             \
    X(R, iPad4, iPad4, Plain, KV_RULE_NONE, "")                                                    \
    X(R, iPad5, iPad5, Plain, KV_RULE_NONE, "")                                                    \
    X(R, iPad6, iPad6, Plain, KV_RULE_NONE, "")                                                    \
    X(R, iPad7, iPad7, Plain, KV_RULE_NONE, "")

// KV_RULE_MAX(255, code, 0) repairs an over-limit delimiter to 0, while the display lengths repair
// to 25: 300 becomes 0 for iFACIDDelim, but 30 becomes 25 for iIDDispLen. A value of -1 passes
// both kinds of rule unchanged.
#define KAVENO_FIELDS_IDDispParms(X, R)                                             \
    X(R, iFACIDDelim, iFACIDDelim, Plain, KV_RULE_MAX(255, KV_ERR_FAC_ID_DELIM, 0), \
      "if bStripFac & bSndFac & bUseDelFac2Id, this char sent between FAC & ID")    \
    X(R, iELDelim, iELDelim, Plain, KV_RULE_MAX(255, KV_ERR_EL_DELIM, 0),           \
      "if NOT bNoUseELChar, this char sent at end of ID")                           \
    X(R, iIDDispLen, iIDDispLen, Plain, KV_RULE_MAX(25, KV_ERR_ID_DISP_LEN, 25),    \
      "if bFixLenDsp, ID padded with zeros to this length")                         \
    X(R, iFACDispLen, iFACDispLen, Plain, KV_RULE_MAX(25, KV_ERR_FAC_DISP_LEN, 25), \
      "if bFixLenDsp, FAC padded with zeros to this length")                        \
    X(R, iExOutputFormat, iExOutputFormat, Plain, KV_RULE_NONE,                     \
      "0 = Data Format Mode, 1 = Extended Mode")                                    \
    X(R, iPad5, iPad5, Plain, KV_RULE_NONE, "")                                     \
    X(R, iPad6, iPad6, Plain, KV_RULE_NONE, "")                                     \
    X(R, iPad7, iPad7, Plain, KV_RULE_NONE, "")

// Every MAX rule here clamps to its own limit, for example 2000 for iBitStrmTO becomes 1020.
// ExFeatures01 is printed under the name iPad5 and has no check rule, yet its long-parity bit
// decides the parity limit that the IDBitCnts check applies.
#define KAVENO_FIELDS_TimeParms(X, R)                                                           \
    X(R, iBitStrmTO, iBitStrmTO, Plain, KV_RULE_MAX(1020, KV_ERR_BIT_STRM_TO, 1020),            \
      "Wiegand read times out after this msec time (4msec gran.)")                              \
    X(R, iIDHoldTO, iIDHoldTO, Plain, KV_RULE_MAX(12750, KV_ERR_ID_HOLD_TO, 12750),             \
      "Card ID remains valid for this msec time (50msec gran.)")                                \
    X(R, iIDLockOutTm, iIDLockOutTm, Plain, KV_RULE_MAX(12750, KV_ERR_ID_LOCKOUT_TM, 12750),    \
      "Squelch repetitive reader reports (usually > 1000) in msec (50msec gran.)")              \
    X(R, iUSBKeyPrsTm, iUSBKeyPrsTm, PerFamily, KV_RULE_MAX(1020, KV_ERR_KEY_PRESS_TM, 1020),   \
      "Sets USB inter-key 'Press' time in msecs (4msec gran.)")                                 \
    X(R, iUSBKeyRlsTm, iUSBKeyRlsTm, PerFamily, KV_RULE_MAX(1020, KV_ERR_KEY_RELEASE_TM, 1020), \
      "Sets USB inter-key 'Release' time in msecs (4msec gran.)")                               \
    X(R, ExFeatures01, iPad5, ReadOnly, KV_RULE_NONE, "")                                       \
    X(R, iPad6, iPad6, Plain, KV_RULE_NONE, "")                                                 \
    X(R, iTPCfgFlg3, iTPCfgFlg3, Plain, KV_RULE_NONE,                                           \
      "Further Flags not related to Time at all (see tsCfgFlags3)")

// Every field has a None rule, so the check accepts any non-null record unchanged and only a null
// pointer makes it answer 0.
#define KAVENO_FIELDS_CfgFlags2(X, R)                                                          \
    X(R, bUseLeadChrs, bUseLeadChrs, Plain, KV_RULE_NONE, "Use leading chars in ID KB send")   \
    X(R, bDspHex, bDspHex, Plain, KV_RULE_NONE, "Display ID as ASCII Hex [not ASCII decimal]") \
    X(R, bWiegInvData, bWiegInvData, Plain, KV_RULE_NONE, "Wiegand data on pins is inverted")  \
    X(R, bUseInvDataF, bUseInvDataF, Plain, KV_RULE_NONE,                                      \
      "use the bWiegInvData flag over hardware setting")                                       \
    X(R, bRevWiegBits, bRevWiegBits, Plain, KV_RULE_NONE, "Reverse the Wiegand Rx bits")       \
    X(R, bBeepID, bBeepID, Plain, KV_RULE_NONE, "Beep when ID received")                       \
    X(R, bRevBytes, bRevBytes, Plain, KV_RULE_NONE, "Reverse byte order (CSN reader)")         \
    X(R, isASCIIpresent, isASCIIpresent, Plain, KV_RULE_NONE,                                  \
      "check if ASCII conversion type is present within the reader")

// bNotBootDev is Hidden, so its exported get/set pair does nothing, but the name table still lists
// it through the same X entry.
#define KAVENO_FIELDS_CfgFlags3(X, R)                                                             \
    X(R, bUseNumKP, bUseNumKP, Plain, KV_RULE_NONE, "Euro KB flag")                               \
    X(R, bSndSFON, bSndSFON, Plain, KV_RULE_NONE, "Split format ON = 1, old combined scheme = 0") \
    X(R, bSndSFFC, bSndSFFC, Plain, KV_RULE_NONE, "0 = FAC Decimal, 1 = FAC Hex")                 \
    X(R, bSndSFID, bSndSFID, Plain, KV_RULE_NONE, "0 = ID Decimal, 1 = ID Hex")                   \
    X(R, bPrxProEm, bPrxProEm, Plain, KV_RULE_NONE, "Use ProxPro emulation")                      \
    X(R, bUse64Bit, bUse64Bit, Plain, KV_RULE_NONE, "0 = 32-bit, 1 = 64-bit Display Math")        \
    X(R, bNotBootDev, bNotBootDev, Hidden, KV_RULE_NONE,                                          \
      "USB Enum: 0=BootDevice, 1=NOTBootDevice")                                                  \
    X(R, bLowerCaseHex, bLowerCaseHex, Plain, KV_RULE_NONE, "0= Upper case , 1= Lower case")

// The over-limit repair value is 0, not 3, so a lead count of 5 is cleared rather than clamped.
// The same error code is shared with iTrailChrCnt, so in report mode the code alone does not say
// which count failed.
#define KAVENO_FIELDS_IDDispParms2(X, R)                                                        \
    X(R, iLeadChrCnt, iLeadChrCnt, Plain, KV_RULE_MAX(3, KV_ERR_LEAD_TRAIL_CNT, 0),             \
      "if bUseLeadChrs, this contains the lead char count (<=3)")                               \
    X(R, iLeadChr0, iLeadChr0, Plain, KV_RULE_NONE,                                             \
      "these lead characters are filled in (up to 3)")                                          \
    X(R, iLeadChr1, iLeadChr1, Plain, KV_RULE_NONE, "")                                         \
    X(R, iLeadChr2, iLeadChr2, Plain, KV_RULE_NONE, "")                                         \
    X(R, iCrdGnChr0, iCrdGnChr0, Plain, KV_RULE_NONE, "if non-zero, sent when ID goes Invalid") \
    X(R, iCrdGnChr1, iCrdGnChr1, Plain, KV_RULE_NONE,                                           \
      "if this and Chr0 non-zero, sent when ID goes Invalid")                                   \
    X(R, iPad6, iPad6, Plain, KV_RULE_NONE, "")                                                 \
    X(R, iPad7, iPad7, Plain, KV_RULE_NONE, "")

// checkRecord looks at one field of one record at a time, so a lead count of 3 in IDDispParms2 and
// a trail count of 3 here both pass, whatever the sum noted in the comments.
#define KAVENO_FIELDS_IDDispParms3(X, R)                                                     \
    X(R, iTrailChrCnt, iTrailChrCnt, Plain, KV_RULE_MAX(3, KV_ERR_LEAD_TRAIL_CNT, 0),        \
      "this contains the trail char count (<=3)")                                            \
    X(R, iTrailChr0, iTrailChr0, Plain, KV_RULE_NONE,                                        \
      "these trail characters are filled in (up to 3)")                                      \
    X(R, iTrailChr1, iTrailChr1, Plain, KV_RULE_NONE, "NOTE: LeadChrCnt + TrailCheCnt <= 3") \
    X(R, iTrailChr2, iTrailChr2, Plain, KV_RULE_NONE, "      LeadChrs have priority")        \
    X(R, iPad4, iPad4, Plain, KV_RULE_NONE, "")                                              \
    X(R, iPad5, iPad5, Plain, KV_RULE_NONE, "")                                              \
    X(R, iPad6, iPad6, Plain, KV_RULE_NONE, "")                                              \
    X(R, iPad7, iPad7, Plain, KV_RULE_NONE, "")

// #tableName stringizes the third argument, so this record's bVolatile appears in the name table
// as bVolatile_LC, kept apart from bVolatile_BRC of BprRlyCtrl.
#define KAVENO_FIELDS_LEDCtrl(X, R)                                            \
    X(R, bAppCtrlsLED, bAppCtrlsLED, Plain, KV_RULE_NONE,                      \
      "Display LEDs are controlled by user thru this DLL")                     \
    X(R, iRedLEDState, iRedLEDState, Plain, KV_RULE_NONE, "0 == Off, 1 == On") \
    X(R, iGrnLEDState, iGrnLEDState, Plain, KV_RULE_NONE, "0 == Off, 1 == On") \
    X(R, iPad3, iPad3, Plain, KV_RULE_NONE, "")                                \
    X(R, iPad4, iPad4, Plain, KV_RULE_NONE, "")                                \
    X(R, iPad5, iPad5, Plain, KV_RULE_NONE, "")                                \
    X(R, iPad6, iPad6, Plain, KV_RULE_NONE, "")                                \
    X(R, bVolatile, bVolatile_LC, Plain, KV_RULE_NONE, "0 == commit to EE, 1 == Don't store to EE")

// Like LEDCtrl, every field has a None rule and the set raises kBlk2, so any non-null record
// passes its check unchanged.
#define KAVENO_FIELDS_BprRlyCtrl(X, R)                                         \
    X(R, iPad0, iPad0, Plain, KV_RULE_NONE, "")                                \
    X(R, iBeeperState, iBeeperState, Plain, KV_RULE_NONE, "0 == Off, 1 == On") \
    X(R, iRelayState, iRelayState, Plain, KV_RULE_NONE, "0 == Off, 1 == On")   \
    X(R, iPad3, iPad3, Plain, KV_RULE_NONE, "")                                \
    X(R, iPad4, iPad4, Plain, KV_RULE_NONE, "")                                \
    X(R, iPad5, iPad5, Plain, KV_RULE_NONE, "")                                \
    X(R, iPad6, iPad6, Plain, KV_RULE_NONE, "")                                \
    X(R, bVolatile, bVolatile_BRC, Plain, KV_RULE_NONE, "0 == commit to EE, 1 == Don't store to EE")
