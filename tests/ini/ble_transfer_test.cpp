// BLE data and key against a simulated reader: the saved files byte for byte,
// the reports and pauses of both transfers, round trips, and the files the
// loaders refuse before anything is sent.
#include "files/ble_config.h"
#include "ini_test_files.h"
#include "zarn_fixture.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using initest::Match;
using initest::Report;
using Bytes = std::vector<uint8_t>;

// Error code left by a BLE save whose reads from the reader fail.
constexpr int64_t kReadErr = 0x30000000LL;
// Error code left by a BLE load that refuses its file or whose transfer fails.
constexpr int64_t kLoadErr = 0x30000001LL;
// SetUp installs this as iUnsupportedProductErr, so every refusal here returns -7.
constexpr int16_t kUnsupported = -7;

// The text of a BLE file before its trailer, written out from the format.
std::string bleBody(bool key, const Bytes& bytes, const char* fwVersion = "12.34") {
    // The name picks both the BEGIN/END names and the "BleData1"/"BleData2" label. The BEGIN line,
    // the ninth, tells the two kinds apart.
    const std::string name = key ? "sFldBleData2" : "sFldBleData1";
    std::string text = "/--- kaVeno and OEM Reader Configuration Template File ---\n";
    text += ":Library Version: 7.7.2 \n";
    text += std::string(":Device FW Version: ") + fwVersion + " \n";
    text += "\n/ Note: DO NOT change the name \"" + name + "\"!\n";
    text += "/ No Comment or Blank Lines between data bytes.\n";
    text += "/ ASCII hex data bytes must be seperated by a Period.\n";
    text += "\nBEGIN " + name + "\n";
    text += std::string("\n/ ") + (key ? "BleData2" : "BleData1") + "[] =\n";
    char row[32];
    // Each row reads bytes[i] to bytes[i + 7], so the size must be a multiple of 8: 384 bytes give
    // 48 rows and 128 give 16.
    for (size_t i = 0; i < bytes.size(); i += 8) {
        std::snprintf(row, sizeof row, "%02X.%02X.%02X.%02X.%02X.%02X.%02X.%02X\n", bytes[i],
                      bytes[i + 1], bytes[i + 2], bytes[i + 3], bytes[i + 4], bytes[i + 5],
                      bytes[i + 6], bytes[i + 7]);
        text += row;
    }
    text += "\nEND " + name + "\n";
    text += "/--- iEndOfHwgFile\n";
    return text;
}

Bytes pattern(size_t size, uint8_t seed) {
    Bytes out(size);
    // Values step by 7 modulo 256, so seed 3 gives 03, 0A, 11 and so on. Because 7 is odd, any 256
    // consecutive bytes are all different.
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(seed + i * 7);
    return out;
}

class Ble : public initest::ZarnFixture {
protected:
    void SetUp() override {
        ZarnFixture::SetUp();
        iUnsupportedProductErr = kUnsupported;
    }
    void presentData(const Bytes& bytes) {
        // Copies into the simulated reader's BLE data from its start; bytes past the given ones
        // keep their value.
        std::copy(bytes.begin(), bytes.end(), zarn().bleData().begin());
    }
    void presentKey(const Bytes& bytes) {
        std::copy(bytes.begin(), bytes.end(), zarn().bleKey().begin());
    }
    Bytes readerData() { return Bytes(zarn().bleData().begin(), zarn().bleData().end()); }
    Bytes readerKey() { return Bytes(zarn().bleKey().begin(), zarn().bleKey().end()); }
    // Every file made with write() has the name "ble.hwg+", so each replaces the last.
    std::string write(const std::string& content) { return dir_.write("ble.hwg+", content); }

    initest::TempDir dir_;
};

