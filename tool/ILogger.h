#ifndef KESHTOOL_ILOGGER_H
#define KESHTOOL_ILOGGER_H

#include <queue>

// The tool's three output channels (console, main log file, debug log file)
// and the queue of error codes every component pushes onto. Only the front
// code is ever shown to the user; nothing pops the queue.
class ILogger {
public:
    ILogger() = default;
    virtual ~ILogger() = default;
    ILogger(const ILogger&) = delete;
    ILogger& operator=(const ILogger&) = delete;

    virtual void initFileLogger() = 0;
    virtual bool isLoggingEnabled() = 0;
    virtual void printError(const char* text) = 0;
    virtual void printInfo(const char* text) = 0;
    virtual void printWarning(const char* text) = 0;
    virtual void printDebugInfo(const char* text) = 0;
    virtual void printDebugInfo(int value) = 0;
    virtual void logIntoFile(const char* text) = 0;

    std::queue<int> errorQueue;
};

#endif
