// The luMaro template file: the exact text against a file made by hand from
// the format, reading its edge cases, the interface line, and bad files.
#include "lumaro_fixture.h"

#include "lumaro/lumaro_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

using lumarotest::LuMaroTest;

// The file is read in binary mode, so the bytes come back unchanged and the golden comparison is
// byte for byte.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The file is truncated first, so each case starts from exactly the given text.
void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The reader needs this title within the first 257 bytes of the file before it reads any key.
const std::string kTitle = "//--- luMaro Configuration Template File ---\n";

class LuMaroFile : public LuMaroTest {
protected:
    // Each test gets its own folder from mkdtemp, and TearDown removes it with rm -rf.
    void SetUp() override {
        LuMaroTest::SetUp();
        char pattern[] = "/tmp/lumaro-file-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        const std::string command = "rm -rf '" + dir + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    std::string path(const char* name) { return dir + "/" + name; }

    // The block the hand-made file shows (see data/golden_template.txt).
    void fillGoldenBlock() {
        sLuMaroBlk& b = block();
        DevDat[0].iLUID = 0xFFFE;
        b.HaltKBSend = 3;  // bit 0 is written
        b.UseNumKP = 2;
        b.TrackEnables = 5;
        b.Beeper = 154;
        const uint8_t leds[5] = {3, 2, 1, 0, 3};
        std::memcpy(b.LedColor, leds, 5);
        for (int n = 0; n < 11; ++n) {
            sUserField& f = b.UserField[n];
            f.Enable = n % 2;
            f.Skip = n == 3;
            f.Track = static_cast<uint8_t>(n % 3 + 1);
            f.Field = static_cast<uint8_t>(n + 1);
            f.ByteOffset = static_cast<uint8_t>(2 * n);
            f.Length = static_cast<uint8_t>(10 + n);
            f.Termination = 63;
            f.ShowSepSen = n == 5;
            f.ShowLRC = n == 6;
            f.IgnoreLRC = n == 10;
            f.nKeys = static_cast<uint8_t>(n + 1);
            for (int k = 0; k < 16; ++k) f.Keybyte[k] = static_cast<uint8_t>(n * 16 + k);
        }
        b.KeyPressTime = 16;
        b.KeyReleaseTime = -1;
    }

    std::string dir;
};

TEST_F(LuMaroFile, WrittenFileMatchesTheHandMadeFileAndTouchesNoReader) {
    fillGoldenBlock();
    const std::string out = path("written.txt");
    ASSERT_EQ(WriteDevCfgToFile(out.c_str()), 1);
    EXPECT_EQ(readFile(out),
              readFile(std::string(KAVENO_LUMARO_TEST_DATA) + "/golden_template.txt"));
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(ReadDevTypeFromFile(out.c_str()), 0xFFFF) << "the writer puts no interface line";
}

TEST_F(LuMaroFile, ReadingTheHandMadeFileRestoresEveryMember) {
    fillGoldenBlock();
    sLuMaroBlk expected;
    std::memcpy(&expected, &block(), sizeof expected);
    // The expected block holds the values after the write, since only bit 0 of these two flags
    // reaches the file.
    expected.HaltKBSend = 1;
    expected.UseNumKP = 0;
    sLuMaroBlk& b = block();
    // Only members that the file carries are cleared. The memcmp then shows the file restores all
    // of them and changes no other member.
    b.HaltKBSend = b.UseNumKP = b.TrackEnables = b.Beeper = 0;
    std::memset(b.LedColor, 0, sizeof b.LedColor);
    std::memset(b.UserField, 0, sizeof b.UserField);
    b.KeyPressTime = b.KeyReleaseTime = 0;
    DevDat[0].iLUID = 0;
    ASSERT_EQ(
        ReadDevCfgFmFile((std::string(KAVENO_LUMARO_TEST_DATA) + "/golden_template.txt").c_str()),
        1);
    EXPECT_EQ(0, std::memcmp(&b, &expected, sizeof expected));
    EXPECT_EQ(GetLUID(), 0xFFFE);
    EXPECT_TRUE(sent().empty()) << "reading a file does not reach the reader";
}

// Each line is written alone after the title. Beeper = 1 and LUID = 77 act as sentinels: if they
// come back unchanged, the line was ignored. Values are reduced to the member's width, so LUID
// 65537 gives 1, Beeper 300 gives 44, and KeyReleaseTime 70000 gives 4464. Numbers too large to
// parse saturate instead.
TEST_F(LuMaroFile, ReadingLinesTable) {
    struct Case {
        const char* line;
        const char* what;
        long expected;
    };
    const Case cases[] = {
        {"HaltKBSend: 2", "halt", 1},
        {"HaltKBSend: -1", "halt", 0},
        {"HaltKBSend:0", "halt", 0},
        {"LUID: -1", "luid", 0xFFFF},
        {"LUID: 65537", "luid", 1},
        {"luid: 5", "luid", 77},   // letter case counts
        {" LUID: 5", "luid", 77},  // no leading blanks
        {"LUID : 5", "luid", 77},  // the colon follows the key at once
        {"LUID:", "luid", 77},     // no number
        {"LUID:\t  +12 // note", "luid", 12},
        {"LUID: 99999999999999999999999", "luid", 0xFFFF},  // saturates
        {"LUID: -99999999999999999999999", "luid", 0},
        {"Beeper: 300", "beeper", 44},
        {"Beeper 300", "beeper", 1},
        {"Beeper: 99999999999999999999", "beeper", 255},
        {"UserField[10].Enable: 1", "k.enable", 1},
        {"UserField[10].Enable: 1", "b.enable", 0},
        {"UserField[1].Enable: 7", "b.enable", 1},
        {"UserField[10].Keybyte[15]: 513", "k.key15", 1},
        {"UserField[11].Enable: 1", "k.enable", 0},  // no twelfth field
        {"KeyReleaseTime: 70000", "release", 70000 - 65536},
        {"KeyPressTime: -4", "press", -4},
        {"//##END##: ", "luid", 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::memset(&block(), 0, sizeof(sLuMaroBlk));
        block().Beeper = 1;
        DevDat[0].iLUID = 77;
        const std::string file = path("one.txt");
        writeFile(file, kTitle + c.line + "\n");
        ASSERT_EQ(ReadDevCfgFmFile(file.c_str()), 1);
        const std::string what = c.what;
        long got = 0;
        if (what == "halt") got = block().HaltKBSend;
        if (what == "luid") got = GetLUID();
        if (what == "beeper") got = block().Beeper;
        if (what == "k.enable") got = block().UserField[10].Enable;
        if (what == "b.enable") got = block().UserField[1].Enable;
        if (what == "k.key15") got = block().UserField[10].Keybyte[15];
        if (what == "release") got = block().KeyReleaseTime;
        if (what == "press") got = block().KeyPressTime;
        EXPECT_EQ(got, c.expected);
    }
}

// A line before the title is allowed. When a key repeats, the later value wins, and keys missing
// from the file leave their members alone.
TEST_F(LuMaroFile, AFileWithSomeKeysChangesOnlyThoseAndTheLastValueWins) {
    block().TrackEnables = 3;
    block().UserField[4].Length = 9;
    const std::string file = path("some.txt");
    writeFile(file,
              "comment line\n" + kTitle + "UserField[4].Length: 20\nUserField[4].Length: 21\n");
    ASSERT_EQ(ReadDevCfgFmFile(file.c_str()), 1);
    EXPECT_EQ(block().UserField[4].Length, 21);
    EXPECT_EQ(block().TrackEnables, 3);
}

// The kaVeno title does not match. A title after 300 slashes lies beyond 257 bytes and is not
// found. A missing file, a folder, a FIFO and null are refused, and the memcmp against the copy
// shows nothing changed.
TEST_F(LuMaroFile, FilesWithoutTheTitleOrThatCannotBeOpenedChangeNothing) {
    const sLuMaroBlk before = block();
    const std::string kaveno = path("kaveno.hwg");
    writeFile(kaveno, "//--- kaVeno Configuration Template File ---\nTrackEnables: 1\n");
    EXPECT_EQ(ReadDevCfgFmFile(kaveno.c_str()), 0);
    // The title beyond the first 257 bytes does not count.
    const std::string late = path("late.txt");
    writeFile(late, std::string(300, '/') + "\n" + kTitle + "TrackEnables: 1\n");
    EXPECT_EQ(ReadDevCfgFmFile(late.c_str()), 0);
    EXPECT_EQ(ReadDevCfgFmFile(path("missing.txt").c_str()), 0);
    EXPECT_EQ(ReadDevCfgFmFile(dir.c_str()), 0) << "a folder";
    const std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ReadDevCfgFmFile(fifo.c_str()), 0) << "a FIFO is refused without waiting";
    EXPECT_EQ(ReadDevTypeFromFile(fifo.c_str()), 0xFFFF);
    EXPECT_EQ(ReadDevCfgFmFile(nullptr), 0);
    EXPECT_EQ(0, std::memcmp(&block(), &before, sizeof before));
}

// The block carries over between cases. In "10000 lines", index 11 names a field that does not
// exist, and the last line for UserField[10] is i = 9994, which is stored as 9994 mod 256 = 10.
// The long-line case runs later and sets TrackEnables to 6.
TEST_F(LuMaroFile, BadFilesNeverCrashOrOverflow) {
    std::string binary = kTitle;
    for (int i = 0; i < 20000; ++i) binary += static_cast<char>((i * 131 + 7) % 256);
    std::string many = kTitle;
    for (int i = 0; i < 10000; ++i)
        many += "UserField[" + std::to_string(i % 12) + "].nKeys: " + std::to_string(i) + "\n";
    // A line longer than 256 characters arrives in pieces; a piece that
    // starts with a key is read as a line.
    const std::string longLine =
        kTitle + std::string(256, 'x') + "TrackEnables: 6\n" + std::string(1000, 'y') + "\n";
    const std::string truncated = kTitle + "UserField[3].Len";
    struct Case {
        const char* name;
        std::string text;
    };
    for (const Case& c : {Case{"binary", binary}, Case{"10000 lines", many},
                          Case{"long line", longLine}, Case{"truncated", truncated}}) {
        SCOPED_TRACE(c.name);
        const std::string file = path("bad.txt");
        writeFile(file, c.text);
        EXPECT_EQ(ReadDevCfgFmFile(file.c_str()), 1);
        EXPECT_NE(ReadDevTypeFromFile(file.c_str()), 2);
    }
    EXPECT_EQ(block().TrackEnables, 6);
    EXPECT_EQ(block().UserField[11 - 1].nKeys, static_cast<uint8_t>(9994));
}

// The expected type is 0 for USB, 1 for SERIAL and 0xFFFF when none is found. The line must start
// with "Interface:", and leading NUL bytes still allow a match. 250 blanks followed by the
// 14-character line end past the 257 bytes that are read.
TEST_F(LuMaroFile, InterfaceLine) {
    struct Case {
        std::string text;
        uint16_t expected;
    };
    const Case cases[] = {
        {kTitle + "Interface: USB\n", 0},
        {kTitle + "Interface: SERIAL\n", 1},
        {"Interface:SERIAL and USB\n", 0},
        {"USB Interface: serial\n", 0xFFFF},
        {"Interface: none\n", 0xFFFF},
        {"SERIAL then Interface: x\n", 0xFFFF},
        {std::string(250, ' ') + "Interface: USB\n", 0xFFFF},  // beyond the 257 bytes read
        {std::string("\0\0Interface: SERIAL", 19), 1},
        {"", 0xFFFF},
    };
    for (const Case& c : cases) {
        const std::string file = path("iface.txt");
        writeFile(file, c.text);
        EXPECT_EQ(ReadDevTypeFromFile(file.c_str()), c.expected) << c.text.substr(0, 40);
    }
    EXPECT_EQ(ReadDevTypeFromFile(path("missing").c_str()), 0xFFFF);
}

// Writing to /dev/full fails on write rather than on open, so this case runs only where that
// device is writable.
TEST_F(LuMaroFile, WriteFailsWhenTheFileCannotBeCreatedOrWritten) {
    EXPECT_EQ(WriteDevCfgToFile(path("no/such/folder.txt").c_str()), 0);
    if (access("/dev/full", W_OK) == 0) {
        EXPECT_EQ(WriteDevCfgToFile("/dev/full"), 0);
    }
}

// The key table holds 10 top-level keys, from LUID to LedColor[4], then 27 keys for each of the 11
// fields (11 members plus 16 key bytes), then the two key times. UserField[1] therefore starts at
// index 37, and KeyReleaseTime is the last key, at index 308.
TEST(LuMaroFileKeys, TheKeyTableHasTheFileOrder) {
    const auto& keys = kaveno::lumaro::fileKeys();
    ASSERT_EQ(keys.size(), 10u + 297u + 2u);
    EXPECT_EQ(keys[0].name, "LUID");
    EXPECT_EQ(keys[9].name, "LedColor[4]");
    EXPECT_EQ(keys[10].name, "UserField[0].Enable");
    EXPECT_EQ(keys[20].name, "UserField[0].nKeys");
    EXPECT_EQ(keys[21].name, "UserField[0].Keybyte[0]");
    EXPECT_EQ(keys[10 + 27].name, "UserField[1].Enable");
    EXPECT_EQ(keys[306].name, "UserField[10].Keybyte[15]");
    EXPECT_EQ(keys[308].name, "KeyReleaseTime");
}

}  // namespace