TEST_F(Ble, DataFileIsWrittenByteForByteWithOwnerOnlyMode) {
    const Bytes data = pattern(384, 3);
    presentData(data);
    const std::string path = dir_.file("data.hwg+");
    // A stale error of 0x44 shows that a good save sets the error back to 0.
    entry().lLastLibErr = 0x44;
    ASSERT_EQ(WriteBLEDataToFile(path.c_str()), 1);
    EXPECT_EQ(libErr(), 0);
    EXPECT_EQ(initest::readFile(path), initest::withBleTrailer(bleBody(false, data)));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The saved file is readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(dir_.entries(), std::vector<std::string>{"data.hwg+"}) << "no temporary file left";
    // Each page: two read headers, each after 30 ms, then 32 block reads.
    EXPECT_EQ(pauses(), std::vector<uint32_t>(6, 30));
    const auto reads = zarn().requests(0x89, 0x10);
    // Three pages of 128 bytes make the 384. Each page costs 34 read requests: two headers and 32
    // blocks.
    ASSERT_EQ(reads.size(), 3u * 34u);
    for (uint8_t p = 0; p < 3; ++p) {
        // The first header ends in the page number and the second in 0x80. Each block read carries
        // its number, 1 to 32, in the fourth byte.
        EXPECT_EQ(reads[p * 34], (Report{0x89, 0x10, 0, 0, 0x10, 0x01, 0, p}));
        EXPECT_EQ(reads[p * 34 + 1], (Report{0x89, 0x10, 0, 0, 0x10, 0x01, 0, 0x80}));
        for (uint8_t k = 1; k <= 32; ++k)
            EXPECT_EQ(reads[p * 34 + 1 + k], (Report{0x89, 0x10, 0, k, 0, 0, 0, 0}));
    }
}

TEST_F(Ble, KeyFileIsWrittenByteForByte) {
    const Bytes key = pattern(128, 0x80);
    presentKey(key);
    const std::string path = dir_.file("key.hwg+");
    ASSERT_EQ(WriteBLEKeyToFile(path.c_str()), 1);
    EXPECT_EQ(initest::readFile(path), initest::withBleTrailer(bleBody(true, key)));
    // The file the writer made passes the tamper check, so its trailer matches its text.
    EXPECT_EQ(CheckTamperedFile(path.c_str(), 0), 1);
    const auto reads = zarn().requests(0x89, 0x10);
    // The 128-byte key is one page: 34 requests, with headers ending in 0x10 and 0x90.
    ASSERT_EQ(reads.size(), 34u);
    EXPECT_EQ(reads[0], (Report{0x89, 0x10, 0, 0, 0x10, 0x01, 0, 0x10}));
    EXPECT_EQ(reads[1], (Report{0x89, 0x10, 0, 0, 0x10, 0x01, 0, 0x90}));
    EXPECT_EQ(pauses(), (std::vector<uint32_t>{30, 30}));
}

TEST_F(Ble, DataSavedFromTheReaderLoadsBackIntoIt) {
    const Bytes data = pattern(384, 0x11);
    presentData(data);
    const std::string path = dir_.file("data.hwg+");
    ASSERT_EQ(WriteBLEDataToFile(path.c_str()), 1);
    presentData(Bytes(384, 0));
    // Traffic and pauses from the save are cleared, so the counts below cover only the load.
    zarn().clearTraffic();
    clock_->clearPauses();

    ASSERT_EQ(WriteBLEDataToReader(path.c_str()), 1);
    EXPECT_EQ(libErr(), 0);
    EXPECT_EQ(readerData(), data);
    // Per page: write header, 32 blocks, save, 100 ms, second save.
    const auto writes = zarn().requests(0x89, 0x90);
    // Each page takes 35 writes: one header, 32 blocks of four bytes, then two save reports.
    ASSERT_EQ(writes.size(), 3u * 35u);
    for (uint8_t p = 0; p < 3; ++p) {
        const Report* page = &writes[p * 35];
        EXPECT_EQ(page[0], (Report{0x89, 0x90, 0, 0, 0x11, 0x01, 0x80, p}));
        EXPECT_EQ(page[1], (Report{0x89, 0x90, 0, 1, data[p * 128], data[p * 128 + 1],
                                   data[p * 128 + 2], data[p * 128 + 3]}));
        // The fourth byte numbers the blocks, 1 in the first and 32 in the last.
        EXPECT_EQ(page[32][3], 32);
        EXPECT_EQ(page[33], (Report{0x89, 0x90, 0, 0xFF, 0, 0, 0, p}));
        // The second save report repeats the page number with 0x80 added.
        EXPECT_EQ(page[34], (Report{0x89, 0x90, 0, 0xFF, 0, 0, 0, uint8_t(p | 0x80)}));
    }
    // There is one 100 ms pause per page, between its two save reports.
    EXPECT_EQ(pauses(), (std::vector<uint32_t>{100, 100, 100}));
    EXPECT_TRUE(zarn().requests(0x90).empty()) << "BLE pages are stored by the save reports";
}

