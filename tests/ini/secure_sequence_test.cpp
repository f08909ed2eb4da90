// The secure data write and read sequences against a simulated reader: the
// reports on the wire, what the reader stored, the pause before the commit,
// and the error word after a failure at each step.
#include "files/secure_data.h"
#include "zarn_fixture.h"

#include <gtest/gtest.h>

#include <ostream>

#include <vector>

namespace {

using initest::Match;
using initest::Report;
using Bytes = std::vector<uint8_t>;

// The error word expected when a report cannot be sent or gets no answer.
constexpr int64_t kTransferErr = 0x81000000LL;

class SecureWrite : public initest::ZarnFixture {};
class SecureRead : public initest::ZarnFixture {};

// A block is h0, h1, h2 (data length) and h3, followed by h2 data bytes. Each 0x89 0x90 report
// carries its step in byte 3: 0 for the header, 1 and up for four data bytes padded with zeros,
// and 0xFF for the save. The 0x90 commit follows a single 500 ms pause. Success also clears the
// preset error word.
TEST_F(SecureWrite, SendsHeaderBlocksSaveAndCommitAndTheReaderStoresTheBlock) {
    const Bytes block{0x21, 0x42, 5, 0x63, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    entry().lLastLibErr = 0x1234;
    ASSERT_TRUE(WriteSecureData(block.data(), static_cast<int>(block.size())));
    EXPECT_EQ(libErr(), 0);
    EXPECT_EQ(zarn().secureData(0x21, 0x42, 0x63), (Bytes{0xA1, 0xA2, 0xA3, 0xA4, 0xA5}));
    const std::vector<Report> expected = {
        {0x89, 0x90, 0x00, 0x00, 0x21, 0x42, 0x05, 0x63},
        {0x89, 0x90, 0x00, 0x01, 0xA1, 0xA2, 0xA3, 0xA4},
        {0x89, 0x90, 0x00, 0x02, 0xA5, 0x00, 0x00, 0x00},
        {0x89, 0x90, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00},
        {0x90, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    };
    EXPECT_EQ(sent(), expected);
    EXPECT_EQ(pauses(), (std::vector<uint32_t>{500}));
}

// Only a length of exactly 4 + h2 = 9 is taken. Every other length, a negative length and a null
// block are refused before any report is sent.
TEST_F(SecureWrite, RefusedWithoutTrafficWhenLengthDoesNotMatchTheHeader) {
    const Bytes block{0x21, 0x42, 5, 0x63, 1, 2, 3, 4, 5, 6};
    EXPECT_FALSE(WriteSecureData(block.data(), 10));  // one byte more than h2
    EXPECT_FALSE(WriteSecureData(block.data(), 8));   // one byte less
    EXPECT_FALSE(WriteSecureData(block.data(), 3));
    EXPECT_FALSE(WriteSecureData(block.data(), -1));
    EXPECT_FALSE(WriteSecureData(nullptr, 9));
    EXPECT_TRUE(sent().empty());
}

// Setting iUnsupportedProductErr checks that an unsupported product still fails. A KaVeno product
// with iActDev set to 1 is refused too, for both write and read, without traffic.
TEST_F(SecureWrite, NeedsAValidActiveKaVenoDevice) {
    const Bytes block{0x21, 0x42, 1, 0x63, 7};
    iUnsupportedProductErr = 1;  // never taken for a success
    entry().iProduct = KAVENO_PRODUCT_LUMARO;
    EXPECT_FALSE(WriteSecureData(block.data(), 5));
    entry().iProduct = KAVENO_PRODUCT_KAVENO;
    iActDev = 1;
    EXPECT_FALSE(WriteSecureData(block.data(), 5));
    Bytes out(4, 0);
    EXPECT_FALSE(ReadSecureData(block.data(), out.data()));
    EXPECT_TRUE(sent().empty());
}

// With h2 = 0 only the header report goes out; no save or commit follows and nothing is stored.
TEST_F(SecureWrite, ZeroDataBytesSendsTheHeaderThenFails) {
    const Bytes block{0x21, 0x42, 0, 0x63};
    EXPECT_FALSE(WriteSecureData(block.data(), 4));
    EXPECT_EQ(sent(), (std::vector<Report>{{0x89, 0x90, 0, 0, 0x21, 0x42, 0, 0x63}}));
    EXPECT_FALSE(zarn().secureData(0x21, 0x42, 0x63).has_value());
}

// 255 data bytes need ceil(255/4) = 64 block reports, plus the header and the save, which makes 66
// reports. Block 64 carries bytes 252..254 and one pad zero.
TEST_F(SecureWrite, LongestBlockUses64BlockReports) {
    Bytes block{1, 2, 255, 3};
    for (int i = 0; i < 255; ++i) block.push_back(static_cast<uint8_t>(i));
    ASSERT_TRUE(WriteSecureData(block.data(), static_cast<int>(block.size())));
    EXPECT_EQ(zarn().secureData(1, 2, 3), Bytes(block.begin() + 4, block.end()));
    const auto writes = zarn().requests(0x89, 0x90);
    ASSERT_EQ(writes.size(), 1u + 64u + 1u);
    EXPECT_EQ(writes[64], (Report{0x89, 0x90, 0, 64, 252, 253, 254, 0}));
}

// A failure in the whole sequence: the result, the error word, and whether
// the block reached the reader's storage and the commit was sent.
struct SequenceFault {
    const char* name;
    void (*arm)(kaveno::sim::ZarnReader&);
    int64_t error;
    bool stored;
};

// Test names show the case name, not the bytes of the case.
void PrintTo(const SequenceFault& c, std::ostream* os) { *os << c.name; }

class SecureWriteFault : public initest::ZarnFixture,
                         public ::testing::WithParamInterface<SequenceFault> {};

// The block holds two data bytes, so only one data report is needed before the save.
TEST_P(SecureWriteFault, FailsWithTheStepsErrorWord) {
    const Bytes block{0x21, 0x42, 2, 0x63, 0x11, 0x22};
    GetParam().arm(zarn());
    EXPECT_FALSE(WriteSecureData(block.data(), 6));
    EXPECT_EQ(libErr(), GetParam().error);
    EXPECT_EQ(zarn().secureData(0x21, 0x42, 0x63).has_value(), GetParam().stored);
}

// With -1 every matching request is affected. A broken header echo fails with error word 0. A
// refused commit fails with the transfer error, although the block is already stored. Refused or
// missing answers and a silent reader fail with the transfer error and store nothing.
INSTANTIATE_TEST_SUITE_P(
    Steps, SecureWriteFault,
    ::testing::Values(
        SequenceFault{
            "HeaderNotSent",
            [](kaveno::sim::ZarnReader& z) { z.refuseRequests(-1, Match::request(0x89)); },
            kTransferErr, false},
        SequenceFault{"HeaderAnswerMissing",
                      [](kaveno::sim::ZarnReader& z) { z.refuseAnswers(1, Match::request(0x89)); },
                      kTransferErr, false},
        SequenceFault{"HeaderNotEchoed",
                      [](kaveno::sim::ZarnReader& z) { z.breakEchoes(1, Match::request(0x89)); }, 0,
                      false},
        SequenceFault{
            "CommitNotSent",
            [](kaveno::sim::ZarnReader& z) { z.refuseRequests(-1, Match::request(0x90)); },
            kTransferErr, true},
        SequenceFault{"SilentReader", [](kaveno::sim::ZarnReader& z) { z.setSilent(true); },
                      kTransferErr, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing echo or a missing answer to the save fails with error word 0, and no commit and no
// pause follow. Only a refused send sets the transfer error. After faults are cleared, one 500 ms
// pause and one commit with mask 0 follow.
TEST_F(SecureWrite, CommitFollowsTheSaveOnlyAfterItWasAccepted) {
    kaveno::files::writeSecure exchange;
    zarn().breakEchoes(1, Match::request(0x89, 0x90));
    EXPECT_FALSE(exchange.SaveKeyData());
    EXPECT_EQ(libErr(), 0);
    zarn().refuseAnswers(1, Match::request(0x89, 0x90));
    EXPECT_FALSE(exchange.SaveKeyData());
    EXPECT_EQ(libErr(), 0);
    EXPECT_TRUE(zarn().requests(0x90).empty());
    EXPECT_TRUE(pauses().empty());

    zarn().refuseRequests(-1, Match::request(0x89, 0x90));
    EXPECT_FALSE(exchange.SaveKeyData());
    EXPECT_EQ(libErr(), kTransferErr);
    zarn().clearFaults();
    clock_->clearPauses();
    EXPECT_TRUE(exchange.SaveKeyData());
    EXPECT_EQ(libErr(), 0) << "each step starts with a cleared error word";
    EXPECT_EQ(pauses(), (std::vector<uint32_t>{500}));
    EXPECT_EQ(zarn().commitMasks(), (std::vector<uint8_t>{0}));
}

// Nine bytes give three block reports. The header is sent first because the reader answers blocks
// only after a header.
TEST_F(SecureWrite, DataStepNeedsOneEchoedBlockAndStopsAtAReportNotSent) {
    const Bytes header{0x21, 0x42, 9, 0x63};
    const Bytes data{1, 2, 3, 4, 5, 6, 7, 8, 9};
    kaveno::files::writeSecure exchange;
    // The reader answers blocks only after a header.
    ASSERT_TRUE(exchange.WriteSecureHeader(header.data()));
    zarn().clearTraffic();
    // Two of three answers without echo: one echo is enough.
    zarn().breakEchoes(2, Match::request(0x89, 0x90));
    // One echoed answer out of three is enough for success.
    EXPECT_TRUE(exchange.WriteKeyData(data.data(), data.size()));
    EXPECT_EQ(zarn().requests(0x89, 0x90).size(), 3u);

    zarn().clearTraffic();
    zarn().breakEchoes(-1, Match::request(0x89, 0x90));
    EXPECT_FALSE(exchange.WriteKeyData(data.data(), data.size()));
    EXPECT_EQ(libErr(), 0);
    // Without any echo the call fails with error word 0, yet all three blocks are still sent.
    EXPECT_EQ(zarn().requests(0x89, 0x90).size(), 3u) << "a missing echo does not stop the blocks";
    zarn().clearFaults();

    zarn().clearTraffic();
    zarn().refuseAnswers(-1, Match::request(0x89, 0x90));
    EXPECT_FALSE(exchange.WriteKeyData(data.data(), data.size()));
    EXPECT_EQ(libErr(), 0);
    zarn().clearFaults();

    zarn().clearTraffic();
    zarn().refuseRequests(-1, Match::request(0x89, 0x90));
    EXPECT_FALSE(exchange.WriteKeyData(data.data(), data.size()));
    EXPECT_EQ(libErr(), kTransferErr);
    EXPECT_TRUE(zarn().requests(0x89, 0x90).empty());
    std::vector<Report> blocks;
    for (const Report& r : sent()) blocks.push_back(r);
    ASSERT_FALSE(blocks.empty());
    // Once sending is refused, the loop stops, so every attempted report is block 1 and the reader
    // receives none.
    for (const Report& r : blocks) EXPECT_EQ(r[3], 1) << "only the first block was tried";
}

// A read sends the 0x89 0x10 header and then one empty report per four bytes; no save or commit
// follows. Only h2 bytes of the output are written, so the last three 0xEE stay.
TEST_F(SecureRead, ReadsTheBlockAndWritesNothingPastH2) {
    zarn().setSecureData(0x21, 0x42, 0x63, {0xB1, 0xB2, 0xB3, 0xB4, 0xB5});
    const Bytes header{0x21, 0x42, 5, 0x63};
    Bytes out(8, 0xEE);
    entry().lLastLibErr = 0x55;
    ASSERT_TRUE(ReadSecureData(header.data(), out.data()));
    EXPECT_EQ(out, (Bytes{0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(libErr(), 0);
    const std::vector<Report> expected = {
        {0x89, 0x10, 0x00, 0x00, 0x21, 0x42, 0x05, 0x63},
        {0x89, 0x10, 0x00, 0x01, 0, 0, 0, 0},
        {0x89, 0x10, 0x00, 0x02, 0, 0, 0, 0},
    };
    EXPECT_EQ(sent(), expected);
}

TEST_F(SecureRead, WriteThenReadRoundTrip) {
    Bytes block{0x30, 0x31, 13, 0x32};
    for (int i = 0; i < 13; ++i) block.push_back(static_cast<uint8_t>(0xC0 + i));
    ASSERT_TRUE(WriteSecureData(block.data(), static_cast<int>(block.size())));
    Bytes out(13, 0);
    // The first four bytes of the written block serve as the read header; 13 bytes need four block
    // answers.
    ASSERT_TRUE(ReadSecureData(block.data(), out.data()));
    EXPECT_EQ(out, Bytes(block.begin() + 4, block.end()));
}

TEST_F(SecureRead, HeaderMustComeBackWhole) {
    const Bytes header{0x21, 0x42, 4, 0x63};
    Bytes out(4, 0xEE);
    // Only answer byte 7 differs: the echo of bytes 0..3 is not enough.
    zarn().answerWith(Report{0x89, 0x10, 0, 0, 0x21, 0x42, 4, 0x64}, 1, Match::request(0x89, 0x10));
    EXPECT_FALSE(ReadSecureData(header.data(), out.data()));
    EXPECT_EQ(libErr(), 0);
    EXPECT_EQ(sent().size(), 1u) << "no block is read after a bad header";
    EXPECT_EQ(out, Bytes(4, 0xEE));

    zarn().clearTraffic();
    zarn().refuseAnswers(1, Match::request(0x89, 0x10));
    EXPECT_FALSE(ReadSecureData(header.data(), out.data()));
    // A missing answer fails with error word 0; only a refused send sets the transfer error.
    EXPECT_EQ(libErr(), 0);

    zarn().refuseRequests(-1, Match::request(0x89, 0x10));
    EXPECT_FALSE(ReadSecureData(header.data(), out.data()));
    EXPECT_EQ(libErr(), kTransferErr);
}

TEST_F(SecureRead, BlocksWithoutEchoAreSkippedAndOneStoredBlockIsEnough) {
    zarn().setSecureData(0x21, 0x42, 0x63, {1, 2, 3, 4, 5, 6, 7, 8});
    kaveno::files::readSecure exchange;
    const Bytes header{0x21, 0x42, 8, 0x63};
    ASSERT_TRUE(exchange.readSecureHeader(header.data()));
    Bytes out(8, 0xEE);
    zarn().breakEchoes(1, Match::request(0x89, 0x10));
    EXPECT_TRUE(exchange.readKeyData(out.data(), 8));
    // The first block's answer has no echo, so its four bytes come out as zeros and not 1..4. The
    // second block supplies 5..8, and the call still succeeds.
    EXPECT_EQ(out, (Bytes{0, 0, 0, 0, 5, 6, 7, 8}));

    zarn().breakEchoes(-1, Match::request(0x89, 0x10));
    EXPECT_FALSE(exchange.readKeyData(out.data(), 8));
    EXPECT_EQ(libErr(), 0);
    zarn().clearFaults();

    zarn().refuseRequests(-1, Match::request(0x89, 0x10));
    EXPECT_FALSE(exchange.readKeyData(out.data(), 8));
    EXPECT_EQ(libErr(), kTransferErr);
}

TEST_F(SecureRead, ZeroLengthReadsNoBlockAndFails) {
    const Bytes header{0x21, 0x42, 0, 0x63};
    Bytes out(4, 0xEE);
    // With h2 = 0 only the header is sent, the call fails and the output keeps its 0xEE bytes.
    EXPECT_FALSE(ReadSecureData(header.data(), out.data()));
    EXPECT_EQ(sent().size(), 1u);
    EXPECT_EQ(out, Bytes(4, 0xEE));
}

}  // namespace
