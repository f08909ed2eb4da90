// Protected configuration files against simulated readers: save, change the
// reader, load, read back; tampered and unprotected files refused before
// anything reaches the reader; saves that could not read every configuration.
#include "files_test_util.h"

#include "core/state.h"
#include "device_table.h"
#include "platform/clock.h"
#include "sim/sim_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using filestest::fileExists;
using filestest::hex8;
using filestest::readFile;
using filestest::TempDir;
using filestest::writeFile;
using filestest::zlibCrc;
using kaveno::sim::Match;
using kaveno::sim::StoredSet;

namespace {

// Ends the checked text of a protected file; the trailer line "iEndOfHwgFile = " and eight
// upper-case hex digits follow it, and protectedPart cuts at its first occurrence.
const char kMarker[] = "/--- iEndOfHwgFile \n";

// Simulated readers, connected; closed again before the simulator goes.
struct SimReaders {
    // Members are built in declaration order, so the table guard, the test clock and the simulator
    // all exist before USBConnect runs. The result is kept in connected rather than asserted,
    // because a constructor cannot use ASSERT; each test checks that it is 1.
    explicit SimReaders(const std::string& models) : sim(models) {
        iConnectProduct = -1;
        iCnctDevType = 0xFFFF;
        connected = USBConnect(nullptr);
    }
    // The destructor body runs before the members are destroyed in reverse order, so the simulator
    // is still alive while the reader is disconnected.
    ~SimReaders() { USBDisconnect(); }
    kaveno::sim::KaVenoReader& reader(size_t i) { return sim->reader(i); }

    kaveno::test::TableGuard table;
    kaveno::platform::ScopedTestClock clock;
    kaveno::sim::ScopedSimBackend sim;
    int16_t connected = 0;
};

// The text before the configuration-style marker.
std::string protectedPart(const std::string& file) { return file.substr(0, file.find(kMarker)); }

// Template text of the active reader, read from it now.
std::string currentTemplate(const TempDir& dir, const char* name) {
    // Saving the plain template and reading it back gives every configuration of the reader as one
    // string, so two such strings compare the whole reader at once. The file stays in dir and
    // shows up in dir.entries().
    const std::string path = dir.file(name);
    EXPECT_EQ(WriteDevCfgToFile(path.c_str()), 1);
    return readFile(path);
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    // The search restarts one past each match, so overlapping matches count: "aaa" holds "aa"
    // twice.
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// The key lines of the first section (up to the block's note).
std::string firstKeyLines(const std::string& text) {
    // The result runs from the newline before "/ AZERTYShiftLock" up to, but not including, the
    // newline before the first "/ Note:" after it.
    const std::size_t start = text.find("\n/ AZERTYShiftLock\n");
    return text.substr(start, text.find("\n/ Note:", start) - start);
}

// Changes every configuration of the reader in values the file carries.
void changeEveryConfiguration(int configs) {
    // Each step shifts or flips a value the template carries: bit count +3, beep flag, byte 20 of
    // the separator/field data XOR 0x5A, AZERTY shift lock, and, with several configurations, card
    // type +1 and priority. Every section then differs. With one configuration, only the active
    // one is changed.
    for (int i = 0; i < configs; ++i) {
        if (configs > 1) {
            ASSERT_EQ(SetActConfig(static_cast<uint8_t>(i)), 1);
        }
        tsIDBitCnts bits;
        ASSERT_EQ(GetIDBitCnts(&bits), 1);
        bits.iIDBitCnt = static_cast<int16_t>(bits.iIDBitCnt + 3);
        ASSERT_EQ(SetIDBitCnts(&bits), 1);
        tsCfgFlags2 flags2;
        ASSERT_EQ(GetFlags2(&flags2), 1);
        flags2.bBeepID = !flags2.bBeepID;
        ASSERT_EQ(SetFlags2(&flags2), 1);
        uint8_t sfd[KAVENO_SFD_SIZE];
        ASSERT_EQ(GetSepFldData(sfd, sizeof sfd), 1);
        sfd[20] = static_cast<uint8_t>(sfd[20] ^ 0x5A);
        ASSERT_EQ(SetSepFldData(sfd, sizeof sfd), 1);
        ASSERT_EQ(SetAZERTYShiftLock(static_cast<int16_t>(!kaveno::activeCfg().bAZERTYShiftLock)),
                  1);
        if (configs > 1) {
            ASSERT_EQ(SetCardTypePriority(static_cast<uint16_t>(GetCardType() + 1),
                                          static_cast<int16_t>(!GetCardPriority())),
                      1);
        }
    }
    if (configs > 1) {
        // Configuration 0 is made active again before WriteCfg stores the changes in the reader,
        // so later template saves start from the same active configuration.
        ASSERT_EQ(SetActConfig(0), 1);
    }
    ASSERT_EQ(WriteCfg(), 1);
}

}  // namespace

TEST(SecureFile, SaveChangeLoadRestoresTheReader) {
    SimReaders env("zarn");
    ASSERT_EQ(env.connected, 1);
    TempDir dir;
    const std::string path = dir.file("reader.hwg+");
    // A snapshot of the simulated reader's stored working set, to compare once the file has been
    // loaded back.
    const auto factoryWorking = env.reader(0).set(StoredSet::Working);

    ASSERT_EQ(WriteDevCfgToSecureFile(path.c_str()), 1);
    const std::string saved = readFile(path);
    // The template text followed by the trailer, checked with zlib's CRC-32.
    const std::string text = protectedPart(saved);
    // The trailer's CRC covers exactly the bytes before the marker, computed independently with
    // zlib.
    EXPECT_EQ(saved, text + kMarker + "iEndOfHwgFile = " + hex8(zlibCrc(text)));
    // Four configurations give four sections, each with separator/field data and a
    // "##NEXTCONFIG##" line.
    EXPECT_EQ(count(text, "BEGIN sFldSepData"), 4);
    EXPECT_EQ(count(text, "##NEXTCONFIG##\n"), 4);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"reader.hwg+"});  // no temporary left
    const std::string before = currentTemplate(dir, "before.hwg");
    // The protected part of the secure file is byte for byte the plain template.
    EXPECT_EQ(before, text);

    changeEveryConfiguration(4);
    ASSERT_NE(currentTemplate(dir, "changed.hwg"), before);
    // The changes reached the reader's stored set, not only the library's copy.
    ASSERT_NE(env.reader(0).set(StoredSet::Working), factoryWorking);

    // Loading must restore both the template text and the stored working set, and leave
    // configuration 0 active.
    EXPECT_EQ(ReadDevCfgFromSecureFile(path.c_str()), 1);
    EXPECT_EQ(currentTemplate(dir, "after.hwg"), before);
    EXPECT_EQ(env.reader(0).set(StoredSet::Working), factoryWorking);
    EXPECT_EQ(GetActConfig(), 0);
}

