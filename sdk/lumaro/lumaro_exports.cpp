// The exported luMaro functions: each checks that the active device is a
// luMaro reader (else the unsupported-product code) and works on its block.
#include "core/dispatch.h"
#include "lumaro/lumaro.h"

namespace {

using kaveno::activeEntry;

// A beeper nibble holds a 3-bit count plus the long bit 0x08, and kBeeperLongResult is added to
// the getter's result when that bit is set. Example: good read, 2 long beeps is nibble 0x0A, read
// back as 2 + 128 = 130.
constexpr int kBeeperGoodRead = 2;
constexpr int kBeeperBadRead = 3;
constexpr int kMaxBeeperCount = 4;
constexpr uint8_t kBeeperLong = 0x08;
constexpr uint8_t kBeeperCountMask = 0x07;
constexpr int16_t kBeeperLongResult = 128;
// Only track bits 0..2 survive a set, and key byte indexes run 0..15.
constexpr uint8_t kTrackEnableMask = 0x07;
constexpr int kKeyBytes = 16;

// The product check runs only after hasActiveDevice, so activeEntry is never read without an
// active device.
bool activeIsLuMaro() {
    return kaveno::hasActiveDevice() && activeEntry().iProduct == KAVENO_PRODUCT_LUMARO;
}

// Runs the body on a luMaro reader; otherwise, or when the body throws, the
// result is `unsupported`.
template <typename R, typename F>
R onLuMaro(R unsupported, F&& body) noexcept {
    return kaveno::guarded<R>(unsupported, [&]() -> R {
        if (!activeIsLuMaro()) return unsupported;
        // The body's own result type is converted to R; for example, an int16_t from a lumaro_
        // helper becomes the int16_t, uint8_t or int64_t the export returns.
        return static_cast<R>(body());
    });
}

// For callers without a fallback value, the unsupported-product code, converted to R, is the
// result.
template <typename R, typename F>
R onLuMaro(F&& body) noexcept {
    return onLuMaro<R>(static_cast<R>(iUnsupportedProductErr), std::forward<F>(body));
}

// Every caller runs inside an onLuMaro body, so the active entry has already been checked.
sLuMaroBlk& block() { return activeEntry().sLuMaroBlk; }

// API field numbers start at 1. userField maps them to the zero-based array, so field 1 is
// UserField[0]; validField must pass first.
bool validField(int16_t field) { return field >= 1 && field <= LUMARO_USER_FIELDS; }

sUserField& userField(int16_t field) { return block().UserField[field - 1]; }

// Stores a user field member: a flag as 1 or 0, any other member as its low
// eight bits. 0 for a field outside 1..11.
int16_t setMember(int16_t field, uint8_t sUserField::*member, int16_t value, bool flag) {
    // Example: a flag set with 5 stores 1, and a byte member set with 300 stores 300 & 0xFF = 44.
    // Only the library's copy changes here.
    if (!validField(field)) return 0;
    userField(field).*member = flag ? (value != 0 ? 1 : 0) : static_cast<uint8_t>(value);
    return 1;
}

// A field out of range and a stored 0 both read as 0.
int16_t getMember(int16_t field, uint8_t sUserField::*member) {
    return validField(field) ? userField(field).*member : 0;
}

// Nibble of the beeper byte: the upper one for good reads, the lower one for
// bad reads.
int beeperShift(int16_t which) { return which == kBeeperGoodRead ? 4 : 0; }

}  // namespace

extern "C" {

// User field members: flags, then bytes.
#define KV_LUMARO_FIELD(Name, member, flag)                                              \
    KAVENO_API int16_t luMaroSetField##Name(int16_t field, int16_t value) {              \
        return onLuMaro<int16_t>(                                                        \
            [&] { return setMember(field, &sUserField::member, value, flag); });         \
    }                                                                                    \
    KAVENO_API int16_t luMaroGetField##Name(int16_t field) {                             \
        return onLuMaro<int16_t>([&] { return getMember(field, &sUserField::member); }); \
    }
// Each line defines one set/get export pair. The first five treat the member as a flag; the rest
// store bytes. For example, MagField maps to sUserField::Field.
KV_LUMARO_FIELD(Enable, Enable, true)
KV_LUMARO_FIELD(Skip, Skip, true)
KV_LUMARO_FIELD(ShowSepSen, ShowSepSen, true)
KV_LUMARO_FIELD(ShowLRC, ShowLRC, true)
KV_LUMARO_FIELD(IgnoreLRC, IgnoreLRC, true)
KV_LUMARO_FIELD(Track, Track, false)
KV_LUMARO_FIELD(MagField, Field, false)
KV_LUMARO_FIELD(Offset, ByteOffset, false)
KV_LUMARO_FIELD(Length, Length, false)
KV_LUMARO_FIELD(Term, Termination, false)
KV_LUMARO_FIELD(KeyCount, nKeys, false)
#undef KV_LUMARO_FIELD

KAVENO_API int16_t luMaroSetFieldKeydata(int16_t field, int16_t index, int16_t value) {
    return onLuMaro<int16_t>([&]() -> int16_t {
        // The index must be 0..15, the length of Keybyte.
        if (!validField(field) || index < 0 || index >= kKeyBytes) return 0;
        userField(field).Keybyte[index] = static_cast<uint8_t>(value);
        return 1;
    });
}

KAVENO_API int16_t luMaroGetFieldKeydata(int16_t field, int16_t index) {
    return onLuMaro<int16_t>([&]() -> int16_t {
        if (!validField(field) || index < 0 || index >= kKeyBytes) return 0;
        // As with the other getters, 0 is also the answer for bad arguments.
        return userField(field).Keybyte[index];
    });
}

