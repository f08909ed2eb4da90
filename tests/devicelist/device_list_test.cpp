// The USB device list: loading from a list file in the working directory or
// the built-in list, the line syntax, bounds on hostile files, and the label
// and filter queries on the active device.
#include "core/device_list.h"
#include "core/product_ids.h"
#include "device_table.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using kaveno::test::addDevice;
namespace ids = kaveno::ids;

// Runs each test in a fresh empty working directory with a cleared list,
// and puts the directory and the list globals back afterwards.
class DeviceListTest : public ::testing::Test {
protected:
    // Saves every list global the tests write: the list, the row count, path, the version text and
    // the network mode. It then creates a private directory with mkdtemp and changes into it, so a
    // list file written by one test is never read by another. Only the list, the count and path
    // are cleared; the version text and tcpipUSBmode keep their saved values.
    DeviceListTest() {
        savedList_ = kaVenoVidPid;
        savedIndex_ = listIndex;
        std::memcpy(savedPath_, path, sizeof path);
        std::memcpy(savedVersion_, VidPidVersion, sizeof VidPidVersion);
        savedTcp_ = tcpipUSBmode;

        char cwd[4096];
        EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldCwd_ = cwd;
        char tmpl[] = "/tmp/kaveno-devicelist-XXXXXX";
        EXPECT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        EXPECT_EQ(chdir(dir_.c_str()), 0);

        std::memset(&kaVenoVidPid, 0, sizeof kaVenoVidPid);
        listIndex = 0;
        std::memset(path, 0, sizeof path);
    }

    // Removes only the list file before leaving and removing the directory, so rmdir fails if a
    // test left any other file behind. The globals are then restored.
    ~DeviceListTest() override {
        std::remove((dir_ + "/kaVenoVIDPID.txt").c_str());
        EXPECT_EQ(chdir(oldCwd_.c_str()), 0);
        rmdir(dir_.c_str());
        kaVenoVidPid = savedList_;
        listIndex = savedIndex_;
        std::memcpy(path, savedPath_, sizeof path);
        std::memcpy(VidPidVersion, savedVersion_, sizeof VidPidVersion);
        tcpipUSBmode = savedTcp_;
    }

