// The record get and set that the families' configuration records share.
// While a call fails, the active entry's error word says why: the read or
// write bit, with the null-record bit, the not-read bit, or what the record's
// check left there.
#pragma once

#include "kaVenoAPI.h"

#include <cstdint>

namespace kaveno::record {

// Copies a family's stored record out to *rec; `configurationRead` is false
// while the family has not read the configuration the record belongs to.
template <typename T>
int16_t copyRecordOut(tsDevDat& entry, T* rec, bool configurationRead, const T& stored) {
    entry.lLastLibErr = KV_ERR_RECORD_READ;
    if (rec == nullptr) {
        entry.lLastLibErr |= KV_ERR_NULL_RECORD;
        return 0;
    }
    if (!configurationRead) {
        entry.lLastLibErr |= KV_ERR_CFG_NOT_READ;
        return 0;
    }
    *rec = stored;
    entry.lLastLibErr = 0;
    return 1;
}

// Takes *rec in: `check` sees a copy (and may repair it) and answers 1 to
// accept it; `store` keeps the copy and says whether it did.
template <typename T, typename Check, typename Store>
int16_t takeRecordIn(tsDevDat& entry, const T* rec, Check&& check, Store&& store) {
    entry.lLastLibErr = KV_ERR_RECORD_WRITE;
    if (rec == nullptr) {
        entry.lLastLibErr |= KV_ERR_NULL_RECORD;
        return 0;
    }
    T checked = *rec;
    if (check(checked) != 1 || !store(checked)) return 0;
    entry.lLastLibErr = 0;
    return 1;
}

}  // namespace kaveno::record
