// Checksum trailers: the CRC against zlib, the trailers written, and the
// checks of the configuration, BLE and INI styles.
#include "kaVenoAPI.h"
#include "files/crc.h"
#include "platform/file_util.h"
#include "files_test_util.h"

#include <random>

using filestest::hex8;
using filestest::readFile;
using filestest::TempDir;
using filestest::withHwgTrailer;
using filestest::writeFile;
using filestest::zlibCrc;

namespace {

const std::string kProtected =
    "/--- kaVeno and OEM Reader Configuration Template File ---\n"
    ":Library Version: 7.7.2 \n"
    "\n/ tsIDBitCnts\n"
    "iIDBitCnt = 26     / if bStripFac, this determines bit count of ID and FAC\n";

// Turns each LF into CR LF and keeps every other byte, including any CR already there, so "a\nb"
// becomes "a\r\nb" and "a\r\nb" becomes "a\r\r\nb".
std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Protected text in BLE style: the marker line has no blank before its LF and is part of the
// checksummed text, unlike the configuration style, where the marker comes after the checksummed
// text.
std::string bleText() { return kProtected + "/--- iEndOfHwgFile\n"; }

// The value line has no blanks around '=' and no line end, and its checksum covers the marker line
// that bleText already holds.
std::string withBleTrailer(const std::string& text) {
    return text + "iEndOfHwgFile=" + hex8(zlibCrc(text));
}

// Takes the value text apart from the body, so cases can put in wrong, lower-case or empty values;
// the value line ends in CR LF.
std::string iniFile(const std::string& body, const std::string& value) {
    return body + "[EOF]\r\niEndOfIniFile=" + value + "\r\n";
}

const std::string kIniBody = "[Blob1]\r\nData=0A 0B 0C\r\n";

// mode 0 is the configuration and BLE style and mode 1 the INI style; passes is the result
// expected from both checkCRC and CheckTamperedFile.
struct CheckCase {
    const char* name;
    std::string file;
    int mode;
    bool passes;
};

}  // namespace

TEST(CrcChecksum, AgreesWithZlib) {
    std::string binary;
    // (i * 7 + 3) & 0xFF steps by an odd number, so each run of 256 bytes holds every byte value
    // once; the single NUL input shows that the checksum does not stop at a zero byte.
    for (int i = 0; i < 1000; ++i) binary += static_cast<char>((i * 7 + 3) & 0xFF);
    for (const std::string& text : {std::string(), std::string("123456789"), kProtected,
                                    crlf(kProtected), binary, std::string(1, '\0')}) {
        EXPECT_EQ(static_cast<unsigned long>(CRC::checksum(text)), zlibCrc(text));
    }
    // CBF43926 is the standard CRC-32 check value for "123456789"; formatHex writes it as eight
    // upper-case digits.
    EXPECT_EQ(CRC::formatHex(CRC::checksum("123456789")), "CBF43926");
}

TEST(CrcChecksum, WithoutTableReports23) {
    CRC crc;
    uint32_t value = 7;
    // FileCrc32Win32 returns 23 before Init and again after Free; only after Init does it return 0
    // and overwrite value with the checksum of "abc", whatever value held before.
    EXPECT_EQ(crc.FileCrc32Win32("abc", value), 23);
    crc.Init();
    EXPECT_EQ(crc.FileCrc32Win32("abc", value), 0);
    EXPECT_EQ(value, zlibCrc("abc"));
    crc.Free();
    EXPECT_EQ(crc.FileCrc32Win32("abc", value), 23);
}

TEST(CrcAppend, ConfigurationStyleTrailerText) {
    TempDir dir;
    const std::string path = dir.file("a.hwg+");
    writeFile(path, kProtected);
    CRC crc;
    // generateAppendCRC reports success with 0 and appends a marker line with one blank before the
    // LF, then the value line with blanks around '=' and no line end; the checksum covers only the
    // text before the marker.
    EXPECT_EQ(crc.generateAppendCRC(path.c_str()), 0);
    EXPECT_EQ(readFile(path),
              kProtected + "/--- iEndOfHwgFile \niEndOfHwgFile = " + hex8(zlibCrc(kProtected)));
    EXPECT_TRUE(crc.checkCRC(path.c_str(), 0));
}

