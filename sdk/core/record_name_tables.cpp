// Name tables of the configuration sub-records: for each field the name and
// the comment that the configuration template file prints beside its value.
#include "core/record_fields.h"

#define KV_NAME_ENTRY(R, member, tableName, kind, rule, comment) {#tableName, comment},
#define KV_DEFINE_NAME_TABLE(Record, Type, Get, Set, Check, acp, blocks) \
    const tsNameComment Record##Str[8] = {KAVENO_FIELDS_##Record(KV_NAME_ENTRY, Record)};

extern "C" {
KAVENO_RECORDS(KV_DEFINE_NAME_TABLE)
}

#undef KV_DEFINE_NAME_TABLE
#undef KV_NAME_ENTRY
