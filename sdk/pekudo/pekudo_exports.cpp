// The peKudo family's own exports: the parameter records, the distance query,
// the keyboard halt and the flag pair exported under the family's names. Each
// answers the unsupported-product code unless the active device is a valid
// peKudo sensor.
#include "core/dispatch.h"
#include "pekudo/pekudo.h"
#include "pekudo/pekudo_records.h"

#include <utility>

namespace {

template <typename F>
int16_t onPeKudo(F&& body) noexcept {
    return kaveno::dispatchFamily<int16_t>(0, kaveno::unserved, kaveno::unserved,
                                           std::forward<F>(body));
}

}  // namespace

extern "C" {

#define PEKUDO_DEFINE_RECORD_EXPORTS(Type, slot, lastRead, dirty, names, title, Check, Get, Set, \
                                     ...)                                                        \
    KAVENO_API int16_t Get(Type* rec) {                                                          \
        return onPeKudo([&] { return pekudo_##Get(rec); });                                      \
    }                                                                                            \
    KAVENO_API int16_t Set(const Type* rec) {                                                    \
        return onPeKudo([&] { return pekudo_##Set(rec); });                                      \
    }
PEKUDO_RECORDS(PEKUDO_DEFINE_RECORD_EXPORTS)
#undef PEKUDO_DEFINE_RECORD_EXPORTS

KAVENO_API int16_t GetObjRangeInfo(sRangeInfo* info) {
    return onPeKudo([&] { return pekudo_GetObjRangeInfo(info); });
}

KAVENO_API int16_t HaltKBSends(int halt) {
    return onPeKudo([&] { return pekudo_HaltKBSends(halt); });
}

KAVENO_API int16_t pekudo_GetFlags(tsCfgFlags* rec) {
    return onPeKudo([&]() -> int16_t {
        if (rec == nullptr) return 0;
        rec->bHaltKBSnd = static_cast<int16_t>(kaveno::activeEntry().sPeKudoBlk.iHaltKB);
        return 1;
    });
}

// The keyboard-halt command's own result: a refused command is no success.
KAVENO_API int16_t pekudo_SetFlags(const tsCfgFlags* rec) {
    return onPeKudo([&]() -> int16_t {
        if (rec == nullptr) return 0;
        return HaltKBSends(rec->bHaltKBSnd);
    });
}

}  // extern "C"
