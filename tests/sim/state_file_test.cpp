// KAVENO_SIM_STATE: what a simulated reader stores survives into the next
// backend that reads the same file.
#include "sim/legacy_reader.h"
#include "sim/sim_state_file.h"
#include "sim/sim_backend.h"
#include "sim/zarn_reader.h"
#include "wire.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kaveno::sim {
namespace {

using test::Wire;

class StateFileTest : public ::testing::Test {
protected:
    StateFileTest() {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // array rather than a string literal.
        char pattern[] = "/tmp/kaveno-sim-state-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made) dir_ = made;
        path_ = dir_ + "/state.txt";
    }
    ~StateFileTest() override {
        // rmdir succeeds only on an empty directory, so every entry that entries() lists is
        // removed first.
        for (const std::string& name : entries()) std::remove((dir_ + "/" + name).c_str());
        rmdir(dir_.c_str());
    }
    // Lists the directory's names except "." and ".." in readdir order. It returns an empty list
    // when the directory cannot be opened, and it serves both the cleanup and the check that no
    // stray file is left after a save.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        if (DIR* dir = opendir(dir_.c_str())) {
            while (const dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") names.push_back(name);
            }
            closedir(dir);
        }
        return names;
    }
    bool exists() const { return access(path_.c_str(), F_OK) == 0; }
    // The temporary ofstream truncates any earlier contents and is closed at the end of the
    // statement, so the text is complete on disk before a backend reads it.
    void writeFile(const std::string& text) const { std::ofstream(path_) << text; }

    std::string dir_;
    std::string path_;
};

