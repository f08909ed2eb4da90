#ifndef KESHTOOL_LOGGER_H
#define KESHTOOL_LOGGER_H

#include "ILogger.h"

#include <memory>

namespace spdlog {
class logger;
}

// spdlog-backed logger: console through spdlog's default logger,
// "logs/KESHLogs.log" always, "logs/DebugKESHLogs.log" when KESH_LOGGING is
// present in the environment. A log file that cannot be created leaves the
// tool on console output only.
class Logger : public ILogger {
public:
    static Logger* getLoggerInstance();

    // Public so a run can be checked in another working directory; the tool
    // itself only uses the singleton.
    Logger();

    void initFileLogger() override;
    bool isLoggingEnabled() override;
    void printError(const char* text) override;
    void printInfo(const char* text) override;
    void printWarning(const char* text) override;
    void printDebugInfo(const char* text) override;
    void printDebugInfo(int value) override;
    void logIntoFile(const char* text) override;

    bool hasMainFileLogger() const { return static_cast<bool>(fileLogger); }
    bool hasDebugFileLogger() const { return static_cast<bool>(debugFileLogger); }

    static Logger* loggerInstance;

    static constexpr const char* kMainLoggerName = "KESH_file_logger";
    static constexpr const char* kDebugLoggerName = "Debug_KESH_file_logger";
    static constexpr const char* kMainLogPath = "logs/KESHLogs.log";
    static constexpr const char* kDebugLogPath = "logs/DebugKESHLogs.log";
    static constexpr const char* kHelpHint =
        "\nPlease use -help command for help menu or contact Velotra tech support for more "
        "information...\n";

private:
    std::shared_ptr<spdlog::logger> fileLogger;
    std::shared_ptr<spdlog::logger> debugFileLogger;
};

#endif
