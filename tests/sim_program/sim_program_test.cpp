// kaveno-sim run as a program: its command line, the terminal it serves, the
// link it makes and removes, its state file; and a C program on the shared
// library talking to it across processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The parent's environment, filtered in Process before being handed to posix_spawn.
extern char** environ;

namespace {

// A child process with its standard output and error on pipes.
class Process {
public:
    // Spawns args[0] as a path; posix_spawn does no PATH search. When a pipe cannot be made it
    // returns early with pid_ at -1, so started() is false.
    Process(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {}) {
        int out[2];
        int err[2];
        if (pipe(out) != 0 || pipe(err) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        // The child's copies of the read ends are closed, so only the parent reads from the pipes.
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        // The child sees no simulated USB readers: only the serial line.
        std::vector<std::string> env;
        // The KAVENO_SIM and KAVENO_SIM_STATE variables inherited from the test run are dropped.
        // extraEnv is appended afterwards, so a test can still hand the child its own state path.
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("KAVENO_SIM=", 0) == 0 || entry.rfind("KAVENO_SIM_STATE=", 0) == 0)
                continue;
            env.push_back(entry);
        }
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> envp;
        for (std::string& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
        env_ = std::move(env);
    }
    // A child that was never waited for is killed with SIGKILL and reaped, so a failing test
    // leaves no process behind.
    ~Process() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
        if (err_ >= 0) ::close(err_);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return pid_ > 0; }
    void signal(int number) { kill(pid_, number); }

    // One line of standard output (without its end), waiting at most
    // boundMs for it: a bound against a hang, not a timing check.
    std::string outputLine(int boundMs = 10000) {
        std::string line;
        char c = 0;
        while (true) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, boundMs) <= 0) break;
            if (::read(out_, &c, 1) != 1 || c == '\n') break;
            line.push_back(c);
        }
        return line;
    }
    // Exit status after the process ended (-1 when it was killed by a signal).
    int wait() {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        exited_ = true;
        rest_ = readAll(out_);
        error_ = readAll(err_);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& output() const { return rest_; }
    const std::string& errors() const { return error_; }

private:
    static std::string readAll(int fd) {
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(n));
        return text;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool exited_ = false;
    std::vector<std::string> env_;
    std::string rest_;
    std::string error_;
};

