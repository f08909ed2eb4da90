// Saves that replace a path (protected configuration file, BLE data and key
// files, raw report dump) over what may already be there: they act like
// opening the path for writing, and a failed save leaves it as it was.
#include "files_test_util.h"

#include "core/state.h"
#include "device_table.h"
#include "platform/clock.h"
#include "sim/sim_backend.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>

using filestest::readFile;
using filestest::TempDir;
using filestest::writeFile;
using kaveno::sim::Match;

namespace {

struct Saver {
    const char* name;
    int16_t (*save)(const char* path);
    mode_t newFileMode;  // before the umask
    const char* begins;  // the first bytes of what it writes
};

const Saver kSavers[] = {
    {"Secure", WriteDevCfgToSecureFile, 0666, "/--- kaVeno and OEM Reader Configuration"},
    {"BleData", WriteBLEDataToFile, 0600, ""},
    {"BleKey", WriteBLEKeyToFile, 0600, ""},
    {"Dump", DumpRawFeatureReports, 0666, "# 8 byte USB Feature Reports\n"},
};

void PrintTo(const Saver& s, std::ostream* os) { *os << s.name; }

// A save that creates its files for the owner alone.
bool ownerOnly(const Saver& s) { return (s.newFileMode & 077) == 0; }

mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

mode_t currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

class SavePaths : public ::testing::TestWithParam<Saver> {
protected:
    void SetUp() override {
        iConnectProduct = -1;
        iCnctDevType = 0xFFFF;
        ASSERT_EQ(USBConnect(nullptr), 1);
        // The dump asks 0x89 with sub-code 0, which the reader would refuse.
        sim_->reader(0).answerWith({0x89, 0x00, 0x01}, -1, Match::request(0x89, 0x00));
    }
    void TearDown() override { USBDisconnect(); }

    int16_t save(const std::string& path) { return GetParam().save(path.c_str()); }

    // A new save's text, for comparing with what a save over a path wrote.
    std::string freshSave() {
        const std::string path = dir_.file("fresh");
        EXPECT_EQ(save(path), 1);
        std::string text = readFile(path);
        ::unlink(path.c_str());
        return text;
    }

    // The entries of the folder are exactly these names: no temporary file
    // was left behind.
    void expectEntries(std::vector<std::string> names) {
        std::vector<std::string> entries = dir_.entries();
        std::sort(entries.begin(), entries.end());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(entries, names);
    }

    kaveno::test::TableGuard table_;
    kaveno::platform::ScopedTestClock clock_;
    kaveno::sim::ScopedSimBackend sim_{"zarn"};
    TempDir dir_;
};

TEST_P(SavePaths, NewFileGetsTheUsualPermissions) {
    const std::string path = dir_.file("new");
    ASSERT_EQ(save(path), 1);
    EXPECT_EQ(readFile(path).rfind(GetParam().begins, 0), 0u);
    EXPECT_EQ(modeOf(path), GetParam().newFileMode & ~currentUmask());
    expectEntries({"new"});
}

// The permission bits a save leaves on a file it replaced: the old file's,
// except that a save that creates owner-only files (the BLE files, which
// hold key material) never lets the group or the others in.
mode_t replacedMode(const Saver& saver, mode_t old) {
    return ownerOnly(saver) ? (old & 0700) : old;
}

TEST_P(SavePaths, ExistingFileKeepsItsPermissionBits) {
    struct Case {
        mode_t old, ownerOnlySave;  // the mode an owner-only save leaves
    };
    const Case cases[] = {
        {0600, 0600}, {0640, 0600}, {0644, 0600}, {0664, 0600},
        {0666, 0600}, {0700, 0700}, {0755, 0700}, {0604, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.old);
        const std::string path = dir_.file("existing");
        writeFile(path, "previous\n");
        ASSERT_EQ(::chmod(path.c_str(), c.old), 0);
        ASSERT_EQ(save(path), 1);
        EXPECT_EQ(modeOf(path), ownerOnly(GetParam()) ? c.ownerOnlySave : c.old);
        EXPECT_EQ(readFile(path).find("previous"), std::string::npos);
        expectEntries({"existing"});
    }
}

// A symbolic link stays a link; the file it names gets the new text.
TEST_P(SavePaths, SymbolicLinkIsWrittenThrough) {
    const std::string target = dir_.file("target");
    const std::string link = dir_.file("link");
    writeFile(target, "previous\n");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(::symlink("target", link.c_str()), 0);
    ASSERT_EQ(save(link), 1);
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readFile(target).rfind(GetParam().begins, 0), 0u);
    EXPECT_EQ(readFile(target).find("previous"), std::string::npos);
    EXPECT_EQ(modeOf(target), replacedMode(GetParam(), 0640));
    expectEntries({"link", "target"});

