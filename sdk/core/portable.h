// Small portable helpers used in place of platform-specific ones: case-
// insensitive comparison, lower-casing, file opening with an error number and
// a millisecond clock. They live in namespace kaveno so they never clash with
// the C library's own names.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace kaveno {

// Lower-case mapping of one character; bytes from 0x80 up are valid input
// (the character is taken as unsigned char).
char tolower(char c);

// Difference of the first pair of characters that differ after lower-casing
// (taken as unsigned char), 0 when the texts are equal ignoring case. A null
// text compares as the empty text.
int _stricmp(const char* a, const char* b);
// The same over at most n characters; 0 when n is 0 or below.
int _strnicmp(const char* a, const char* b, int32_t n);

// Value of one hexadecimal digit (either letter case); -1 for any other
// character.
inline int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The two texts are equal when ASCII letters are compared without regard to
// case; every byte counts, so texts of different lengths differ.
bool equalsNoCase(std::string_view a, std::string_view b);

// Opens name with mode; stores the handle (null on failure) and returns 0, or
// the platform's error number.
int fopen_s(FILE** file, const char* name, const char* mode);

// Wall-clock time in milliseconds, through the library clock.
uint64_t GetTickCount();

}  // namespace kaveno
