// The four parameter records of a peKudo sensor, each described once: for
// every member its name and file comment, the feature report that carries it
// and where in that report, how its value travels (scale, bits, source), and
// the value rule of the record's check. The name tables, the block reader and
// writer, the checks and the template file are all generated from these
// tables.
#pragma once

#include "core/record_fields.h"
#include "kaVenoAPI.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kaveno::pekudo {

// Block commands of the sensor; the commit mask bit of a block is
// 1 << (command - kSonarBlock).
inline constexpr uint8_t kSonarBlock = 0x80;
inline constexpr uint8_t kWalkAwayKeys1 = 0x81;
inline constexpr uint8_t kWalkAwayKeys2 = 0x82;
inline constexpr uint8_t kWalkUpKeys1 = 0x83;
inline constexpr uint8_t kWalkUpKeys2 = 0x84;
inline constexpr uint8_t kIdleBlock = 0x85;
inline constexpr uint8_t kIdentity = 0x8A;
inline constexpr uint8_t kDistanceQuery = 0x8F;
inline constexpr uint8_t kCommit = 0x90;
inline constexpr uint8_t kFactoryDefaults = 0xA0;
inline constexpr uint8_t kKeyboardSendsOn = 0xB0;
inline constexpr uint8_t kKeyboardSendsHalted = 0xB1;
inline constexpr uint8_t kRestoreUserDefaults = 0xD0;
inline constexpr uint8_t kSaveUserDefaults = 0xE0;

constexpr uint8_t commitBit(uint8_t blockCommand) {
    return static_cast<uint8_t>(1u << (blockCommand - kSonarBlock));
}

// Codes of the checks (ORed into the entry's error word in report mode).
inline constexpr int64_t kErrPingRate = 0x1000;
inline constexpr int64_t kErrMinDist = 0x1001;
inline constexpr int64_t kErrMaxDist = 0x1002;
inline constexpr int64_t kErrKeyCountWA = 0x1010;
inline constexpr int64_t kErrInterKeyDelayWA = 0x1011;
inline constexpr int64_t kErrKeyCountWU = 0x1020;
inline constexpr int64_t kErrInterKeyDelayWU = 0x1021;

// How a member's value becomes its data byte and back.
enum class Scale : uint8_t {
    Byte,      // the byte itself
    Times4,    // value = byte * 4; sent as value / 4
    Times64,   // value = byte * 64; sent as value / 64
    Distance,  // inches; the sensor counts 1/3.472222 inch
};

// Where the written value comes from.
enum class Source : uint8_t {
    Record,    // the library's copy
    LastRead,  // the value last read from the sensor (the reader keeps it)
};

template <typename T>
struct MemberSpec {
    int16_t T::*member;
    uint8_t command;   // block command of the report that carries it
    uint8_t dataByte;  // d1..d8
    Scale scale;
    uint8_t readMask;   // bits kept of the byte read
    uint8_t writeMask;  // bits kept of the byte written
    Source source;
    record::FieldRule rule;
};

// X(R, member, comment, command, data byte, scale, read mask, write mask,
//   source, rule)
#define PEKUDO_FIELDS_sSonarParms(X, R)                                                          \
    X(R, LEDFlagsS, "LED usage flags", 0x80, 1, Byte, 0x7F, 0x7F, Record, KV_RULE_NONE)          \
    X(R, PingRateS, "Ping rate (msec) (min 200, max 1020)", 0x80, 2, Times4, 0xFF, 0xFF, Record, \
      KV_RULE_RANGE(200, 1020, ::kaveno::pekudo::kErrPingRate, 200, 1020))                       \
    X(R, Reserved1S, "40KHz cycle cnt (READ ONLY)", 0x80, 3, Byte, 0xFF, 0xFF, Record,           \
      KV_RULE_NONE)                                                                              \
    X(R, MinDistS, "Minimum Distance acceptable (inches) (min 14, max 59)", 0x80, 4, Distance,   \
      0xFF, 0xFF, Record, KV_RULE_RANGE(1, 59, ::kaveno::pekudo::kErrMinDist, 1, 59))            \
    X(R, MaxDistS, "Maximum Distance acceptable (inches) (min 15, max 60)", 0x80, 5, Distance,   \
      0xFF, 0xFF, Record, KV_RULE_RANGE(15, 72, ::kaveno::pekudo::kErrMaxDist, 15, 72))          \
    X(R, ORDBTmS, "debounce out of range time (sec/min)", 0x80, 6, Byte, 0xFF, 0xFF, Record,     \
      KV_RULE_NONE)                                                                              \
    X(R, IRDBTmS, "debounce in range time (sec/min)", 0x80, 7, Byte, 0xFF, 0xFF, Record,         \
      KV_RULE_NONE)                                                                              \
    X(R, StartDlyS, "cold start delay in seconds before joining USB", 0x80, 8, Byte, 0xFF, 0xFF, \
      Record, KV_RULE_NONE)

