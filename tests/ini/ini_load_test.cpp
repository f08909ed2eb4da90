// LoadIniFile against a simulated reader: blobs stored in file order with a
// commit after each, the trailer check before anything is sent, and the INI
// forms that make a blob or the load fail.
#include "files/ini_load.h"
#include "ini_test_files.h"
#include "zarn_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using initest::blob;
using initest::iniFile;
using initest::Match;
using initest::Report;
using Bytes = std::vector<uint8_t>;

class IniLoad : public initest::ZarnFixture {
protected:
    int16_t load(const std::string& content) {
        return LoadIniFile(dir_.write("config.ini", content).c_str());
    }
    std::optional<Bytes> stored(uint8_t h0, uint8_t h1, uint8_t h3) {
        return zarn().secureData(h0, h1, h3);
    }
    // Requests accepted by the reader, as command byte and block byte.
    std::vector<std::pair<uint8_t, uint8_t>> steps() {
        std::vector<std::pair<uint8_t, uint8_t>> out;
        for (const Report& r : accepted()) out.emplace_back(r[0], r[3]);
        return out;
    }
    initest::TempDir dir_;
};

const std::string kBlobA = blob("9", "01 02 03 03", "A1 A2 A3");
const std::string kBlobB = blob("2", "01 02 02 07", "B1 B2");
const std::string kBlobC = blob("", "05 06 05 07", "C1 C2 C3 C4 C5");

TEST_F(IniLoad, ThreeBlobsAreStoredInFileOrderWithACommitAfterEachSave) {
    ASSERT_EQ(load(iniFile(kBlobA + kBlobB + kBlobC)), 1);
    EXPECT_EQ(libErr(), 0);
    EXPECT_EQ(stored(1, 2, 3), (Bytes{0xA1, 0xA2, 0xA3}));
    EXPECT_EQ(stored(1, 2, 7), (Bytes{0xB1, 0xB2}));
    EXPECT_EQ(stored(5, 6, 7), (Bytes{0xC1, 0xC2, 0xC3, 0xC4, 0xC5}));
    // Headers in file order, whatever the blob numbers say.
    std::vector<Report> headers;
    for (const Report& r : zarn().requests(0x89, 0x90))
        if (r[3] == 0) headers.push_back(r);
    ASSERT_EQ(headers.size(), 3u);
    EXPECT_EQ(headers[0], (Report{0x89, 0x90, 0, 0, 1, 2, 3, 3}));
    EXPECT_EQ(headers[1], (Report{0x89, 0x90, 0, 0, 1, 2, 2, 7}));
    EXPECT_EQ(headers[2], (Report{0x89, 0x90, 0, 0, 5, 6, 5, 7}));
    using S = std::pair<uint8_t, uint8_t>;
    const std::vector<S> expected = {{0x89, 0}, {0x89, 1},    {0x89, 0xFF}, {0x90, 0}, {0x89, 0},
                                     {0x89, 1}, {0x89, 0xFF}, {0x90, 0},    {0x89, 0}, {0x89, 1},
                                     {0x89, 2}, {0x89, 0xFF}, {0x90, 0}};
    EXPECT_EQ(steps(), expected);
    EXPECT_EQ(pauses(), (std::vector<uint32_t>{500, 500, 500}));
}

TEST_F(IniLoad, ReadBackThroughTheLibraryGivesTheBlobs) {
    ASSERT_EQ(load(iniFile(kBlobA + kBlobC)), 1);
    Bytes out(5, 0);
    const Bytes header{5, 6, 5, 7};
    ASSERT_TRUE(ReadSecureData(header.data(), out.data()));
    EXPECT_EQ(out, (Bytes{0xC1, 0xC2, 0xC3, 0xC4, 0xC5}));
}

TEST_F(IniLoad, TamperedOrUncheckedFilesSendNothing) {
    const std::string good = iniFile(kBlobA + kBlobB);
    std::string changed = good;
    changed[changed.find("A2")] = 'B';
    std::string lf = kBlobA + kBlobB;
    for (size_t pos = 0; (pos = lf.find("\r\n", pos)) != std::string::npos;) lf.erase(pos, 1);
    const std::string lfFile =
        lf + "[EOF]\n" + "iEndOfIniFile=" + initest::hex8(initest::zcrc(lf)) + "\n";
    const std::string cases[] = {
        changed,
        kBlobA + kBlobB,                  // no trailer
        lfFile,                           // LF line ends
        good + "\r\n",                    // a line after the value line
        good.substr(0, good.size() - 2),  // value line without CR LF
        kBlobA + "[EOF]\r\niEndOfIniFile=" + initest::hex8(initest::zcrc(kBlobA + kBlobB)) +
            "\r\n",  // checksum of other text
        "",
    };
    for (const std::string& content : cases) {
        entry().lLastLibErr = 0x77;
        EXPECT_EQ(load(content), 0);
        EXPECT_EQ(libErr(), 0x91000000LL);
    }
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(LoadIniFile(dir_.file("missing.ini").c_str()), 0);
    EXPECT_EQ(libErr(), 0x91000000LL);
    EXPECT_EQ(LoadIniFile(nullptr), 0);
    EXPECT_EQ(libErr(), 0x91000000LL);
    EXPECT_TRUE(sent().empty());
}

TEST_F(IniLoad, GoodFileWithoutAKaVenoDeviceLoadsNothing) {
    const std::string good = iniFile(kBlobA);
    iUnsupportedProductErr = 1;
    entry().iProduct = KAVENO_PRODUCT_PEKUDO;
    entry().lLastLibErr = 0x77;
    EXPECT_EQ(load(good), 0);
    EXPECT_EQ(libErr(), 0);
    iActDev = 5;
    EXPECT_EQ(load(good), 0);
    EXPECT_TRUE(sent().empty());
}

