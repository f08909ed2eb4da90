// The logger's channels, files, debug switch, and the fall-back to console
// output when no log file can be created.
#include "tool_test_support.h"

#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

using namespace toolTest;

namespace {

// Sets or removes KESH_LOGGING for the object's life.
class ScopedKeshLogging {
public:
    // A null value removes the variable, while any other value, even "", sets it. The earlier
    // value is kept so that the destructor can put it back.
    explicit ScopedKeshLogging(const char* value) {
        const char* old = std::getenv("KESH_LOGGING");
        hadValue = old != nullptr;
        if (hadValue) {
            // The value is copied because the pointer from getenv may no longer be valid after the
            // setenv or unsetenv that follows.
            previous = old;
        }
        if (value != nullptr) {
            setenv("KESH_LOGGING", value, 1);
        } else {
            unsetenv("KESH_LOGGING");
        }
    }
    ~ScopedKeshLogging() {
        if (hadValue) {
            setenv("KESH_LOGGING", previous.c_str(), 1);
        } else {
            unsetenv("KESH_LOGGING");
        }
    }

private:
    bool hadValue = false;
    std::string previous;
};

// Console output with spdlog's date and time taken out.
std::string withoutTimes(const std::string& text) {
    // This matches spdlog's "[YYYY-MM-DD HH:MM:SS.mmm] " prefix, trailing space included, and
    // replaces it with "[time] " so lines can be compared exactly.
    static const std::regex stamp(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] )");
    return std::regex_replace(text, stamp, "[time] ");
}

// A file that does not exist yields an empty vector, because the stream fails and the loop never
// runs.
std::vector<std::string> fileLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(withoutTimes(line));
    }
    return lines;
}

// The level is captured when the guard is made and restored when it ends, because printDebugInfo
// changes spdlog's global level for the whole process.
struct SpdlogLevelGuard {
    spdlog::level::level_enum level = spdlog::get_level();
    ~SpdlogLevelGuard() { spdlog::set_level(level); }
};

}  // namespace

TEST(LoggerOutput, ErrorIsFramedByAnEmptyLineAndTheHintAndLoggedWithoutHint) {
    ScopedWorkDir dir;
    ScopedKeshLogging off(nullptr);
    Logger logger;
    const std::string out = captureStdout([&] { logger.printError("2:- Reader Not Connected"); });
    // On the console an error gets an empty line before it and kHint after it. In the file it
    // appears as one line, with the logger's name and without the hint.
    EXPECT_EQ(withoutTimes(out),
              std::string("\n[time] [error] 2:- Reader Not Connected\n") + kHint);
    EXPECT_EQ(
        fileLines("logs/KESHLogs.log"),
        std::vector<std::string>{"[time] [KESH_file_logger] [error] 2:- Reader Not Connected"});
}

TEST(LoggerOutput, InfoWarningAndFileOnlyLines) {
    ScopedWorkDir dir;
    ScopedKeshLogging off(nullptr);
    Logger logger;
    const std::string out = captureStdout([&] {
        logger.printInfo("Your operation is successfully executed");
        // The braces are printed literally, so the text is not used as a spdlog format string.
        logger.printWarning("careful {} {:d}");
        // logIntoFile writes at info level to the main file only. Nothing appears on the console.
        logger.logIntoFile("LUID                 :- 171/0x00AB");
    });
    EXPECT_EQ(withoutTimes(out),
              "[time] [info] Your operation is successfully executed\n"
              "[time] [warning] careful {} {:d}\n");
    EXPECT_EQ(fileLines("logs/KESHLogs.log"),
              (std::vector<std::string>{
                  "[time] [KESH_file_logger] [info] Your operation is successfully executed",
                  "[time] [KESH_file_logger] [warning] careful {} {:d}",
                  "[time] [KESH_file_logger] [info] LUID                 :- 171/0x00AB"}));
}

TEST(LoggerFiles, WithoutKeshLoggingNoDebugFileAndNoDebugLines) {
    ScopedWorkDir dir;
    ScopedKeshLogging off(nullptr);
    SpdlogLevelGuard level;
    Logger logger;
    EXPECT_FALSE(logger.isLoggingEnabled());
    const std::string out = captureStdout([&] {
        logger.printDebugInfo("ZARN reader has successfully connected");
        logger.printDebugInfo(42);
    });
    // Without the variable, debug lines, text or number, go nowhere: there is no console output,
    // no debug file and no main-file lines. The main file is still created.
    EXPECT_EQ(out, "");
    EXPECT_TRUE(std::filesystem::exists("logs/KESHLogs.log"));
    EXPECT_FALSE(std::filesystem::exists("logs/DebugKESHLogs.log"));
    EXPECT_TRUE(fileLines("logs/KESHLogs.log").empty());
    // Debug lines lower spdlog's global level even when they are not written.
    EXPECT_EQ(spdlog::get_level(), spdlog::level::debug);
}

