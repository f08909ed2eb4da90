// KeshTool run as a program under the umockdev preload: it finds the faked
// reader through the shipped hidapi backend and reports exactly what it
// reports on the simulated reader of a KAVENO_SIM run; on a node it may not
// open it adds one line naming the node.
#include "mock_bed.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifdef KAVENO_TOOL_PATH

namespace kaveno::test {
namespace {

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A private working folder (KeshTool writes its logs there).
struct WorkFolder {
    WorkFolder() {
        char name[] = "/tmp/kaveno-usb-real-XXXXXX";
        path = ::mkdtemp(name) ? name : "";
        ::chmod(path.c_str(), 0777);
    }
    ~WorkFolder() { ::nftw(path.c_str(), removeOne, 16, FTW_DEPTH | FTW_PHYS); }
    static int removeOne(const char* p, const struct stat*, int, struct FTW*) {
        return ::remove(p);
    }
    std::string path;
};

// Runs KeshTool with the arguments to its end; simModels set: KAVENO_SIM.
// asNobody: the child drops root first (the permission case as root).
ToolRun runTool(const std::vector<std::string>& args, const char* simModels = nullptr,
                bool asNobody = false) {
    WorkFolder work;
    const std::string out = work.path + "/out", err = work.path + "/err";
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(work.path.c_str()) != 0) ::_exit(126);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (o < 0 || e < 0) ::_exit(126);
        ::dup2(o, 1);
        ::dup2(e, 2);
        if (simModels)
            ::setenv("KAVENO_SIM", simModels, 1);
        else
            ::unsetenv("KAVENO_SIM");
        if (asNobody && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(125);
        std::vector<char*> argv{const_cast<char*>(KAVENO_TOOL_PATH)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ToolRun run;
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = slurp(out);
    run.err = slurp(err);
    return run;
}

class ToolOnRealPath : public ::testing::TestWithParam<const char*> {};

TEST_P(ToolOnRealPath, ReportsAsOnTheSimulatedReader) {
    const std::vector<std::string> args{GetParam()};
    const ToolRun simulated = runTool(args, "zarn");
    MockBed bed;
    MockReader& reader = bed.plug("zarn");
    const ToolRun real = runTool(args);
    EXPECT_EQ(real.status, 0);
    EXPECT_EQ(real.out, simulated.out);
    EXPECT_EQ(real.err, simulated.err);
    EXPECT_NE(real.out.find(std::string(GetParam()) == "-about" ? "LUID" : "Version"),
              std::string::npos)
        << real.out;
    if (std::string(GetParam()) == "-about") {
        EXPECT_GT(reader.ioctls.load(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, ToolOnRealPath, ::testing::Values("-about", "-version"),
                         [](const auto& info) { return std::string(info.param + 1); });

// Lets every user read the testbed (links are left alone: chmod would
// follow them).
int openUp(const char* path, const struct stat* st, int type, struct FTW*) {
    if (type == FTW_D) ::chmod(path, 0755);
    if (type == FTW_F) ::chmod(path, S_ISSOCK(st->st_mode) ? 0777 : 0644);
    return 0;
}

// Tool output without the time stamps of its error lines.
std::string untimed(std::string text) {
    for (size_t at = text.find("[20"); at != std::string::npos; at = text.find("[20", at)) {
        const size_t end = text.find(']', at);
        if (end == std::string::npos) break;
        text.erase(at, end + 1 - at);
    }
    return text;
}

// A node the user may not open: the tool's usual error output, and one
// more line on standard error naming the node and the udev rule.
TEST(ToolPermission, NamesTheNodeItMayNotOpen) {
    MockBed bed;
    // The same run without any reader: the error output to keep.
    const ToolRun missing = runTool({"-about"});
    ASSERT_EQ(missing.out.find("successfully"), std::string::npos) << missing.out;
    MockReader& reader = bed.plug("zarn");
    const bool root = ::geteuid() == 0;
    if (root) ::nftw(bed.rootDir().c_str(), openUp, 16, FTW_PHYS);
    bed.chmodNode(reader, root ? 0600 : 0000);
    const ToolRun denied = runTool({"-about"}, nullptr, root);
    EXPECT_EQ(denied.status, 0);
    EXPECT_EQ(untimed(denied.out), untimed(missing.out));
    EXPECT_EQ(reader.ioctls.load(), 0);
    const std::string hint = "found a reader at " + reader.devnode + " but lacks permission";
    EXPECT_NE(denied.err.find(hint), std::string::npos) << denied.err;
    EXPECT_NE(denied.err.find("udev rule"), std::string::npos);
    EXPECT_EQ(denied.err.find(hint), denied.err.rfind(hint)) << "one line";
    // The line is extra: the rest of standard error is what a run without
    // any reader gives.
    std::string rest = denied.err;
    const size_t start = rest.find("KeshTool: found a reader");
    ASSERT_NE(start, std::string::npos);
    rest.erase(start, rest.find('\n', start) + 1 - start);
    EXPECT_EQ(untimed(rest), untimed(missing.err));
}

}  // namespace
}  // namespace kaveno::test

#endif