// Makes a fresh directory under /tmp and on destruction unlinks each entry in it, so a symbolic
// link is removed without touching its target, then removes the directory itself.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/kaveno-sim-program-XXXXXX";
        if (const char* made = mkdtemp(pattern)) path_ = made;
    }
    ~TempDir() {
        if (DIR* dir = opendir(path_.c_str())) {
            while (const dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") unlink((path_ + "/" + name).c_str());
            }
            closedir(dir);
        }
        rmdir(path_.c_str());
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// lstat does not follow the link, so a link whose target is gone still counts as a link.
bool isLink(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// O_NOCTTY keeps the test from taking the terminal as its controlling terminal.
bool isTerminal(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool terminal = isatty(fd);
    close(fd);
    return terminal;
}

// Both macros expand to paths of the programs that Process spawns.
const std::string kSim = KAVENO_SIM_PROGRAM;
const std::string kProgram = SERIAL_C_PROGRAM;

TEST(SimProgram, HelpGoesToStandardOutput) {
    for (const char* option : {"--help", "-h"}) {
        Process sim({kSim, option});
        ASSERT_TRUE(sim.started());
        EXPECT_EQ(sim.wait(), 0);
        EXPECT_NE(sim.output().find("Usage: kaveno-sim --pty MODEL [--link PATH]"),
                  std::string::npos);
        EXPECT_NE(sim.output().find("zarn, singleband, legacy"), std::string::npos);
        EXPECT_NE(sim.output().find("--fast"), std::string::npos);
        EXPECT_NE(sim.output().find("at the line's speed"), std::string::npos);
        EXPECT_TRUE(sim.errors().empty());
    }
}

struct BadCommandLine {
    std::vector<std::string> args;
    const char* message;
};

// Every bad command line must exit with 2, print nothing to standard output and write exactly one
// line to standard error that starts with "kaveno-sim: " and contains the expected message.
TEST(SimProgram, BadCommandLinesExitWithTwoAndOneLine) {
    // Only one model is served per terminal, so a comma-separated list is an unknown model, and
    // --link without --pty leaves nothing to serve.
    const BadCommandLine cases[] = {
        {{}, "nothing to serve"},
        {{"--pty"}, "--pty needs MODEL"},
        {{"--pty", "nosuch"}, "unknown model 'nosuch'"},
        {{"--pty", "zarn,legacy"}, "unknown model"},
        {{"--pty", "zarn", "--link"}, "--link needs PATH"},
        {{"--pty", "zarn", "--slow"}, "unknown option '--slow'"},
        {{"--link", "x"}, "nothing to serve"},
        {{"--help=yes"}, "takes no value"},
    };
    for (const BadCommandLine& c : cases) {
        std::vector<std::string> args = {kSim};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Process sim(args);
        ASSERT_TRUE(sim.started());
        EXPECT_EQ(sim.wait(), 2) << c.message;
        EXPECT_TRUE(sim.output().empty()) << c.message;
        EXPECT_EQ(sim.errors().rfind("kaveno-sim: ", 0), 0u) << sim.errors();
        EXPECT_NE(sim.errors().find(c.message), std::string::npos) << sim.errors();
        EXPECT_EQ(std::count(sim.errors().begin(), sim.errors().end(), '\n'), 1) << sim.errors();
    }
}

// The first line of output is the terminal's device path, and both SIGTERM and SIGINT must end the
// program with 0 and nothing on standard error.
TEST(SimProgram, ServesATerminalUntilStopped) {
    for (int stop : {SIGTERM, SIGINT}) {
        Process sim({kSim, "--pty", "legacy"});
        const std::string path = sim.outputLine();
        EXPECT_EQ(path.rfind("/dev/", 0), 0u) << path;
        EXPECT_TRUE(isTerminal(path)) << path;
        sim.signal(stop);
        EXPECT_EQ(sim.wait(), 0);
        EXPECT_TRUE(sim.errors().empty()) << sim.errors();
    }
}

TEST(SimProgram, LinkIsMadeAndRemoved) {
    TempDir dir;
    const std::string link = dir.path() + "/ttyKV";
    Process sim({kSim, "--pty", "zarn", "--link", link});
    const std::string path = sim.outputLine();
    ASSERT_TRUE(isLink(link));
    // readlink does not end the string with a NUL; the zero-filled buffer and the size minus one
    // leave the last byte as its end.
    std::vector<char> target(256, 0);
    ASSERT_GT(readlink(link.c_str(), target.data(), target.size() - 1), 0);
    EXPECT_EQ(std::string(target.data()), path);
    EXPECT_TRUE(isTerminal(link));
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.wait(), 0);
    EXPECT_FALSE(isLink(link));
}

// An existing regular file at the link path makes the program exit with 1, not the 2 used for
// command line errors; it must print nothing and leave the file's contents as they were.
TEST(SimProgram, ExistingFileAtTheLinkIsNotReplaced) {
    TempDir dir;
    const std::string link = dir.path() + "/taken";
    std::ofstream(link) << "keep me";
    Process sim({kSim, "--pty", "zarn", "--link", link});
    EXPECT_EQ(sim.wait(), 1);
    EXPECT_TRUE(sim.output().empty());
    EXPECT_NE(sim.errors().find("already exists"), std::string::npos) << sim.errors();
    std::ifstream kept(link);
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "keep me");
}

