// Writing the configuration template: the text against hand-made expected
// files, the sections of configurations that cannot be read, the
// separator/field block for every header form, and the exported entry points.
#include "files/template_file.h"
#include "files_test_util.h"
#include "template_fixture.h"

#include <string>

using filestest::addFourConfigReader;
using filestest::addSingleReader;
using filestest::dataFile;
using filestest::FakeReader;
using filestest::readFile;
using filestest::TempDir;
using filestest::TemplateTest;

namespace {

// Counts matches of what in text, overlapping ones included, because each search restarts one
// character after the last hit: "aaa" holds "aa" twice. An empty what matches at every position
// and gives text.size() + 1.
int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t pos = text.find(what); pos != std::string::npos;
         pos = text.find(what, pos + 1))
        ++n;
    return n;
}

// The hexadecimal byte tokens between the block's BEGIN and END lines.
std::vector<std::string> blockTokens(const std::string& text) {
    std::vector<std::string> out;
    // The end search includes the newline before END, so end lands on the newline that closes the
    // last data line and the loop below stops there.
    const std::size_t begin = text.find("BEGIN sFldSepData\n");
    const std::size_t end = text.find("\nEND sFldSepData\n");
    // Starting one past the newline after BEGIN skips the BEGIN line itself.
    std::size_t pos = text.find('\n', begin) + 1;
    while (pos < end) {
        std::size_t eol = text.find('\n', pos);
        const std::string line = text.substr(pos, eol - pos);
        pos = eol + 1;
        // Blank lines and the labelled lines such as "/ FldSepHdr[2] =" carry no bytes.
        if (line.empty() || line[0] == '/') continue;
        std::size_t start = 0;
        while (start < line.size()) {
            std::size_t dot = line.find('.', start);
            if (dot == std::string::npos) dot = line.size();
            // Pieces between periods become tokens. An empty piece, such as the one after a row's
            // trailing period, is dropped.
            if (dot > start) out.push_back(line.substr(start, dot - start));
            start = dot + 1;
        }
    }
    return out;
}

}  // namespace

// Reuses TemplateTest's setup unchanged, under the name these tests report.
class TemplateWrite : public TemplateTest {};

TEST_F(TemplateWrite, SingleConfigurationMatchesExpectedFile) {
    addSingleReader();
    // The render reads each configuration through FakeReader::read, which records every slot asked
    // for in readSlots.
    const auto t = kaveno::files::renderDevCfgTemplate(FakeReader::read);
    EXPECT_EQ(t.result, 1);
    EXPECT_EQ(t.sectionsExpected, 1);
    EXPECT_EQ(t.sectionsWritten, 1);
    EXPECT_EQ(t.text, readFile(dataFile("single_config.hwg")));
    // A single configuration takes exactly one slot read.
    EXPECT_EQ(FakeReader::readSlots.size(), 1u);
}

