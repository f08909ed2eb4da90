// Error table, help and version texts, character classes, upper-casing and the
// bracketed file-location rule.
#include "tool_test_support.h"
#include "utility.h"

#include <map>

using namespace toolTest;

namespace {

// Expected text for every code the table knows. std::map keeps the keys in ascending order, so the
// loop below checks codes from 1 up to 500 in order.
const std::map<int, std::string> kExpectedMessages = {
    {1, "The entered main command is wrong"},
    {2, "Reader Not Connected"},
    {4, "Reader Not Supported"},
    {5, "Command Not Supported for Linux and Mac Platform"},
    {6, "Multiple Readers Connected"},
    {7, "Unable to reset Reader. Please try again."},
    {11, "The file was either modified or tampered"},
    {99, "Unable to display configuration settings of the reader."},
    {100, "A file with this name already exists in this location. Please use a different name."},
    {101, "Entered Sub Command for Secure HWG+ is incorrect"},
    {102, "Entered File Command for Secure HWG+ is incorrect"},
    {103, "Entered File Location for Secure HWG+ is incorrect"},
    {104, "Entered file extension for Secure HWG+ is incorrect(Only .hwg+ is supported)"},
    {105, "Secure API Failed"},
    {106,
     "Entered File Location Command for Secure HWG+ is incorrect. Please use [] bracket for "
     "fileLocation"},
    {301, "Entered Sub Command for INI is incorrect"},
    {302, "Entered File Command for INI is incorrect"},
    {303, "Entered File Location for INI is incorrect"},
    {304, "Entered file extension for INI is incorrect(Only .ini is supported)"},
    {305, "INI API Failed"},
    {306,
     "Entered File Location Command for INI is incorrect. Please use [] bracket for "
     "fileLocation"},
    {307, "Reader can only accept secure HWG+ configuration updates."},
    {308, "Entered file is not supported for the given sub command."},
    {500, "API Failed for About command"},
};

// Adjacent literals join into one string that must equal stdout byte for byte. Every tab, padding
// blank, the leading newline, the blank line before the -s group and the single closing newline
// all count. The nine lines are version, about, reset, help, displayhwg, savehwg, loadhwg,
// loadblehwg and loadini.
const char kHelpText[] =
    "\n\t-version   : Display Version of the Application"
    "\n\t-about     : Display Information of the Connected Reader"
    "\n\t-reset     : Reset Reader to factory defaults"
    "\n\t-help      : Display Help Menu of the Application"
    "\n\n\t-s -displayhwg                      : Display a SecureHwg file"
    "\n\t-s -savehwg -f [FileLocation]       : Save a SecureHwg file"
    "\n\t-s -loadhwg -f [FileLocation]       : Load a SecureHwg file"
    "\n\t-s -loadblehwg -f [FileLocation]    : Load a Ble SecureHwg file"
    "\n\t-i -loadini -f [FileLocation]       : Load a Ini file\n";

}  // namespace

// The streamed code names the failing key, since two differing texts alone would not show which
// entry broke.
TEST(UtilityMessages, EveryCodeHasItsExactText) {
    RecordingLogger logger;
    Utility utility(&logger);
    for (const auto& [code, message] : kExpectedMessages) {
        EXPECT_EQ(utility.getErrorMessage(code), message) << "code " << code;
    }
}

// The codes probe gaps inside the table (3, 8 to 10, 12), values just past the ends of the 300s
// and 500 groups, 0 and a negative. Each is asked twice, so a repeated miss must still give an
// empty text.
TEST(UtilityMessages, CodesOutsideTheTableAreEmptyAndRemembered) {
    RecordingLogger logger;
    Utility utility(&logger);
    for (int code : {0, 3, 8, 9, 10, 12, 309, 501, -1}) {
        EXPECT_EQ(utility.getErrorMessage(code), "") << "code " << code;
        EXPECT_EQ(utility.getErrorMessage(code), "") << "code " << code;
    }
    // The real entries are untouched by the lookups above.
    EXPECT_EQ(utility.getErrorMessage(307), kExpectedMessages.at(307));
}

