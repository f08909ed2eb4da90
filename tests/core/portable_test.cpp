// Portable helpers and the logging switch.
#include "core/diagnostics.h"
#include "core/portable.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Reduces a comparison result to -1, 0 or 1, so the table can state the expected order without
// depending on the size of the value _stricmp returns.
int sign(int v) { return (v > 0) - (v < 0); }

TEST(Portable, CaseInsensitiveComparison) {
    struct Case {
        const char* a;
        const char* b;
        int expected;  // sign of the result
    };
    // The rows pin the ordering rules: case is ignored only for ASCII letters, a text that is a
    // prefix of a longer one sorts below it, and a byte such as 0xC4 is neither folded nor treated
    // as negative, so it sorts above every ASCII byte.
    const Case cases[] = {
        {"", "", 0},         {"HID#Vid_F1A0", "hid#vid_f1a0", 0},
        {"abc", "ABD", -1},  {"abd", "ABC", 1},
        {"abc", "abcd", -1},                         // a text is below a longer text it begins
        {"ABCD", "abc", 1},  {"\xC4x", "\xC4X", 0},  // bytes above 0x7F compare as themselves
        {"\xC4", "a", 1},                            // and sort above ASCII
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(sign(kaveno::_stricmp(c.a, c.b)), c.expected);
    }
    // Beyond the sign, the magnitude is fixed: 'a' against 'C' lowers to 'a' and 'c', so the
    // expected result is 'a' - 'c', which is -2.
    EXPECT_EQ(kaveno::_stricmp("a", "C"), 'a' - 'c') << "the difference of the lower-cased pair";
    // A null first argument is expected to compare equal to an empty text rather than fault.
    EXPECT_EQ(kaveno::_stricmp(nullptr, ""), 0);
}

TEST(Portable, BoundedCaseInsensitiveComparison) {
    EXPECT_EQ(kaveno::_strnicmp("abcX", "ABCy", 3), 0);
    EXPECT_NE(kaveno::_strnicmp("abcX", "ABCy", 4), 0);
    // A count of zero, or a negative count on the next line, compares nothing and reports
    // equality.
    EXPECT_EQ(kaveno::_strnicmp("x", "y", 0), 0);
    EXPECT_EQ(kaveno::_strnicmp("x", "y", -1), 0);
    EXPECT_EQ(kaveno::_strnicmp("ab", "AB", 100), 0) << "stops at the terminator";
    EXPECT_LT(kaveno::_strnicmp("ab", "ABC", 100), 0);
}

TEST(Portable, LowerCase) {
    EXPECT_EQ(kaveno::tolower('Q'), 'q');
    EXPECT_EQ(kaveno::tolower('q'), 'q');
    EXPECT_EQ(kaveno::tolower('\xC4'), '\xC4');
}

TEST(Portable, OpenReportsTheErrorNumber) {
    // The handle starts as a non-null junk value, so the check below can see that a failed open
    // writes nullptr back.
    FILE* f = reinterpret_cast<FILE*>(1);
    EXPECT_EQ(kaveno::fopen_s(&f, "/nonexistent-folder/none.txt", "r"), ENOENT);
    EXPECT_EQ(f, nullptr);
    // A null out-pointer is refused with EINVAL before any file is opened.
    EXPECT_EQ(kaveno::fopen_s(nullptr, "x", "r"), EINVAL);
    EXPECT_EQ(kaveno::fopen_s(&f, "/dev/null", "r"), 0);
    ASSERT_NE(f, nullptr);
    std::fclose(f);
}

TEST(Portable, TickCountComesFromTheLibraryClock) {
    // The scoped clock is what GetTickCount is expected to read, so advancing it by 250 must move
    // the tick count by exactly 250.
    kaveno::platform::ScopedTestClock clock;
    const uint64_t start = kaveno::GetTickCount();
    EXPECT_EQ(start, clock->nowMs());
    clock->advance(250);
    EXPECT_EQ(kaveno::GetTickCount(), start + 250);
}

// Sets or removes KAVENOAPI_LOGGING for one test and puts it back.
class LoggingEnv {
public:
    explicit LoggingEnv(const char* value) {
        // The old value is saved only when the variable existed, so the destructor can tell an
        // absent variable (unset again) from an empty one (restored as "").
        if (const char* old = std::getenv(kName)) saved_ = old;
        // A null value removes the variable; any other value, "" included, is set with overwrite
        // on.
        if (value != nullptr)
            setenv(kName, value, 1);
        else
            unsetenv(kName);
    }
    ~LoggingEnv() {
        if (saved_)
            setenv(kName, saved_->c_str(), 1);
        else
            unsetenv(kName);
    }

private:
    static constexpr const char* kName = "KAVENOAPI_LOGGING";
    std::optional<std::string> saved_;
};

// A no-op whose only role is to provide an address to compare with markerFunction().
void marker() {}

TEST(Diagnostics, LoggingIsOnWhenTheVariableExistsEvenEmpty) {
    {
        LoggingEnv env("");
        EXPECT_TRUE(kaveno::isLoggingEnabled());
    }
    {
        LoggingEnv env("0");
        // "0" also switches logging on: only the presence of the variable counts, not its text.
        EXPECT_TRUE(kaveno::isLoggingEnabled());
    }
    // This guard lives to the end of the test, so the variable stays removed for the last check
    // and is put back afterwards.
    LoggingEnv env(nullptr);
    EXPECT_FALSE(kaveno::isLoggingEnabled());
}

TEST(Diagnostics, MarkerFunctionIsKeptOnlyWhileLogging) {
    {
        LoggingEnv env(nullptr);
        // With the variable removed, SetMarkerFunction is expected to drop the pointer, so
        // markerFunction() stays null.
        SetMarkerFunction(marker);
        EXPECT_EQ(kaveno::markerFunction(), nullptr);
    }
    LoggingEnv env("");
    SetMarkerFunction(marker);
    EXPECT_EQ(kaveno::markerFunction(), &marker);
    // Passing nullptr clears a marker that was kept earlier.
    SetMarkerFunction(nullptr);
    EXPECT_EQ(kaveno::markerFunction(), nullptr);
}

}  // namespace