TEST_F(TemplateWrite, FourConfigurationsMatchExpectedFile) {
    tsDevDat& d = addFourConfigReader();
    // Even with a non-zero active configuration, the render reads slots 0 to 3 in order and leaves
    // iActConfig as it found it.
    d.iActConfig = 2;
    const auto t = kaveno::files::renderDevCfgTemplate(FakeReader::read);
    EXPECT_EQ(t.result, 1);
    EXPECT_EQ(t.sectionsWritten, 4);
    EXPECT_EQ(t.text, readFile(dataFile("four_configs.hwg")));
    EXPECT_EQ(FakeReader::readSlots, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(d.iActConfig, 2);  // set back afterwards
}

TEST_F(TemplateWrite, UnreadableConfigurationsGetNoSection) {
    addFourConfigReader();
    // Slots 1 and 3 fail to read, yet the result stays 1: with two of four sections written, the
    // render still counts as done.
    FakeReader::failingReads = {1, 3};
    auto t = kaveno::files::renderDevCfgTemplate(FakeReader::read);
    EXPECT_EQ(t.result, 1);
    EXPECT_EQ(t.sectionsWritten, 2);
    EXPECT_EQ(count(t.text, "BEGIN sFldSepData"), 2);
    // Card lines are written for every configuration from the record.
    EXPECT_EQ(count(t.text, "##NEXTCONFIG##\n"), 4);
    EXPECT_NE(t.text.find("CardType: 12033 / Card type code\n"
                          "CardPriority: 1 / 0=Low, 1=High Priority\n"),
              std::string::npos);

    // Once every read fails, the result turns -1 and no section is written. The four CardType
    // lines, taken from the device record, remain.
    FakeReader::failingReads = {0, 1, 2, 3};
    t = kaveno::files::renderDevCfgTemplate(FakeReader::read);
    EXPECT_EQ(t.result, -1);
    EXPECT_EQ(t.sectionsWritten, 0);
    EXPECT_EQ(count(t.text, "BEGIN sFldSepData"), 0);
    EXPECT_EQ(count(t.text, "CardType:"), 4);
}

TEST_F(TemplateWrite, SingleUnreadableConfigurationLeavesHeaderOnly) {
    addSingleReader();
    FakeReader::failingReads = {0};
    const auto t = kaveno::files::renderDevCfgTemplate(FakeReader::read);
    EXPECT_EQ(t.result, -1);
    const std::string expected = readFile(dataFile("single_config.hwg"));
    // The expected text is the stored single-configuration file cut just before the newline that
    // precedes "/ AZERTYShiftLock", so the header must end without that newline.
    EXPECT_EQ(t.text, expected.substr(0, expected.find("\n/ AZERTYShiftLock")));
}

TEST_F(TemplateWrite, BlockShowsExactly128BytesOfTheAreaForEveryHeader) {
    uint8_t sfd[KAVENO_SFD_SIZE];
    // Filling the area with 0x80 + i gives neighbouring bytes distinct values, so a byte that is
    // dropped, repeated or shifted shows as a mismatch at its position.
    for (int i = 0; i < KAVENO_SFD_SIZE; ++i) sfd[i] = static_cast<uint8_t>(0x80 + i);
    const uint8_t seconds[] = {0x00, 0x01, 0x21, 0x42, 0x9F, 0xEE, 0xFF};
    // Every first byte is tried with seven picks for each of the next two: 256 * 7 * 7 = 12544
    // renders.
    for (int b0 = 0; b0 < 256; ++b0) {
        for (uint8_t b1 : seconds) {
            for (uint8_t b2 : seconds) {
                sfd[0] = static_cast<uint8_t>(b0);
                sfd[1] = b1;
                sfd[2] = b2;
                std::string out;
                kaveno::files::renderSepFldBlock(out, sfd);
                const std::vector<std::string> tokens = blockTokens(out);
                // Whatever sizes the header claims, the block must list 128 tokens. ASSERT stops
                // at the first bad header, and the message names its three bytes.
                ASSERT_EQ(tokens.size(), 128u) << b0 << " " << int(b1) << " " << int(b2);
                for (int i = 0; i < KAVENO_SFD_SIZE; ++i) {
                    char expected[3];
                    // Each token is two upper-case hex digits, so 0x9F must read "9F" and 0x0C
                    // must read "0C".
                    std::snprintf(expected, sizeof expected, "%02X", sfd[i]);
                    ASSERT_EQ(tokens[i], expected) << "byte " << i;
                }
            }
        }
    }
}

TEST_F(TemplateWrite, CompactHeaderLayout) {
    // Two field definitions and one separator definition: a two-byte header
    // line, two four-byte lines, one two-byte line, 14 rows and 4 bytes.
    uint8_t sfd[KAVENO_SFD_SIZE] = {0x0C, 0x21};
    std::string out;
    kaveno::files::renderSepFldBlock(out, sfd);
    // One contiguous search pins the order of the four labelled parts and the blank line between
    // each of them.
    EXPECT_NE(out.find("/ FldSepHdr[2] =\n0C.21\n\n/ FldDefs[][4] =\n00.00.00.00\n00.00.00.00\n"
                       "\n/ SepDefs[][2] =\n00.00\n\n/ SepData[] =\n"),
              std::string::npos);
    // Header and definitions take 2 + 2*4 + 2 = 12 bytes, which leaves 116 for SepData: 14 rows of
    // eight make 112, plus a last row of four.
    EXPECT_EQ(count(out, "00.00.00.00.00.00.00.00\n"), 14);
    // The last data row keeps its trailing period before the blank line and the END line.
    EXPECT_NE(out.find("00.00.00.00.\n\nEND sFldSepData\n"), std::string::npos);
}

TEST_F(TemplateWrite, ExportedWriterWithoutReaderAnswer) {
    // A device entry without a connection: every configuration read fails,
    // so the file holds the header only and the result is -1.
    addSingleReader();
    TempDir dir;
    const std::string path = dir.file("out.hwg");
    EXPECT_EQ(WriteDevCfgToFile(path.c_str()), -1);
    const std::string text = readFile(path);
    // rfind from position 0 can only match at the start, so this checks that the file opens with
    // the title line.
    EXPECT_EQ(text.rfind("/--- kaVeno and OEM Reader Configuration Template File ---\n", 0), 0u);
    // The whole file holds only three line breaks, so nothing follows the header.
    EXPECT_EQ(count(text, "\n"), 3);
}

// A product code that no family has.
constexpr int32_t kNoFamily = 8;

TEST_F(TemplateWrite, ExportedWriterFailures) {
    TempDir dir;
    // With iUnsupportedProductErr at -7, the refusals here can be told apart from the 0 of a
    // failed save.
    iUnsupportedProductErr = -7;
    EXPECT_EQ(WriteDevCfgToFile(dir.file("a.hwg").c_str()), -7);  // no device
    // A device whose product belongs to no family gets the same -7.
    kaveno::test::addDevice(kNoFamily);
    EXPECT_EQ(WriteDevCfgToFile(dir.file("a.hwg").c_str()), -7);  // family not served
    DevDat[0].iProduct = KAVENO_PRODUCT_PEKUDO;
    // For peKudo, ReadDevTypeFromFile answers 0 and creates no file.
    EXPECT_EQ(ReadDevTypeFromFile(dir.file("a.hwg").c_str()), 0);  // peKudo: 0
    EXPECT_FALSE(filestest::fileExists(dir.file("a.hwg")));

    iActDev = 1;
    addSingleReader();
    // ReadDevTypeFromFile returns an unsigned 16-bit value, so the -7 arrives as 65529.
    EXPECT_EQ(ReadDevTypeFromFile(dir.file("a.hwg").c_str()), static_cast<uint16_t>(-7));
    // Saves that cannot be made return 0 rather than -7. This covers a folder that does not exist,
    // no path at all, and a full device.
    EXPECT_EQ(WriteDevCfgToFile(dir.file("missing/a.hwg").c_str()), 0);
    EXPECT_EQ(WriteDevCfgToFile(nullptr), 0);
    // /dev/full exists only on some systems, so that case is checked only where it is present.
    if (filestest::fileExists("/dev/full")) {
        EXPECT_EQ(WriteDevCfgToFile("/dev/full"), 0);  // a failed write is a failed save
    }
}

TEST_F(TemplateWrite, CharacterWisePathBuilder) {
    addSingleReader();
    TempDir dir;
    const std::string path = dir.file("c.hwg");
    // An ASSERT inside a lambda leaves only the lambda, so a refused character stops the sending
    // but not the test.
    auto send = [](const std::string& p) {
        for (std::size_t i = 0; i < p.size(); ++i)
            ASSERT_EQ(writeDevCfgToFile_char(static_cast<int16_t>(i), p[i]), 1);
    };
    send(path + "-longer-name-that-is-replaced");
    send(path);  // index 0 clears the previous path
    // Index 255 with a zero character saves to the collected path and returns the writer's result,
    // which is -1 here; the file is still made.
    EXPECT_EQ(writeDevCfgToFile_char(255, 0), -1);
    EXPECT_TRUE(filestest::fileExists(path));
    // Only the shorter path exists, so restarting at index 0 drops the old tail instead of leaving
    // its characters past the new end.
    EXPECT_FALSE(filestest::fileExists(path + "-longer-name-that-is-replaced"));

    // Indices outside 0 to 255 are refused with 0.
    EXPECT_EQ(writeDevCfgToFile_char(300, 'x'), 0);
    EXPECT_EQ(writeDevCfgToFile_char(-1, 'x'), 0);
    EXPECT_EQ(writeDevCfgToFile_char(256, 'x'), 0);
    // Every position up to 254 may be filled; the path stays terminated.
    const std::string longPath = dir.path() + "/" + std::string(254 - dir.path().size(), 'x');
    ASSERT_EQ(longPath.size(), 255u);
    send(longPath);
    EXPECT_EQ(writeDevCfgToFile_char(255, 0), -1);
    EXPECT_TRUE(filestest::fileExists(longPath));
}
