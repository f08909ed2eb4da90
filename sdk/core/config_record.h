// Internal interface of the configuration record: the kaVeno record get/set
// operations, the value checks in report and repair mode, the separator/field
// data, and the per-field kaVeno accessors.
#pragma once

#include "core/record_fields.h"

#include <cstdint>

// Check modes: report refuses the record at the first bad field and ORs the
// field's code into the active device's lLastLibErr; repair replaces bad
// values and accepts.
inline constexpr int16_t kCheckReport = 0;
inline constexpr int16_t kCheckRepair = 1;

// Checks of the ten sub-records: 1 accepted (possibly repaired), 0 refused.
// A null record is refused.
#define KV_DECLARE_RECORD_OPS(Record, Type, Get, Set, Check, acp, blocks) \
    int16_t Check(Type* rec, int16_t mode);                               \
    int16_t kaveno_##Get(Type* rec);                                      \
    int16_t kaveno_##Set(const Type* rec);
KAVENO_RECORDS(KV_DECLARE_RECORD_OPS)
#undef KV_DECLARE_RECORD_OPS

// The separator/field data carry no rule: always accepted (null refused).
int16_t CheckUserSFD(uSFD* sfd, int16_t mode);

int16_t kaveno_GetSepFldData(uint8_t* buf, int16_t len);
int16_t kaveno_SetSepFldData(const uint8_t* buf, int16_t len);

// Per-field kaVeno accessors kaveno_get<Record>_<member> and
// kaveno_set<Record>_<member>: they go through the exported record get and
// set, so the family dispatch, checks and change flags apply.
#define KV_DECLARE_FIELD_ACCESSORS(R, member, tableName, kind, rule, comment) \
    int16_t kaveno_get##R##_##member();                                       \
    int16_t kaveno_set##R##_##member(int16_t value);
#define KV_DECLARE_RECORD_ACCESSORS(Record, Type, Get, Set, Check, acp, blocks) \
    KAVENO_FIELDS_##Record(KV_DECLARE_FIELD_ACCESSORS, Record)
KAVENO_RECORDS(KV_DECLARE_RECORD_ACCESSORS)
#undef KV_DECLARE_RECORD_ACCESSORS
#undef KV_DECLARE_FIELD_ACCESSORS
