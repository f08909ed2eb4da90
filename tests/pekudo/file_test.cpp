// The peKudo template file through the generic file exports: the exact text
// written (against a golden file made by hand from the format), reading the
// format's edge cases, a record that fails its check, and files of any kind.
#include "pekudo_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace kaveno::test {
namespace {

// Binary mode keeps every byte, CRs included, so the comparison with the golden file is exact; a
// file that cannot be opened yields an empty string rather than an error.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Truncation makes each write replace the whole earlier content, and binary mode lets CR and NUL
// bytes in a case's text reach the file unchanged.
void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

class PekudoFileTest : public PekudoTest {
protected:
    // The parent connects the simulated sensor first; mkdtemp rewrites the XXXXXX part of the
    // template in place, which is why the array is copied into dir only afterwards.
    void SetUp() override {
        PekudoTest::SetUp();
        char templ[] = "pekudo-files-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
    }
    // TearDown removes only the paths recorded by file(), and rmdir succeeds only on an empty
    // directory, so any file made in dir must be named through file().
    void TearDown() override {
        for (const std::string& p : made) std::remove(p.c_str());
        rmdir(dir.c_str());
    }
    std::string file(const std::string& name) {
        made.push_back(dir + "/" + name);
        return made.back();
    }
    // Reads a file holding the text; the result of the read.
    int16_t load(const std::string& text) {
        // Every load uses the same in.txt, so a later load in the same test truncates and replaces
        // the text of the one before.
        const std::string path = file("in.txt");
        writeFile(path, text);
        return ReadDevCfgFmFile(path.c_str());
    }

