/*
 * Declares the "-i" checker, which replaces only the sub-command and location tests of its base.
 * LoadIni starts at 1 because 0 means a refusal.
 */
#ifndef KESHTOOL_CHECKINICOMMAND_H
#define KESHTOOL_CHECKINICOMMAND_H

#include "fileCheckCommand.h"

// Sub-command numbers after "-i".
namespace IniSubCommandNumber {
constexpr int16_t LoadIni = 1;
}

class CheckIniCommand : public FileCheckCommand {
public:
    explicit CheckIniCommand(Utility* utility);

    int16_t validateSubCommand(const char* word) override;
    int16_t validateFileLocation(const char* location) override;
};

#endif
