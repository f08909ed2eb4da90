// Reading a configuration template into the records: key lines in every
// spelling, the tables' order, the separator/field block, the title check,
// files of one configuration and of several, and input of any shape.
#include "files/template_file.h"
#include "files_test_util.h"
#include "template_fixture.h"

#include <cstring>
#include <functional>
#include <random>
#include <string>

using filestest::addFourConfigReader;
using filestest::addSingleReader;
using filestest::dataFile;
using filestest::FakeReader;
using filestest::readFile;
using filestest::TemplateTest;

namespace {

const std::string kHeader =
    "/--- kaVeno and OEM Reader Configuration Template File ---\n"
    ":Library Version: 7.7.2 \n"
    ":Device FW Version: 12.34 \n";

int16_t load(const std::string& text) {
    return kaveno::files::loadDevCfgTemplate(text, FakeReader::write);
}

std::string block(const std::string& bytes) {
    return "\nBEGIN sFldSepData\n" + bytes + "\nEND sFldSepData\n";
}

bool sameBytes(const void* a, const void* b, std::size_t n) { return std::memcmp(a, b, n) == 0; }

}  // namespace

class TemplateRead : public TemplateTest {};

TEST_F(TemplateRead, KeyLineInAnySpellingSetsTheSameWord) {
    const char* lines[] = {
        "iIDBitCnt = 30     / comment\n",
        "iIDBitCnt=30\n",
        "iIDBitCnt 30\n",
        "iIDBitCnt\t30\n",
        "iIDBitCnt,30\n",
        "  \t IIDBITCNT ,= \t, 30  / other comment\n",
        "iidbitcnt=30",  // last line without a line end
        "iIDBitCnt = 30abc\n",
        "iIDBitCnt = +30\n",
    };
    for (const char* line : lines) {
        kaveno::test::resetTable();
        tsDevDat& d = addSingleReader();
        EXPECT_EQ(load(kHeader + line), 1) << line;
        EXPECT_EQ(d.sCfg[0].IDBitCnts.iIDBitCnt, 30) << line;
        EXPECT_EQ(d.sCfg[0].bWrtBlk0, 1) << line;
    }
}

TEST_F(TemplateRead, KeysAndValues) {
    struct Case {
        const char* text;
        std::function<bool(const tsProxCfg&)> expect;
    };
    const Case cases[] = {
        // A flag may be given as any number; the number is kept.
        {"bDspHex = 7\n", [](const tsProxCfg& c) { return c.CfgFlags2.bDspHex == 7; }},
        // "iPad4".."iPad7" are found in the first table that has them.
        {"iPad4 = 9\n",
         [](const tsProxCfg& c) {
             return c.IDBitCnts.iPad4 == 9 && c.IDDispParms3.iPad4 == 0 && c.LEDCtrl.iPad4 == 0;
         }},
        {"iPad3 = 4\n", [](const tsProxCfg& c) { return c.LEDCtrl.iPad3 == 4; }},
        {"iPad0 = 2\n", [](const tsProxCfg& c) { return c.BprRlyCtrl.iPad0 == 2; }},
        {"bVolatile_BRC = 1\n", [](const tsProxCfg& c) { return c.BprRlyCtrl.bVolatile == 1; }},
        {"isASCIIpresent = 0\n",
         [](const tsProxCfg& c) { return c.CfgFlags2.isASCIIpresent == 0; }},
        // The derived flags word follows the flags, never the file.
        {"iTPCfgFlg3 = 255\n", [](const tsProxCfg& c) { return c.TimeParms.iTPCfgFlg3 == 0x42; }},
        {"bUseNumKP = 1\n",
         [](const tsProxCfg& c) {
             return c.CfgFlags3.bUseNumKP == 1 && (c.TimeParms.iTPCfgFlg3 & 0x80) != 0;
         }},
        // The settings are stored through their setters.
        {"AZERTYShiftlock = 0\nEXTENDEDPRECISIONMATH = 1\n",
         [](const tsProxCfg& c) {
             return c.bAZERTYShiftLock == 0 && c.bExtendedPrecisionMath == 1 && c.bWrtBlk3 == 1;
         }},
        // A setter that refuses its values leaves the whole sub-record alone.
        {"iTotalBitCnt = 40\niIDBitCnt = -5\n",
         [](const tsProxCfg& c) { return c.IDBitCnts.iTotalBitCnt == 26 && c.bWrtBlk0 == 0; }},
        {"iIDHoldTO = 12751\niBitStrmTO = 8\n",
         [](const tsProxCfg& c) { return c.TimeParms.iBitStrmTO == 20; }},
        // Negative numbers wrap into the 16-bit word, as the record keeps them.
        {"iFACIDDelim = -1\n", [](const tsProxCfg& c) { return c.IDDispParms.iFACIDDelim == -1; }},
        {"iCrdGnChr0 = -3\n", [](const tsProxCfg& c) { return c.IDDispParms2.iCrdGnChr0 == -3; }},
        {"iCrdGnChr1 = 65535\n",
         [](const tsProxCfg& c) { return c.IDDispParms2.iCrdGnChr1 == -1; }},
        // Numbers too large for the 16-bit word saturate at 65535.
        {"iPad5 = 65536\niPad6 = 70000\niPad7 = 123456789012345678901234567890\n",
         [](const tsProxCfg& c) {
             return c.IDBitCnts.iPad5 == -1 && c.IDBitCnts.iPad6 == -1 && c.IDBitCnts.iPad7 == -1;
         }},
        // Lines that carry no value.
        {"unknownKey = 5\niIDBitCnt\niIDBitCnt =\niIDBitCnt = abc\n= 5\n",
         [](const tsProxCfg& c) { return c.IDBitCnts.iIDBitCnt == 24 && c.bWrtBlk0 == 0; }},
        // Comments, also after leading blanks and control characters.
        {"/ iIDBitCnt = 30\n: iIDBitCnt = 30\n \x01\t/ iIDBitCnt = 30\n",
         [](const tsProxCfg& c) { return c.IDBitCnts.iIDBitCnt == 24; }},
        // Group comment lines play no part: a key counts wherever it stands.
        {"\n/ tsLEDCtrl\niIDBitCnt = 31\n",
         [](const tsProxCfg& c) { return c.IDBitCnts.iIDBitCnt == 31; }},
    };
    int n = 0;
    for (const Case& c : cases) {
        kaveno::test::resetTable();
        tsDevDat& d = addSingleReader();
        d.sCfg[0].bWrtBlk0 = d.sCfg[0].bWrtBlk3 = 0;
        EXPECT_EQ(load(kHeader + c.text), 1) << n;
        EXPECT_TRUE(c.expect(d.sCfg[0])) << "case " << n << ": " << c.text;
        ++n;
    }
}

