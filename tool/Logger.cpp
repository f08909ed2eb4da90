#include "Logger.h"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

Logger* Logger::loggerInstance = nullptr;

namespace {

// Opens an appending file logger under `name`. Returns null when the folder or
// the file cannot be created (read-only or full disk): the tool then keeps
// working on the console alone. Write errors later on are swallowed for the
// same reason; no outcome of the tool depends on a log line.
std::shared_ptr<spdlog::logger> openFileLogger(const char* name, const char* path)
{
    try {
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, false);
        auto logger = std::make_shared<spdlog::logger>(name, std::move(sink));
        logger->set_error_handler([](const std::string&) {});
        // Each line reaches the file at once, so a crash loses nothing.
        logger->flush_on(spdlog::level::trace);
        spdlog::drop(name);
        spdlog::register_logger(logger);
        return logger;
    } catch (const std::exception&) {
        return nullptr;
    }
}

// The console: spdlog's default logger on standard output.
spdlog::logger* console()
{
    return spdlog::default_logger_raw();
}

// Texts go out as they are: never read as format strings.
spdlog::string_view_t plain(const char* text)
{
    return text != nullptr ? spdlog::string_view_t(text) : spdlog::string_view_t();
}

} // namespace

Logger* Logger::getLoggerInstance()
{
    if (loggerInstance == nullptr) {
        loggerInstance = new Logger();
    }
    return loggerInstance;
}

Logger::Logger()
{
    // Dispatched through the interface, as every other caller does.
    ILogger* self = this;
    self->initFileLogger();
}

void Logger::initFileLogger()
{
    fileLogger = openFileLogger(kMainLoggerName, kMainLogPath);
    if (isLoggingEnabled()) {
        debugFileLogger = openFileLogger(kDebugLoggerName, kDebugLogPath);
    }
}

bool Logger::isLoggingEnabled()
{
    return std::getenv("KESH_LOGGING") != nullptr;
}

void Logger::printError(const char* text)
{
    std::fputs("\n", stdout);
    if (fileLogger) {
        fileLogger->error(plain(text));
    }
    console()->error(plain(text));
    std::fputs(kHelpHint, stdout);
    std::fflush(stdout);
}

void Logger::printInfo(const char* text)
{
    if (fileLogger) {
        fileLogger->info(plain(text));
    }
    console()->info(plain(text));
}

void Logger::printWarning(const char* text)
{
    if (fileLogger) {
        fileLogger->warn(plain(text));
    }
    console()->warn(plain(text));
}

void Logger::printDebugInfo(const char* text)
{
    // Loggers start at level info; debug lines need the level lowered first.
    spdlog::set_level(spdlog::level::debug);
    if (isLoggingEnabled() && debugFileLogger) {
        debugFileLogger->set_level(spdlog::level::debug);
        debugFileLogger->debug(plain(text));
    }
}

void Logger::printDebugInfo(int value)
{
    spdlog::set_level(spdlog::level::debug);
    if (isLoggingEnabled() && debugFileLogger) {
        debugFileLogger->set_level(spdlog::level::debug);
        debugFileLogger->debug(value);
    }
}

void Logger::logIntoFile(const char* text)
{
    if (fileLogger) {
        fileLogger->info(plain(text));
    }
}