KAVENO_API int16_t luMaroSetTrackEnables(int16_t mask) {
    return onLuMaro<int16_t>([&]() -> int16_t {
        // Example: a mask of 0x0F stores 0x07.
        block().TrackEnables = static_cast<uint8_t>(mask & kTrackEnableMask);
        return 1;
    });
}

KAVENO_API int16_t luMaroGetTrackEnables(void) {
    // Returns the stored mask with no range check, since a set keeps it within 0..7.
    return onLuMaro<int16_t>([] { return static_cast<int16_t>(block().TrackEnables); });
}

KAVENO_API int16_t luMaroSetLED(int16_t led, int16_t color) {
    // The result of lumaro_SetLED is passed back unchanged.
    return onLuMaro<int16_t>([&] { return lumaro_SetLED(led, color); });
}

KAVENO_API int16_t luMaroGetLED(int16_t led) {
    return onLuMaro<int16_t>([&]() -> int16_t {
        // Indexes at or beyond LUMARO_LED_STATES give 0 rather than reading past LedColor.
        return led >= 0 && led < LUMARO_LED_STATES ? block().LedColor[led] : 0;
    });
}

KAVENO_API int16_t luMaroSetBeeper(int16_t which, int16_t count, int16_t longBeep) {
    return onLuMaro<int16_t>([&]() -> int16_t {
        // Counts above 4 would spill into the long bit, so they are refused along with any other
        // which value.
        if ((which != kBeeperGoodRead && which != kBeeperBadRead) || count < 0 ||
            count > kMaxBeeperCount)
            return 0;
        const int shift = beeperShift(which);
        const unsigned nibble = static_cast<unsigned>(count) | (longBeep ? kBeeperLong : 0u);
        const unsigned kept = block().Beeper & ~(0x0Fu << shift);
        // Example: good read, count 3, long: the nibble is 0x0B and the shift is 4. A Beeper of
        // 0x12 keeps 0x02 and becomes 0xB2, so the bad-read nibble is untouched.
        block().Beeper = static_cast<uint8_t>(kept | nibble << shift);
        return 1;
    });
}

KAVENO_API int16_t luMaroGetBeeper(int16_t which) {
    return onLuMaro<int16_t>([&]() -> int16_t {
        if (which != kBeeperGoodRead && which != kBeeperBadRead) return 0;
        // Example: Beeper 0xB2 read for a good read gives nibble 0x0B, so the result is 3 + 128 =
        // 131.
        const unsigned nibble = block().Beeper >> beeperShift(which) & 0x0Fu;
        return static_cast<int16_t>((nibble & kBeeperCountMask) +
                                    (nibble & kBeeperLong ? kBeeperLongResult : 0));
    });
}

KAVENO_API int16_t luMaroSetActiveID(int16_t track, int16_t field, int16_t offset, int16_t term) {
    return onLuMaro<int16_t>([&]() -> int16_t {
        // track must be 1..3, field 1..50 and offset 0..100. term is stored unchecked, and
        // iIDLength is left as it was.
        if (track < 1 || track > 3 || field < 1 || field > 50 || offset < 0 || offset > 100)
            return 0;
        sLuMaroBlk& blk = block();
        blk.iIDTrack = track;
        blk.iIDField = field;
        blk.iIDOffset = offset;
        blk.iIDTerm = term;
        // The entry's last library error is cleared only when the values are accepted.
        activeEntry().lLastLibErr = 0;
        return 1;
    });
}

KAVENO_API int16_t luMaroIsDataAvailable(void) {
    return onLuMaro<int16_t>([] { return lumaro_IsDataAvailable(); });
}

KAVENO_API int16_t luMaroClearDataAvailable(void) {
    return onLuMaro<int16_t>([] { return lumaro_ClearDataAvailable(); });
}

// Not tied to the family: it exchanges with whatever device is active.
KAVENO_API int16_t luMaroClearOverrun(void) {
    // With no entry in the table, the result is 0, not the unsupported-product code.
    return kaveno::guarded<int16_t>(0, [] {
        if (!kaveno::activeIndexInTable()) return int16_t{0};
        return lumaro_ClearOverrun();
    });
}

KAVENO_API uint8_t* luMaroGetTrackData(int16_t track, int16_t decode) {
    // A pointer result has nullptr as its fallback instead of an error code.
    return onLuMaro<uint8_t*>(nullptr, [&] { return lumaro_GetTrackData(track, decode); });
}

KAVENO_API uint8_t luMaroGetTrackData_BYTE(int16_t track, int16_t decode, int16_t index) {
    return onLuMaro<uint8_t>([&] { return lumaro_GetTrackDataByte(track, decode, index); });
}

KAVENO_API uint8_t* luMaroGetTrackFieldOffset(int16_t track, int16_t field, int16_t offset,
                                              int16_t length, int16_t term, int16_t decode) {
    return onLuMaro<uint8_t*>(nullptr, [&] {
        return lumaro_GetTrackFieldOffset(track, field, offset, length, term, decode);
    });
}

KAVENO_API int32_t luMaroGetSystemInternalCount(int16_t counter) {
    return onLuMaro<int32_t>([&] { return lumaro_GetSystemInternalCount(counter); });
}

KAVENO_API int64_t luMaroGetSystemUptime(void) {
    // The uptime and card counts are widened to int64_t for the export.
    return onLuMaro<int64_t>([] { return static_cast<int64_t>(lumaro_GetSystemUptime()); });
}

KAVENO_API int64_t luMaroGetSystemCardsRead(void) {
    return onLuMaro<int64_t>([] { return static_cast<int64_t>(lumaro_GetSystemCardsRead()); });
}

}  // extern "C"
