// Exported card ID reading: the lock of the two ID reads, the device checks,
// the family dispatch and the module buffers that the byte-wise calls read.
#include "core/dispatch.h"
#include "core/state.h"
#include "lumaro/lumaro.h"
#include "pekudo/pekudo.h"
#include "protocol/card_id.h"

#include <algorithm>
#include <cstring>

namespace {

// Bit count of the last active ID read through GetActiveID or GetActiveID32.
int16_t lastIdBitCount = 0;

using IdReader = int16_t (*)(uint8_t*, int16_t);

// Reads the ID under the lock with the family's reader, then keeps the
// first bytes of the caller's buffer (at most 32) and the bit count.
int16_t readActiveId(uint8_t* buffer, int16_t size, IdReader kavenoReader, IdReader lumaroReader,
                     IdReader pekudoReader) noexcept {
    return kaveno::guarded<int16_t>(0, [&]() -> int16_t {
        kaveno::ApiLockGuard lock;
        if (!kaveno::hasActiveDevice()) return iUnsupportedProductErr;
        IdReader reader = nullptr;
        switch (kaveno::activeEntry().iProduct) {
            case KAVENO_PRODUCT_KAVENO: reader = kavenoReader; break;
            case KAVENO_PRODUCT_LUMARO: reader = lumaroReader; break;
            case KAVENO_PRODUCT_PEKUDO: reader = pekudoReader; break;
            default: return iUnsupportedProductErr;
        }
        const int16_t bits = reader(buffer, size);
        const size_t kept =
            buffer == nullptr ? 0 : std::min<size_t>(std::max<int16_t>(size, 0), kActiveIdBufSize);
        if (kept > 0 && buffer != activeIDBuf) std::memmove(activeIDBuf, buffer, kept);
        std::memset(activeIDBuf + kept, 0, kActiveIdBufSize - kept);
        lastIdBitCount = bits;
        return bits;
    });
}

// The size used for activeIDBuf: 0..32 as given, anything else 32.
int16_t bufferSize(int16_t size) {
    return size >= 0 && size <= kActiveIdBufSize ? size : static_cast<int16_t>(kActiveIdBufSize);
}

}  // namespace

int16_t kaveno_getActiveID(int16_t size) {
    activeIDBufSz = bufferSize(size);
    std::memset(activeIDBuf, 0, static_cast<size_t>(activeIDBufSz));
    return GetActiveID(activeIDBuf, activeIDBufSz);
}

int16_t kaveno_getActiveID32(int16_t size) {
    activeIDBufSz = bufferSize(size);
    std::memset(activeIDBuf, 0, static_cast<size_t>(activeIDBufSz));
    return GetActiveID32(activeIDBuf, activeIDBufSz);
}

extern "C" {

KAVENO_API int16_t GetActiveID(uint8_t* buffer, int16_t size) {
    return readActiveId(buffer, size, kaveno_GetActiveID, lumaro_GetActiveID, pekudo_GetActiveID);
}

KAVENO_API int16_t GetActiveID32(uint8_t* buffer, int16_t size) {
    return readActiveId(buffer, size, kaveno_GetActiveID32, lumaro_GetActiveID32,
                        pekudo_GetActiveID32);
}

KAVENO_API int16_t getActiveID(int16_t size) {
    return kaveno::dispatchFamily<int16_t>(
        0, [&] { return kaveno_getActiveID(size); }, kaveno::unserved,
        [&] { return pekudo_getActiveID(size); });
}

KAVENO_API int16_t getActiveID32(int16_t size) {
    return kaveno::dispatchFamily<int16_t>(
        0, [&] { return kaveno_getActiveID32(size); }, kaveno::unserved,
        [&] { return pekudo_getActiveID32(size); });
}

KAVENO_API uint8_t getActiveID_byte(int16_t index) {
    if (kaveno::activeProduct() == KAVENO_PRODUCT_PEKUDO) return pekudo_getActiveID_byte(index);
    if (index < 0 || index > activeIDBufSz || index >= kActiveIdBufSize) return 0;
    return activeIDBuf[index];
}

KAVENO_API int16_t GetQueuedID(int16_t first, int16_t second) {
    return kaveno::dispatchFamily<int16_t>(
        0, [&] { return kaveno_GetQueuedID(first, second); }, [] { return lumaro_GetQueuedID(); },
        [&] { return pekudo_GetQueuedID(first, second); });
}

// A luMaro reader: indexes 0..31 the ID bytes, 32 asks the queue age, 33
// gives the count of that answer.
KAVENO_API int64_t GetQueuedID_index(int16_t index) {
    return kaveno::dispatchFamily<int64_t>(
        0, [&] { return kaveno_GetQueuedID_index(index); },
        [&]() -> int64_t {
            if (index >= 0 && index < 32) return lumaro_GetQueuedID_index(index);
            if (index == 32) return lumaro_GetQueuedAge(0);
            if (index == 33) return lumaro_GetQueuedAge(1);
            return iUnsupportedProductErr;
        },
        [&] { return pekudo_GetQueuedID_index(index); });
}

KAVENO_API int16_t getActiveCardData(void) {
    return kaveno::dispatchFamily<int16_t>(0, [] { return kaveno_getActiveCardData(); });
}

KAVENO_API int16_t getActiveCardData_byte(int16_t index) {
    return kaveno::dispatchFamily<int16_t>(0, [&]() -> int16_t {
        return index >= 0 && index < kActiveCardDataSize ? activeCardDataBuf[index] : 0;
    });
}

}  // extern "C"
