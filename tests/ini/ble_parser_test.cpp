// BLE file text on its own: the ninth-line file type and the extraction of
// the data rows.
#include "files/ble_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kaveno::files::KaVenoBLECfg;
using kaveno::files::kBleDataSize;
using Bytes = std::vector<uint8_t>;

// The lines before the BEGIN line, as the writer produces them.
std::string intro(const char* name) {
    return std::string("/--- kaVeno and OEM Reader Configuration Template File ---\n") +
           ":Library Version: 7.7.2 \n:Device FW Version: 12.34 \n\n/ Note: DO NOT change the "
           "name \"" +
           name +
           "\"!\n/ No Comment or Blank Lines between data bytes.\n/ ASCII hex data bytes must be "
           "seperated by a Period.\n";
}

std::string bleText(const char* name, const std::vector<std::string>& rows) {
    std::string text = intro(name) + "\nBEGIN " + name + "\n\n/ BleData[] =\n";
    for (const std::string& row : rows) text += row + "\n";
    return text + "\nEND " + name + "\n/--- iEndOfHwgFile\n";
}

Bytes extract(const std::string& text, bool* ok = nullptr) {
    Bytes out(kBleDataSize, 0xEE);
    const bool result = KaVenoBLECfg::extractBLEDataFromFile(text, out.data());
    if (ok) *ok = result;
    return out;
}

TEST(BleFileType, NinthLineDecides) {
    EXPECT_EQ(KaVenoBLECfg::validateBleHwgFile(bleText("sFldBleData1", {})), 1);
    EXPECT_EQ(KaVenoBLECfg::validateBleHwgFile(bleText("sFldBleData2", {})), 2);
    // One line more or less before the BEGIN line moves it off the ninth.
    EXPECT_EQ(KaVenoBLECfg::validateBleHwgFile("/ extra\n" + bleText("sFldBleData1", {})), 0);
    std::string shorter = bleText("sFldBleData1", {});
    shorter.erase(0, shorter.find('\n') + 1);
    EXPECT_EQ(KaVenoBLECfg::validateBleHwgFile(shorter), 0);
    // Eight lines only.
    EXPECT_EQ(KaVenoBLECfg::validateBleHwgFile(intro("sFldBleData1") + "\n"), 0);
    EXPECT_EQ(KaVenoBLECfg::validateBleHwgFile(""), 0);
    // The marker anywhere on the ninth line counts.
    EXPECT_EQ(KaVenoBLECfg::validateBleHwgFile(std::string(8, '\n') + "xx BEGIN sFldBleData2 yy"),
              2);
}

TEST(BleFileType, LongLinesCountInReadsOf127Characters) {
    // A 200-character line is two reads, so the BEGIN line after it is the
    // ninth read although it is the eighth line.
    const std::string text =
        std::string(6, '\n') + std::string(200, 'x') + "\n" + "BEGIN sFldBleData1\n";
    EXPECT_EQ(KaVenoBLECfg::validateBleHwgFile(text), 1);
}

TEST(BleExtract, RowsWithAnySeparatorReadAlike) {
    const std::vector<std::string> spellings = {"01.02.03.04.05.06.07.08",
                                                "01,02,03,04,05,06,07,08",
                                                "01 02 03 04 05 06 07 08",
                                                "01\t02\t03\t04\t05\t06\t07\t08",
                                                "  01, 02 .03\t\t04..05,,06 07 08  ",
                                                "1.2.3.4.5.6.7.8",
                                                "01.02.03.04.05.06.07.08\r"};
    for (const std::string& row : spellings) {
        bool ok = false;
        const Bytes out = extract(bleText("sFldBleData1", {row, "a0.B1.c2.D3.e4.F5.06.17"}), &ok);
        ASSERT_TRUE(ok) << row;
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 16),
                  (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5, 0x06, 0x17}))
            << row;
    }
}

TEST(BleExtract, CommentsAndBlankLinesBetweenRowsAreSkipped) {
    bool ok = false;
    const Bytes out = extract(
        bleText("sFldBleData1", {"01.02", "/ a comment", ": another", "", "   ", "03"}), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), (Bytes{1, 2, 3}));
}

TEST(BleExtract, MissingBytesStayZeroAndExtraBytesAreIgnored) {
    bool ok = false;
    Bytes out = extract(bleText("sFldBleData1", {"11.22"}), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(out[0], 0x11);
    EXPECT_EQ(out[1], 0x22);
    // The caller's buffer keeps what it held past the bytes read.
    EXPECT_EQ(out[2], 0xEE);

    // 60 rows of eight: 480 bytes, only 384 are taken; the guard past the
    // buffer shows nothing is written beyond it.
    std::vector<std::string> rows(60, "FF.FF.FF.FF.FF.FF.FF.FF");
    Bytes guarded(kBleDataSize + 64, 0x33);
    ASSERT_TRUE(
        KaVenoBLECfg::extractBLEDataFromFile(bleText("sFldBleData1", rows), guarded.data()));
    EXPECT_EQ(Bytes(guarded.begin(), guarded.begin() + kBleDataSize), Bytes(kBleDataSize, 0xFF));
    EXPECT_EQ(Bytes(guarded.begin() + kBleDataSize, guarded.end()), Bytes(64, 0x33));
}

TEST(BleExtract, LongTokensGiveTheirLowEightBits) {
    bool ok = false;
    const Bytes out =
        extract(bleText("sFldBleData1", {"123.ABCDEF.000000000000000000000001"}), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), (Bytes{0x23, 0xEF, 0x01}));
}

TEST(BleExtract, BadTokensFail) {
    for (const char* row : {"01.0G", "01.-2", "0x10", "01;02", "01.02\v03"}) {
        bool ok = true;
        extract(bleText("sFldBleData1", {row}), &ok);
        EXPECT_FALSE(ok) << row;
    }
    bool ok = true;
    extract(bleText("sFldBleData1", {std::string("01.\0"
                                                 "2",
                                                 5)}),
            &ok);
    EXPECT_FALSE(ok) << "a NUL byte is not a separator";
}

TEST(BleExtract, EndLineOrEndOfTextStops) {
    bool ok = false;
    // Rows after the END line are not read, not even bad ones.
    Bytes out = extract(bleText("sFldBleData1", {"01"}) + "ZZ.ZZ\n02\n", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(out[1], 0xEE);
    // No END line at all: the end of the text ends the rows.
    out = extract(intro("sFldBleData1") + "\nBEGIN sFldBleData1\n0A.0B", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 2), (Bytes{0x0A, 0x0B}));
}

TEST(BleExtract, FirstLineThatIsNotACommentIsTakenForTheBeginLine) {
    bool ok = false;
    const Bytes out = extract("/ c\n\n  AA.BB\nCC\n", &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(out[0], 0xCC);
}

TEST(BleExtract, RowLongerThanOneReadIsCutAfter383Characters) {
    // 100 tokens "ABCD.": 500 characters. The first read takes 383 of them,
    // 76 whole tokens and "ABC"; "D" opens the next read, so the cut token
    // counts as two.
    std::string row;
    for (int i = 0; i < 100; ++i) row += "ABCD.";
    bool ok = false;
    const Bytes out = extract(bleText("sFldBleData1", {row}), &ok);
    ASSERT_TRUE(ok);
    Bytes expected(76, 0xCD);
    expected.push_back(0xBC);
    expected.push_back(0x0D);
    expected.insert(expected.end(), 23, 0xCD);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + expected.size()), expected);
    EXPECT_EQ(out[expected.size()], 0xEE);
}

}  // namespace
