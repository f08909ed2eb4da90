// INI and BLE files of any content: no crash, nothing written outside a
// buffer, and nothing reaches the reader unless the trailer check passed.
#include "files/ble_config.h"
#include "files/ini_load.h"
#include "ini_test_files.h"
#include "zarn_fixture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Each character takes one draw. With no alphabet, it is the draw's low eight bits, so NUL and
// bytes above 0x7F appear; otherwise it is the alphabet character at the draw modulo the
// alphabet's size.
std::string randomText(std::mt19937& gen, size_t size, const std::string& alphabet = {}) {
    std::string out(size, '\0');
    for (char& c : out) {
        c = alphabet.empty() ? static_cast<char>(gen() & 0xFF) : alphabet[gen() % alphabet.size()];
    }
    return out;
}

class BadInput : public initest::ZarnFixture {
protected:
    void SetUp() override {
        ZarnFixture::SetUp();
        // Loader refusals in these tests return -3.
        iUnsupportedProductErr = -3;
    }
    // Every call rewrites the same file, "input", so each case replaces the one before it.
    std::string write(const std::string& content) { return dir_.write("input", content); }
    initest::TempDir dir_;
};

TEST_F(BadInput, UncheckedFilesOfAnyContentReachNoReader) {
    std::mt19937 gen(1234);
    // The alphabet holds the characters of the section, blob and trailer names, so random text
    // often comes close to a well-formed file that has no valid trailer.
    const std::string alphabet = "[]Blobhdrdata=0123456789ABCDEF \r\n\t.,/:EOFiEndOfIniFile";
    std::vector<std::string> contents = {
        std::string(1 << 20, '\n'),
        std::string(10000, 'A') + "\r\n",
        std::string(1 << 20, '\0'),
        randomText(gen, 4 << 20),
    };
    // The four large cases plus 200 random-byte texts and 200 alphabet texts of 0 to 3999
    // characters make 404 files.
    for (int i = 0; i < 200; ++i) contents.push_back(randomText(gen, gen() % 4000));
    for (int i = 0; i < 200; ++i) contents.push_back(randomText(gen, gen() % 4000, alphabet));
    for (const std::string& content : contents) {
        const std::string path = write(content);
        EXPECT_EQ(LoadIniFile(path.c_str()), 0);
        // Every file fails the trailer check. The INI loader answers 0 and the BLE loaders answer
        // -3, and each leaves its own error code.
        EXPECT_EQ(libErr(), 0x91000000LL);
        EXPECT_EQ(WriteBLEDataToReader(path.c_str()), -3);
        EXPECT_EQ(WriteBLEKeyToReader(path.c_str()), -3);
        EXPECT_EQ(libErr(), 0x30000001LL);
    }
    // Checked once after all 404 files: no report reached the simulated reader.
    EXPECT_TRUE(sent().empty());
}

TEST_F(BadInput, CheckedIniTextOfAnyContentNeverCrashes) {
    // Random text with a correct trailer gets past the check; the parsers
    // must cope with whatever it holds.
    std::mt19937 gen(99);
    const std::string alphabet = "[]Blob0123456789ABCDEFhdrdata= \r\n";
    for (int i = 0; i < 300; ++i) {
        std::string text =
            i % 2 ? randomText(gen, gen() % 3000, alphabet) : randomText(gen, gen() % 3000);
        // The checked text ends before the first end line.
        const size_t end = text.find("[EOF]\r\n");
        if (end != std::string::npos) text.erase(end);
        // Text that does not end on a line break gets one, so the text handed to iniFile always
        // closes its last line.
        if (!text.empty() && text.back() != '\n') text += '\n';
        const std::string path = write(initest::iniFile(text));
        const int16_t result = LoadIniFile(path.c_str());
        // Past the check, a load may succeed or fail, but only as 0 or 1, and never with the
        // trailer error.
        EXPECT_TRUE(result == 0 || result == 1);
        EXPECT_NE(libErr(), 0x91000000LL) << "the trailer was good";
    }
}