TEST_F(Ble, KeySavedFromTheReaderLoadsBackIntoIt) {
    const Bytes key = pattern(128, 0x5C);
    presentKey(key);
    const std::string path = dir_.file("key.hwg+");
    ASSERT_EQ(WriteBLEKeyToFile(path.c_str()), 1);
    presentKey(Bytes(128, 0));
    zarn().clearTraffic();
    clock_->clearPauses();

    ASSERT_EQ(WriteBLEKeyToReader(path.c_str()), 1);
    EXPECT_EQ(readerKey(), key);
    const auto writes = zarn().requests(0x89, 0x90);
    ASSERT_EQ(writes.size(), 35u);
    // The key's write header ends in 0x10, where each data page's header ends in its page number.
    EXPECT_EQ(writes[0], (Report{0x89, 0x90, 0, 0, 0x11, 0x01, 0x80, 0x10}));
    EXPECT_EQ(writes[33], (Report{0x89, 0x90, 0, 0xFF, 0, 0, 0, 0x10}));
    EXPECT_EQ(writes[34], (Report{0x89, 0x90, 0, 0xFF, 0, 0, 0, 0x90}));
    EXPECT_TRUE(pauses().empty()) << "no pause between the key's save reports";
}

TEST_F(Ble, WrongKindOfFileIsRefusedAfterItsTrailerPassed) {
    const std::string dataFile = write(initest::withBleTrailer(bleBody(false, pattern(384, 1))));
    // Both files carry valid trailers, so the refusal comes from the file kind, and nothing is
    // sent.
    EXPECT_EQ(WriteBLEKeyToReader(dataFile.c_str()), kUnsupported);
    EXPECT_EQ(libErr(), kLoadErr);
    const std::string keyFile =
        dir_.write("key.hwg+", initest::withBleTrailer(bleBody(true, pattern(128, 1))));
    EXPECT_EQ(WriteBLEDataToReader(keyFile.c_str()), kUnsupported);
    EXPECT_EQ(libErr(), kLoadErr);
    EXPECT_TRUE(sent().empty());
}

TEST_F(Ble, RowsWithOtherSeparatorsLoadLikePeriods) {
    const Bytes data = pattern(384, 0x42);
    std::string body = bleBody(false, data);
    // First row with commas, second with blanks, third with tabs.
    const std::string seps[] = {",", " ", "\t"};
    // Start of the first row, just after the "[] =" label line.
    size_t pos = body.find("[] =\n") + 5;
    for (const std::string& sep : seps) {
        const size_t end = body.find('\n', pos);
        for (size_t i = pos; i < end; ++i)
            if (body[i] == '.') body.replace(i, 1, sep);
        pos = end + 1;
    }
    ASSERT_NE(body.find('\t'), std::string::npos);
    ASSERT_EQ(WriteBLEDataToReader(write(initest::withBleTrailer(body)).c_str()), 1);
    EXPECT_EQ(readerData(), data);
}

TEST_F(Ble, CommentBetweenRowsIsSkippedButNeedsANewChecksum) {
    const Bytes data = pattern(384, 0x24);
    std::string body = bleBody(false, data);
    // Each row is 23 characters plus its line break, so 5 + 24 * 3 places the comment after the
    // third row.
    body.insert(body.find("[] =\n") + 5 + 24 * 3, "/ a remark\n");
    const std::string stale =
        body + "iEndOfHwgFile=" + initest::hex8(initest::zcrc(bleBody(false, data)));
    EXPECT_EQ(WriteBLEDataToReader(write(stale).c_str()), kUnsupported);
    EXPECT_EQ(libErr(), kLoadErr);
    EXPECT_TRUE(sent().empty());

    // With a trailer over the new text, the comment line is skipped and the data loads unchanged.
    ASSERT_EQ(WriteBLEDataToReader(write(initest::withBleTrailer(body)).c_str()), 1);
    EXPECT_EQ(readerData(), data);
}