// helpCommandMenu writes only to stdout. The logger must receive neither info messages nor file
// lines.
TEST(UtilityTexts, HelpIsTheNineTextsExactly) {
    RecordingLogger logger;
    Utility utility(&logger);
    EXPECT_EQ(captureStdout([&] { utility.helpCommandMenu(); }), kHelpText);
    EXPECT_TRUE(logger.infos.empty());
    EXPECT_TRUE(logger.fileLines.empty());
}

// Only the file log is checked for silence here. The version line itself must match exactly,
// including its leading and trailing newline.
TEST(UtilityTexts, VersionText) {
    RecordingLogger logger;
    Utility utility(&logger);
    EXPECT_EQ(captureStdout([&] { utility.applicationVerison(); }),
              "\nKESH Tool Version :- 2.1.0\n");
    EXPECT_TRUE(logger.fileLines.empty());
}

// displayInfo joins label and value. Stdout gets the pair plus a newline, while the main log gets
// exactly one line without it, e.g. "LUID                 :- " + "171/0x00AB".
TEST(UtilityTexts, ReportLineGoesToStdoutAndMainLogWithoutLineEnd) {
    RecordingLogger logger;
    Utility utility(&logger);
    const std::string out =
        captureStdout([&] { utility.displayInfo("LUID                 :- ", "171/0x00AB"); });
    EXPECT_EQ(out, "LUID                 :- 171/0x00AB\n");
    ASSERT_EQ(logger.fileLines.size(), 1u);
    EXPECT_EQ(logger.fileLines[0], "LUID                 :- 171/0x00AB");
}

// A 300-character value must come through whole, so no step between argument and output may
// shorten it.
TEST(UtilityTexts, LongReportValuesAreNotCut) {
    RecordingLogger logger;
    Utility utility(&logger);
    const std::string value(300, 'v');
    const std::string out =
        captureStdout([&] { utility.displayInfo("ESN                  :- ", value.c_str()); });
    EXPECT_EQ(out, "ESN                  :- " + value + "\n");
}