TEST(SecureFile, RefusedFilesNeverReachTheReader) {
    SimReaders env("zarn");
    ASSERT_EQ(env.connected, 1);
    TempDir dir;
    const std::string path = dir.file("reader.hwg+");
    ASSERT_EQ(WriteDevCfgToSecureFile(path.c_str()), 1);
    const std::string saved = readFile(path);
    changeEveryConfiguration(4);

    std::string comment = saved;
    // "/ tsCfgFlags\n" is 13 characters, so only one letter of a comment line changes; comments
    // lie inside the checksum too.
    comment.replace(comment.find("/ tsCfgFlags\n"), 13, "/ tsCfgFlagz\n");
    std::string value = saved;
    // "iIDBitCnt = " is 12 characters, so the 13-character replacement also overwrites the first
    // digit of the value with 9.
    value.replace(value.find("iIDBitCnt = "), 13, "iIDBitCnt = 9");
    const struct {
        const char* name;
        std::string file;
    } cases[] = {
        {"comment changed", comment},
        {"value changed", value},
        {"no trailer", protectedPart(saved)},
        {"line ends converted",
         [&] {
             std::string out;
             for (char c : saved) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
             return out;
         }()},
        {"text after the digits", saved + "0"},
    };
    // lLastLibErr is set to 0x1234 before each read, so the test can see that the read writes
    // 0x91000000. It is then put back, and memcmp checks that nothing else in the device record
    // changed.
    const tsDevDat before = DevDat[0];
    for (const auto& c : cases) {
        const std::string bad = dir.file("bad.hwg+");
        writeFile(bad, c.file);
        env.reader(0).clearTraffic();
        DevDat[0].lLastLibErr = 0x1234;
        EXPECT_EQ(ReadDevCfgFromSecureFile(bad.c_str()), 0) << c.name;
        EXPECT_EQ(GetLastLibErr(), 0x91000000) << c.name;
        // An empty traffic log shows that the refusal came before any request reached the reader.
        EXPECT_TRUE(env.reader(0).traffic().empty()) << c.name;
        DevDat[0].lLastLibErr = before.lLastLibErr;
        EXPECT_EQ(std::memcmp(&before, &DevDat[0], sizeof before), 0) << c.name;
    }
    env.reader(0).clearTraffic();
    // A file that is missing gives the same result and error as a tampered one, also without
    // traffic.
    EXPECT_EQ(ReadDevCfgFromSecureFile(dir.file("missing.hwg+").c_str()), 0);
    EXPECT_EQ(GetLastLibErr(), 0x91000000);
    EXPECT_TRUE(env.reader(0).traffic().empty());
}

