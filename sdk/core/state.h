// Process-wide library state that is not exported, and the small helpers that
// every module uses to reach the active device.
#pragma once

#include "kaVenoAPI.h"

#include <pthread.h>

#include <cstdint>

// Connect product mask: which families a connect searches (1 kaVeno, 2 luMaro,
// 4 peKudo). -1 searches them all.
extern int32_t iConnectProduct;
// Value that every call returns when it does not apply to the active device.
extern int16_t iUnsupportedProductErr;

namespace kaveno {

// Search kinds of iCnctDevType (SetDevTypeSrch): one transport, or all of them.
constexpr uint16_t kSearchUsb = 0;
constexpr uint16_t kSearchSerial = 1;
constexpr uint16_t kSearchNetwork = 2;
constexpr uint16_t kSearchAll = 0xFFFF;

// True when the connect's search kind takes in the given transport.
inline bool searches(uint16_t kind) { return iCnctDevType == kind || iCnctDevType == kSearchAll; }

// 0 <= iActDev < iDevsFnd, compared as signed 16-bit numbers, and inside
// the table whatever a caller stored in the exported iDevsFnd.
inline bool hasActiveDevice() {
    return iActDev >= 0 && iActDev < iDevsFnd && iActDev < KAVENO_MAX_DEVICES;
}

// iActDev addresses a record of the table (whether or not a device is there).
inline bool activeIndexInTable() { return iActDev >= 0 && iActDev < KAVENO_MAX_DEVICES; }

inline tsDevDat& activeEntry() { return DevDat[iActDev]; }

// The entry iActDev addresses, or null when iActDev lies outside the table (a
// caller may store any value in the exported iActDev). The entry count is not
// consulted: a connect fills entries before it counts them.
inline tsDevDat* addressedEntry() { return activeIndexInTable() ? &DevDat[iActDev] : nullptr; }

// The configuration slot that iActConfig selects in the active entry.
inline tsProxCfg& activeCfg() {
    tsDevDat& d = activeEntry();
    return d.sCfg[d.iActConfig < KAVENO_MAX_CONFIGS ? d.iActConfig : 0];
}

inline int32_t activeProduct() { return hasActiveDevice() ? activeEntry().iProduct : 0; }

// Valid active device of the kaVeno family.
inline bool activeIsKaVeno() {
    return hasActiveDevice() && activeEntry().iProduct == KAVENO_PRODUCT_KAVENO;
}

// Valid active device of the kaVeno family that is a multi-configuration reader.
inline bool activeIsPlusReader() {
    return hasActiveDevice() && activeEntry().iProduct == KAVENO_PRODUCT_KAVENO &&
           activeEntry().iPlusState == 2;
}

// True while the device table still holds the image it was loaded with (until
// the first _APIinit has run); the table's initialisation loops skip it then.
bool tableAsLoaded();
// Records that the first initialisation has run: the table no longer holds
// its load image.
void tableInitialised();

// Stores value unless the field already holds it. Loops over the whole table
// use it, so entries that already hold the value are only read: their pages
// stay shared with the library file (the table's load image) and cost no
// private copy at every connect and at exit.
template <typename T, typename V>
inline void storeIfChanged(T& field, V value) {
    if (field != static_cast<T>(value)) field = static_cast<T>(value);
}

// Clears one entry to its load-time state: all zero, no HID handle, and the
// two-byte separator/field header marker in slots 0 to 9.
void clearEntry(tsDevDat& entry);

// Holds apiLock for the lifetime of the guard.
class ApiLockGuard {
public:
    ApiLockGuard() { pthread_mutex_lock(&apiLock); }
    ~ApiLockGuard() { pthread_mutex_unlock(&apiLock); }
    ApiLockGuard(const ApiLockGuard&) = delete;
    ApiLockGuard& operator=(const ApiLockGuard&) = delete;
};

// Marks an exported call on this thread. Library log lines written while
// one runs are collected and reach standard error in one write when the
// outermost call ends (or when the collection fills): one system call per
// call instead of one per line. The outermost call also reads the logging
// switch once for all of its exchanges (core/diagnostics.h).
class LogBatch {
public:
    LogBatch() noexcept;
    ~LogBatch();
    LogBatch(const LogBatch&) = delete;
    LogBatch& operator=(const LogBatch&) = delete;
};

// Runs body and returns its result; an exception never crosses the C
// boundary: it turns into the given failure value.
template <typename R, typename F>
R guarded(R failure, F&& body) noexcept {
    LogBatch batch;
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

template <typename F>
void guardedVoid(F&& body) noexcept {
    LogBatch batch;
    try {
        body();
    } catch (...) {
    }
}

}  // namespace kaveno

// Internal operations of the library state.
void mutexInit(pthread_mutex_t* mutex);
void mutexDeInit(pthread_mutex_t* mutex);
void lock(pthread_mutex_t* mutex);
void unlock(pthread_mutex_t* mutex);
void kaveno_Init();
void InitLocalParms();
void InitUSBParms();
void InitSerialParms();
void kaveno_Exit();
int16_t kaveno_SetActDev(int16_t index);
int16_t kaveno_GetActDev();
int16_t kaveno_GetDevCnt();
uint8_t kaveno_GetActConfig();

// Initialisation and teardown steps that other modules provide.
void CPort_Init();
int UsbDriver_Init();
void UsbDriver_Exit();
void lumaro_Init();
void pekudo_Init();