TEST(CrcAppend, BleStyleTrailerText) {
    TempDir dir;
    const std::string path = dir.file("b.hwg+");
    writeFile(path, bleText());
    CRC crc;
    // Unlike generateAppendCRC, this one reports success with 1 and appends only the value line,
    // since the marker is already in the file.
    EXPECT_EQ(crc.generateAppendBLECRC(path.c_str()), 1);
    EXPECT_EQ(readFile(path), bleText() + "iEndOfHwgFile=" + hex8(zlibCrc(bleText())));
    EXPECT_TRUE(crc.checkCRC(path.c_str(), 0));
}

TEST(CrcAppend, MissingFileFails) {
    TempDir dir;
    // The folder "missing" does not exist, so no file can be made there; the three calls report
    // failure in their own ways: non-zero, zero and false.
    const std::string path = dir.file("missing/x.hwg+");
    CRC crc;
    EXPECT_NE(crc.generateAppendCRC(path.c_str()), 0);
    EXPECT_EQ(crc.generateAppendBLECRC(path.c_str()), 0);
    EXPECT_FALSE(CRC::appendCrc(path.c_str(), 0));
}

TEST(CrcMarker, LineClassification) {
    struct Case {
        int style;
        const char* line;
        int expected;
    } cases[] = {
        {0, "/--- iEndOfHwgFile \n", 1},   {0, "/--- iEndOfHwgFile\n", 2},
        {0, "/--- IENDOFHWGFILE \n", 1},   {0, "/--- iendofhwgfile\n", 2},
        {0, "/--- iEndOfHwgFile \r\n", 0}, {1, "/--- iEndOfHwgFile \r\n", 1},
        {1, "/--- iEndOfHwgFile\r\n", 2},  {1, "/--- iEndOfHwgFile \n", 0},
        {0, "/--- iEndOfHwgFile  \n", 0},  {0, "/--- iEndOfHwgFile", 0},
        {0, "/---iEndOfHwgFile\n", 0},     {0, "", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CRC::checkEndOfLineValue(c.style, c.line), c.expected) << c.line;
}

TEST(CrcCheck, TrailerCases) {
    const std::string good = withHwgTrailer(kProtected);
    const std::string digits = hex8(zlibCrc(kProtected));
    std::string lower = digits;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string changedComment = kProtected;
    // Changes the 'b' of "bit count" in a comment line while the digits stay those of kProtected,
    // which shows that comment lines are covered by the checksum.
    changedComment[changedComment.find("bit count")] = 'B';

    const std::vector<CheckCase> cases = {
        {"good", good, 0, true},
        {"converted to CR LF",
         crlf(kProtected) + "/--- iEndOfHwgFile \r\niEndOfHwgFile = " + digits, 0, false},
        {"written with CR LF",
         crlf(kProtected) + "/--- iEndOfHwgFile \r\niEndOfHwgFile = " +
             hex8(zlibCrc(crlf(kProtected))) + "\r\nmore\r\n",
         0, true},
        {"lower-case digits", kProtected + "/--- iEndOfHwgFile \niEndOfHwgFile = " + lower, 0,
         false},
        {"marker case changed", kProtected + "/--- IENDOFHWGFILE \niEndOfHwgFile = " + digits, 0,
         true},
        {"name case changed", kProtected + "/--- iEndOfHwgFile \nIENDOFHWGFILE = " + digits, 0,
         true},
        {"no blank after '='", kProtected + "/--- iEndOfHwgFile \niEndOfHwgFile =" + digits, 0,
         false},
        {"comment changed", changedComment + "/--- iEndOfHwgFile \niEndOfHwgFile = " + digits, 0,
         false},
        {"text on a later line", good + "\nanything at all\n", 0, true},
        {"text after the digits", good + "0", 0, false},
        {"blank after the digits", good + " ", 0, false},
        {"only a trailer of empty text", "/--- iEndOfHwgFile \niEndOfHwgFile = 00000000", 0, true},
        {"no trailer", kProtected, 0, false},
        {"marker as last line", kProtected + "/--- iEndOfHwgFile \n", 0, false},
        {"wrong name on the value line",
         kProtected + "/--- iEndOfHwgFile \niEndOfIniFile = " + digits, 0, false},
        {"value line without '='", kProtected + "/--- iEndOfHwgFile \niEndOfHwgFile " + digits, 0,
         false},
        {"short value", kProtected + "/--- iEndOfHwgFile \niEndOfHwgFile = " + digits.substr(1), 0,
         false},
        {"empty file", "", 0, false},
        {"BLE good", withBleTrailer(bleText()), 0, true},
        {"BLE marker case changed",
         kProtected + "/--- IENDOFHWGFILE\niEndOfHwgFile=" + hex8(zlibCrc(bleText())), 0, false},
        {"BLE value with blanks", bleText() + "iEndOfHwgFile = " + hex8(zlibCrc(bleText())), 0,
         false},
        {"configuration file checked as INI", good, 1, false},
        {"INI file checked as configuration", iniFile(kIniBody, hex8(zlibCrc(kIniBody))), 0, false},
    };
    TempDir dir;
    int n = 0;
    for (const CheckCase& c : cases) {
        const std::string path = dir.file("case" + std::to_string(n++));
        writeFile(path, c.file);
        CRC crc;
        EXPECT_EQ(crc.checkCRC(path.c_str(), c.mode), c.passes) << c.name;
        // Each case gets its own file, and both entry points must give the same answer for it.
        EXPECT_EQ(CheckTamperedFile(path.c_str(), c.mode), c.passes) << c.name;
    }
}

// In the INI style the value line must end in CR LF and be the file's last line, the name is
// matched in its exact case with no blank before '=', and the [EOF] line needs CR LF. Line ends
// inside the body are not checked: an LF body passes with its own checksum.
TEST(CrcCheck, IniCases) {
    const std::string digits = hex8(zlibCrc(kIniBody));
    std::string lower = digits;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_EQ(zlibCrc(""), 0u);  // empty protected text has the checksum zero
    const std::vector<CheckCase> cases = {
        {"good", iniFile(kIniBody, digits), 1, true},
        {"value line ends in LF", kIniBody + "[EOF]\r\niEndOfIniFile=" + digits + "\n", 1, false},
        {"value line without line end", kIniBody + "[EOF]\r\niEndOfIniFile=" + digits, 1, false},
        {"blank line after the value", iniFile(kIniBody, digits) + "\r\n", 1, false},
        {"zero checksum written 0", iniFile("", "0"), 1, true},
        {"zero checksum written 00000000", iniFile("", "00000000"), 1, false},
        {"lower-case digits", iniFile(kIniBody, lower), 1, false},
        {"name in other case", kIniBody + "[EOF]\r\niendofinifile=" + digits + "\r\n", 1, false},
        {"blank before '='", kIniBody + "[EOF]\r\niEndOfIniFile =" + digits + "\r\n", 1, false},
        {"empty value", iniFile(kIniBody, ""), 1, false},
        {"end line with LF", kIniBody + "[EOF]\niEndOfIniFile=" + digits + "\r\n", 1, false},
        {"no end line", kIniBody, 1, false},
        {"body changed", iniFile("[Blob1]\r\nData=0A 0B 0D\r\n", digits), 1, false},
        {"LF body with its own checksum", iniFile("a\nb\n", hex8(zlibCrc("a\nb\n"))), 1, true},
    };
    TempDir dir;
    int n = 0;
    for (const CheckCase& c : cases) {
        const std::string path = dir.file("ini" + std::to_string(n++));
        writeFile(path, c.file);
        EXPECT_EQ(CheckTamperedFile(path.c_str(), c.mode), c.passes) << c.name;
    }
}

TEST(CrcCheck, UnreadablePathsFail) {
    TempDir dir;
    EXPECT_FALSE(CheckTamperedFile(dir.file("none").c_str(), 0));
    EXPECT_FALSE(CheckTamperedFile(dir.file("none").c_str(), 1));
    // A null path, a missing file and a folder all fail the check rather than pass it.
    EXPECT_FALSE(CheckTamperedFile(nullptr, 0));
    EXPECT_FALSE(CheckTamperedFile(dir.path().c_str(), 0));  // a folder
}

TEST(CrcReadOnce, HandsBackOnlyTheProtectedText) {
    TempDir dir;
    const std::string path = dir.file("p.hwg+");
    writeFile(path, withHwgTrailer(kProtected) + "\nKEY=after the trailer\n");
    std::string text;
    // Text after the trailer, here a KEY line, is not handed back; only the text before the marker
    // is.
    ASSERT_TRUE(kaveno::files::readProtectedFile(path.c_str(), 0, text));
    EXPECT_EQ(text, kProtected);

    writeFile(path, withBleTrailer(bleText()));
    ASSERT_TRUE(kaveno::files::readProtectedFile(path.c_str(), 0, text));
    EXPECT_EQ(text, bleText());

    writeFile(path, iniFile(kIniBody, hex8(zlibCrc(kIniBody))));
    // For an INI file the text handed back is the body before the [EOF] line.
    ASSERT_TRUE(kaveno::files::readProtectedFile(path.c_str(), 1, text));
    EXPECT_EQ(text, kIniBody);

    writeFile(path, withHwgTrailer(kProtected) + "0");
    EXPECT_FALSE(kaveno::files::readProtectedFile(path.c_str(), 0, text));
    // When the check fails, the call returns false and leaves text empty.
    EXPECT_TRUE(text.empty());
}

TEST(CrcCheck, LongLinesAreScannedInChunks) {
    // A 300-character comment line is read in several chunks: every byte of
    // it is still covered by the checksum.
    const std::string text = kProtected + "/" + std::string(299, 'x') + "\n";
    EXPECT_TRUE(CRC().verifySecureText(withHwgTrailer(text), nullptr));
    std::string spoiled = withHwgTrailer(text);
    // The offset lands in the run of 'x' in the middle of the 300-character line, so one changed
    // byte deep inside a later chunk must still make the check fail.
    spoiled[kProtected.size() + 150] = 'y';
    EXPECT_FALSE(CRC().verifySecureText(spoiled, nullptr));
}

TEST(CrcCheck, ArbitraryBytesNeverCrash) {
    // The fixed seed makes every run try the same inputs; the pieces mix trailer syntax with
    // random bytes so that many inputs come close to a valid trailer.
    std::mt19937 gen(12345);
    const std::string pieces[] = {"/--- iEndOfHwgFile \n",
                                  "/--- iEndOfHwgFile\n",
                                  "iEndOfHwgFile = ",
                                  "iEndOfHwgFile=",
                                  "[EOF]\r\n",
                                  "iEndOfIniFile=",
                                  "\r\n",
                                  "\n",
                                  "00000000",
                                  std::string(200, 'A')};
    for (int round = 0; round < 2000; ++round) {
        std::string data;
        // 0 to 11 parts, so some rounds test an empty input.
        const int parts = static_cast<int>(gen() % 12);
        for (int p = 0; p < parts; ++p) {
            if (gen() % 2) {
                data += pieces[gen() % (sizeof pieces / sizeof pieces[0])];
            } else {
                const int len = static_cast<int>(gen() % 300);
                for (int i = 0; i < len; ++i) data += static_cast<char>(gen() & 0xFF);
            }
        }
        std::string text;
        CRC crc;
        if (crc.verifySecureText(data, &text)) {
            // A passing check hands back the text without its trailer, so the result is always
            // shorter than the input; text is reused between the two checks.
            EXPECT_LT(text.size(), data.size());
        }
        if (crc.verifyIniText(data, &text)) {
            EXPECT_LT(text.size(), data.size());
        }
    }
}