TEST(SecureFile, OnlyTheCheckedTextIsLoaded) {
    SimReaders env("zarn");
    ASSERT_EQ(env.connected, 1);
    TempDir dir;
    const std::string path = dir.file("reader.hwg+");
    ASSERT_EQ(WriteDevCfgToSecureFile(path.c_str()), 1);
    // Lines after the value line are outside the checksum: never applied.
    writeFile(path, readFile(path) + "\niIDBitCnt = 99\nCardType: 4000\n");
    ASSERT_TRUE(CheckTamperedFile(path.c_str(), 0));
    EXPECT_EQ(ReadDevCfgFromSecureFile(path.c_str()), 1);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NE(DevDat[0].sCfg[i].IDBitCnts.iIDBitCnt, 99) << i;
        EXPECT_NE(DevDat[0].sCfg[i].iCardType, 4000) << i;
    }
}

TEST(SecureFile, PlainReaderIgnoresTheTrailer) {
    SimReaders env("zarn");
    ASSERT_EQ(env.connected, 1);
    TempDir dir;
    const std::string path = dir.file("reader.hwg+");
    ASSERT_EQ(WriteDevCfgToSecureFile(path.c_str()), 1);
    const std::string before = currentTemplate(dir, "before.hwg");
    changeEveryConfiguration(4);
    // The plain reader returns nonzero here and restores the reader from the template part of the
    // protected file; the trailer lines do not stop it.
    EXPECT_NE(ReadDevCfgFmFile(path.c_str()), 0);
    EXPECT_EQ(currentTemplate(dir, "after.hwg"), before);
    // A plain template is no protected file.
    EXPECT_EQ(ReadDevCfgFromSecureFile(dir.file("before.hwg").c_str()), 0);
    EXPECT_EQ(GetLastLibErr(), 0x91000000);
}

TEST(SecureFile, SaveNeedsEveryConfiguration) {
    SimReaders env("zarn");
    ASSERT_EQ(env.connected, 1);
    // The failing secure saves below are expected to return this value.
    iUnsupportedProductErr = -3;
    TempDir dir;
    const std::string path = dir.file("reader.hwg+");

    // One configuration read fails: the secure save leaves nothing behind,
    // the plain template still gets the other three sections.
    env.reader(0).refuseAnswers(1, Match::request(0x80));
    EXPECT_EQ(WriteDevCfgToSecureFile(path.c_str()), -3);
    EXPECT_FALSE(fileExists(path));
    EXPECT_TRUE(dir.entries().empty());
    // The refusal is armed again for the plain save, which is expected to write the three
    // configurations it could read.
    env.reader(0).refuseAnswers(1, Match::request(0x80));
    const std::string plain = dir.file("plain.hwg");
    EXPECT_EQ(WriteDevCfgToFile(plain.c_str()), 1);
    EXPECT_EQ(count(readFile(plain), "BEGIN sFldSepData"), 3);
    ::unlink(plain.c_str());

    // No configuration can be read at all.
    env.reader(0).setSilent(true);
    EXPECT_EQ(WriteDevCfgToSecureFile(path.c_str()), -3);
    EXPECT_TRUE(dir.entries().empty());
    // With nothing read, the plain save returns -1 and no section is written.
    EXPECT_EQ(WriteDevCfgToFile(plain.c_str()), -1);
    EXPECT_EQ(count(readFile(plain), "BEGIN sFldSepData"), 0);
    env.reader(0).setSilent(false);

    // A folder that does not exist.
    EXPECT_EQ(WriteDevCfgToSecureFile(dir.file("no/reader.hwg+").c_str()), -3);
    // A missing folder and a null path both fail like a failed read, with no file created.
    EXPECT_EQ(WriteDevCfgToSecureFile(nullptr), -3);
}

