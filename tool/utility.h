#ifndef KESHTOOL_UTILITY_H
#define KESHTOOL_UTILITY_H

#include <cstdint>
#include <map>
#include <string>

#include <cstdio>

class ILogger;
class IKaVenoSDK;

// Opens a location for reading when it is a regular file; nullptr for
// anything else (a FIFO, a device, a folder), which counts as a file that
// does not open. Never blocks on what it finds there.
std::FILE* openRegularFile(const char* location);

// Shared services of the tool: the error-code table, the help and version
// texts, report lines, upper-casing and character classes, the bracketed
// file-location rule, and the entry points of the reader report and reset.
class Utility {
public:
    static Utility* getUtilityInstance(ILogger* logger);

    // Public so other loggers can be bound in checks; the tool uses the
    // singleton only.
    explicit Utility(ILogger* logger);
    virtual ~Utility() = default;

    virtual std::string convertToUppercase(std::string text);
    virtual void helpCommandMenu();
    virtual void applicationVerison();
    virtual bool displayAboutMenu(IKaVenoSDK* sdk);
    virtual bool resetReaderToFactoryDefaults(IKaVenoSDK* sdk);
    virtual int16_t validateFileLocationCommand(int count, char** items, std::string& location);

    std::string getErrorMessage(int code);
    void displayInfo(const char* label, const char* value);
    bool isAlphabet(char c) const;
    bool isZeroToNine(char c) const;
    bool isNumber(const std::string& text) const;

    ILogger* getLogger() const { return logger; }

    static Utility* utilityInstance;

private:
    ILogger* logger;
    std::map<int, std::string> errorMap;
};

#endif