TEST_F(Ble, FewerRowsSendZerosForTheRest) {
    presentData(Bytes(384, 0xFF));
    std::string body = bleBody(false, pattern(384, 9));
    // Keep the first two rows only.
    const size_t rows = body.find("[] =\n") + 5;
    // cut lies one past the second row's line break.
    const size_t cut = body.find('\n', body.find('\n', rows) + 1) + 1;
    // Erasing up to the newline before END keeps the blank line ahead of END.
    body.erase(cut, body.find("\nEND") - cut);
    ASSERT_EQ(WriteBLEDataToReader(write(initest::withBleTrailer(body)).c_str()), 1);
    Bytes expected(384, 0);
    const Bytes full = pattern(384, 9);
    std::copy(full.begin(), full.begin() + 16, expected.begin());
    // Although the reader held 0xFF, every byte past the two rows arrives as 0.
    EXPECT_EQ(readerData(), expected);
}

TEST_F(Ble, RefusedFilesSendNothing) {
    const std::string good = bleBody(false, pattern(384, 5));
    // The added line moves BEGIN off the ninth line.
    std::string movedBegin = "/ one more line\n" + good;
    std::string noTitle = good;
    // The title is matched with its case.
    noTitle.replace(noTitle.find("kaVeno"), 6, "KAVENO");
    std::string badToken = good;
    // "G1" is not a hex token.
    badToken.replace(badToken.find("[] =\n") + 5, 2, "G1");
    std::string configStyle =
        good.substr(0, good.size() - std::string("/--- iEndOfHwgFile\n").size());
    const std::string cases[] = {
        initest::withBleTrailer(movedBegin),
        initest::withBleTrailer(noTitle),
        initest::withBleTrailer(badToken),
        good,                                 // no trailer
        initest::withBleTrailer(good) + "0",  // text after the value
        good + "iEndOfHwgFile=" + initest::hex8(initest::zcrc(good)).substr(0, 7) + "x",
        "",
    };
    for (const std::string& content : cases) {
        // Cleared for each case, so every refusal must set the load error itself.
        entry().lLastLibErr = 0;
        EXPECT_EQ(WriteBLEDataToReader(write(content).c_str()), kUnsupported);
        EXPECT_EQ(libErr(), kLoadErr);
    }
    // A missing file and a null path are refused as well, and no case sends a report.
    EXPECT_EQ(WriteBLEDataToReader(dir_.file("missing").c_str()), kUnsupported);
    EXPECT_EQ(WriteBLEKeyToReader(nullptr), kUnsupported);
    EXPECT_TRUE(sent().empty());
}

TEST_F(Ble, ConfigurationStyleTrailerIsAcceptedToo) {
    // The secure check takes either trailer style; with the configuration
    // style the marker is not part of the checked text.
    const Bytes data = pattern(384, 0x71);
    const std::string body = bleBody(false, data);
    const std::string text =
        body.substr(0, body.size() - std::string("/--- iEndOfHwgFile\n").size());
    // The marker line gets a trailing space, the value is written as "iEndOfHwgFile = ", and the
    // checksum covers the text without the marker.
    const std::string file =
        text + "/--- iEndOfHwgFile \niEndOfHwgFile = " + initest::hex8(initest::zcrc(text));
    ASSERT_EQ(WriteBLEDataToReader(write(file).c_str()), 1);
    EXPECT_EQ(readerData(), data);
}

TEST_F(Ble, RowsOutsideTheChecksumNeverReachTheReader) {
    // A line right after a marker line that is no value line is skipped by
    // the trailer check and left out of the checksum; the file still passes
    // with the real trailer further down. Its bytes must not be sent.
    const std::string body = bleBody(false, Bytes(384, 0));
    // head runs up to the line break before "/ BleData1", so the checksum covers no row.
    const std::string head = body.substr(0, body.find("\n/ BleData1") + 1);
    const std::string file = head + "/--- iEndOfHwgFile \n" + "11.22.33.44\n" +
                             "/--- iEndOfHwgFile \n" +
                             "iEndOfHwgFile = " + initest::hex8(initest::zcrc(head));
    // The tamper check accepts the file even though a row sits between the two marker lines.
    ASSERT_EQ(CheckTamperedFile(write(file).c_str(), 0), 1);
    // Presetting 0xEE shows that the load still sends 384 zeros and none of 11 22 33 44.
    presentData(Bytes(384, 0xEE));
    ASSERT_EQ(WriteBLEDataToReader(write(file).c_str()), 1);
    EXPECT_EQ(readerData(), Bytes(384, 0)) << "only rows under the checksum are loaded";
}

