// The INI line parsers on their own: the blob line expression, the named
// value lines and the byte list conversion.
#include "files/ini_load.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kaveno::files::ChunkReader;
using Bytes = std::vector<uint8_t>;

// One conversion case: the input text and the bytes expected in a buffer that starts empty.
struct ByteListCase {
    const char* value;
    Bytes expected;
};

class ByteList : public ::testing::TestWithParam<ByteListCase> {};

TEST_P(ByteList, TokensBecomeTheirLowEightBits) {
    Bytes buffer;
    kaveno::files::parseStringToBuffer(GetParam().value, buffer);
    EXPECT_EQ(buffer, GetParam().expected) << '"' << GetParam().value << '"';
}

// Only blanks split tokens. A tab inside a token ends its digits, so "0a\t1b" gives just 0x0A,
// while a leading tab is skipped. A token with no hex digits, such as "zz", gives 0; "-1" gives
// 0xFF and "0x1F" gives 0x1F. Blank-only or empty input gives no bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, ByteList,
    ::testing::Values(ByteListCase{"0A 1B 2C 3D\r\n", {0x0A, 0x1B, 0x2C, 0x3D}},
                      // A blank before CR LF leaves "\r\n" as a token of its own: it is not
                      // exactly a line feed and converts to 0.
                      ByteListCase{"0A 1B \r\n", {0x0A, 0x1B, 0x00}},
                      // A token that is exactly a line feed ends the list.
                      ByteListCase{"0A 1B \n", {0x0A, 0x1B}}, ByteListCase{"0A \n 1B", {0x0A}},
                      // More than two digits: only the low 8 bits count.
                      ByteListCase{"123 FFF 10000\r\n", {0x23, 0xFF, 0x00}},
                      ByteListCase{"zz 7", {0x00, 0x07}}, ByteListCase{"", {}},
                      ByteListCase{"   ", {}}, ByteListCase{"0a\t1b", {0x0A}},
                      ByteListCase{"\t0A", {0x0A}}, ByteListCase{"-1", {0xFF}},
                      ByteListCase{"0x1F", {0x1F}},
                      ByteListCase{"FFFFFFFFFFFFFFFFFFFFFFFF", {0xFF}}));

struct BlobLineCase {
    const char* line;
    bool matches;
};

class BlobLine : public ::testing::TestWithParam<BlobLineCase> {};

TEST_P(BlobLine, WholeLineMustMatch) {
    EXPECT_EQ(kaveno::files::isBlobLine(GetParam().line), GetParam().matches)
        << '"' << GetParam().line << '"';
}

// A match needs the exact text "[Blob", any number of decimal digits including none, and "]\r\n".
// A lone LF, a lone CR, extra blanks, lower case, letters or signs in the number, and the end line
// are all refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlobLine,
    ::testing::Values(BlobLineCase{"[Blob1]\r\n", true}, BlobLineCase{"[Blob]\r\n", true},
                      BlobLineCase{"[Blob0123456789012]\r\n", true},
                      BlobLineCase{"[Blob1]\n", false}, BlobLineCase{"[Blob1]\r", false},
                      BlobLineCase{"[Blob1] \r\n", false}, BlobLineCase{" [Blob1]\r\n", false},
                      BlobLineCase{"[blob1]\r\n", false}, BlobLineCase{"[Blob1a]\r\n", false},
                      BlobLineCase{"[Blob-1]\r\n", false}, BlobLineCase{"[EOF]\r\n", false},
                      BlobLineCase{"", false}));

TEST(BlobLineText, EmbeddedNulDoesNotMatch) {
    // The length is given explicitly, so the NUL stays inside the string and the whole std::string
    // is matched, not a C-string prefix.
    EXPECT_FALSE(kaveno::files::isBlobLine(std::string("[Blob1]\0\r\n", 10)));
}

struct NamedLineCase {
    const char* line;
    bool accepted;
    Bytes bytes;
};

class NamedLine : public ::testing::TestWithParam<NamedLineCase> {};

// The buffer starts with 0xEE so the test can check that an accepted line only appends and a
// refused line leaves the buffer as it was.
TEST_P(NamedLine, NameBeforeFirstEqualsMustBeExact) {
    const std::string text = GetParam().line;
    ChunkReader reader(text);
    Bytes buffer{0xEE};
    EXPECT_EQ(kaveno::files::parseBlobHeaderAndData(reader, buffer, "hdr"), GetParam().accepted)
        << '"' << text << '"';
    Bytes expected{0xEE};
    expected.insert(expected.end(), GetParam().bytes.begin(), GetParam().bytes.end());
    EXPECT_EQ(buffer, expected) << "bytes are appended, nothing else changes";
}