TEST_F(TemplateRead, LongLinesAreReadIn127CharacterPieces) {
    tsDevDat& d = addSingleReader();
    // The comment fills one piece; what follows on the same line is read as
    // a line of its own.
    const std::string comment = "/" + std::string(126, 'c');
    load(kHeader + comment + "iIDBitCnt = 31\n");
    EXPECT_EQ(d.sCfg[0].IDBitCnts.iIDBitCnt, 31);

    // A key line whose comment runs on for thousands of characters.
    load(kHeader + "iIDBitCnt = 32     / " + std::string(10000, 'x') + "\niTotalBitCnt = 40\n");
    EXPECT_EQ(d.sCfg[0].IDBitCnts.iIDBitCnt, 32);
    EXPECT_EQ(d.sCfg[0].IDBitCnts.iTotalBitCnt, 40);

    // A value beyond the first piece is not part of the key line.
    load(kHeader + "iIDBitCnt" + std::string(130, ' ') + "33\n");
    EXPECT_EQ(d.sCfg[0].IDBitCnts.iIDBitCnt, 32);
}

TEST_F(TemplateRead, ExtendedOutputFormatNeedsDollarHeader) {
    for (uint8_t first : {0x24, 0x0C, 0x25}) {
        kaveno::test::resetTable();
        tsDevDat& d = addSingleReader();
        d.sCfg[0].SFD.ucBytes[0] = first;
        load(kHeader + "iExOutputFormat = 1\n");
        EXPECT_EQ(d.sCfg[0].IDDispParms.iExOutputFormat, first == 0x24 ? 1 : 0) << int(first);
    }
    // Without the header the stored value is cleared, even when the file
    // says nothing about it.
    kaveno::test::resetTable();
    tsDevDat& d = addSingleReader();
    d.sCfg[0].IDDispParms.iExOutputFormat = 1;
    load(kHeader);
    EXPECT_EQ(d.sCfg[0].IDDispParms.iExOutputFormat, 0);
}