// Only ASCII letters change. The UTF-8 bytes of é and the bytes 0xFF and 0x80 must pass through
// untouched, and an empty input gives an empty result.
TEST(UtilityCharacters, UppercaseKeepsDigitsPunctuationAndHighBytes) {
    RecordingLogger logger;
    Utility utility(&logger);
    const struct {
        std::string in, out;
    } cases[] = {
        {"-loadHwg", "-LOADHWG"},
        {"-help", "-HELP"},
        {"a.ini.hwg+", "A.INI.HWG+"},
        {"[My Files]/0_9-x", "[MY FILES]/0_9-X"},
        {"", ""},
        {"caf\xc3\xa9.hwg+", "CAF\xc3\xa9.HWG+"},
        {"\xff\x80z", "\xff\x80Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utility.convertToUppercase(c.in), c.out) << c.in;
    }
}

TEST(UtilityCharacters, Classes) {
    RecordingLogger logger;
    Utility utility(&logger);
    for (char c : {'A', 'Z', 'a', 'z', 'm'}) {
        EXPECT_TRUE(utility.isAlphabet(c)) << c;
    }
    // Each rejected character sits next to a letter range: '@' and '[' around 'A'..'Z', '`' and
    // '{' around 'a'..'z'. '\xc3' checks that a high byte is not taken as a letter.
    for (char c : {'0', '9', '[', '_', '@', '`', '{', '-', '\xc3'}) {
        EXPECT_FALSE(utility.isAlphabet(c)) << c;
    }
    for (char c : {'0', '5', '9'}) {
        EXPECT_TRUE(utility.isZeroToNine(c)) << c;
    }
    // '/' and ':' are the characters just below '0' and just above '9'.
    for (char c : {'a', '/', ':', 'Z'}) {
        EXPECT_FALSE(utility.isZeroToNine(c)) << c;
    }
    // An empty string counts as a number because no character fails the digit test. "-1" fails
    // because '-' is not a digit.
    EXPECT_TRUE(utility.isNumber(""));
    EXPECT_TRUE(utility.isNumber("0123456789"));
    EXPECT_FALSE(utility.isNumber("12a"));
    EXPECT_FALSE(utility.isNumber("-1"));
}

// The first getUtilityInstance call fixes both the instance and its logger. A later call with
// another logger returns the same pointer and leaves the logger unchanged.
TEST(UtilitySingleton, LaterCallsKeepTheFirstInstanceAndLogger) {
    Utility* first = Utility::getUtilityInstance(Logger::getLoggerInstance());
    RecordingLogger other;
    EXPECT_EQ(Utility::getUtilityInstance(&other), first);
    EXPECT_EQ(first->getLogger(), Logger::getLoggerInstance());
}

namespace {

// One argv-style case. location is compared only when result is 1, since failing cases make no
// promise about it.
struct LocationCase {
    std::vector<std::string> items;
    int16_t result;
    std::string location;
};

}  // namespace

TEST(UtilityFileLocation, BracketRuleJoinsPiecesWithOneBlank) {
    RecordingLogger logger;
    Utility utility(&logger);
    // The first item must begin with '['. The pieces up to the first item ending in ']' are joined
    // with one blank and the outer brackets dropped, so "[My" plus "Files/a.hwg+]" gives "My
    // Files/a.hwg+". Later items are ignored, and "[" plus "]" gives a single blank. A case fails
    // if '[' is not first or no item ends in ']' ("b]x" does not).
    const LocationCase cases[] = {
        {{"[a.ini]"}, 1, "a.ini"},
        {{"[My", "Files/a.hwg+]"}, 1, "My Files/a.hwg+"},
        {{"[My", "Config", "Files/x.hwg+]"}, 1, "My Config Files/x.hwg+"},
        {{"[a.hwg+]", "extra", "more]"}, 1, "a.hwg+"},
        {{"[]"}, 1, ""},
        {{"[", "]"}, 1, " "},
        {{"[a]b]"}, 1, "a]b"},
        {{"a.hwg+]"}, 0, ""},
        {{"x[a.hwg+]"}, 0, ""},
        {{"[a.hwg+"}, 0, ""},
        {{"[a", "b"}, 0, ""},
        {{"[a", "b]x"}, 0, ""},
    };
    for (const LocationCase& c : cases) {
        // The function takes char**, so the words are copied into mutable strings and their data()
        // pointers collected. words must outlive items, and the trailing nullptr mirrors argv.
        std::vector<std::string> words = c.items;
        std::vector<char*> items;
        for (std::string& word : words) {
            items.push_back(word.data());
        }
        items.push_back(nullptr);
        std::string location;
        // The count passed excludes the nullptr, as argc would.
        const int16_t result = utility.validateFileLocationCommand(static_cast<int>(words.size()),
                                                                   items.data(), location);
        EXPECT_EQ(result, c.result) << ::testing::PrintToString(c.items);
        if (c.result == 1) {
            EXPECT_EQ(location, c.location) << ::testing::PrintToString(c.items);
        }
    }
}

// With a count of 1 only "[a" is searched and no closing bracket is found. With 2 the search
// reaches "b.ini]", giving "a b.ini".
TEST(UtilityFileLocation, OnlyTheGivenCountOfItemsIsSearched) {
    RecordingLogger logger;
    Utility utility(&logger);
    char first[] = "[a";
    char second[] = "b.ini]";
    char* items[] = {first, second, nullptr};
    std::string location;
    EXPECT_EQ(utility.validateFileLocationCommand(1, items, location), 0);
    // The string is cleared so the second check sees only what the second call wrote.
    location.clear();
    EXPECT_EQ(utility.validateFileLocationCommand(2, items, location), 1);
    EXPECT_EQ(location, "a b.ini");
}
