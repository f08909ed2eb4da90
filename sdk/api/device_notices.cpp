// Exported device arrival and removal notices: whole names, or names given
// character by character; each family's notice enters its own devices.
#include "core/dispatch.h"
#include "core/product_ids.h"
#include "lumaro/lumaro.h"
#include "pekudo/pekudo.h"
#include "table/entries.h"

#include <cstring>

namespace {

// Names assembled character by character: positions 0..254, terminated.
constexpr int kNoticeNameSize = 257;
constexpr int16_t kNoticeLastPosition = 254;
constexpr int16_t kNoticeRunIndex = 255;
char arrivalName[kNoticeNameSize];
char removalName[kNoticeNameSize];

// The arrival notice of the kaVeno family.
int16_t kaveno_ChkAddArrival(const char* name) {
    return kaveno::table::addArrival(
        name, {kaveno::ids::kKaVenoDefaultVid, kaveno::ids::kKaVenoDefaultPid,
               kaveno::ids::kKaVenoDefaultPid, KAVENO_PRODUCT_KAVENO, nullptr});
}

// Stores one character of a notice name; index 255 runs the notice.
template <typename Run>
int16_t buildNoticeName(char* buffer, int16_t index, char c, Run run) {
    if (index == 0) std::memset(buffer, 0, kNoticeNameSize);
    if (index >= 0 && index <= kNoticeLastPosition) {
        buffer[index] = c;
        return 1;
    }
    if (index == kNoticeRunIndex) return run(buffer);
    return 0;
}

}  // namespace

extern "C" {

KAVENO_API int16_t ChkAddArrival(const char* name) {
    return kaveno::dispatchFamily<int16_t>(
        0, [&] { return kaveno_ChkAddArrival(name); }, [&] { return lumaro_ChkAddArrival(name); },
        [&] { return pekudo_ChkAddArrival(name); });
}

KAVENO_API int16_t chkAddArrival_char(int16_t index, char c) {
    return kaveno::guarded<int16_t>(0, [&] {
        return buildNoticeName(arrivalName, index, c,
                               [](const char* n) { return ChkAddArrival(n); });
    });
}

KAVENO_API int16_t ChkDelRemoval(const char* name) {
    return kaveno::guarded<int16_t>(0, [&] { return kaveno::table::removeByName(name); });
}

KAVENO_API int16_t chkDelRemoval_char(int16_t index, char c) {
    return kaveno::guarded<int16_t>(0, [&] {
        return buildNoticeName(removalName, index, c,
                               [](const char* n) { return ChkDelRemoval(n); });
    });
}

}  // extern "C"