TEST_F(TemplateRead, SeparatorFieldBlock) {
    struct Case {
        const char* name;
        uint8_t recordFirst;
        std::string text;
        std::vector<uint8_t> expectStart;  // expected first bytes of SFD
        bool changed;
    };
    const Case cases[] = {
        {"short block changes only its bytes",
         0x0C,
         block("0C.21.AA"),
         {0x0C, 0x21, 0xAA, 3},
         true},
        {"mixed separators, comments and blank lines",
         0x0C,
         block("0C,21 AA\tBB\n\n/ comment\n  CC.dd"),
         {0x0C, 0x21, 0xAA, 0xBB, 0xCC, 0xDD, 6},
         true},
        {"a non-hex token ends the line",
         0x0C,
         block("0C.21.ZZ.33\n44"),
         {0x0C, 0x21, 0x44, 3},
         true},
        {"numbers too large for a byte saturate",
         0x0C,
         block("0C.123.ABCDEF0123456789ABCDEF.-1.0x7F.100.FF"),
         {0x0C, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 7},
         true},
        {"different first byte", 0x0C, block("24.21.AA"), {}, false},
        {"first byte 0", 0x0C, block("00.21.AA"), {}, false},
        {"record's first byte 0", 0x00, block("00.21.AA"), {}, false},
        {"same bytes", 0x0C, block("0C.01.02.03"), {}, false},
        {"block without END",
         0x0C,
         "\nBEGIN sFldSepData\n0C.55\niIDBitCnt = 30\n",
         {0x0C, 0x55},
         true},
        // "END" alone does not end the block: it is read as the hex number E.
        {"END needs the name",
         0x0C,
         "\nBEGIN sFldSepData\n0C.55\nEND\n0C.66\nEND sFldSepData\n",
         {0x0C, 0x55, 0x0E, 0x0C, 0x66},
         true},
    };
    for (const Case& c : cases) {
        kaveno::test::resetTable();
        tsDevDat& d = addSingleReader();
        tsProxCfg& cfg = d.sCfg[0];
        for (int i = 0; i < KAVENO_SFD_SIZE; ++i) cfg.SFD.ucBytes[i] = static_cast<uint8_t>(i);
        cfg.SFD.ucBytes[0] = c.recordFirst;
        const uSFD before = cfg.SFD;
        load(kHeader + c.text);
        if (!c.changed) {
            EXPECT_TRUE(sameBytes(&before, &cfg.SFD, sizeof before)) << c.name;
            EXPECT_EQ(cfg.bWrtExt, 0) << c.name;
            continue;
        }
        EXPECT_EQ(cfg.bWrtExt, 1) << c.name;
        for (std::size_t i = 0; i < c.expectStart.size(); ++i)
            EXPECT_EQ(cfg.SFD.ucBytes[i], c.expectStart[i]) << c.name << " byte " << i;
        for (std::size_t i = c.expectStart.size(); i < KAVENO_SFD_SIZE; ++i)
            EXPECT_EQ(cfg.SFD.ucBytes[i], i) << c.name << " byte " << i;
    }
}

TEST_F(TemplateRead, BlockStopsAt128Bytes) {
    tsDevDat& d = addSingleReader();
    std::string bytes = "0C";
    for (int i = 1; i < 300; ++i) bytes += i % 16 ? ".EE" : "\nEE";
    load(kHeader + block(bytes) + "iIDBitCnt = 30\n");
    for (int i = 1; i < KAVENO_SFD_SIZE; ++i) ASSERT_EQ(d.sCfg[0].SFD.ucBytes[i], 0xEE);
    // The block's END ends the section: a key after it is not read.
    EXPECT_EQ(d.sCfg[0].IDBitCnts.iIDBitCnt, 24);
    EXPECT_EQ(d.sCfg[1].SFD.ucBytes[0], 12);  // next slot untouched
}

TEST_F(TemplateRead, TitleMustBeInTheFirst128Bytes) {
    tsDevDat& d = addSingleReader();
    const std::string body = "iIDBitCnt = 30\n";
    const std::string title = "/--- kaVeno and OEM Reader Configuration Template File ---\n";
    // A comment line of n bytes before the title line: the title text (without
    // '/' and line end) ends at byte n + 57, which must be within 128 bytes.
    auto prefix = [](std::size_t n) { return "/" + std::string(n - 2, ' ') + "\n"; };
    const std::string early = prefix(70) + title;
    const std::string late = prefix(71) + title;
    EXPECT_EQ(load(late + body), 0);
    EXPECT_EQ(d.sCfg[0].IDBitCnts.iIDBitCnt, 24);
    EXPECT_TRUE(FakeReader::writeSlots.empty());
    EXPECT_EQ(load(early + body), 1);
    EXPECT_EQ(d.sCfg[0].IDBitCnts.iIDBitCnt, 30);
    EXPECT_EQ(load(""), 0);
    EXPECT_EQ(load("iIDBitCnt = 31\n"), 0);
}

