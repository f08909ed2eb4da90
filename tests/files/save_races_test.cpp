// Saves under races and odd targets: a folder renamed by another process
// during the save, a disk that fills up, a FIFO at the path, and links
// planted by another user in a sticky folder that everyone may write.
#include "files_test_util.h"

#include "core/state.h"
#include "device_table.h"
#include "platform/clock.h"
#include "sim/sim_backend.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

using filestest::readFile;
using filestest::TempDir;
using filestest::writeFile;

namespace {

std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(d);
    }
    return names;
}

void removeTree(const std::string& folder) {
    for (const std::string& name : entriesOf(folder)) {
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            removeTree(path);
        else
            ::unlink(path.c_str());
    }
    ::rmdir(folder.c_str());
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A connected simulated multi-configuration reader on the test clock.
class SaveRaces : public ::testing::Test {
protected:
    void SetUp() override {
        iConnectProduct = -1;
        iCnctDevType = 0xFFFF;
        ASSERT_EQ(USBConnect(nullptr), 1);
    }
    void TearDown() override {
        USBDisconnect();
        for (const std::string& name : dir_.entries()) {
            const std::string path = dir_.file(name);
            struct stat st {};
            if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) removeTree(path);
        }
    }

    kaveno::test::TableGuard table_;
    kaveno::platform::ScopedTestClock clock_;
    kaveno::sim::ScopedSimBackend sim_{"zarn"};
    TempDir dir_;
};

// Another process renames the target's folder back and forth while secure
// and BLE key files are saved into it. Each save either lands whole (with its
// trailer, a BLE key file private to its owner) in the folder it started in,
// or leaves nothing: no temporary file is ever left, under either name.
TEST_F(SaveRaces, FolderRenamedDuringTheSaveLeavesNoTemporaryFile) {
    const std::string a = dir_.file("a");
    const std::string b = dir_.file("b");
    ASSERT_EQ(::mkdir(a.c_str(), 0755), 0);
    const pid_t swapper = ::fork();
    ASSERT_GE(swapper, 0);
    if (swapper == 0) {
        for (int i = 0; i < 2000000; ++i) {
            ::rename(a.c_str(), b.c_str());
            ::rename(b.c_str(), a.c_str());
        }
        ::_exit(0);
    }
    constexpr int kSaves = 400;
    int saved = 0;
    for (int i = 0; i < kSaves; ++i) {
        const bool ble = i % 2 == 1;
        const std::string path = a + "/f" + std::to_string(i) + (ble ? ".key" : ".hwg+");
        const int16_t result =
            ble ? WriteBLEKeyToFile(path.c_str()) : WriteDevCfgToSecureFile(path.c_str());
        if (result == 1) ++saved;
    }
    ::kill(swapper, SIGKILL);
    int status = 0;
    ::waitpid(swapper, &status, 0);
    if (::access(a.c_str(), F_OK) != 0) {
        ASSERT_EQ(::rename(b.c_str(), a.c_str()), 0);
    }

    int leftovers = 0;
    int files = 0;
    for (const std::string& name : entriesOf(a)) {
        const std::string path = a + "/" + name;
        if (name.rfind(".kv", 0) == 0) {
            ++leftovers;
            continue;
        }
        ++files;
        EXPECT_TRUE(CheckTamperedFile(path.c_str(), 0)) << name << " has no valid trailer";
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".key") == 0) {
            EXPECT_EQ(modeOf(path), 0600u) << name;
        }
    }
    EXPECT_EQ(leftovers, 0);
    EXPECT_EQ(files, saved) << "every save that reported success is in the folder";
    EXPECT_GT(saved, 0);
}

// The plain template save goes through a temporary file too: a disk that
// fills up during the save leaves the previous file as it was, and a FIFO at
// the path is never written (nor waited on).
TEST_F(SaveRaces, PlainTemplateSaveNeverWritesInPlace) {
    const std::string path = dir_.file("plain.hwg");
    const std::string previous(64 * 1024, 'p');
    writeFile(path, previous);

    // Files of this process may not grow past 4 KB, less than a template.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const int16_t full = WriteDevCfgToFile(path.c_str());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(full, 0);
    EXPECT_TRUE(readFile(path) == previous) << "the previous file was cut";
    EXPECT_EQ(dir_.entries(), std::vector<std::string>{"plain.hwg"});

    // With room, the same save replaces it.
    EXPECT_EQ(WriteDevCfgToFile(path.c_str()), 1);
    EXPECT_EQ(readFile(path).rfind("/--- kaVeno and OEM Reader Configuration", 0), 0u);

    // A FIFO with a reader waiting: nothing goes into it.
    const std::string fifo = dir_.file("fifo.hwg");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(WriteDevCfgToFile(fifo.c_str()), 0);
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0) << "bytes were written into the FIFO";
    ::close(reader);
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ::unlink(fifo.c_str());
    EXPECT_EQ(dir_.entries(), std::vector<std::string>{"plain.hwg"});
}

// In a sticky folder that everyone may write, a save follows a link only
// when the system would: the link belongs to the caller or to the folder's
// owner. Otherwise the save is refused and the link's target stays as it
// was. Needs root to give links and folders to another user.
TEST_F(SaveRaces, LinksInStickyWorldWritableFoldersAreFollowedOnlyWhereTheSystemWould) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to plant another user's link (uid 65534)";
    }
    constexpr uid_t kOther = 65534;
    struct Case {
        const char* name;
        mode_t folderMode;
        uid_t folderOwner;
        uid_t linkOwner;
        bool followed;
    };
    const Case cases[] = {
        {"another user's link in a sticky world-writable folder", 01777, 0, kOther, false},
        {"the folder owner's link", 01777, kOther, kOther, true},
        {"the caller's own link", 01777, kOther, 0, true},
        {"a folder that is not sticky", 0777, 0, kOther, true},
        {"sticky but writable by its owner only", 01755, 0, kOther, true},
    };
    const std::string victimFolder = dir_.file("private");
    ASSERT_EQ(::mkdir(victimFolder.c_str(), 0700), 0);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string victim = victimFolder + "/victim" + std::to_string(n);
        writeFile(victim, "root only\n");
        ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
        const std::string shared = dir_.file("shared" + std::to_string(n++));
        ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
        ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
        const std::string link = shared + "/config.hwg+";
        ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);

        const int16_t result = WriteDevCfgToSecureFile(link.c_str());
        struct stat st {};
        ASSERT_EQ(::lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link itself is never replaced";
        if (c.followed) {
            EXPECT_EQ(result, 1);
            EXPECT_TRUE(CheckTamperedFile(victim.c_str(), 0));
        } else {
            EXPECT_NE(result, 1);
            EXPECT_EQ(readFile(victim), "root only\n");
        }
        EXPECT_EQ(entriesOf(shared), std::vector<std::string>{"config.hwg+"});
        EXPECT_EQ(modeOf(victim), 0600u);
    }
}

}  // namespace