    // Writes the list file byte for byte.
    static void writeListFile(const std::string& content) {
        // Binary mode keeps line endings and arbitrary bytes unchanged. An ASSERT in this void
        // helper ends only the helper, not the calling test.
        FILE* f = std::fopen("kaVenoVIDPID.txt", "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), f), content.size());
        ASSERT_EQ(std::fclose(f), 0);
    }

    // Builds a line with the three keys a row needs, each value in double quotes.
    static std::string rowLine(const char* vid, const char* pid, const std::string& label) {
        return std::string("VID=\"") + vid + "\" PID=\"" + pid + "\" VENDORNAME=\"" + label + "\"";
    }

    // Every text of the list is terminated within its field and every row
    // count stays within the table.
    static void expectListWithinBounds() {
        // listIndex may equal KAVENO_VIDPID_ROWS, which means the list is full.
        ASSERT_GE(listIndex, 0);
        ASSERT_LE(listIndex, KAVENO_VIDPID_ROWS);
        for (const tsVidPidRow& row : kaVenoVidPid.row) {
            // Each label needs a terminator inside its field and at most 45 characters, the cut
            // the label test checks. The filter values must fit in 16 bits.
            const void* end = std::memchr(row.VENDORNAME, 0, sizeof row.VENDORNAME);
            ASSERT_NE(end, nullptr);
            EXPECT_LE(std::strlen(row.VENDORNAME), 45u);
            EXPECT_LE(row.FILTER1MASK, 0xFFFFu);
            EXPECT_LE(row.FILTER1COMPARE, 0xFFFFu);
        }
        EXPECT_NE(std::memchr(path, 0, sizeof path), nullptr);
        EXPECT_NE(std::memchr(VidPidVersion, 0, sizeof VidPidVersion), nullptr);
    }

    kaveno::test::TableGuard table;

private:
    // Holds the whole list by value, so the destructor restores the rows and the default pair.
    tsVidPidList savedList_;
    int32_t savedIndex_;
    char savedPath_[sizeof path];
    char savedVersion_[sizeof VidPidVersion];
    uint8_t savedTcp_;
    std::string oldCwd_;
    std::string dir_;
};

// ---------------------------------------------------------------------------
// Built-in list
// ---------------------------------------------------------------------------

TEST_F(DeviceListTest, BuiltInListWhenNoFileIsFound) {
    struct stat st;
    // The load would read a list file at this fixed path instead of using the built-in list.
    if (stat("/home/velotra/kaVenoVidPid.txt", &st) == 0)
        GTEST_SKIP() << "the fallback list file exists on this machine";

    LoadkaVenoVidPidListFile();
    // The built-in list has 8 rows and the default pair 0x8000/0x8000.
    ASSERT_EQ(listIndex, 8);
    EXPECT_EQ(kaVenoVidPid.DEFAULT1MASK, 0x8000u);
    EXPECT_EQ(kaVenoVidPid.DEFAULT1COMPARE, 0x8000u);
    EXPECT_EQ(path[0], '\0') << "path names only a list file found in the working directory";

    int filters8000 = 0, filters4000 = 0, filters2000 = 0, vantro = 0, zq4 = 0;
    for (int i = 0; i < 8; ++i) {
        const tsVidPidRow& row = kaVenoVidPid.row[i];
        SCOPED_TRACE(row.VENDORNAME);
        // In every built-in row the mask equals the compare value. Each label starts with the IDs
        // in uppercase hexadecimal, as in "VVVV:PPPP ", followed by further text.
        EXPECT_EQ(row.FILTER1MASK, row.FILTER1COMPARE);
        filters8000 += row.FILTER1MASK == 0x8000;
        filters4000 += row.FILTER1MASK == 0x4000;
        filters2000 += row.FILTER1MASK == 0x2000;
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%04X:%04X ", row.VID, row.PID);
        EXPECT_EQ(std::strncmp(row.VENDORNAME, prefix, std::strlen(prefix)), 0);
        EXPECT_GT(std::strlen(row.VENDORNAME), std::strlen(prefix));
        // The kaVeno default VID/PID pair itself is never a row.
        EXPECT_FALSE(row.VID == ids::kKaVenoDefaultVid && row.PID == ids::kKaVenoDefaultPid);
        vantro += row.VID == ids::kVantroVid && row.PID == ids::kVantroPid;
        if (row.VID == ids::kZq4Vid && row.PID == ids::kZq4Pid) {
            ++zq4;
            EXPECT_STREQ(row.VENDORNAME, ids::kZq4Label);
        }
    }
    EXPECT_EQ(filters8000, 6);
    EXPECT_EQ(filters4000, 1);
    EXPECT_EQ(filters2000, 1);
    EXPECT_EQ(vantro, 1);
    EXPECT_EQ(zq4, 1);
    // A row with VID 0 ends the list.
    EXPECT_EQ(kaVenoVidPid.row[8].VID, 0) << "the row after the last ends the list";
}

TEST_F(DeviceListTest, LoadClearsTheRowsButKeepsTheDefaultPairAndCount) {
    // A row outside the file's reach is dirtied so the load is seen to clear it. DEFAULT1MASK is
    // set after the file is written to show that a file without default keys leaves it alone.
    kaVenoVidPid.row[40].VID = 0x1111;
    writeListFile("VID=\"0001\" PID=\"0002\" VENDORNAME=\"Only\"\n");
    kaVenoVidPid.DEFAULT1MASK = 0x1234;
    LoadkaVenoVidPidListFile();
    EXPECT_EQ(kaVenoVidPid.row[40].VID, 0);
    EXPECT_EQ(kaVenoVidPid.DEFAULT1MASK, 0x1234u);
    EXPECT_EQ(listIndex, 1);
    // A second load without a reset of the count appends after it.
    LoadkaVenoVidPidListFile();
    EXPECT_EQ(listIndex, 2);
    EXPECT_EQ(kaVenoVidPid.row[0].VID, 0);
    EXPECT_EQ(kaVenoVidPid.row[1].VID, 1);
}

// ---------------------------------------------------------------------------
// List file syntax
// ---------------------------------------------------------------------------

TEST_F(DeviceListTest, RowWithoutFilterKeysHasAZeroFilterPair) {
    // The defaults and the version text are preset: the file keeps the defaults but clears the
    // version text.
    kaVenoVidPid.DEFAULT1MASK = 0x0F0F;
    kaVenoVidPid.DEFAULT1COMPARE = 0x0101;
    std::memcpy(VidPidVersion, "v1", 3);
    writeListFile(rowLine("abcd", "00Ef", "Acme Reader") + "\n");
    LoadkaVenoVidPidListFile();
    ASSERT_EQ(listIndex, 1);
    const tsVidPidRow& row = kaVenoVidPid.row[0];
    // Hexadecimal digits are read in either case: "abcd" gives 0xABCD and "00Ef" gives 0x00EF.
    EXPECT_EQ(row.VID, 0xABCD);
    EXPECT_EQ(row.PID, 0x00EF);
    EXPECT_STREQ(row.VENDORNAME, "Acme Reader");
    EXPECT_EQ(row.FILTER1MASK, 0u);
    EXPECT_EQ(row.FILTER1COMPARE, 0u);
    EXPECT_EQ(kaVenoVidPid.DEFAULT1MASK, 0x0F0Fu);
    EXPECT_EQ(kaVenoVidPid.DEFAULT1COMPARE, 0x0101u);
    EXPECT_EQ(VidPidVersion[0], '\0') << "a file load clears the version text";

    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(path), std::string(cwd) + "kaVenoVIDPID.txt");
}

