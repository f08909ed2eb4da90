// The raw feature report dump: the file text for single- and multi-
// configuration readers, the active configuration afterwards, and no file
// left behind when an exchange or a write fails.
#include "write_sim_fixture.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using kaveno::sim::Match;
using kaveno::sim::Report;

const uint8_t kDumpCommands[] = {0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x87, 0x88,
                                 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F};

// The answer the simulated reader gives to each dump command in these tests.
Report answerFor(uint8_t command) {
    // The first byte is the command inverted and the last byte is the command itself, so each
    // command gets a different answer. For 0x80 the answer is 7F 01 23 45 67 89 AB 80, and a
    // misplaced Rx line cannot match the expected text by chance.
    return Report{
        static_cast<uint8_t>(command ^ 0xFF), 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, command};
}

// Each byte becomes two uppercase hex digits and a space, so eight bytes give 24 characters with a
// trailing space. buf holds those three characters plus the terminator.
std::string hexBytes(const Report& bytes) {
    std::string out;
    char buf[4];
    for (uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X ", b);
        out += buf;
    }
    return out;
}

// The dump text as its format describes it.
std::string expectedDump(int configurations) {
    // A single-configuration dump has one block of fifteen Tx/Rx pairs. With four configurations
    // there are four blocks, each headed "# Configuration 1" to "# Configuration 4". The text ends
    // in "# End" with no newline.
    std::string text = "# 8 byte USB Feature Reports\n";
    text += configurations > 1 ? "# Reader Type KaVenoPlus\n" : "# Reader Type KaVeno\n";
    for (int c = 0; c < configurations; ++c) {
        if (configurations > 1) text += "# Configuration " + std::to_string(c + 1) + "\n";
        for (uint8_t command : kDumpCommands) {
            // The request is zero-filled, so each Tx line shows the command followed by seven 00
            // bytes. For 0x89 this is the sub-code 0 that answerDumpCommands matches.
            Report request{};
            request[0] = command;
            text += "Tx: " + hexBytes(request) + "\nRx: " + hexBytes(answerFor(command)) + "\n";
        }
    }
    return text + "# End";
}

// A file that does not exist reads as an empty string, which then fails the comparison.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

class Dump : public kaveno::test::SimReaderTest {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array. Each test
        // gets its own directory.
        char pattern[] = "/tmp/kaveno-dump-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        file_ = dir_ + "/reports.txt";
    }
    void TearDown() override {
        // The file goes first because rmdir only removes an empty directory. Both calls are
        // harmless when no file was written.
        std::remove(file_.c_str());
        rmdir(dir_.c_str());
        SimReaderTest::TearDown();
    }
    void answerDumpCommands() {
        for (uint8_t command : kDumpCommands) {
            // The dump sends 0x89 with sub-code 0; selections keep their answers.
            const Match match =
                command == 0x89 ? Match::request(command, 0x00) : Match::request(command);
            // The count -1 keeps the answer in place through every configuration the dump walks.
            // The four-configuration test relies on that.
            reader().answerWith(answerFor(command), -1, match);
        }
    }
    std::string dir_;
    std::string file_;
};

TEST_F(Dump, SingleConfigurationReader) {
    connect("singleband");
    answerDumpCommands();
    ASSERT_EQ(DumpRawFeatureReports(file_.c_str()), 1);
    EXPECT_EQ(readFile(file_), expectedDump(1));
    // A single-configuration reader is never sent a configuration selection (0x89 0x81).
    EXPECT_TRUE(requests(0x89, 0x81).empty());
}

TEST_F(Dump, MultiConfigurationReaderRestoresTheActiveConfiguration) {
    connect("zarn");
    // Configuration 2 is made active first so the test can check that the dump restores it.
    ASSERT_EQ(SetActConfig(2), 1);
    answerDumpCommands();
    ASSERT_EQ(DumpRawFeatureReports(file_.c_str()), 1);
    EXPECT_EQ(readFile(file_), expectedDump(4));
    std::vector<int> selected;
    for (const Report& r : requests(0x89, 0x81)) selected.push_back(r[2]);
    // The configuration number is byte 2 of each selection request. Configurations 0 to 3 are
    // selected in turn for the four dump blocks, then 2 again to restore the active one.
    EXPECT_EQ(selected, (std::vector<int>{0, 1, 2, 3, 2}));
    EXPECT_EQ(GetActConfig(), 2);
    EXPECT_EQ(reader().selectedConfig(), 2);
}

TEST_F(Dump, FailedExchangeLeavesNoFile) {
    connect("zarn");
    ASSERT_EQ(SetActConfig(1), 1);
    const int64_t errorWord = device().lLastLibErr;
    // One refused answer to 0x83 fails the dump partway through, after earlier reports may already
    // have been written.
    reader().refuseAnswers(1, Match::request(0x83));
    EXPECT_EQ(DumpRawFeatureReports(file_.c_str()), 0);
    EXPECT_FALSE(exists(file_));
    // The active configuration is restored even when the dump fails.
    EXPECT_EQ(GetActConfig(), 1);
    EXPECT_EQ(reader().selectedConfig(), 1);
    EXPECT_EQ(device().lLastLibErr, errorWord);  // the dump leaves it alone
}

TEST_F(Dump, FileThatCannotBeOpenedSendsNothing) {
    connect("singleband");
    const std::string missing = dir_ + "/no/such/folder/reports.txt";
    EXPECT_EQ(DumpRawFeatureReports(missing.c_str()), 0);
    // The file is opened before any exchange, so an open failure sends no report. A null path
    // fails the same way.
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(DumpRawFeatureReports(nullptr), 0);
}

TEST_F(Dump, OnlyForKaVenoReaders) {
    // No reader is connected yet, so the dump fails without creating a file.
    EXPECT_EQ(DumpRawFeatureReports(file_.c_str()), 0);
    EXPECT_FALSE(exists(file_));
    connect("singleband");
    DevDat[0].iProduct = KAVENO_PRODUCT_LUMARO;
    EXPECT_EQ(DumpRawFeatureReports(file_.c_str()), 0);
    // The product code is set back so the teardown sees the device as it was connected.
    DevDat[0].iProduct = KAVENO_PRODUCT_KAVENO;
    EXPECT_FALSE(exists(file_));
    EXPECT_TRUE(sent().empty());
}

// A file that cannot be written completely (the file size limit stands in
// for a full disk) is no dump.
TEST_F(Dump, IncompleteFileIsRemoved) {
    connect("singleband");
    answerDumpCommands();
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ is ignored so a write past the limit fails with an error instead of ending the test
    // process.
    void (*savedHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // A single-configuration dump needs about 900 bytes: fifteen commands with two 29-character
    // lines each (870 bytes) plus the header lines. A 200-byte limit is therefore reached partway
    // through.
    small.rlim_cur = 200;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    const int16_t result = DumpRawFeatureReports(file_.c_str());

    // The limit and the handler are restored right after the call, before any expectation can
    // fail.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(exists(file_));
}

}  // namespace
