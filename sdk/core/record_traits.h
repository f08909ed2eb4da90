// Compile-time description of each configuration sub-record, generated from
// the field tables: its fields as member pointers, their check rules, and
// where the record lives in a configuration slot.
#pragma once

#include "core/record_fields.h"

#include <cstddef>
#include <cstdint>

namespace kaveno::record {

inline constexpr std::size_t kFieldsPerRecord = 8;

template <typename T>
struct Traits;

#define KV_TRAITS_MEMBER(R, member, tableName, kind, rule, comment) &decltype(tsProxCfg::R)::member,
#define KV_TRAITS_RULE(R, member, tableName, kind, rule, comment) rule,
#define KV_TRAITS(Record, Type, Get, Set, Check, acp, blocks)         \
    template <>                                                       \
    struct Traits<Type> {                                             \
        static constexpr int16_t Type::*members[kFieldsPerRecord] = { \
            KAVENO_FIELDS_##Record(KV_TRAITS_MEMBER, Record)};        \
        static constexpr FieldRule rules[kFieldsPerRecord] = {        \
            KAVENO_FIELDS_##Record(KV_TRAITS_RULE, Record)};          \
        static constexpr bool acceptsAllInAsciiMode = acp;            \
        static constexpr unsigned changeBlocks = blocks;              \
        static constexpr Type tsProxCfg::*slot = &tsProxCfg::Record;  \
    };
KAVENO_RECORDS(KV_TRAITS)
#undef KV_TRAITS
#undef KV_TRAITS_RULE
#undef KV_TRAITS_MEMBER

}  // namespace kaveno::record