TEST_F(DeviceListTest, LineSyntaxCases) {
    struct Case {
        const char* what;
        std::string line;
        bool addsRow;
    };
    // A row needs VID, PID and a non-empty VENDORNAME, each written as KEY=" with the quote
    // straight after the equals sign and closed again. Both IDs must be non-zero. Keys are
    // case-sensitive and may come in any order with any text between them.
    const std::vector<Case> cases = {
        {"all keys in the usual order",
         "VID=\"0001\" PID=\"0002\" VENDORNAME=\"A\" FILTER1MASK=\"00F0\" FILTER1COMPARE=\"0010\"",
         true},
        {"keys in any order, separated by anything",
         "xx;VENDORNAME=\"Mixed Order\"--PID=\"0002\"##VID=\"0001\"", true},
        {"blank before the opening quote", "VID= \"0001\" PID=\"0002\" VENDORNAME=\"A\"", false},
        {"missing closing quote", "VID=\"0001\" PID=\"0002\" VENDORNAME=\"Open", false},
        {"no label", "VID=\"0001\" PID=\"0002\"", false},
        {"empty label", "VID=\"0001\" PID=\"0002\" VENDORNAME=\"\"", false},
        {"zero vendor ID", "VID=\"0000\" PID=\"0002\" VENDORNAME=\"A\"", false},
        {"zero product ID", "VID=\"0001\" PID=\"0\" VENDORNAME=\"A\"", false},
        {"vendor ID not hexadecimal", "VID=\"XYZ\" PID=\"0002\" VENDORNAME=\"A\"", false},
        {"keys are case-sensitive", "vid=\"0001\" pid=\"0002\" vendorname=\"A\"", false},
        {"only the default pair", "DEFAULT1MASK=\"8000\" DEFAULT1COMPARE=\"8000\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a cleared list and a zero count, and one line is fed straight to
        // fillvidpidList.
        std::memset(&kaVenoVidPid, 0, sizeof kaVenoVidPid);
        listIndex = 0;
        fillvidpidList(c.line.c_str());
        EXPECT_EQ(listIndex, c.addsRow ? 1 : 0);
        EXPECT_EQ(kaVenoVidPid.row[0].VID, c.addsRow ? 1 : 0);
    }
}

TEST_F(DeviceListTest, HexadecimalValues) {
    kaVenoVidPid.DEFAULT1MASK = 0x5555;
    // The unreadable "zz" leaves its field unchanged, while the readable value on the same line
    // still applies.
    fillvidpidList("DEFAULT1MASK=\"zz\" DEFAULT1COMPARE=\"8001\"");
    EXPECT_EQ(kaVenoVidPid.DEFAULT1MASK, 0x5555u) << "an unreadable value changes nothing";
    EXPECT_EQ(kaVenoVidPid.DEFAULT1COMPARE, 0x8001u);

    // At most four hex digits are read, stopping at the first non-hex character. So "12345" gives
    // 0x1234, "fFfF9" gives 0xFFFF, "ABCDEF" gives 0xABCD and "7g" gives 0x7.
    fillvidpidList(
        "VID=\"12345\" PID=\"fFfF9\" VENDORNAME=\"Long\" FILTER1MASK=\"ABCDEF\" "
        "FILTER1COMPARE=\"7g\"");
    ASSERT_EQ(listIndex, 1);
    EXPECT_EQ(kaVenoVidPid.row[0].VID, 0x1234) << "at most four digits are read";
    EXPECT_EQ(kaVenoVidPid.row[0].PID, 0xFFFF);
    EXPECT_EQ(kaVenoVidPid.row[0].FILTER1MASK, 0xABCDu);
    EXPECT_EQ(kaVenoVidPid.row[0].FILTER1COMPARE, 0x7u);
}

TEST_F(DeviceListTest, FilterOnALineWithoutARowWaitsInTheNextRow) {
    // Filter keys on a line without a row go into row listIndex, here row 0, and survive when the
    // next row line fills that row. The same happens for row 1, but there the row line's own
    // FILTER1MASK replaces the waiting value.
    fillvidpidList("FILTER1MASK=\"00F0\" FILTER1COMPARE=\"0010\"");
    EXPECT_EQ(listIndex, 0);
    fillvidpidList(rowLine("0001", "0001", "First").c_str());
    fillvidpidList("FILTER1MASK=\"0F00\"");
    fillvidpidList((rowLine("0002", "0002", "Second") + " FILTER1MASK=\"000F\"").c_str());
    ASSERT_EQ(listIndex, 2);
    EXPECT_EQ(kaVenoVidPid.row[0].FILTER1MASK, 0x00F0u);
    EXPECT_EQ(kaVenoVidPid.row[0].FILTER1COMPARE, 0x0010u);
    EXPECT_EQ(kaVenoVidPid.row[1].FILTER1MASK, 0x000Fu) << "the row line's own value wins";
}

TEST_F(DeviceListTest, LabelIsCutTo45Characters) {
    // A 60-character label keeps its first 45 characters.
    const std::string label(60, 'L');
    fillvidpidList(rowLine("0001", "0002", label).c_str());
    ASSERT_EQ(listIndex, 1);
    EXPECT_EQ(std::string(kaVenoVidPid.row[0].VENDORNAME), std::string(45, 'L'));
}

TEST_F(DeviceListTest, The52ndRowLineIsIgnored) {
    std::string file;
    // Line i has VID i and the digit i%10 in the hundreds place of its mask. The 51st line, stored
    // in row 50, therefore gets mask 0x0100.
    for (int i = 1; i <= 52; ++i) {
        char vid[8];
        std::snprintf(vid, sizeof vid, "%04X", i);
        file += rowLine(vid, "0001", "Row " + std::to_string(i)) + " FILTER1MASK=\"0" +
                std::string(1, "0123456789"[i % 10]) + "00\"\n";
    }
    writeListFile(file);
    LoadkaVenoVidPidListFile();
    EXPECT_EQ(listIndex, KAVENO_VIDPID_ROWS);
    EXPECT_EQ(kaVenoVidPid.row[50].VID, 51);
    EXPECT_STREQ(kaVenoVidPid.row[50].VENDORNAME, "Row 51");
    EXPECT_EQ(kaVenoVidPid.row[50].FILTER1MASK, 0x0100u);
    // A full list ignores every further line, even one with only defaults.
    fillvidpidList("DEFAULT1MASK=\"4321\"");
    EXPECT_EQ(kaVenoVidPid.DEFAULT1MASK, 0u);
}

TEST_F(DeviceListTest, OutOfRangeRowCountIgnoresLines) {
    const tsVidPidList before = kaVenoVidPid;
    // The count is tried negative, exactly full and far beyond the table. Each time the line is
    // ignored, the count is unchanged and the list stays byte-identical.
    for (int32_t index : {-1, KAVENO_VIDPID_ROWS, 1000}) {
        listIndex = index;
        fillvidpidList("VID=\"0001\" PID=\"0002\" VENDORNAME=\"A\" FILTER1MASK=\"1\"");
        EXPECT_EQ(listIndex, index);
    }
    EXPECT_EQ(std::memcmp(&before, &kaVenoVidPid, sizeof before), 0);
}

TEST_F(DeviceListTest, ValueCopyIsBoundedAndTerminated) {
    char buf[12];
    std::memset(buf, '#', sizeof buf);
    // The value is copied with at most size-1 characters plus a terminator, so size 5 gives "1234"
    // and leaves buf[5] as it was.
    parseStrValue("K=\"123456789\"", "K=", buf, 5);
    EXPECT_STREQ(buf, "1234");
    EXPECT_EQ(buf[5], '#') << "nothing written past the given size";

    std::memset(buf, '#', sizeof buf);
    // Size 0 writes nothing, while a missing key or a null line gives an empty string.
    parseStrValue("K=\"1\"", "K=", buf, 0);
    EXPECT_EQ(buf[0], '#');
    parseStrValue("K=\"1\"", "Q=", buf, 4);
    EXPECT_STREQ(buf, "");
    parseStrValue(nullptr, "K=", buf, 4);
    EXPECT_STREQ(buf, "");
    parseStrValue("K=\"\"", "K=", buf, sizeof buf);
    EXPECT_STREQ(buf, "");
}

// ---------------------------------------------------------------------------
// Hostile files: nothing overflows, every text stays terminated
// ---------------------------------------------------------------------------

TEST_F(DeviceListTest, BinaryContentIsHarmless) {
    // The fixed seed makes the 200000 random bytes the same on every run.
    std::mt19937 rng(7);
    std::string content;
    for (int i = 0; i < 200000; ++i) content += static_cast<char>(rng() & 0xFF);
    // Sprinkle key fragments so the parser gets past its first checks.
    for (size_t pos = 100; pos + 40 < content.size(); pos += 997)
        content.replace(pos, 20, "VENDORNAME=\"\x01\xFF\"VID=\"");
    writeListFile(content);
    LoadkaVenoVidPidListFile();
    expectListWithinBounds();
}

TEST_F(DeviceListTest, TenThousandLines) {
    std::string content;
    for (int i = 0; i < 10000; ++i) {
        char vid[8];
        // The VIDs cycle through 1 to 0xFFFE, so none is zero. Labels run from 0 to 69 characters,
        // and the empty ones add no row, yet the count still reaches the table size.
        std::snprintf(vid, sizeof vid, "%04X", (i % 0xFFFE) + 1);
        content += rowLine(vid, "0A0A", std::string(i % 70, 'n')) + "\n";
    }
    writeListFile(content);
    LoadkaVenoVidPidListFile();
    EXPECT_EQ(listIndex, KAVENO_VIDPID_ROWS);
    expectListWithinBounds();
}

TEST_F(DeviceListTest, LongLinesAreReadInPieces) {
    // A 5000-character label never reaches past the label field; the row
    // after it on its own piece of the line is still found.
    std::string content = rowLine("0001", "0002", std::string(5000, 'x')) + "\n";
    content += std::string(300, '.') + rowLine("0003", "0004", "After") + "\n";
    content += std::string(100000, 'Q') + "\n";
    writeListFile(content);
    LoadkaVenoVidPidListFile();
    expectListWithinBounds();
    bool found = false;
    // The "After" row may land at any index, so every loaded row is searched.
    for (int i = 0; i < listIndex; ++i)
        found |= kaVenoVidPid.row[i].VID == 3 &&
                 std::strcmp(kaVenoVidPid.row[i].VENDORNAME, "After") == 0;
    EXPECT_TRUE(found);
}

TEST_F(DeviceListTest, LastLineWithoutNewline) {
    // The last line is parsed even without a newline, and the default line before it still
    // applies.
    writeListFile("DEFAULT1MASK=\"0001\"\n" + rowLine("0001", "0002", "Tail"));
    LoadkaVenoVidPidListFile();
    ASSERT_EQ(listIndex, 1);
    EXPECT_STREQ(kaVenoVidPid.row[0].VENDORNAME, "Tail");
    EXPECT_EQ(kaVenoVidPid.DEFAULT1MASK, 1u);
}

TEST_F(DeviceListTest, EmptyFileGivesNoRows) {
    // An empty file still counts as found, so the built-in list and its default pair are not
    // loaded.
    writeListFile("");
    LoadkaVenoVidPidListFile();
    EXPECT_EQ(listIndex, 0);
    EXPECT_EQ(kaVenoVidPid.DEFAULT1MASK, 0u) << "no built-in list when a file was found";
}

// ---------------------------------------------------------------------------
// Label and filter queries
// ---------------------------------------------------------------------------

class DeviceListQueryTest : public DeviceListTest {
protected:
    DeviceListQueryTest() {
        // The default pair 0x8000/0x4000 and two rows are loaded by feeding lines directly; row 1
        // has its own filter pair 0x00F0/0x0030.
        fillvidpidList("DEFAULT1MASK=\"8000\" DEFAULT1COMPARE=\"4000\"");
        fillvidpidList(rowLine("0001", "0001", "0001:0001 First").c_str());
        fillvidpidList((rowLine("0002", "0002", "0002:0002 Second") +
                        " FILTER1MASK=\"00F0\" FILTER1COMPARE=\"0030\"")
                           .c_str());
    }
};

TEST_F(DeviceListQueryTest, EmptyTableGivesTheDefaults) {
    // With no device, the label is the default one and filter 1 gives the default pair, while
    // filter 0 gives zeros.
    EXPECT_STREQ(GetVidPidVendorName(), ids::kDefaultLabel);
    EXPECT_EQ(GetVidPidFilterMask(1), 0x8000u);
    EXPECT_EQ(GetVidPidFilterCompare(1), 0x4000u);
    EXPECT_EQ(GetVidPidFilterMask(0), 0u);
    EXPECT_EQ(GetVidPidFilterCompare(0), 0u);
}

TEST_F(DeviceListQueryTest, LabelOfTheActiveDevice) {
    struct Case {
        const char* what;
        int32_t product;
        int16_t devType;
        int32_t row;
        uint8_t tcp;
        std::string label;
    };
    // A kaVeno USB device, iDevType 0, with a valid row index gets that row's label, and row -1 or
    // 51 gets the default label. An empty label comes from iDevType 1 or 2, a luMaro or peKudo
    // product, or tcpipUSBmode 1; tcpipUSBmode 2 does not empty it.
    const std::vector<Case> cases = {
        {"USB reader found through row 1", KAVENO_PRODUCT_KAVENO, 0, 1, 0, "0002:0002 Second"},
        {"USB reader found by the default pair", KAVENO_PRODUCT_KAVENO, 0, -1, 0,
         ids::kDefaultLabel},
        {"row index past the list", KAVENO_PRODUCT_KAVENO, 0, 51, 0, ids::kDefaultLabel},
        {"serial reader", KAVENO_PRODUCT_KAVENO, 1, 1, 0, ""},
        {"connection type 2", KAVENO_PRODUCT_KAVENO, 2, 1, 0, ""},
        {"network socket open", KAVENO_PRODUCT_KAVENO, 0, 1, 1, ""},
        {"other bits of the network mode", KAVENO_PRODUCT_KAVENO, 0, 1, 2, "0002:0002 Second"},
        {"luMaro device", KAVENO_PRODUCT_LUMARO, 0, 1, 0, ""},
        {"peKudo device", KAVENO_PRODUCT_PEKUDO, 0, -1, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kaveno::test::resetTable();
        tsDevDat& d = addDevice(c.product);
        d.iDevType = c.devType;
        d.iVidPidIndex = c.row;
        tcpipUSBmode = c.tcp;
        EXPECT_EQ(std::string(GetVidPidVendorName()), c.label);
        const int16_t len = static_cast<int16_t>(c.label.size());
        // The character query returns the character at an index, and 0 at the terminator or for a
        // negative index.
        EXPECT_EQ(getVidPidVendorName_char(0), c.label.empty() ? 0 : c.label[0]);
        if (len > 0) {
            EXPECT_EQ(getVidPidVendorName_char(len - 1), c.label.back());
        }
        EXPECT_EQ(getVidPidVendorName_char(len), 0);
        EXPECT_EQ(getVidPidVendorName_char(-1), 0);
    }
}

TEST_F(DeviceListQueryTest, LabelStaysTerminatedWhenTheRowIsNot) {
    addDevice().iVidPidIndex = 0;
    // The label field is filled with no terminator, yet the returned label is one character
    // shorter than the field.
    std::memset(kaVenoVidPid.row[0].VENDORNAME, 'Z', sizeof kaVenoVidPid.row[0].VENDORNAME);
    const char* label = GetVidPidVendorName();
    EXPECT_EQ(std::strlen(label), sizeof kaVenoVidPid.row[0].VENDORNAME - 1);
}

TEST_F(DeviceListQueryTest, FilterPairOfTheActiveDevice) {
    struct Case {
        const char* what;
        int32_t product;
        int32_t row;
        int16_t filter;
        uint64_t mask, compare;
    };
    // For filter 1, a kaVeno device with a valid row gets that row's pair, which is zero when the
    // row had no filter keys. Row -1, row 60 or a luMaro product gets the default pair. Filter 0
    // and filter 2 give zeros.
    const Case cases[] = {
        {"row with its own pair", KAVENO_PRODUCT_KAVENO, 1, 1, 0x00F0, 0x0030},
        {"row without filter keys", KAVENO_PRODUCT_KAVENO, 0, 1, 0, 0},
        {"filter 0 of a row", KAVENO_PRODUCT_KAVENO, 1, 0, 0, 0},
        {"found by the default pair", KAVENO_PRODUCT_KAVENO, -1, 1, 0x8000, 0x4000},
        {"row index past the list", KAVENO_PRODUCT_KAVENO, 60, 1, 0x8000, 0x4000},
        {"luMaro device", KAVENO_PRODUCT_LUMARO, 1, 1, 0x8000, 0x4000},
        {"undefined filter number", KAVENO_PRODUCT_KAVENO, 1, 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kaveno::test::resetTable();
        addDevice(c.product).iVidPidIndex = c.row;
        EXPECT_EQ(GetVidPidFilterMask(c.filter), c.mask);
        EXPECT_EQ(GetVidPidFilterCompare(c.filter), c.compare);
    }
}

}  // namespace