    std::string dir;
    std::vector<std::string> made;
};

TEST_F(PekudoFileTest, WrittenFileMatchesTheHandMadeGoldenFile) {
    sIdleParms i = idle();
    // -1 in the 16-bit member is the value the line cases also read back from 65535.
    i.DMTOTmI = -1;
    ASSERT_EQ(SetIdleParms(&i), 1);
    const std::string path = file("out.txt");
    ASSERT_EQ(WriteDevCfgToFile(path.c_str()), 1);
    EXPECT_EQ(readFile(path), readFile(KAVENO_PEKUDO_TEST_DATA "/factory_with_negative.txt"));
    EXPECT_TRUE(sent().empty()) << "the file is written from the library's copy";
}

TEST_F(PekudoFileTest, ReadingTheFileJustWrittenChangesNothingAndMarksAllFour) {
    sIdleParms i = idle();
    i.DMTOTmI = -1;
    ASSERT_EQ(SetIdleParms(&i), 1);
    const std::string path = file("out.txt");
    ASSERT_EQ(WriteDevCfgToFile(path.c_str()), 1);
    const sPeKudoBlk before = DevDat[0].sPeKudoBlk;
    // The dirty flags are cleared so that the read itself must set them; without this, the flags
    // left by SetIdleParms would satisfy the loop below.
    std::memset(DevDat[0].sPeKudoBlk.bDirty, 0, sizeof DevDat[0].sPeKudoBlk.bDirty);
    ASSERT_EQ(ReadDevCfgFmFile(path.c_str()), 1);
    const sPeKudoBlk& after = DevDat[0].sPeKudoBlk;
    // The records are compared one by one rather than the whole block because bDirty is expected
    // to differ.
    EXPECT_EQ(0, std::memcmp(&before.sSonar, &after.sSonar, sizeof after.sSonar));
    EXPECT_EQ(0, std::memcmp(&before.sWalkAway, &after.sWalkAway, sizeof after.sWalkAway));
    EXPECT_EQ(0, std::memcmp(&before.sWalkUp, &after.sWalkUp, sizeof after.sWalkUp));
    EXPECT_EQ(0, std::memcmp(&before.sIdle, &after.sIdle, sizeof after.sIdle));
    EXPECT_EQ(after.sIdle.DMTOTmI, -1);
    for (int32_t d : after.bDirty) EXPECT_EQ(d, 1);
    EXPECT_EQ(GetLastLibErr(), 0);
    EXPECT_TRUE(sent().empty());
}

struct LineCase {
    const char* name;
    std::string text;
    int16_t dmtoTm;  // DMTOTmI after the read (60 when the line is ignored)
};

// Google Test prints the case's name in failure messages instead of dumping the struct's bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

const std::string kLong(300, 'x');

// Worked numbers: 65535 lands in the 16-bit member as -1, 70000 and the 23-digit value saturate to
// 65535 and so also read as -1, and -99999 clamps to -32768. The NUL case is built with an
// explicit length of 14 so the embedded NUL survives; the line then holds only the one token
// DMTOTmI and is ignored.
const LineCase kLineCases[] = {
    {"Plain", "DMTOTmI = 33     / comment\n", 33},
    {"OtherCaseNoBlanks", "dmtotmi=34\n", 34},
    {"LeadingBlanksAndTabs", " \t DMTOTmI\t=\t35\n", 35},
    {"Comma", "DMTOTmI,36\n", 36},
    {"NoLineEnd", "DMTOTmI = 37", 37},
    {"CarriageReturn", "DMTOTmI = 38\r\n", 38},
    {"DigitsThenLetters", "DMTOTmI = 39abc\n", 39},
    {"PlusSign", "DMTOTmI = +40\n", 40},
    {"LongLineValueFirst", "DMTOTmI = 41 " + kLong + "\n", 41},
    {"NameInSecondPiece", std::string(127, 'A') + "DMTOTmI = 42\n", 42},
    {"Max16Bit", "DMTOTmI = 65535\n", -1},
    {"AboveMaxSaturates", "DMTOTmI = 70000\n", -1},
    {"HugeSaturates", "DMTOTmI = 99999999999999999999999\n", -1},
    {"Negative", "DMTOTmI = -5\n", -5},
    {"NegativeBeyondRange", "DMTOTmI = -99999\n", -32768},
    {"SlashComment", "/DMTOTmI = 43\n", 60},
    {"ColonComment", "  :DMTOTmI = 44\n", 60},
    {"OneToken", "DMTOTmI\n", 60},
    {"NotANumber", "DMTOTmI = abc\n", 60},
    {"HexIsNotRead", "DMTOTmI = x10\n", 60},
    {"UnknownName", "DMTOTm = 45\n", 60},
    {"EmptyFile", "", 60},
    {"NulEndsTheLine", std::string("DMTOTmI\0 = 46\n", 14), 60},
};

class PekudoLineTest : public PekudoFileTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(PekudoLineTest, ReadsTheLineAsTheFormatSays) {
    const LineCase& c = GetParam();
    EXPECT_EQ(load(c.text), 1);
    EXPECT_EQ(DevDat[0].sPeKudoBlk.sIdle.DMTOTmI, c.dmtoTm);
    // In the ignored cases the flag is still expected, because the idle record is passed on with
    // its unchanged values.
    EXPECT_EQ(DevDat[0].sPeKudoBlk.bDirty[3], 1) << "every record is handed to its Set";
}

// The lambda names each instance after its case, so every name in the table must be unique and a
// valid test name.
INSTANTIATE_TEST_SUITE_P(Cases, PekudoLineTest, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PekudoFileTest, ALowerCaseNameWithoutBlanksSetsThePingRate) {
    EXPECT_EQ(load("pingrates=500\n"), 1);
    EXPECT_EQ(sonar().PingRateS, 500);
}

TEST_F(PekudoFileTest, ARecordFailingItsCheckStaysWhileTheOthersAreStored) {
    const sSonarParms before = sonar();
    // This sonar record fails its check, so the whole record keeps its earlier values and its
    // dirty flag stays 0, while the walk-away, walk-up and idle values are stored.
    EXPECT_EQ(load("MaxDistS = 80\nPingRateS = 700\nKeyCountWA = 5\nKeyCountWU = 4\n"
                   "PressRateI = 9\n"),
              1);
    // The refusal stays visible although the idle record after it passed.
    EXPECT_EQ(GetLastLibErr(), 0x201002);
    EXPECT_EQ(0, std::memcmp(&before, &DevDat[0].sPeKudoBlk.sSonar, sizeof before));
    EXPECT_EQ(DevDat[0].sPeKudoBlk.bDirty[0], 0);
    EXPECT_EQ(walkAway().KeyCountWA, 5);
    EXPECT_EQ(walkUp().KeyCountWU, 4);
    EXPECT_EQ(idle().PressRateI, 9);
}

TEST_F(PekudoFileTest, TwoFailingRecordsReportTheFirstInTheReadingOrder) {
    // Both the sonar and the walk-up record fail here; the error left is the sonar one, whose
    // record is read first.
    EXPECT_EQ(load("PingRateS = 5\nInterKeyDelayWU = 1\n"), 1);
    EXPECT_EQ(DevDat[0].lLastLibErr, 0x201021);
}

TEST_F(PekudoFileTest, TenThousandLinesOfARefusedValueChangeNothing) {
    std::string text;
    // Each line is 32 bytes, so the file is 320000 bytes; every line carries the same refused
    // rate, so the sonar record must stay as it was.
    for (int i = 0; i < 10000; ++i) text += "PingRateS = 1021     / too fast\n";
    const sSonarParms before = sonar();
    EXPECT_EQ(load(text), 1);
    EXPECT_EQ(0, std::memcmp(&before, &DevDat[0].sPeKudoBlk.sSonar, sizeof before));
    EXPECT_EQ(DevDat[0].lLastLibErr, 0x201000);
}

// Whatever a file holds, a stored record passes its check.
void expectRecordsPassTheirChecks() {
    // The block is copied so that running the checks cannot touch the library's own copy.
    sPeKudoBlk b = DevDat[0].sPeKudoBlk;
    EXPECT_EQ(CheckSonarParms(&b.sSonar, 0), 1);
    EXPECT_EQ(CheckWalkAwayParms(&b.sWalkAway, 0), 1);
    EXPECT_EQ(CheckWalkUpParms(&b.sWalkUp, 0), 1);
}

TEST_F(PekudoFileTest, BinaryFilesNeverStoreARecordThatFailsItsCheck) {
    // A fixed seed makes the noise the same on each run, so a failure repeats.
    std::mt19937 gen(1234);
    for (int round = 0; round < 50; ++round) {
        // Sizes run from 4096 bytes up to 4096 + 49 × 97 = 8849 bytes, and the noise can hold
        // NULs, CRs and any other byte.
        std::string text(4096 + round * 97, '\0');
        for (char& c : text) c = static_cast<char>(gen() & 0xFF);
        // Some lines that name members, between the noise.
        text += "\nPingRateS = " + std::to_string(gen() % 70000) +
                "\nMinDistS=" + std::to_string(static_cast<int>(gen() % 200) - 100) +
                "\nKeyCountWU " + std::to_string(gen() % 20) + "\n";
        EXPECT_EQ(load(text), 1);
        expectRecordsPassTheirChecks();
    }
}

TEST_F(PekudoFileTest, FilesThatAreNotRegularFilesAreRefusedAtOnce) {
    // Every refusal below must leave the block byte for byte as it was.
    const sPeKudoBlk before = DevDat[0].sPeKudoBlk;
    EXPECT_EQ(ReadDevCfgFmFile(nullptr), 0);
    EXPECT_EQ(ReadDevCfgFmFile((dir + "/missing.txt").c_str()), 0);
    EXPECT_EQ(ReadDevCfgFmFile(dir.c_str()), 0);
    const std::string fifo = file("fifo");
    // Made through file(), the FIFO is removed in TearDown before rmdir.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ReadDevCfgFmFile(fifo.c_str()), 0) << "a FIFO without a writer must not block";
    EXPECT_EQ(0, std::memcmp(&before, &DevDat[0].sPeKudoBlk, sizeof before));
}

TEST_F(PekudoFileTest, AWriteThatCannotCompleteIsAFailedSave) {
    EXPECT_EQ(WriteDevCfgToFile((dir + "/no/such/folder.txt").c_str()), 0);
    EXPECT_EQ(WriteDevCfgToFile(nullptr), 0);
    // The /dev/full case runs only where that device exists and is writable; writes to it fail
    // because the device is full.
    if (access("/dev/full", W_OK) == 0) {
        EXPECT_EQ(WriteDevCfgToFile("/dev/full"), 0);
    }
}

TEST_F(PekudoFileTest, CharacterWiseEntryPointsReachTheSensorFile) {
    const std::string path = file("chars.txt");
    // The path is handed over one character per call, each at its own index, and then ended with a
    // NUL at index path.size().
    for (size_t i = 0; i < path.size(); ++i)
        ASSERT_EQ(writeDevCfgToFile_char(static_cast<int16_t>(i), path[i]), 1);
    ASSERT_EQ(writeDevCfgToFile_char(static_cast<int16_t>(path.size()), '\0'), 1);
    // The file is checked only after this call with index 255, so this is the call the test relies
    // on to perform the write.
    EXPECT_EQ(writeDevCfgToFile_char(255, 0), 1);
    // rfind with position 0 matches only at the start, so this checks that the file begins with
    // the template's header line.
    EXPECT_EQ(readFile(path).rfind("/--- Sonar Configuration Template File ---\n", 0), 0u);
}

}  // namespace
}  // namespace kaveno::test
