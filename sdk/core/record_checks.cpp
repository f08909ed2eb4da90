// Value checks of the configuration sub-records. Report mode refuses a record
// at its first bad field and leaves the field's code in the active device's
// error word; repair mode replaces bad values and accepts. Comparisons are
// signed: a negative value passes every upper limit.
#include "core/config_layout.h"
#include "core/config_record.h"
#include "core/record_traits.h"
#include "core/state.h"

namespace {

using namespace kaveno::record;

using kaveno::addressedEntry;

int16_t parityLimit() {
    tsDevDat* entry = addressedEntry();
    if (entry == nullptr) return kParityLimit;
    const tsProxCfg& cfg = kaveno::activeCfg();
    return (cfg.TimeParms.ExFeatures01 & kaveno::layout::kExFeatureLongParity) ? kLongParityLimit
                                                                               : kParityLimit;
}

void reportCode(int64_t code) {
    if (tsDevDat* entry = addressedEntry()) entry->lLastLibErr |= code;
}

template <typename T>
int16_t checkRecord(T* rec, int16_t mode) {
    if (rec == nullptr) return 0;
    using Tr = Traits<T>;
    if (Tr::acceptsAllInAsciiMode && useACPMode != 0) return 1;
    const bool repair = mode == kCheckRepair;
    for (std::size_t i = 0; i < kFieldsPerRecord; ++i) {
        const FieldRule& rule = Tr::rules[i];
        if (rule.kind == RuleKind::None) continue;
        int16_t min = rule.min;
        int16_t max = rule.max;
        int16_t below = rule.belowValue;
        int16_t above = rule.aboveValue;
        if (rule.kind == RuleKind::Parity) max = above = parityLimit();
        int16_t& value = rec->*Tr::members[i];
        if (value >= min && value <= max) continue;
        if (!repair) {
            reportCode(rule.code);
            return 0;
        }
        value = value < min ? below : above;
    }
    return 1;
}

}  // namespace

#define KV_DEFINE_CHECK(Record, Type, Get, Set, Check, acp, blocks) \
    int16_t Check(Type* rec, int16_t mode) { return checkRecord(rec, mode); }
KAVENO_RECORDS(KV_DEFINE_CHECK)
#undef KV_DEFINE_CHECK

int16_t CheckUserSFD(uSFD* sfd, int16_t /*mode*/) { return sfd != nullptr ? 1 : 0; }