// The name must be exactly the text before the first '=', with no blanks and in the same case.
// "hdr=\r\n" yields one 0 byte because the leftover "\r\n" token converts to 0.
INSTANTIATE_TEST_SUITE_P(Cases, NamedLine,
                         ::testing::Values(NamedLineCase{"hdr=01 02 03 04\r\n", true, {1, 2, 3, 4}},
                                           // The value ends at a further '='.
                                           NamedLineCase{"hdr=01 02=03 04\r\n", true, {1, 2}},
                                           NamedLineCase{"hdr=\r\n", true, {0}},
                                           NamedLineCase{"HDR=01\r\n", false, {}},
                                           NamedLineCase{"hdr =01\r\n", false, {}},
                                           NamedLineCase{" hdr=01\r\n", false, {}},
                                           NamedLineCase{"hdrx=01\r\n", false, {}},
                                           NamedLineCase{"data=01\r\n", false, {}},
                                           NamedLineCase{"hdr 01 02\r\n", false, {}},
                                           NamedLineCase{"", false, {}}));

// The text holds two lines, and each call consumes at most 127 characters of it.
TEST(NamedLineText, ReadsOneLineOfAtMost127Characters) {
    // 40 two-digit bytes with blanks fit in 127 characters with the name.
    std::string fits = "data=";
    for (int i = 0; i < 40; ++i) fits += (i ? " " : "") + std::string("5A");
    fits += "\r\n";
    // The fitting line is 5 + 40*2 + 39 blanks + 2 = 126 characters.
    ASSERT_LE(fits.size(), 127u);
    std::string longer = "data=";
    for (int i = 0; i < 60; ++i) longer += (i ? " " : "") + std::string("A5");
    longer += "\r\n";
    const std::string text = fits + longer;
    ChunkReader reader(text);
    Bytes buffer;
    ASSERT_TRUE(kaveno::files::parseBlobHeaderAndData(reader, buffer, "data"));
    EXPECT_EQ(buffer, Bytes(40, 0x5A));
    buffer.clear();
    // The second read stops inside the long line. 122 characters after "data=" hold 40 "A5 "
    // groups (120) plus one more "A5", which makes 41 tokens.
    ASSERT_TRUE(kaveno::files::parseBlobHeaderAndData(reader, buffer, "data"));
    // The first read ends after 127 characters: "data=" and 122 more, that
    // is 41 tokens.
    EXPECT_EQ(buffer, Bytes(41, 0xA5));
    // The rest of the long line is the next line, which is not a named line.
    buffer.clear();
    // The next read starts with the leftover " A5 ...", which does not begin with the name, so it
    // is refused.
    EXPECT_FALSE(kaveno::files::parseBlobHeaderAndData(reader, buffer, "data"));
}

// parseBlob receives the blob line that has already been read and takes the next lines from the
// reader. The hdr line must come first, then the data line must follow directly. On success the
// buffer holds the header bytes followed by the data bytes.
TEST(BlobParse, NeedsBlobLineThenHdrThenData) {
    struct Case {
        const char* after;
        bool ok;
    };
    const Case cases[] = {
        {"hdr=01 02 01 04\r\ndata=AA\r\n", true},
        {"data=AA\r\nhdr=01 02 01 04\r\n", false},
        {"hdr=01 02 01 04\r\n\r\ndata=AA\r\n", false},
        {"hdr=01 02 01 04\r\n", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const std::string text = c.after;
        ChunkReader reader(text);
        Bytes buffer;
        EXPECT_EQ(kaveno::files::parseBlob(reader, "[Blob7]\r\n", buffer), c.ok) << c.after;
        if (c.ok) {
            EXPECT_EQ(buffer, (Bytes{1, 2, 1, 4, 0xAA}));
        }
    }
    const std::string good = "hdr=01 02 01 04\r\ndata=AA\r\n";
    ChunkReader reader(good);
    Bytes buffer;
    // A blob line that ends in LF only is refused before anything is appended.
    EXPECT_FALSE(kaveno::files::parseBlob(reader, "[Blob7]\n", buffer));
    EXPECT_TRUE(buffer.empty());
}

}  // namespace
