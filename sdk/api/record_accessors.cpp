// Per-field accessors of the configuration sub-records: the kaVeno pair
// kaveno_get<Record>_<member> / kaveno_set<Record>_<member>, and the exported
// pair get<Record>_<member> / set<Record>_<member>. A getter reads the whole
// record through the exported record get and returns the field, or the record
// get's result when that is not 1; a setter reads the record, replaces the
// field and stores it with the exported record set, so the family dispatch,
// the check, the change flags and the record's own rules all apply.
#include "core/config_record.h"
#include "core/dispatch.h"
#include "core/record_traits.h"
#include "core/state.h"
#include "lumaro/lumaro.h"

namespace {

template <typename T>
struct RecordCalls;

#define KV_RECORD_CALLS(Record, Type, Get, Set, Check, acp, blocks) \
    template <>                                                     \
    struct RecordCalls<Type> {                                      \
        static int16_t get(Type* rec) { return Get(rec); }          \
        static int16_t set(const Type* rec) { return Set(rec); }    \
    };
KAVENO_RECORDS(KV_RECORD_CALLS)
#undef KV_RECORD_CALLS

template <typename T>
int16_t getField(int16_t T::*member) {
    T rec{};
    const int16_t result = RecordCalls<T>::get(&rec);
    return result == 1 ? rec.*member : result;
}

template <typename T>
int16_t setField(int16_t T::*member, int16_t value) {
    T rec{};
    const int16_t result = RecordCalls<T>::get(&rec);
    if (result != 1) return result;
    rec.*member = value;
    return RecordCalls<T>::set(&rec);
}

// The exported getters and setters check only that iActDev addresses a
// device; the family is left to the record get and set.
template <typename F>
int16_t onActiveDevice(F&& body) {
    return kaveno::guarded<int16_t>(0, [&]() -> int16_t {
        if (!kaveno::hasActiveDevice()) return iUnsupportedProductErr;
        return body();
    });
}

int16_t unsupported() { return iUnsupportedProductErr; }

}  // namespace

// kaVeno accessors.
#define KV_DEFINE_KAVENO_FIELD(R, member, tableName, kind, rule, comment)                    \
    int16_t kaveno_get##R##_##member() { return getField(&decltype(tsProxCfg::R)::member); } \
    int16_t kaveno_set##R##_##member(int16_t value) {                                        \
        return setField(&decltype(tsProxCfg::R)::member, value);                             \
    }

// Exported accessors, by kind (see the field tables).
#define KV_EXPORT_GET_Plain(R, member)                                    \
    KAVENO_API int16_t get##R##_##member(void) {                          \
        return onActiveDevice([] { return kaveno_get##R##_##member(); }); \
    }
#define KV_EXPORT_SET_Plain(R, member)                                          \
    KAVENO_API int16_t set##R##_##member(int16_t value) {                       \
        return onActiveDevice([&] { return kaveno_set##R##_##member(value); }); \
    }
// The reader reports this field; an application cannot change it.
#define KV_EXPORT_GET_ReadOnly(R, member) KV_EXPORT_GET_Plain(R, member)
#define KV_EXPORT_SET_ReadOnly(R, member) \
    KAVENO_API int16_t set##R##_##member(int16_t) { return unsupported(); }
// Not offered to applications field by field.
#define KV_EXPORT_GET_Hidden(R, member) \
    KAVENO_API int16_t get##R##_##member(void) { return unsupported(); }
#define KV_EXPORT_SET_Hidden(R, member) KV_EXPORT_SET_ReadOnly(R, member)
// Served by kaVeno and luMaro readers, each with its accessor of the field.
#define KV_EXPORT_GET_PerFamily(R, member)                                \
    KAVENO_API int16_t get##R##_##member(void) {                          \
        return kaveno::dispatchFamily<int16_t>(                           \
            0, [] { return kaveno_get##R##_##member(); },                 \
            [] { return lumaro_get##R##_##member(); }, kaveno::unserved); \
    }
#define KV_EXPORT_SET_PerFamily(R, member)                                      \
    KAVENO_API int16_t set##R##_##member(int16_t value) {                       \
        return kaveno::dispatchFamily<int16_t>(                                 \
            0, [&] { return kaveno_set##R##_##member(value); },                 \
            [&] { return lumaro_set##R##_##member(value); }, kaveno::unserved); \
    }

#define KV_DEFINE_EXPORTED_FIELD(R, member, tableName, kind, rule, comment) \
    KV_EXPORT_GET_##kind(R, member) KV_EXPORT_SET_##kind(R, member)

#define KV_DEFINE_RECORD_FIELDS(Record, Type, Get, Set, Check, acp, blocks) \
    KAVENO_FIELDS_##Record(KV_DEFINE_KAVENO_FIELD, Record)
KAVENO_RECORDS(KV_DEFINE_RECORD_FIELDS)
#undef KV_DEFINE_RECORD_FIELDS

extern "C" {
#define KV_DEFINE_RECORD_EXPORTS(Record, Type, Get, Set, Check, acp, blocks) \
    KAVENO_FIELDS_##Record(KV_DEFINE_EXPORTED_FIELD, Record)
KAVENO_RECORDS(KV_DEFINE_RECORD_EXPORTS)
#undef KV_DEFINE_RECORD_EXPORTS
}  // extern "C"
