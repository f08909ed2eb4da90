#ifndef KESHTOOL_FILECHECKCOMMAND_H
#define KESHTOOL_FILECHECKCOMMAND_H

#include "ICheckCommand.h"

#include <string>

class ILogger;
class Utility;

// What one family of sub-commands accepts and the codes its refusals push.
struct FileCheckRules {
    const char* extension;  // upper case, without the dot
    int subCommandCode;
    int fileCommandCode;
    int extensionCode;
};

// The tests the secure and INI checkers share: the "-f" switch, the file
// extension, and whether a file can be read.
class FileCheckCommand : public ICheckCommand {
public:
    FileCheckCommand(Utility* utility, const FileCheckRules& rules);

    int16_t checkExtension(const char* location) override;
    int16_t validateFileCommand(const char* word) override;

protected:
    std::string upper(const char* text);
    static bool isReadableFile(const char* location);

    Utility* utility;
    ILogger* logger;
    FileCheckRules rules;
};

#endif