    // A link to a file not yet there creates that file.
    const std::string dangling = dir_.file("dangling");
    ASSERT_EQ(::symlink("created", dangling.c_str()), 0);
    ASSERT_EQ(save(dangling), 1);
    ASSERT_EQ(::lstat(dangling.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readFile(dir_.file("created")).rfind(GetParam().begins, 0), 0u);
}

// The path gets the new file whole; another name of the old file keeps the
// old text whole.
TEST_P(SavePaths, HardLinkedFileIsReplacedWhole) {
    const std::string path = dir_.file("path");
    const std::string other = dir_.file("other");
    writeFile(path, "previous\n");
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    ASSERT_EQ(save(path), 1);
    EXPECT_EQ(readFile(path).rfind(GetParam().begins, 0), 0u);
    EXPECT_EQ(readFile(other), "previous\n");
    expectEntries({"other", "path"});
}

// Any name the system accepts works, up to the longest one.
TEST_P(SavePaths, LongestNameWorks) {
    const long longest = ::pathconf(dir_.path().c_str(), _PC_NAME_MAX);
    ASSERT_GT(longest, 16);
    const std::string name(static_cast<size_t>(longest), 'n');
    ASSERT_EQ(save(dir_.file(name)), 1);
    expectEntries({name});
    EXPECT_EQ(readFile(dir_.file(name)), freshSave());
}

// A save that fails (the reader went silent) leaves the previous file.
TEST_P(SavePaths, FailedSaveLeavesThePreviousFile) {
    const std::string path = dir_.file("existing");
    writeFile(path, "previous\n");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    sim_->device(0).setSilent(true);
    EXPECT_NE(save(path), 1);
    sim_->device(0).setSilent(false);
    EXPECT_EQ(readFile(path), "previous\n");
    EXPECT_EQ(modeOf(path), 0640u);
    expectEntries({"existing"});
}

// A link to a device is neither removed nor replaced by a file: the device
// is no file a save may replace.
TEST_P(SavePaths, LinkToADeviceStaysALinkToIt) {
    const std::string link = dir_.file("full");
    ASSERT_EQ(::symlink("/dev/full", link.c_str()), 0);
    EXPECT_NE(save(link), 1);
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    expectEntries({"full"});
}

// A file the caller may not write is refused, as opening it for writing
// would be. Run in a child process as an unprivileged user when the tests
// run as root (root may write any file).
TEST_P(SavePaths, ReadOnlyFileIsRefused) {
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);
    const std::string path = dir_.file("readonly");
    writeFile(path, "previous\n");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        // The same user may save a new file beside it.
        if (save(dir_.file("beside")) != 1) ::_exit(2);
        ::_exit(save(path) == 1 ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save replaced a read-only file";
    EXPECT_EQ(readFile(path), "previous\n");
    EXPECT_EQ(modeOf(path), 0444u);
    expectEntries({"beside", "readonly"});
}

INSTANTIATE_TEST_SUITE_P(Savers, SavePaths, ::testing::ValuesIn(kSavers),
                         [](const ::testing::TestParamInfo<Saver>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