// Both readers of the first backend store state through the wire, and a second backend on the same
// path must then start with all of it.
TEST_F(StateFileTest, StoredStateRoundTrips) {
    const Block written = {7, 9, 0x11, 20, 30, 0x2D, 0x0D, 0x03};
    {
        // Positions 0 and 1 follow the order of the comma-separated model list, and one state file
        // holds both readers.
        SimBackend backend("zarn,singleband", path_);
        // Building the backend does not create the file; only a store does.
        EXPECT_FALSE(exists()) << "nothing stored yet";
        Wire wire(backend, 0);
        ASSERT_TRUE(wire.query({0x89, 0x81, 2}));
        ASSERT_TRUE(wire.write({0x80}, written));
        ASSERT_TRUE(wire.write({0x8A}, {0, 0x21, 0x43}));
        ASSERT_TRUE(wire.send({0x90, 0x81}));
        ASSERT_TRUE(wire.query({0x89, 0x82, 1, 2, 0x00, 0xFF}));
        ASSERT_TRUE(wire.query({0x89, 0x90, 0x00, 0x00, 0x01, 0x02, 3, 0x00}));
        ASSERT_TRUE(wire.query({0x89, 0x90, 0x00, 1, 0xAA, 0xBB, 0xCC, 0}));
        ASSERT_TRUE(wire.query({0x89, 0x90, 0x00, 0xFF}));
        // This change goes straight into the model, not through the wire. It reaches the file only
        // because the query on the other reader below stores the whole state again.
        backend.model<ZarnReader>(0).bleKey()[127] = 0x77;
        Wire single(backend, 1);
        ASSERT_TRUE(single.query({0x8C, 0x86, 9}));
        EXPECT_TRUE(exists());
    }
    // After saving, state.txt must be the only entry, so any helper file used while saving must be
    // gone.
    EXPECT_EQ(entries(), std::vector<std::string>{"state.txt"}) << "no temporary file left";
    struct stat info {};
    ASSERT_EQ(stat(path_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the file holds key material";

    // Same model list and same path, so the file is loaded when the backend is constructed.
    SimBackend again("zarn,singleband", path_);
    ZarnReader& zarn = again.model<ZarnReader>(0);
    EXPECT_EQ(zarn.block(2, 0), written);
    // The written block must come back both through block() and inside the UserDefaults stored
    // set.
    EXPECT_EQ(zarn.config(StoredSet::UserDefaults, 2).blocks[0], written);
    EXPECT_EQ(zarn.luid(), 0x4321);
    EXPECT_EQ(zarn.secureData(0x01, 0x02, 0x00), (std::vector<uint8_t>{0xAA, 0xBB, 0xCC}));
    EXPECT_EQ(zarn.bleKey()[127], 0x77) << "saved with the last store";
    EXPECT_EQ(again.reader(1).beeperVolume(), 9);
    // The comparison is with a backend built without a state path, so the stored volume must leave
    // the singleband reader's working set at its factory value.
    EXPECT_EQ(again.reader(1).set(StoredSet::Working),
              SimBackend("singleband").reader(0).set(StoredSet::Working));
}

// A file is taken whole or not at all: even a valid item in a rejected file must not be applied.
TEST_F(StateFileTest, UnreadableFilesLeaveFactoryState) {
    const std::string contents[] = {
        "",
        "garbage\n\x01\x02 not a state file",
        "dev0.model=7A61726E\ndev0.luid=9999\n",  // no header line
        "# kaVeno simulator state "
        "1\ndev0.model=7A61726E\ndev0.luid=XYZW\ndev0.set1.cfg0.block0=0102\n"
        "dev0.set1.cfg0.block1\n=\n",
    };
    // A ZarnReader built by default supplies the factory values to compare against.
    const ZarnReader factory;
    for (const std::string& text : contents) {
        // writeFile truncates, so each case fully replaces the one before it.
        writeFile(text);
        SimBackend backend("zarn", path_);
        ZarnReader& zarn = backend.model<ZarnReader>(0);
        EXPECT_EQ(zarn.luid(), factory.luid());
        EXPECT_EQ(zarn.set(StoredSet::Working), factory.set(StoredSet::Working));
    }
    // The last case is no file at all, which must also give factory state.
    std::remove(path_.c_str());
    SimBackend missing("zarn", path_);
    EXPECT_EQ(missing.reader(0).set(StoredSet::Working), factory.set(StoredSet::Working));
}

// The state is stored at position 0 by a singleband reader. On reload, position 0 holds another
// model and the singleband reader sits at position 1, so neither reader may take it up.
TEST_F(StateFileTest, StateOfAnotherModelAtThatPositionIsNotApplied) {
    {
        SimBackend backend("singleband", path_);
        Wire wire(backend, 0);
        ASSERT_TRUE(wire.write({0x8A}, {0, 0x55, 0x55}));
        ASSERT_TRUE(wire.send({0x90, 0x80}));
    }
    SimBackend backend("legacy,singleband", path_);
    EXPECT_EQ(backend.reader(0).luid(), LegacyReader().luid());
    EXPECT_NE(backend.reader(1).luid(), 0x5555) << "positions count, not model names";
}

// The parent directory of this path does not exist, so every save fails. Writes must still reach
// the reader, saveState must return false and nothing may be created in dir_.
TEST_F(StateFileTest, UnwritableFileDoesNotStopTheReader) {
    SimBackend backend("zarn", dir_ + "/missing/state.txt");
    Wire wire(backend, 0);
    ASSERT_TRUE(wire.write({0x80}, {3, 3, 0x11, 16, 26, 0, 0x0D, 0}));
    EXPECT_TRUE(wire.send({0x90, 0x01}));
    EXPECT_EQ(backend.reader(0).block(0, 0), (Block{3, 3, 0x11, 16, 26, 0, 0x0D, 0}));
    EXPECT_FALSE(backend.saveState());
    EXPECT_TRUE(entries().empty());
}

// Reads the state file in a child process that may not grow past 512 MB and
// is stopped after 20 s if it hangs (a guard only: the result is what
// counts). True when the child finished normally and found no items.
bool childReadsNothing(const std::string& path) {
    // Running the read in a forked child means a hang or a huge allocation ends only the child,
    // not the test process.
    const pid_t child = fork();
    if (child == 0) {
        // RLIMIT_AS caps the child's address space at 512 << 20 = 536870912 bytes, so reading
        // /dev/zero without a bound ends in a failed allocation instead of exhausting the machine.
        struct rlimit memory {
            512UL << 20, 512UL << 20
        };
        setrlimit(RLIMIT_AS, &memory);
        // When the alarm fires, SIGALRM's default action kills the child, so WIFEXITED is false
        // and the result is false.
        alarm(20);
        // The code stays 2 when readStateFile throws, becomes 1 when it returns items and 0 when
        // it returns none; only 0 counts as success.
        int code = 2;
        try {
            code = readStateFile(path).empty() ? 0 : 1;
        } catch (...) {
            // Out of memory: the file was read without bound.
        }
        // _exit skips atexit handlers and the flushing of stdio buffers copied from the test
        // process.
        _exit(code);
    }
    int status = 0;
    // A failed fork or a failed waitpid also counts as false.
    if (child < 0 || waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(StateFileTest, OnlyARegularFileOfBoundedSizeIsRead) {
    // A FIFO with a writer that never closes: reading it to its end would
    // wait for ever.
    ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
    // Opening with O_RDWR gives the FIFO a writer end that stays open, so a reader never sees end
    // of file, and O_NONBLOCK keeps this open from waiting.
    const int writer = open(path_.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    // A valid file text with one item, so any read that reaches the data would return a nonempty
    // list.
    const std::string item = "# kaVeno simulator state 1\nzarn.0.luid=1234\n";
    ASSERT_EQ(write(writer, item.data(), item.size()), static_cast<ssize_t>(item.size()));
    EXPECT_TRUE(childReadsNothing(path_)) << "a FIFO";
    close(writer);
    std::remove(path_.c_str());

    // A device with no end.
    EXPECT_TRUE(childReadsNothing("/dev/zero")) << "/dev/zero";

    // A regular file far larger than any stored state.
    {
        // The file holds 44 bytes of items followed by 8 lines of 1048576 '#' characters, 8388660
        // bytes in all. A regular file does not need the child guard.
        std::ofstream big(path_, std::ios::binary);
        big << item;
        const std::string filler(1 << 20, '#');
        for (int i = 0; i < 8; ++i) big << filler << '\n';
    }
    EXPECT_TRUE(readStateFile(path_).empty()) << "an oversized file";

    // The same items in a file of ordinary size are read.
    writeFile(item);
    // The same text at ordinary size yields its one item, which shows the file above was rejected
    // for its size and not for its content.
    EXPECT_EQ(readStateFile(path_).size(), 1u);
}

}  // namespace
}  // namespace kaveno::sim