// The key blocks of walk-away (WA) and walk-up (WU) share their layout:
// keys 1 (count, delay, modifiers) and keys 2 (flags, one byte, key codes).
#define PEKUDO_KEY_FIELDS(X, R, S, keys1, keys2, second, secondSource, countCode, delayCode)       \
    X(R, KeyCount##S, "Defined keys to follow (max 6 modifiers/keys)", keys1, 1, Byte, 0x0F, 0x0F, \
      Record, KV_RULE_MAX(6, countCode, 0))                                                        \
    X(R, InterKeyDelay##S, "dead time between key presses (msec) (min 64, max 16320)", keys1, 2,   \
      Times64, 0xFF, 0xFF, Record, KV_RULE_RANGE(64, 16320, delayCode, 64, 16320))                 \
    X(R, Key1Mods##S, "Key Modifiers...", keys1, 3, Byte, 0xFF, 0xFF, Record, KV_RULE_NONE)        \
    X(R, Key2Mods##S, "", keys1, 4, Byte, 0xFF, 0xFF, Record, KV_RULE_NONE)                        \
    X(R, Key3Mods##S, "", keys1, 5, Byte, 0xFF, 0xFF, Record, KV_RULE_NONE)                        \
    X(R, Key4Mods##S, "", keys1, 6, Byte, 0xFF, 0xFF, Record, KV_RULE_NONE)                        \
    X(R, Key5Mods##S, "", keys1, 7, Byte, 0xFF, 0xFF, Record, KV_RULE_NONE)                        \
    X(R, Key6Mods##S, "", keys1, 8, Byte, 0xFF, 0xFF, Record, KV_RULE_NONE)                        \
    X(R, Flags0##S, "see API header File", keys2, 1, Byte, 0xFF, 0x0F, Record, KV_RULE_NONE)       \
    X(R, second, "", keys2, 2, Byte, 0xFF, 0xFF, secondSource, KV_RULE_NONE)                       \
    X(R, Key1Code##S, "Key Codes...", keys2, 3, Byte, 0xFF, 0xFF, Record, KV_RULE_NONE)            \
    X(R, Key2Code##S, "", keys2, 4, Byte, 0xFF, 0xFF, Record, KV_RULE_NONE)                        \
    X(R, Key3Code##S, "", keys2, 5, Byte, 0xFF, 0xFF, Record, KV_RULE_NONE)                        \
    X(R, Key4Code##S, "", keys2, 6, Byte, 0xFF, 0xFF, Record, KV_RULE_NONE)                        \
    X(R, Key5Code##S, "", keys2, 7, Byte, 0xFF, 0xFF, Record, KV_RULE_NONE)                        \
    X(R, Key6Code##S, "", keys2, 8, Byte, 0xFF, 0xFF, Record, KV_RULE_NONE)

#define PEKUDO_FIELDS_sWalkAwayParms(X, R)                         \
    PEKUDO_KEY_FIELDS(X, R, WA, 0x81, 0x82, MinFltRepRate, Record, \
                      ::kaveno::pekudo::kErrKeyCountWA, ::kaveno::pekudo::kErrInterKeyDelayWA)

#define PEKUDO_FIELDS_sWalkUpParms(X, R)                           \
    PEKUDO_KEY_FIELDS(X, R, WU, 0x83, 0x84, Reserved2WU, LastRead, \
                      ::kaveno::pekudo::kErrKeyCountWU, ::kaveno::pekudo::kErrInterKeyDelayWU)

#define PEKUDO_FIELDS_sIdleParms(X, R)                                                            \
    X(R, Reserved1I, "", 0x85, 1, Byte, 0xFF, 0x0F, LastRead, KV_RULE_NONE)                       \
    X(R, PressRateI, "Periodic Press Rate (1 second units) - Zero disables (default)", 0x85, 2,   \
      Byte, 0xFF, 0xFF, Record, KV_RULE_NONE)                                                     \
    X(R, Key1ModsI, "Key 1 modifier bit flags", 0x85, 3, Byte, 0xFF, 0xFF, Record, KV_RULE_NONE)  \
    X(R, Key1CodeI, "Key 1 code", 0x85, 4, Byte, 0xFF, 0xFF, Record, KV_RULE_NONE)                \
    X(R, FlagsI, "see API header File", 0x85, 5, Byte, 0xFF, 0xFF, Record, KV_RULE_NONE)          \
    X(R, DMTODeltaI, "DeadMan T0Delta, 3.472 * Distance (in) = DMTODelta", 0x85, 6, Byte, 0xFF,   \
      0xFF, Record, KV_RULE_NONE)                                                                 \
    X(R, DMTOTmI, "DeadMan Time (seconds) - Time till Declared Dead while Deltas never exceeded", \
      0x85, 7, Byte, 0xFF, 0xFF, Record, KV_RULE_NONE)                                            \
    X(R, SNBlankTmI, "Sonar drive blanking time (43usec units)", 0x85, 8, Byte, 0xFF, 0xFF,       \
      Record, KV_RULE_NONE)

// The records in block order:
// R(type, block slot, last-read copy, dirty flag index, name table, group
//   title, check, family Get, family Set, first block, last block)
#define PEKUDO_RECORDS(R)                                                                          \
    R(sSonarParms, sSonar, gsSonarParms2, 0, SonarParmsStr, "tsSonarParms", CheckSonarParms,       \
      GetSonarParms, SetSonarParms, 0x80, 0x80)                                                    \
    R(sWalkAwayParms, sWalkAway, gsWalkAwayParms2, 1, WalkAwayParmsStr, "tsWalkAwayParms",         \
      CheckWalkAwayParms, GetWalkAwayParms, SetWalkAwayParms, 0x81, 0x82)                          \
    R(sWalkUpParms, sWalkUp, gsWalkUpParms2, 2, WalkUpParmsStr, "tsWalkUpParms", CheckWalkUpParms, \
      GetWalkUpParms, SetWalkUpParms, 0x83, 0x84)                                                  \
    R(sIdleParms, sIdle, gsIdleParms2, 3, IdleParmsStr, "tsIdleParms", CheckIdleParms,             \
      GetIdleParms, SetIdleParms, 0x85, 0x85)

template <typename T>
struct RecordSpec;

#define PEKUDO_MEMBER_SPEC(R, member, comment, command, dataByte, scale, readMask, writeMask, \
                           source, rule)                                                      \
    MemberSpec<R>{&R::member, command,   dataByte,       Scale::scale,                        \
                  readMask,   writeMask, Source::source, rule},
#define PEKUDO_COUNT_MEMBER(R, member, ...) +1
#define PEKUDO_RECORD_SPEC(Type, slotMember, lastReadCopy, dirtyIndex, nameTable, groupTitle,      \
                           Check, Get, Set, firstBlock, lastBlock)                                 \
    template <>                                                                                    \
    struct RecordSpec<Type> {                                                                      \
        static constexpr std::size_t kMembers = 0 PEKUDO_FIELDS_##Type(PEKUDO_COUNT_MEMBER, Type); \
        static constexpr std::array<MemberSpec<Type>, kMembers> members = {                        \
            {PEKUDO_FIELDS_##Type(PEKUDO_MEMBER_SPEC, Type)}};                                     \
        static constexpr Type sPeKudoBlk::*slot = &sPeKudoBlk::slotMember;                         \
        static constexpr int dirty = dirtyIndex;                                                   \
        static constexpr uint8_t first = firstBlock;                                               \
        static constexpr uint8_t last = lastBlock;                                                 \
        static constexpr const char* title = groupTitle;                                           \
        static Type& lastRead() { return lastReadCopy; }                                           \
        static const tsNameComment* names() { return nameTable; }                                  \
    };

}  // namespace kaveno::pekudo

// The name tables: one pair of member name and file comment per member.
extern const tsNameComment SonarParmsStr[8];
extern const tsNameComment WalkAwayParmsStr[16];
extern const tsNameComment WalkUpParmsStr[16];
extern const tsNameComment IdleParmsStr[8];

namespace kaveno::pekudo {
PEKUDO_RECORDS(PEKUDO_RECORD_SPEC)
}  // namespace kaveno::pekudo

#undef PEKUDO_RECORD_SPEC
#undef PEKUDO_COUNT_MEMBER
#undef PEKUDO_MEMBER_SPEC