TEST(SecureFile, SaveReplacesAnExistingFileWhole) {
    SimReaders env("zarn");
    ASSERT_EQ(env.connected, 1);
    TempDir dir;
    const std::string path = dir.file("reader.hwg+");
    writeFile(path, "old contents\n");
    ASSERT_EQ(WriteDevCfgToSecureFile(path.c_str()), 1);
    EXPECT_TRUE(CheckTamperedFile(path.c_str(), 0));
    EXPECT_EQ(readFile(path).find("old contents"), std::string::npos);
    // The old text is gone and no temporary file remains beside the saved one.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"reader.hwg+"});
}

TEST(SecureFile, NoKaVenoReader) {
    kaveno::test::TableGuard table;
    TempDir dir;
    const std::string good = dir.file("good.hwg+");
    writeFile(good, filestest::withHwgTrailer(
                        "/--- kaVeno and OEM Reader Configuration Template File ---\n"));
    iUnsupportedProductErr = -3;
    // With no device in the table, saving and loading a valid file both return -3, while a missing
    // file still gives 0.
    EXPECT_EQ(WriteDevCfgToSecureFile(dir.file("x.hwg+").c_str()), -3);
    EXPECT_EQ(ReadDevCfgFromSecureFile(good.c_str()), -3);
    EXPECT_EQ(ReadDevCfgFromSecureFile(dir.file("missing").c_str()), 0);

    tsDevDat& d = kaveno::test::addDevice(KAVENO_PRODUCT_LUMARO);
    d.lLastLibErr = 5;
    EXPECT_EQ(WriteDevCfgToSecureFile(dir.file("x.hwg+").c_str()), -3);
    // With a Lumaro device present, the -3 results clear lLastLibErr; only the missing file sets
    // 0x91000000.
    EXPECT_EQ(d.lLastLibErr, 0);
    EXPECT_FALSE(fileExists(dir.file("x.hwg+")));
    EXPECT_EQ(ReadDevCfgFromSecureFile(good.c_str()), -3);
    EXPECT_EQ(d.lLastLibErr, 0);
    EXPECT_EQ(ReadDevCfgFromSecureFile(dir.file("missing").c_str()), 0);
    EXPECT_EQ(d.lLastLibErr, 0x91000000);
}

TEST(SecureFile, FilesMoveBetweenReaderKinds) {
    SimReaders env("zarn,singleband");
    ASSERT_EQ(env.connected, 1);
    ASSERT_EQ(GetDevCnt(), 2);
    TempDir dir;
    const std::string zarnFile = dir.file("zarn.hwg+");
    const std::string singleFile = dir.file("single.hwg+");
    ASSERT_EQ(SetActDev(0), 1);
    const std::string zarnBefore = currentTemplate(dir, "zarn.hwg");
    ASSERT_EQ(WriteDevCfgToSecureFile(zarnFile.c_str()), 1);
    ASSERT_EQ(SetActDev(1), 1);
    const std::string singleBefore = currentTemplate(dir, "single.hwg");
    ASSERT_EQ(WriteDevCfgToSecureFile(singleFile.c_str()), 1);
    // The first sections of the two readers must differ, or the loads below would change nothing
    // visible.
    ASSERT_NE(firstKeyLines(zarnBefore), firstKeyLines(singleBefore));

    // One configuration into four: it goes to configuration 0; the others
    // keep their values.
    ASSERT_EQ(SetActDev(0), 1);
    EXPECT_EQ(ReadDevCfgFromSecureFile(singleFile.c_str()), 1);
    const std::string zarnAfter = currentTemplate(dir, "zarn-after.hwg");
    EXPECT_EQ(firstKeyLines(zarnAfter), firstKeyLines(singleBefore));
    const std::size_t z1 = zarnBefore.find("##NEXTCONFIG##\n");
    // Everything from the first "##NEXTCONFIG##" on, that is configurations 1 to 3, stays as it
    // was.
    EXPECT_EQ(zarnAfter.substr(zarnAfter.find("##NEXTCONFIG##\n")), zarnBefore.substr(z1));

    // Four into one: only the first section is taken. The single reader's
    // separator/field area has no "$" header, so the extended output format
    // is switched off.
    ASSERT_EQ(SetActDev(1), 1);
    EXPECT_EQ(ReadDevCfgFromSecureFile(zarnFile.c_str()), 1);
    std::string expected = firstKeyLines(zarnBefore);
    const std::string extended = "iExOutputFormat = 1 ";
    ASSERT_NE(expected.find(extended), std::string::npos);
    // The expected first section is the multi-configuration one with only iExOutputFormat turned
    // from 1 to 0.
    expected.replace(expected.find(extended), extended.size(), "iExOutputFormat = 0 ");
    EXPECT_EQ(firstKeyLines(currentTemplate(dir, "single-after.hwg")), expected);
}
