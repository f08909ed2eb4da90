#ifndef KESHTOOL_CHECKSECURECOMMAND_H
#define KESHTOOL_CHECKSECURECOMMAND_H

#include "fileCheckCommand.h"

// Sub-command numbers after "-s".
namespace SecureSubCommandNumber {
constexpr int16_t LoadHwg = 1;
constexpr int16_t SaveHwg = 2;
constexpr int16_t DisplayHwg = 3;
constexpr int16_t LoadBleHwg = 4;
}  // namespace SecureSubCommandNumber

class CheckSecureCommand : public FileCheckCommand {
public:
    explicit CheckSecureCommand(Utility* utility);

    int16_t validateSubCommand(const char* word) override;
    int16_t validateFileLocation(const char* location) override;

    // Set when the sub-command is save or display; a run handles one command.
    static bool validateSaveCommand;
    static bool validateDisplayCommand;
};

#endif
