// Record-level get and set of the configuration sub-records on the active
// configuration slot, the exported record functions with their family
// branches, the separator/field data, and the card type and priority.
#include "core/config_layout.h"
#include "core/config_record.h"
#include "core/dispatch.h"
#include "core/record_traits.h"
#include "core/state.h"
#include "protocol/volatile_send.h"
#include "lumaro/lumaro.h"
#include "serial/acp.h"
#include "pekudo/pekudo.h"

#include <cstring>
#include <type_traits>

namespace {

using namespace kaveno::record;
using kaveno::activeCfg;
using kaveno::activeEntry;

void raiseChangeFlags(tsProxCfg& cfg, unsigned blocks) {
    if (blocks & kBlk0) cfg.bWrtBlk0 = 1;
    if (blocks & kBlk1) cfg.bWrtBlk1 = 1;
    if (blocks & kBlk2) cfg.bWrtBlk2 = 1;
    if (blocks & kBlk3) cfg.bWrtBlk3 = 1;
}

// Stores a checked record in the slot and marks what the next configuration
// write has to send.
template <typename T>
void storeRecord(tsProxCfg& cfg, const T& rec) {
    using Tr = Traits<T>;
    if constexpr (std::is_same_v<T, tsTimeParms>) {
        // iTPCfgFlg3 follows tsCfgFlags3 only; a caller's value never replaces it.
        const int16_t derived = cfg.TimeParms.iTPCfgFlg3;
        cfg.TimeParms = rec;
        cfg.TimeParms.iTPCfgFlg3 = derived;
        raiseChangeFlags(cfg, Tr::changeBlocks);
    } else if constexpr (std::is_same_v<T, tsCfgFlags3>) {
        // iTPCfgFlg3 is rebuilt from these flags, as the layout maps them.
        cfg.CfgFlags3 = rec;
        kaveno::layout::rebuildDerived(cfg);
        raiseChangeFlags(cfg, Tr::changeBlocks);
    } else if constexpr (std::is_same_v<T, tsLEDCtrl> || std::is_same_v<T, tsBprRlyCtrl>) {
        cfg.*Tr::slot = rec;
        if (rec.bVolatile != 0) {
            // Applied at once, not stored by the reader: block 2 goes out now
            // and stays unflagged. The send's own result is not passed on.
            (void)kaveno_SendVolatileBlock2();
        } else {
            raiseChangeFlags(cfg, Tr::changeBlocks);
        }
    } else {
        cfg.*Tr::slot = rec;
        raiseChangeFlags(cfg, Tr::changeBlocks);
    }
}

// In ASCII command mode a volatile LED state is not stored: it goes out as
// the "out.led" setting line over the entry's serial port. Without a
// connected port nothing is sent, the slot keeps its record and the set fails.
int16_t setVolatileLedOverAscii(tsDevDat& entry, const tsLEDCtrl& led) {
    if (!acp_SetVolatileLed(led)) return 0;
    entry.lLastLibErr = 0;
    return 1;
}

template <typename T>
int16_t kavenoGetRecord(T* rec) {
    tsDevDat& entry = activeEntry();
    entry.lLastLibErr = KV_ERR_RECORD_READ;
    if (rec == nullptr) {
        entry.lLastLibErr |= KV_ERR_NULL_RECORD;
        return 0;
    }
    const tsProxCfg& cfg = activeCfg();
    if (!cfg.bCfgValid) {
        entry.lLastLibErr |= KV_ERR_CFG_NOT_READ;
        return 0;
    }
    *rec = cfg.*Traits<T>::slot;
    entry.lLastLibErr = 0;
    return 1;
}

// Check functions by record type, so the generic set can find its check.
#define KV_CHECK_OF(Record, Type, Get, Set, Check, acp, blocks) \
    int16_t checkOf(Type* rec, int16_t mode) { return Check(rec, mode); }
KAVENO_RECORDS(KV_CHECK_OF)
#undef KV_CHECK_OF

template <typename T>
int16_t kavenoSetRecord(const T* rec) {
    tsDevDat& entry = activeEntry();
    entry.lLastLibErr = KV_ERR_RECORD_WRITE;
    if (rec == nullptr) {
        entry.lLastLibErr |= KV_ERR_NULL_RECORD;
        return 0;
    }
    T checked = *rec;
    if (checkOf(&checked, kCheckReport) != 1) return 0;
    if constexpr (std::is_same_v<T, tsLEDCtrl>) {
        if (useACPMode != 0 && checked.bVolatile != 0)
            return setVolatileLedOverAscii(entry, checked);
    }
    storeRecord(activeCfg(), checked);
    entry.lLastLibErr = 0;
    return 1;
}

}  // namespace

#define KV_DEFINE_KAVENO_RECORD_OPS(Record, Type, Get, Set, Check, acp, blocks) \
    int16_t kaveno_##Get(Type* rec) { return kavenoGetRecord(rec); }            \
    int16_t kaveno_##Set(const Type* rec) { return kavenoSetRecord(rec); }
KAVENO_RECORDS(KV_DEFINE_KAVENO_RECORD_OPS)
#undef KV_DEFINE_KAVENO_RECORD_OPS

