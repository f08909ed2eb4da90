// Portable string, file and clock helpers.
#include "core/portable.h"

#include "platform/clock.h"

#include <cctype>
#include <cerrno>

namespace kaveno {

// std::tolower takes its argument as an unsigned char value or EOF, so a byte from 0x80 up is
// widened through unsigned char first rather than passed as a negative char.
char tolower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

namespace {

int lowerByte(char c) { return static_cast<unsigned char>(kaveno::tolower(c)); }

// Compares at most limit characters; a negative limit means no limit.
int compareIgnoringCase(const char* a, const char* b, int64_t limit) {
    if (a == nullptr) a = "";
    if (b == nullptr) b = "";
    int diff = 0;
    // A negative limit never ends the loop by count; only a difference or a terminator stops it,
    // e.g. "abc" against "ABD" stops at index 2 with 'c' - 'd' = -1.
    for (int64_t i = 0; limit < 0 || i < limit; ++i) {
        diff = lowerByte(a[i]) - lowerByte(b[i]);
        if (diff != 0 || a[i] == '\0' || b[i] == '\0') break;
    }
    return diff;
}

}  // namespace

int _stricmp(const char* a, const char* b) { return compareIgnoringCase(a, b, -1); }

int _strnicmp(const char* a, const char* b, int32_t n) {
    // Without this check a negative n would reach compareIgnoringCase as "no limit".
    if (n <= 0) return 0;
    return compareIgnoringCase(a, b, n);
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        // Only A to Z are folded here, independent of locale, unlike kaveno::tolower.
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

int fopen_s(FILE** file, const char* name, const char* mode) {
    if (file == nullptr) return EINVAL;
    *file = nullptr;
    if (name == nullptr || mode == nullptr) return EINVAL;
    errno = 0;
    *file = std::fopen(name, mode);
    if (*file != nullptr) return 0;
    // EIO covers a failed open that set no errno, so failure never returns 0.
    return errno != 0 ? errno : EIO;
}

uint64_t GetTickCount() { return platform::nowMs(); }

}  // namespace kaveno