TEST_F(Ble, ReaderThatCannotBeReadLeavesNoFile) {
    const std::string path = dir_.file("data.hwg+");
    dir_.write("data.hwg+", "earlier file");
    zarn().setSilent(true);
    // A silent reader answers no read, so the save fails with the read error and leaves no extra
    // file beside the earlier one.
    EXPECT_EQ(WriteBLEDataToFile(path.c_str()), kUnsupported);
    EXPECT_EQ(libErr(), kReadErr);
    EXPECT_EQ(initest::readFile(path), "earlier file") << "the earlier file is kept";
    EXPECT_EQ(dir_.entries(), std::vector<std::string>{"data.hwg+"});

    // The first answer of a key read missing.
    zarn().setSilent(false);
    // Only the first answer to a read request is withheld, which is enough to fail the key save.
    zarn().refuseAnswers(1, Match::request(0x89, 0x10));
    std::remove(path.c_str());
    EXPECT_EQ(WriteBLEKeyToFile(path.c_str()), kUnsupported);
    EXPECT_EQ(libErr(), kReadErr);
    // With the earlier file removed, the folder is empty: the failed key save created nothing.
    EXPECT_TRUE(dir_.entries().empty());
}

TEST_F(Ble, SaveToAPlaceThatCannotBeWrittenFails) {
    const std::string path = dir_.file("no-such-folder/data.hwg+");
    entry().lLastLibErr = 0x44;
    // The destination folder does not exist. The save is refused, and the stale 0x44 is cleared to
    // 0.
    EXPECT_EQ(WriteBLEDataToFile(path.c_str()), kUnsupported);
    EXPECT_EQ(libErr(), 0);
    EXPECT_EQ(WriteBLEDataToFile(nullptr), kUnsupported);
    EXPECT_EQ(WriteBLEKeyToFile(""), kUnsupported);
    // None of these saves sent a report, so the destination is refused before the reader is read.
    EXPECT_TRUE(sent().empty());
}

TEST_F(Ble, TransferFailureWhileLoading) {
    const std::string path = write(initest::withBleTrailer(bleBody(false, pattern(384, 5))));
    // Withholding the first answer to a write request ends the load after that one request.
    zarn().refuseAnswers(1, Match::request(0x89, 0x90));
    EXPECT_EQ(WriteBLEDataToReader(path.c_str()), kUnsupported);
    EXPECT_EQ(libErr(), kLoadErr);
    EXPECT_EQ(zarn().requests(0x89, 0x90).size(), 1u) << "the transfer stops at the failure";
}

TEST_F(Ble, NoKaVenoDevice) {
    const std::string path = write(initest::withBleTrailer(bleBody(false, pattern(384, 5))));
    // For a device of another product, both save and load are refused with -7 and leave no error
    // code.
    entry().iProduct = KAVENO_PRODUCT_LUMARO;
    entry().lLastLibErr = 0x44;
    EXPECT_EQ(WriteBLEDataToFile(dir_.file("out.hwg+").c_str()), kUnsupported);
    EXPECT_EQ(libErr(), 0);
    EXPECT_EQ(WriteBLEDataToReader(path.c_str()), kUnsupported);
    EXPECT_EQ(libErr(), 0) << "trailer good, nothing done";
    // With no active device, the key load and the key save are refused too.
    iActDev = -1;
    EXPECT_EQ(WriteBLEKeyToReader(path.c_str()), kUnsupported);
    EXPECT_EQ(WriteBLEKeyToFile(dir_.file("out.hwg+").c_str()), kUnsupported);
    EXPECT_TRUE(sent().empty());
    // Only the file made by write() is in the folder; no out.hwg+ was created.
    EXPECT_EQ(dir_.entries(), std::vector<std::string>{"ble.hwg+"});
}

}  // namespace