TEST_F(BadInput, ThousandsOfBlobsAndOversizedBlobs) {
    std::string blobs;
    // The 2000 blobs alternate between the keys ending in 03 and 04, and all carry the data AB CD.
    for (int i = 0; i < 2000; ++i)
        blobs += initest::blob(std::to_string(i), "01 02 02 " + std::string(i % 2 ? "03" : "04"),
                               "AB CD");
    // A header of 30 bytes announcing 255 data bytes, data of 40 bytes.
    std::string bigHeader = "01 02 FF";
    // "01 02 FF" and 27 more bytes make the 30-byte header.
    for (int i = 0; i < 27; ++i) bigHeader += " 00";
    blobs += initest::blob("x", bigHeader, initest::byteList(Bytes(40, 0x11)));
    // The oversized blob makes the load answer 0, yet the 2000 blobs before it are applied: both
    // keys hold AB CD, and there is one commit mask per blob.
    ASSERT_EQ(LoadIniFile(write(initest::iniFile(blobs)).c_str()), 0);
    EXPECT_EQ(zarn().secureData(1, 2, 3), (Bytes{0xAB, 0xCD}));
    EXPECT_EQ(zarn().secureData(1, 2, 4), (Bytes{0xAB, 0xCD}));
    EXPECT_EQ(zarn().commitMasks().size(), 2000u);
}

TEST_F(BadInput, BleRowsOfAnyContentAfterAGoodTrailer) {
    std::mt19937 gen(7);
    // Counting lines, "BEGIN sFldBleData1" is the ninth, which is where the BLE file-type check
    // looks for it.
    const std::string head =
        "/--- kaVeno and OEM Reader Configuration Template File ---\n:a\n:b\n\n/\n/\n/\n\n"
        "BEGIN sFldBleData1\n";
    for (int i = 0; i < 200; ++i) {
        const std::string rows = i % 2 ? randomText(gen, gen() % 6000, "0123456789ABCDEF.,\t \n/")
                                       : randomText(gen, gen() % 6000);
        const std::string path =
            write(initest::withBleTrailer(head + rows + "\n/--- iEndOfHwgFile\n"));
        const int16_t result = WriteBLEDataToReader(path.c_str());
        // Random rows after a good trailer either load (1) or are refused (-3).
        EXPECT_TRUE(result == 1 || result == -3);
    }
    // 600 bytes in rows: only 384 go to the reader.
    std::string rows;
    for (int i = 0; i < 75; ++i) rows += "01.02.03.04.05.06.07.08\n";
    ASSERT_EQ(
        WriteBLEDataToReader(
            write(initest::withBleTrailer(head + rows + "\nEND\n/--- iEndOfHwgFile\n")).c_str()),
        1);
    Bytes expected;
    // 384 bytes are 48 rows of eight, so the reader holds 1 to 8 repeated 48 times.
    for (int i = 0; i < 48; ++i)
        for (uint8_t b = 1; b <= 8; ++b) expected.push_back(b);
    EXPECT_EQ(Bytes(zarn().bleData().begin(), zarn().bleData().end()), expected);
}

TEST(BadInputText, ExtractionNeverWritesPastItsBuffer) {
    std::mt19937 gen(5);
    for (int i = 0; i < 300; ++i) {
        std::string text = "BEGIN\n";
        const size_t size = gen() % 8000;
        // The literal has 27 characters before its terminator, so gen() % 27 never picks the NUL.
        for (size_t j = 0; j < size; ++j) text += "0123456789abcdefABCDEF.,\t \n"[gen() % 27];
        Bytes buffer(kaveno::files::kBleDataSize + 32, 0x5A);
        kaveno::files::KaVenoBLECfg::extractBLEDataFromFile(text, buffer.data());
        // The 32 guard bytes of 0x5A past kBleDataSize must stay untouched.
        EXPECT_EQ(Bytes(buffer.end() - 32, buffer.end()), Bytes(32, 0x5A));
    }
}

}  // namespace