// The library in one process, the simulated reader in another.
TEST(SerialEndToEnd, ByteFramesWithAZarnReader) {
    TempDir dir;
    const std::string state = "KAVENO_SIM_STATE=" + dir.path() + "/state.txt";
    {
        Process sim({kSim, "--pty", "zarn"}, {state});
        const std::string path = sim.outputLine();
        ASSERT_FALSE(path.empty());
        Process program({kProgram, "frames-write", path});
        EXPECT_EQ(program.wait(), 0) << program.errors();
        // The same running reader, a new program.
        Process check({kProgram, "frames-check", path});
        EXPECT_EQ(check.wait(), 0) << check.errors();
        sim.signal(SIGTERM);
        EXPECT_EQ(sim.wait(), 0);
    }
    // A new kaveno-sim on the same state file keeps what was written.
    Process sim({kSim, "--pty", "zarn"}, {state});
    const std::string path = sim.outputLine();
    Process check({kProgram, "frames-check", path});
    EXPECT_EQ(check.wait(), 0) << check.errors();
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.wait(), 0);
}

// One program per serial line: while a program holds the line, another
// program's serial connects find no reader on it (the connect error bit
// set) and leave it alone; once the first lets go, the line is free again.
TEST(SerialEndToEnd, LineHeldByOneProgramIsBusyForAnother) {
    // The holder prints "held" only after its connect has succeeded, so waiting for that line puts
    // the busy program's attempts while the line is held.
    Process sim({kSim, "--pty", "zarn", "--fast"});
    const std::string path = sim.outputLine();
    ASSERT_FALSE(path.empty());
    Process holder({kProgram, "hold", path});
    ASSERT_EQ(holder.outputLine(), "held") << "the first program holds the line";
    Process busy({kProgram, "busy", path});
    EXPECT_EQ(busy.wait(), 0) << busy.errors();
    // SIGUSR1 lets the holder disconnect and exit, and the connect after it must then succeed.
    holder.signal(SIGUSR1);
    EXPECT_EQ(holder.wait(), 0) << holder.errors() << "the holder kept its line";
    Process next({kProgram, "connect", path});
    EXPECT_EQ(next.wait(), 0) << next.errors();
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.wait(), 0);
}

#ifdef LUMARO_C_PROGRAM
// A luMaro reader served by kaveno-sim, found by ComConnect in a C program.
TEST(SerialEndToEnd, LuMaroReaderWithComConnect) {
    Process sim({kSim, "--pty", "lumaro"});
    const std::string path = sim.outputLine();
    ASSERT_FALSE(path.empty());
    Process program({LUMARO_C_PROGRAM, path});
    EXPECT_EQ(program.wait(), 0) << program.errors();
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.wait(), 0);
}

// A swipe given on the command line.
TEST(SimProgram, LuMaroSwipeOption) {
    // A swipe is accepted only with a lumaro model; a zarn model or an ill-formed swipe makes the
    // program exit with 2.
    Process sim({kSim, "--pty", "lumaro", "--swipe", "%B1^X^?|;123=45?|"});
    EXPECT_FALSE(sim.outputLine().empty());
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.wait(), 0);
    Process zarn({kSim, "--pty", "zarn", "--swipe", "|;1?|"});
    EXPECT_EQ(zarn.wait(), 2) << "a swipe needs a luMaro reader";
    Process bad({kSim, "--pty", "lumaro", "--swipe", "only one track"});
    EXPECT_EQ(bad.wait(), 2);
}
#endif

TEST(SerialEndToEnd, TextProtocolWithASingleBandReader) {
    TempDir dir;
    const std::string link = dir.path() + "/ttyKV";
    Process sim({kSim, "--pty", "singleband", "--link", link});
    const std::string path = sim.outputLine();
    ASSERT_FALSE(path.empty());
    // The library opens device paths only; the link is for people and tools.
    EXPECT_TRUE(isLink(link));
    // The program is given the device path printed by the simulator, not the link.
    Process program({kProgram, "text-write", path});
    EXPECT_EQ(program.wait(), 0) << program.errors();
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.wait(), 0);
}

}  // namespace