TEST_F(IniLoad, MalformedBlobEndsTheLoadEarlierBlobsStay) {
    const std::string cases[] = {
        kBlobA + "\r\n" + kBlobB,                                    // blank line between blobs
        kBlobA + "; comment\r\n" + kBlobB,                           // comment line
        kBlobA + "[Blob2]\n" + "hdr=01 02 02 07\r\ndata=B1 B2\r\n",  // LF blob line
        kBlobA + "[Blob2]\r\nHDR=01 02 02 07\r\ndata=B1 B2\r\n",     // name case
        kBlobA + "[Blob2]\r\nhdr=01 02 02 07\r\n",                   // no data line
        kBlobA + "[Blob2]\r\ndata=B1 B2\r\nhdr=01 02 02 07\r\n",     // swapped
    };
    for (const std::string& content : cases) {
        zarn().setSecureData(1, 2, 3, {});
        EXPECT_EQ(load(iniFile(content)), 0);
        EXPECT_EQ(stored(1, 2, 3), (Bytes{0xA1, 0xA2, 0xA3}));
        EXPECT_FALSE(stored(1, 2, 7).has_value());
    }
}

TEST_F(IniLoad, BlobThatFailsDoesNotStopTheNextButTheLoadFails) {
    // Header announces 4 bytes, data gives 3: refused without traffic.
    const std::string mismatch = blob("1", "01 02 04 03", "A1 A2 A3");
    EXPECT_EQ(load(iniFile(mismatch + kBlobB)), 0);
    EXPECT_FALSE(stored(1, 2, 3).has_value());
    EXPECT_EQ(stored(1, 2, 7), (Bytes{0xB1, 0xB2}));
    for (const Report& r : zarn().requests(0x89, 0x90)) {
        if (r[3] == 0) {
            EXPECT_EQ(r[6], 2) << "the mismatched blob sent nothing";
        }
    }

    // Zero data bytes (a data line that ends in a bare line feed has no
    // token): its header goes out, then the blob fails.
    zarn().clearTraffic();
    const std::string empty = "[Blob1]\r\nhdr=01 02 00 09\r\ndata=\n";
    EXPECT_EQ(load(iniFile(empty + kBlobC)), 0);
    EXPECT_EQ(stored(5, 6, 7), (Bytes{0xC1, 0xC2, 0xC3, 0xC4, 0xC5}));
    EXPECT_FALSE(stored(1, 2, 9).has_value());
    const auto writes = zarn().requests(0x89, 0x90);
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes[0], (Report{0x89, 0x90, 0, 0, 1, 2, 0, 9}));
    EXPECT_EQ(writes[1][4], 5) << "the next blob follows the lone header";

    // The reader refuses the first blob's header answer: later blobs still go.
    zarn().clearTraffic();
    zarn().refuseAnswers(1, Match::request(0x89, 0x90));
    EXPECT_EQ(load(iniFile(blob("1", "01 02 01 0A", "77") + kBlobB)), 0);
    EXPECT_FALSE(stored(1, 2, 0x0A).has_value());
    EXPECT_EQ(stored(1, 2, 7), (Bytes{0xB1, 0xB2}));
}

TEST_F(IniLoad, NoBlobBeforeTheEndLineIsAFailure) {
    EXPECT_EQ(load(iniFile("")), 0);
    EXPECT_EQ(libErr(), 0);
    EXPECT_TRUE(sent().empty());
}

TEST_F(IniLoad, ByteListForms) {
    // A blank before CR LF adds a zero byte; a header that counts it loads.
    EXPECT_EQ(load(iniFile("[Blob1]\r\nhdr=01 02 03 03\r\ndata=AA BB \r\n")), 1);
    EXPECT_EQ(stored(1, 2, 3), (Bytes{0xAA, 0xBB, 0x00}));
    // ... and one that does not is refused.
    EXPECT_EQ(load(iniFile("[Blob1]\r\nhdr=01 02 02 04\r\ndata=AA BB \r\n")), 0);
    EXPECT_FALSE(stored(1, 2, 4).has_value());
    // Tokens of more than two digits give their low 8 bits.
    EXPECT_EQ(load(iniFile("[Blob1]\r\nhdr=101 202 003 0305\r\ndata=1AA FBB 00CC\r\n")), 1);
    EXPECT_EQ(stored(1, 2, 5), (Bytes{0xAA, 0xBB, 0xCC}));
}

TEST_F(IniLoad, LongLines) {
    // 40 bytes fit in a 127-character data line.
    Bytes forty;
    for (int i = 0; i < 40; ++i) forty.push_back(static_cast<uint8_t>(i + 1));
    EXPECT_EQ(load(iniFile(blob("1", "01 02 28 03", initest::byteList(forty)))), 1);
    EXPECT_EQ(stored(1, 2, 3), forty);
    // 60 bytes do not: the line is cut, the blob refused and the rest of the
    // line is no blob line, so the load stops before the next blob.
    Bytes sixty(60, 0x5A);
    EXPECT_EQ(load(iniFile(blob("1", "01 02 3C 04", initest::byteList(sixty)) + kBlobB)), 0);
    EXPECT_FALSE(stored(1, 2, 4).has_value());
    EXPECT_FALSE(stored(1, 2, 7).has_value());
}

TEST_F(IniLoad, EveryBlobMustBeWrittenForSuccess) {
    zarn().setSilent(true);
    EXPECT_EQ(load(iniFile(kBlobA)), 0);
    EXPECT_EQ(libErr(), 0x81000000LL);
}

}  // namespace