int16_t kaveno_GetSepFldData(uint8_t* buf, int16_t len) {
    tsDevDat& entry = activeEntry();
    if (buf == nullptr) {
        entry.lLastLibErr |= KV_ERR_NULL_RECORD;
        return 0;
    }
    if (len < KAVENO_SFD_SIZE) return 0;
    const tsProxCfg& cfg = activeCfg();
    if (!cfg.bCfgValid) {
        entry.lLastLibErr |= KV_ERR_CFG_NOT_READ;
        return 0;
    }
    std::memcpy(buf, cfg.SFD.ucBytes, KAVENO_SFD_SIZE);
    entry.lLastLibErr = 0;
    return 1;
}

int16_t kaveno_SetSepFldData(const uint8_t* buf, int16_t len) {
    tsDevDat& entry = activeEntry();
    if (buf == nullptr) {
        entry.lLastLibErr |= KV_ERR_NULL_RECORD;
        return 0;
    }
    if (len < KAVENO_SFD_SIZE) return 0;
    tsProxCfg& cfg = activeCfg();
    std::memcpy(cfg.SFD.ucBytes, buf, KAVENO_SFD_SIZE);
    entry.lLastLibErr = 0;
    cfg.bWrtExt = 1;
    return 1;
}

// ---------------------------------------------------------------------------
// Exported record functions
// ---------------------------------------------------------------------------

using kaveno::dispatchFamily;
using kaveno::unserved;

extern "C" {

// The keyboard-halt flag is the one field that luMaro readers and peKudo
// sensors keep of this record.
KAVENO_API int16_t GetFlags(tsCfgFlags* rec) {
    return dispatchFamily<int16_t>(
        0, [&] { return kaveno_GetFlags(rec); },
        [&]() -> int16_t {
            if (rec == nullptr) return 0;
            rec->bHaltKBSnd = static_cast<int16_t>(activeEntry().sLuMaroBlk.HaltKBSend & 1);
            return 1;
        },
        [&]() -> int16_t {
            if (rec == nullptr) return 0;
            rec->bHaltKBSnd = static_cast<int16_t>(activeEntry().sPeKudoBlk.iHaltKB);
            return 1;
        });
}

KAVENO_API int16_t SetFlags(const tsCfgFlags* rec) {
    return dispatchFamily<int16_t>(
        0, [&] { return kaveno_SetFlags(rec); },
        [&]() -> int16_t {
            if (rec == nullptr) return 0;
            activeEntry().sLuMaroBlk.HaltKBSend = rec->bHaltKBSnd != 0 ? 1 : 0;
            return 1;
        },
        [&]() -> int16_t {
            if (rec == nullptr) return 0;
            activeEntry().sPeKudoBlk.iHaltKB = rec->bHaltKBSnd;
            return 1;
        });
}

// luMaro readers keep the numeric keypad flag of this record.
KAVENO_API int16_t GetFlags3(tsCfgFlags3* rec) {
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
            activeEntry().sLuMaroBlk.UseNumKP = rec->bUseNumKP != 0 ? 1 : 0;
            return 1;
        });
}

// Timing and LEDs of luMaro readers and peKudo sensors.
KAVENO_API int16_t GetTimeParms(tsTimeParms* rec) {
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
            rec->bAppCtrlsLED = rec->iRedLEDState = rec->iGrnLEDState = 0;
            if (v < 0 || v > 7) return v;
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
KV_DEFINE_KAVENO_ONLY_PAIR(tsCfgFlags2, GetFlags2, SetFlags2)
KV_DEFINE_KAVENO_ONLY_PAIR(tsIDBitCnts, GetIDBitCnts, SetIDBitCnts)
KV_DEFINE_KAVENO_ONLY_PAIR(tsIDDispParms, GetIDDispParms, SetIDDispParms)
KV_DEFINE_KAVENO_ONLY_PAIR(tsIDDispParms2, GetIDDispParms2, SetIDDispParms2)
KV_DEFINE_KAVENO_ONLY_PAIR(tsIDDispParms3, GetIDDispParms3, SetIDDispParms3)
KV_DEFINE_KAVENO_ONLY_PAIR(tsBprRlyCtrl, GetBprRlyCtrl, SetBprRlyCtrl)
#undef KV_DEFINE_KAVENO_ONLY_PAIR

KAVENO_API int16_t GetSepFldData(uint8_t* buf, int16_t len) {
    return dispatchFamily<int16_t>(0, [&] { return kaveno_GetSepFldData(buf, len); });
}

KAVENO_API int16_t SetSepFldData(const uint8_t* buf, int16_t len) {
    return dispatchFamily<int16_t>(0, [&] { return kaveno_SetSepFldData(buf, len); });
}

// Card type and priority of the active slot; multi-configuration readers only.
KAVENO_API int64_t GetCardType(void) {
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
        if (!kaveno::activeIsPlusReader()) return 0;
        tsProxCfg& cfg = activeCfg();
        cfg.iCardType = cardType;
        cfg.iCardPriority = priority != 0 ? 1 : 0;
        return 1;
    });
}

}  // extern "C"
