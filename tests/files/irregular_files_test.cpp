// File readers given a location that is no regular file (a FIFO without a
// writer, a device, a folder): each refuses it at once as a file that does
// not open, never waits on it and never reads it. Numbers too large for their
// field saturate.
#include "files/template_file.h"
#include "files_test_util.h"
#include "template_fixture.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

using filestest::addSingleReader;
using filestest::TempDir;

namespace {

const std::string kHeader =
    "/--- kaVeno and OEM Reader Configuration Template File ---\n"
    ":Library Version: 7.7.2 \n"
    ":Device FW Version: 12.34 \n";

struct Reader {
    const char* name;
    std::function<bool(const char*)> refuses;
};

const Reader kReaders[] = {
    {"Template", [](const char* p) { return ReadDevCfgFmFile(p) == 0; }},
    {"Secure", [](const char* p) { return ReadDevCfgFromSecureFile(p) != 1; }},
    {"TamperCheckSecure", [](const char* p) { return !CheckTamperedFile(p, 0); }},
    {"TamperCheckIni", [](const char* p) { return !CheckTamperedFile(p, 1); }},
    {"Ini", [](const char* p) { return LoadIniFile(p) != 1; }},
    {"BleData", [](const char* p) { return WriteBLEDataToReader(p) != 1; }},
    {"BleKey", [](const char* p) { return WriteBLEKeyToReader(p) != 1; }},
};

class IrregularFiles : public filestest::TemplateTest {};

TEST_F(IrregularFiles, FifoFolderAndDevicesAreRefusedWithoutWaiting) {
    tsDevDat& d = addSingleReader();
    const tsProxCfg before = d.sCfg[0];
    TempDir dir;
    const std::string fifo = dir.file("pipe.hwg");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& location :
         {fifo, dir.path(), std::string("/dev/null"), std::string("/dev/zero")}) {
        for (const Reader& reader : kReaders) {
            SCOPED_TRACE(location + " " + reader.name);
            EXPECT_TRUE(reader.refuses(location.c_str()));
        }
    }
    EXPECT_EQ(std::memcmp(&before, &d.sCfg[0], sizeof before), 0);
}

// /dev/zero never ends: the template reader looks at its title window and no
// further. Measured in a child process, whose memory is capped so a reader
// that kept reading could not take the machine's.
TEST_F(IrregularFiles, EndlessDeviceIsNotReadIntoMemory) {
    addSingleReader();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit cap{rlim_t{1} << 30, rlim_t{1} << 30};
        ::setrlimit(RLIMIT_DATA, &cap);
        rusage start{};
        ::getrusage(RUSAGE_SELF, &start);
        const bool refused = ReadDevCfgFmFile("/dev/zero") == 0;
        rusage end{};
        ::getrusage(RUSAGE_SELF, &end);
        const long grownKb = end.ru_maxrss - start.ru_maxrss;
        ::_exit(refused && grownKb < 16 * 1024 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A regular file without the title in its first 128 bytes is refused after
// those bytes, whatever follows.
TEST_F(IrregularFiles, FileWithoutTheTitleIsRefused) {
    tsDevDat& d = addSingleReader();
    const tsProxCfg before = d.sCfg[0];
    TempDir dir;
    const std::string path = dir.file("other.hwg");
    filestest::writeFile(path, std::string(200, 'x') + kHeader);
    EXPECT_EQ(ReadDevCfgFmFile(path.c_str()), 0);
    EXPECT_EQ(std::memcmp(&before, &d.sCfg[0], sizeof before), 0);
}

}  // namespace
