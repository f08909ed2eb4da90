// The kaVeno family's record operations on the active configuration slot:
// get and set of each configuration sub-record (checked, stored, the change
// flags raised for the next write), the separator/field data, and the
// settings kept in the slot for block 3.
#include "protocol/record_ops.h"

#include "core/config_layout.h"
#include "core/config_record.h"
#include "core/record_copy.h"
#include "core/record_traits.h"
#include "core/state.h"
#include "protocol/volatile_send.h"
#include "serial/acp.h"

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

template <typename T>
int16_t kavenoGetRecord(T* rec) {
    const tsProxCfg& cfg = activeCfg();
    return copyRecordOut(activeEntry(), rec, cfg.bCfgValid != 0, cfg.*Traits<T>::slot);
}

// Check functions by record type, so the generic set can find its check.
#define KV_CHECK_OF(Record, Type, Get, Set, Check, acp, blocks) \
    int16_t checkOf(Type* rec, int16_t mode) { return Check(rec, mode); }
KAVENO_RECORDS(KV_CHECK_OF)
#undef KV_CHECK_OF

template <typename T>
int16_t kavenoSetRecord(const T* rec) {
    return takeRecordIn(
        activeEntry(), rec, [](T& checked) { return checkOf(&checked, kCheckReport); },
        [](const T& checked) {
            if constexpr (std::is_same_v<T, tsLEDCtrl>) {
                // In ASCII command mode a volatile LED state is not stored: it
                // goes out as the "out.led" setting line over the entry's
                // serial port. Without a connected port nothing is sent, the
                // slot keeps its record and the set fails.
                if (useACPMode != 0 && checked.bVolatile != 0)
                    return acp_SetVolatileLed(checked) != 0;
            }
            storeRecord(activeCfg(), checked);
            return true;
        });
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

int16_t kaveno::protocol::storeBlock3Setting(int32_t tsProxCfg::*member, int32_t value) {
    tsProxCfg& cfg = kaveno::activeCfg();
    cfg.*member = value;
    cfg.bWrtBlk3 = 1;
    return 1;
}
