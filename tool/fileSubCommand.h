#ifndef KESHTOOL_FILESUBCOMMAND_H
#define KESHTOOL_FILESUBCOMMAND_H

#include "ISubCommand.h"

#include <cstdint>
#include <memory>
#include <string>

class ICheckCommand;
class ICommand;
class IKaVenoSDK;
class ILogger;
class Utility;

// Codes a parser pushes when a position of the command line is missing or
// malformed.
struct SubCommandCodes {
    int subCommand;
    int fileCommand;
    int fileLocation;
    int brackets;
};

// The walk shared by the secure and INI parsers: sub-command, "-f" switch,
// bracketed location, extension, file test. The count passed to each test
// shrinks with the position, so a missing argument fails the count test
// (code 1) before the test's own code.
class FileSubCommand : public ISubCommand {
public:
    FileSubCommand(ICheckCommand* checker, IKaVenoSDK* sdk, Utility* utility,
                   const SubCommandCodes& codes);

    virtual ICommand* resolveSubCommand(int16_t number) = 0;

    int16_t checkArgumentCount(int count);
    int16_t checkSubCommand(int count, const char* word);
    int16_t checkFileRules(int count, char** items);
    int16_t checkFileCommand(int count, const char* word);
    int16_t checkFileLocationCommand(int count, char** items, std::string& location);
    int16_t checkFileLocation(int count, const char* location);

    const char* getFileLocation() const { return fileLocation.c_str(); }

protected:
    // Item i of the line, or null when there is no such item.
    static char* itemAt(int count, char** items, int index);

    ICheckCommand* checker;
    IKaVenoSDK* sdk;
    ILogger* logger;
    Utility* utility;
    // The joined location; the command object keeps a pointer into it, so it
    // is set once per parse and lives as long as the parser.
    std::string fileLocation;

private:
    SubCommandCodes codes;
};

#endif