TEST(LoggerFiles, EmptyKeshLoggingValueSwitchesTheDebugFileOn) {
    ScopedWorkDir dir;
    // An empty value counts as set.
    ScopedKeshLogging on("");
    SpdlogLevelGuard level;
    Logger logger;
    EXPECT_TRUE(logger.isLoggingEnabled());
    ASSERT_TRUE(logger.hasDebugFileLogger());
    const std::string out = captureStdout([&] {
        logger.printDebugInfo("Command has successfully parsed..");
        logger.printDebugInfo(7);
    });
    // Debug lines reach only the debug file. The console and the main file stay empty.
    EXPECT_EQ(out, "");
    EXPECT_EQ(fileLines("logs/DebugKESHLogs.log"),
              (std::vector<std::string>{
                  "[time] [Debug_KESH_file_logger] [debug] Command has successfully parsed..",
                  "[time] [Debug_KESH_file_logger] [debug] 7"}));
    EXPECT_TRUE(fileLines("logs/KESHLogs.log").empty());
}

TEST(LoggerFiles, RunsAppendToTheLogFiles) {
    ScopedWorkDir dir;
    ScopedKeshLogging off(nullptr);
    {
        Logger first;
        first.logIntoFile("first run");
    }
    {
        Logger second;
        second.logIntoFile("second run");
    }
    // The second Logger adds to the same file instead of truncating it.
    EXPECT_EQ(fileLines("logs/KESHLogs.log"),
              (std::vector<std::string>{"[time] [KESH_file_logger] [info] first run",
                                        "[time] [KESH_file_logger] [info] second run"}));
}

namespace {

// This makes one call of each kind, so the output can be compared across setups with and without
// log files.
std::string consoleOf(Logger& logger) {
    return withoutTimes(captureStdout([&] {
        logger.printError("99:- Unable to display configuration settings of the reader.");
        logger.printInfo("Your operation is successfully executed");
        logger.printDebugInfo("The main command is secure");
        logger.logIntoFile("file only");
    }));
}

}  // namespace

TEST(LoggerFiles, NoLogFolderMeansConsoleOnlyWithTheSameOutput) {
    ScopedKeshLogging on("1");
    std::string normal;
    {
        ScopedWorkDir dir;
        Logger logger;
        ASSERT_TRUE(logger.hasMainFileLogger());
        normal = consoleOf(logger);
    }
    {
        // "logs" is taken by a plain file: neither log file can be created.
        ScopedWorkDir dir;
        writeFile("logs", "not a folder");
        Logger logger;
        EXPECT_FALSE(logger.hasMainFileLogger());
        EXPECT_FALSE(logger.hasDebugFileLogger());
        // The console output is the same whether or not the file loggers exist, and the plain file
        // named "logs" is left as it was.
        EXPECT_EQ(consoleOf(logger), normal);
        EXPECT_EQ(readFile("logs"), "not a folder");
    }
    {
        // A working directory that no longer exists takes no new entries.
        ScopedWorkDir dir;
        std::filesystem::create_directory("gone");
        // The removed directory refuses the "logs" folder, so no file logger can be made.
        std::filesystem::current_path("gone");
        std::filesystem::remove(dir.get() / "gone");
        Logger logger;
        const std::string output = consoleOf(logger);
        std::filesystem::current_path(dir.get());
        EXPECT_FALSE(logger.hasMainFileLogger());
        EXPECT_EQ(output, normal);
    }
}

TEST(LoggerSingleton, OneInstance) {
    EXPECT_EQ(Logger::getLoggerInstance(), Logger::getLoggerInstance());
    EXPECT_EQ(Logger::loggerInstance, Logger::getLoggerInstance());
}

TEST(LoggerFiles, LogPathsThatAreNoRegularFileLeaveTheToolOnTheConsole) {
    // A FIFO at a log path (with a reader waiting, so that opening it would
    // not even block) and a folder are never logged into: the run keeps its
    // console output and writes nothing into them.
    ScopedKeshLogging on("1");
    std::string normal;
    {
        ScopedWorkDir dir;
        Logger logger;
        normal = consoleOf(logger);
    }
    const struct {
        const char* name;
        bool fifo;  // otherwise a folder
    } cases[] = {{"KESHLogs.log", true}, {"DebugKESHLogs.log", true}, {"KESHLogs.log", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.fifo ? " FIFO" : " folder"));
        ScopedWorkDir dir;
        std::filesystem::create_directory("logs");
        const std::string path = std::string("logs/") + c.name;
        int reader = -1;
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            // Opening the read end non-blocking lets the logger's open for writing succeed without
            // blocking. The test can then tell whether the logger refused the FIFO or merely
            // waited.
            reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
            ASSERT_GE(reader, 0);
        } else {
            std::filesystem::create_directory(path);
        }
        {
            Logger logger;
            const bool main = std::string(c.name) == "KESHLogs.log";
            // Only the logger whose path is bad is dropped. The other file logger is still
            // created, and the console output does not change.
            EXPECT_EQ(logger.hasMainFileLogger(), !main);
            EXPECT_EQ(logger.hasDebugFileLogger(), main);
            EXPECT_EQ(consoleOf(logger), normal);
        }
        if (reader >= 0) {
            char byte = 0;
            // read gives 0 or -1 when nothing was written, so any byte means a log line went into
            // the FIFO.
            EXPECT_LE(::read(reader, &byte, 1), 0) << "lines went into the FIFO";
            ::close(reader);
        }
    }
}
