// The exported record functions with their family branches (the kaVeno
// branch is protocol/record_ops.cpp), the separator/field data, and the card
// type and priority.
#include "core/config_record.h"
#include "core/dispatch.h"
#include "core/state.h"
#include "lumaro/lumaro.h"
#include "pekudo/pekudo.h"

#include <cstring>

// ---------------------------------------------------------------------------
// Exported record functions
// ---------------------------------------------------------------------------

using kaveno::activeCfg;
using kaveno::activeEntry;
using kaveno::dispatchFamily;
using kaveno::unserved;

extern "C" {

// The keyboard-halt flag is the one field that luMaro readers and peKudo
// sensors keep of this record.
KAVENO_API int16_t GetFlags(tsCfgFlags* rec) {
    // Each branch serves one family; the luMaro and peKudo branches fill only bHaltKBSnd and leave
    // every other field of rec as the caller set it.
    return dispatchFamily<int16_t>(
        0, [&] { return kaveno_GetFlags(rec); },
        [&]() -> int16_t {
            // A null record fails with 0 in the luMaro and peKudo branches; the kaVeno branch gets
            // the pointer as it is.
            if (rec == nullptr) return 0;
            // Only bit 0 of HaltKBSend is taken, so a stored 3 reads back as 1.
            rec->bHaltKBSnd = static_cast<int16_t>(activeEntry().sLuMaroBlk.HaltKBSend & 1);
            return 1;
        },
        [&]() -> int16_t {
            if (rec == nullptr) return 0;
            // The peKudo value is copied without masking, so any value iHaltKB holds reaches the
            // caller.
            rec->bHaltKBSnd = static_cast<int16_t>(activeEntry().sPeKudoBlk.iHaltKB);
            return 1;
        });
}

KAVENO_API int16_t SetFlags(const tsCfgFlags* rec) {
    return dispatchFamily<int16_t>(
        0, [&] { return kaveno_SetFlags(rec); },
        [&]() -> int16_t {
            if (rec == nullptr) return 0;
            // Any nonzero flag is stored as 1: a bHaltKBSnd of 5 sets HaltKBSend to 1.
            activeEntry().sLuMaroBlk.HaltKBSend = rec->bHaltKBSnd != 0 ? 1 : 0;
            return 1;
        },
        [&]() -> int16_t {
            if (rec == nullptr) return 0;
            // The peKudo field takes the caller's value unchanged, with no reduction to 0 or 1.
            activeEntry().sPeKudoBlk.iHaltKB = rec->bHaltKBSnd;
            return 1;
        });
}

// luMaro readers keep the numeric keypad flag of this record.
KAVENO_API int16_t GetFlags3(tsCfgFlags3* rec) {
    // No peKudo branch is passed, so a peKudo sensor gets what dispatchFamily gives for a family
    // without one, with 0 as the default passed here.
    return dispatchFamily<int16_t>(
        0, [&] { return kaveno_GetFlags3(rec); },
        [&]() -> int16_t {
            if (rec == nullptr) return 0;
            rec->bUseNumKP = static_cast<int16_t>(activeEntry().sLuMaroBlk.UseNumKP & 1);
            return 1;
        });
}

KAVENO_API int16_t SetFlags3(const tsCfgFlags3* rec) {
    return dispatchFamily<int16_t>(
        0, [&] { return kaveno_SetFlags3(rec); },
        [&]() -> int16_t {
            if (rec == nullptr) return 0;
            // Normalised like HaltKBSend: any nonzero value becomes 1.
            activeEntry().sLuMaroBlk.UseNumKP = rec->bUseNumKP != 0 ? 1 : 0;
            return 1;
        });
}

// Timing and LEDs of luMaro readers and peKudo sensors.
KAVENO_API int16_t GetTimeParms(tsTimeParms* rec) {
    // All three families have their own record functions; rec is only forwarded.
    return dispatchFamily<int16_t>(
        0, [&] { return kaveno_GetTimeParms(rec); }, [&] { return lumaro_GetTimeParms(rec); },
        [&] { return pekudo_GetTimeParms(rec); });
}

KAVENO_API int16_t SetTimeParms(const tsTimeParms* rec) {
    return dispatchFamily<int16_t>(
        0, [&] { return kaveno_SetTimeParms(rec); }, [&] { return lumaro_SetTimeParms(rec); },
        [&] { return pekudo_SetTimeParms(rec); });
}

// A peKudo sensor's LED value: bit 0 red, bit 1 application control, bit 2
// green. A value outside 0..7 is passed on as the result.
KAVENO_API int16_t GetLEDCtrl(tsLEDCtrl* rec) {
    return dispatchFamily<int16_t>(
        0, [&] { return kaveno_GetLEDCtrl(rec); }, [&] { return lumaro_GetLEDCtrl(rec); },
        [&]() -> int16_t {
            if (rec == nullptr) return 0;
            const int16_t v = pekudo_GetLEDCtrl();
            // All three fields are cleared before the range check, so an out-of-range result
            // leaves rec zeroed.
            rec->bAppCtrlsLED = rec->iRedLEDState = rec->iGrnLEDState = 0;
            if (v < 0 || v > 7) return v;
            // Example: v = 5 (binary 101) gives red 1, application control 0, green 1.
            rec->iRedLEDState = v & 1;
            rec->bAppCtrlsLED = (v >> 1) & 1;
            rec->iGrnLEDState = (v >> 2) & 1;
            return 1;
        });
}

KAVENO_API int16_t SetLEDCtrl(const tsLEDCtrl* rec) {
    return dispatchFamily<int16_t>(
        0, [&] { return kaveno_SetLEDCtrl(rec); }, [&] { return lumaro_SetLEDCtrl(rec); },
        [&]() -> int16_t {
            if (rec == nullptr) return 0;
            // Each nonzero field adds its bit, so red 1, application control 1, green 0 sends 3;
            // the peKudo result is returned as it is.
            return pekudo_SetLEDCtrl(static_cast<int16_t>((rec->iRedLEDState != 0 ? 1 : 0) +
                                                          (rec->bAppCtrlsLED != 0 ? 2 : 0) +
                                                          (rec->iGrnLEDState != 0 ? 4 : 0)));
        });
}

// Records that only kaVeno readers hold.
#define KV_DEFINE_KAVENO_ONLY_PAIR(Type, Get, Set)                            \
    KAVENO_API int16_t Get(Type* rec) {                                       \
        return dispatchFamily<int16_t>(0, [&] { return kaveno_##Get(rec); }); \
    }                                                                         \
    KAVENO_API int16_t Set(const Type* rec) {                                 \
        return dispatchFamily<int16_t>(0, [&] { return kaveno_##Set(rec); }); \
    }
// These pairs pass only a kaVeno branch to dispatchFamily, so luMaro and peKudo devices get what
// dispatchFamily does for a family without a branch.
KV_DEFINE_KAVENO_ONLY_PAIR(tsCfgFlags2, GetFlags2, SetFlags2)
KV_DEFINE_KAVENO_ONLY_PAIR(tsIDBitCnts, GetIDBitCnts, SetIDBitCnts)
KV_DEFINE_KAVENO_ONLY_PAIR(tsIDDispParms, GetIDDispParms, SetIDDispParms)
KV_DEFINE_KAVENO_ONLY_PAIR(tsIDDispParms2, GetIDDispParms2, SetIDDispParms2)
KV_DEFINE_KAVENO_ONLY_PAIR(tsIDDispParms3, GetIDDispParms3, SetIDDispParms3)
KV_DEFINE_KAVENO_ONLY_PAIR(tsBprRlyCtrl, GetBprRlyCtrl, SetBprRlyCtrl)
#undef KV_DEFINE_KAVENO_ONLY_PAIR

KAVENO_API int16_t GetSepFldData(uint8_t* buf, int16_t len) {
    // Separator/field data is likewise kaVeno only; buf and len are not checked here.
    return dispatchFamily<int16_t>(0, [&] { return kaveno_GetSepFldData(buf, len); });
}

KAVENO_API int16_t SetSepFldData(const uint8_t* buf, int16_t len) {
    return dispatchFamily<int16_t>(0, [&] { return kaveno_SetSepFldData(buf, len); });
}

// Card type and priority of the active slot; multi-configuration readers only.
KAVENO_API int64_t GetCardType(void) {
    // -1 stands both for a reader without multi-configuration support and for the guarded
    // fallback, so a caller cannot tell them apart.
    return kaveno::guarded<int64_t>(-1, [] {
        return kaveno::activeIsPlusReader() ? static_cast<int64_t>(activeCfg().iCardType) : -1;
    });
}

KAVENO_API int64_t GetCardPriority(void) {
    return kaveno::guarded<int64_t>(-1, [] {
        return kaveno::activeIsPlusReader() ? static_cast<int64_t>(activeCfg().iCardPriority) : -1;
    });
}

KAVENO_API int16_t SetCardTypePriority(uint16_t cardType, int16_t priority) {
    return kaveno::guarded<int16_t>(0, [&]() -> int16_t {
        // Without a multi-configuration reader nothing is changed and 0 is returned.
        if (!kaveno::activeIsPlusReader()) return 0;
        tsProxCfg& cfg = activeCfg();
        cfg.iCardType = cardType;
        // Priority is reduced to 0 or 1, so 7 stores 1; only the active configuration record is
        // changed, and no lock is taken.
        cfg.iCardPriority = priority != 0 ? 1 : 0;
        return 1;
    });
}

}  // extern "C"
