#include "Logger.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>

Logger* Logger::loggerInstance = nullptr;

namespace {

// A log file sink over a descriptor the tool opened itself: lines in
// spdlog's default format, appended with write(2) as they come.
class RegularFileSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit RegularFileSink(int fd) : fd(fd) {}
    ~RegularFileSink() override { ::close(fd); }
    RegularFileSink(const RegularFileSink&) = delete;
    RegularFileSink& operator=(const RegularFileSink&) = delete;

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t line;
        formatter_->format(msg, line);
        const char* data = line.data();
        std::size_t left = line.size();
        while (left > 0) {
            const ssize_t n = ::write(fd, data, left);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return;  // no outcome of the tool depends on a log line
            }
            data += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    void flush_() override {}

private:
    int fd;
};

// Opens `path` for appending, creating its folder and the file when missing.
// Only a regular file is used, and opening never waits: a FIFO, a device or
// a folder at the path gives -1, as does a file that cannot be created.
int openLogFile(const char* path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (!folder.empty()) {
        ::mkdir(folder.c_str(), 0755);
    }
    const int fd =
        ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return fd;
}

// Opens an appending file logger under `name`. Returns null when the folder or
// the file cannot be created (read-only or full disk) or the path holds
// anything but a regular file: the tool then keeps working on the console
// alone. Write errors later on are swallowed for the same reason; no outcome
// of the tool depends on a log line.
std::shared_ptr<spdlog::logger> openFileLogger(const char* name, const char* path) {
    const int fd = openLogFile(path);
    if (fd < 0) {
        return nullptr;
    }
    try {
        auto sink = std::make_shared<RegularFileSink>(fd);
        auto logger = std::make_shared<spdlog::logger>(name, std::move(sink));
        logger->set_error_handler([](const std::string&) {});
        spdlog::drop(name);
        spdlog::register_logger(logger);
        return logger;
    } catch (const std::exception&) {
        return nullptr;
    }
}

// The console: spdlog's default logger on standard output.
spdlog::logger* console() { return spdlog::default_logger_raw(); }

// Texts go out as they are: never read as format strings.
spdlog::string_view_t plain(const char* text) {
    return text != nullptr ? spdlog::string_view_t(text) : spdlog::string_view_t();
}

}  // namespace

Logger* Logger::getLoggerInstance() {
    if (loggerInstance == nullptr) {
        loggerInstance = new Logger();
    }
    return loggerInstance;
}

Logger::Logger() {
    // Dispatched through the interface, as every other caller does.
    ILogger* self = this;
    self->initFileLogger();
}

void Logger::initFileLogger() {
    fileLogger = openFileLogger(kMainLoggerName, kMainLogPath);
    if (isLoggingEnabled()) {
        debugFileLogger = openFileLogger(kDebugLoggerName, kDebugLogPath);
    }
}

bool Logger::isLoggingEnabled() { return std::getenv("KESH_LOGGING") != nullptr; }

void Logger::printError(const char* text) {
    std::fputs("\n", stdout);
    if (fileLogger) {
        fileLogger->error(plain(text));
    }
    console()->error(plain(text));
    std::fputs(kHelpHint, stdout);
    std::fflush(stdout);
}

void Logger::printInfo(const char* text) {
    if (fileLogger) {
        fileLogger->info(plain(text));
    }
    console()->info(plain(text));
}

void Logger::printWarning(const char* text) {
    if (fileLogger) {
        fileLogger->warn(plain(text));
    }
    console()->warn(plain(text));
}

void Logger::printDebugInfo(const char* text) {
    // Loggers start at level info; debug lines need the level lowered first.
    spdlog::set_level(spdlog::level::debug);
    if (isLoggingEnabled() && debugFileLogger) {
        debugFileLogger->set_level(spdlog::level::debug);
        debugFileLogger->debug(plain(text));
    }
}

void Logger::printDebugInfo(int value) {
    spdlog::set_level(spdlog::level::debug);
    if (isLoggingEnabled() && debugFileLogger) {
        debugFileLogger->set_level(spdlog::level::debug);
        debugFileLogger->debug(value);
    }
}

void Logger::logIntoFile(const char* text) {
    if (fileLogger) {
        fileLogger->info(plain(text));
    }
}