TEST_F(TemplateRead, FourConfigurationFileIntoFourConfigurationReader) {
    tsDevDat& d = addFourConfigReader();
    std::string text = readFile(dataFile("four_configs.hwg"));
    // Change each section a little so that every slot shows it was read.
    for (int slot = 0; slot < 4; ++slot) {
        const std::string key = "iIDBitCnt = " + std::to_string(24 + slot) + " ";
        text.replace(text.find(key), key.size(), "iIDBitCnt = " + std::to_string(40 + slot) + " ");
    }
    for (tsProxCfg& c : d.sCfg) c.iCardType = 77, c.iCardPriority = 77, c.bCfgValid = 0;
    d.iActConfig = 1;
    EXPECT_EQ(load(text), 1);
    const uint16_t types[] = {1, 12033, 65535, 0};
    const int16_t priorities[] = {0, 1, 1, -1};
    for (int slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(d.sCfg[slot].IDBitCnts.iIDBitCnt, 40 + slot);
        EXPECT_EQ(d.sCfg[slot].iCardType, types[slot]);
        EXPECT_EQ(d.sCfg[slot].iCardPriority, priorities[slot]);
    }
    // Slot i+1 counts as holding a configuration once section i was read.
    EXPECT_EQ(d.sCfg[0].bCfgValid, 0);
    for (int slot = 1; slot <= 4; ++slot) EXPECT_EQ(d.sCfg[slot].bCfgValid, 1) << slot;
    EXPECT_EQ(d.sCfg[5].bCfgValid, 0);
    EXPECT_EQ(FakeReader::writeSlots, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(d.iActConfig, 1);
}

TEST_F(TemplateRead, FailedWriteStopsWritingButNotParsing) {
    tsDevDat& d = addFourConfigReader();
    std::string text = readFile(dataFile("four_configs.hwg"));
    text.replace(text.find("iIDBitCnt = 27 "), 15, "iIDBitCnt = 50 ");
    FakeReader::failingWrites = {1};
    d.iActConfig = 0;
    EXPECT_EQ(load(text), 0);
    EXPECT_EQ(FakeReader::writeSlots, (std::vector<int>{0, 1}));
    EXPECT_EQ(d.sCfg[3].IDBitCnts.iIDBitCnt, 50);  // still parsed
    EXPECT_EQ(d.iActConfig, 3);                    // not set back
}

TEST_F(TemplateRead, FourConfigurationFileIntoSingleReader) {
    tsDevDat& d = addSingleReader();
    std::string text = readFile(dataFile("four_configs.hwg"));
    text.replace(text.find("iIDBitCnt = 25 "), 15, "iIDBitCnt = 50 ");
    text.replace(text.find("iIDBitCnt = 24 "), 15, "iIDBitCnt = 44 ");
    EXPECT_EQ(load(text), 1);
    EXPECT_EQ(d.sCfg[0].IDBitCnts.iIDBitCnt, 44);  // first section only
    EXPECT_EQ(d.sCfg[0].iCardType, 1);             // card lines not read
    EXPECT_EQ(FakeReader::writeSlots.size(), 1u);
}

TEST_F(TemplateRead, SingleConfigurationFileIntoFourConfigurationReader) {
    tsDevDat& d = addFourConfigReader();
    for (int slot = 0; slot < 4; ++slot) d.sCfg[slot].IDDispParms.iExOutputFormat = 1;
    const tsProxCfg slot2 = d.sCfg[2];
    std::string text = readFile(dataFile("single_config.hwg"));
    text.replace(text.find("iIDBitCnt = 24 "), 15, "iIDBitCnt = 44 ");
    d.iActConfig = 3;
    EXPECT_EQ(load(text), 1);
    EXPECT_EQ(d.sCfg[0].IDBitCnts.iIDBitCnt, 44);
    EXPECT_EQ(d.sCfg[0].IDDispParms.iExOutputFormat, 0);  // SFD starts with 0x0C
    // The other configurations get no values from the file: only the rule
    // for the extended output format applies to them.
    EXPECT_EQ(d.sCfg[1].IDBitCnts.iIDBitCnt, 25);
    EXPECT_EQ(d.sCfg[1].IDDispParms.iExOutputFormat, 1);  // SFD starts with 0x24
    EXPECT_EQ(d.sCfg[2].IDDispParms.iExOutputFormat, 0);
    EXPECT_TRUE(sameBytes(&slot2.IDBitCnts, &d.sCfg[2].IDBitCnts, sizeof slot2.IDBitCnts));
    EXPECT_TRUE(sameBytes(&slot2.SFD, &d.sCfg[2].SFD, sizeof slot2.SFD));
    EXPECT_EQ(d.sCfg[2].iCardType, slot2.iCardType);
    EXPECT_EQ(FakeReader::writeSlots, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(d.iActConfig, 3);
}

TEST_F(TemplateRead, CardLines) {
    struct Case {
        const char* lines;
        uint16_t type;
        int16_t priority;
    };
    const Case cases[] = {
        {"CardType: 513 / x\nCardPriority: 1 / y\n##NEXTCONFIG##\n", 513, 1},
        {"CardType:513\nCardPriority:0\n##NEXTCONFIG##\n", 513, 0},
        {"CardType: -5\nCardPriority: -2\n##NEXTCONFIG##\n", 65531, -2},
        // Too large for the field: the largest value it holds.
        {"CardType: 70000\nCardPriority: 40000\n##NEXTCONFIG##\n", 65535, 32767},
        {"CardType: 99999999999999999999\nCardPriority: 99999999999999999999\n", 65535, 32767},
        {"CardType: \nCardPriority: 1\n##NEXTCONFIG##\n", 77, 1},
        {"CardType: x\nCardPriority: 1\n##NEXTCONFIG##\n", 77, 77},
        {"cardtype: 5\nCardPriority: 1\n##NEXTCONFIG##\n", 77, 77},
        {"", 77, 77},
    };
    for (const Case& c : cases) {
        kaveno::test::resetTable();
        tsDevDat& d = addFourConfigReader();
        d.sCfg[0].iCardType = 77;
        d.sCfg[0].iCardPriority = 77;
        load(kHeader + block("0C") + c.lines);
        EXPECT_EQ(d.sCfg[0].iCardType, c.type) << c.lines;
        EXPECT_EQ(d.sCfg[0].iCardPriority, c.priority) << c.lines;
    }
}

TEST_F(TemplateRead, InputOfAnyShapeStaysInsideTheRecords) {
    std::mt19937 gen(4711);
    const std::string pieces[] = {kHeader,
                                  "\nBEGIN sFldSepData\n",
                                  "\nEND sFldSepData\n",
                                  "CardType: ",
                                  "CardPriority: ",
                                  "##NEXTCONFIG##\n",
                                  "iIDBitCnt = ",
                                  "iPad7=",
                                  "bVolatile_LC = 1\n",
                                  "0C.",
                                  "FF,",
                                  std::string(300, '1'),
                                  std::string(200, '.'),
                                  "\n",
                                  "\r\n",
                                  std::string(1, '\0'),
                                  "-",
                                  "AZERTYShiftlock 65535\n"};
    for (int round = 0; round < 300; ++round) {
        kaveno::test::resetTable();
        kaveno::test::addDevice(KAVENO_PRODUCT_KAVENO);  // a neighbour that must stay untouched
        tsDevDat& d = addFourConfigReader();
        iActDev = 1;
        const tsDevDat neighbour = DevDat[0];
        std::string text = round % 2 ? kHeader : std::string();
        const int parts = static_cast<int>(gen() % 40);
        for (int p = 0; p < parts; ++p) {
            if (gen() % 3) {
                text += pieces[gen() % (sizeof pieces / sizeof pieces[0])];
            } else {
                const int len = static_cast<int>(gen() % 200);
                for (int i = 0; i < len; ++i) text += static_cast<char>(gen() & 0xFF);
            }
        }
        load(text);
        ASSERT_TRUE(sameBytes(&neighbour, &DevDat[0], sizeof neighbour));
        ASSERT_LE(d.iActConfig, 3);
        ASSERT_EQ(DevDat[2].bInUse, 0);
    }
}

TEST_F(TemplateRead, HugeFilesThroughTheExportedReaders) {
    tsDevDat& d = addSingleReader();
    const tsProxCfg before = d.sCfg[0];
    filestest::TempDir dir;
    const std::string path = dir.file("huge.hwg");
    // 24 MB on one line after the header, and as many short junk lines.
    std::string text = kHeader + std::string(24u << 20, 'A') + "\n";
    for (int i = 0; i < 200000; ++i) text += "iUnknown" + std::to_string(i) + " = 1\n";
    filestest::writeFile(path, text);
    // The reader has no connection, so the configuration write fails (0);
    // the records keep every value.
    EXPECT_EQ(ReadDevCfgFmFile(path.c_str()), 0);
    EXPECT_TRUE(sameBytes(&before, &d.sCfg[0], sizeof before));
    EXPECT_FALSE(CheckTamperedFile(path.c_str(), 0));
    EXPECT_FALSE(CheckTamperedFile(path.c_str(), 1));
    EXPECT_EQ(ReadDevCfgFromSecureFile(path.c_str()), 0);
    EXPECT_EQ(GetLastLibErr(), 0x91000000);
}
