/*
 * Checks the arguments after "-s". Four sub-commands map to their numbers regardless of case. Save
 * and display set class-wide flags that change how the location is tested, so validateSubCommand
 * must run before validateFileLocation. A save needs a path where nothing exists yet; every other
 * sub-command needs a readable file.
 */
#include "checkSecureCommand.h"

#include "ILogger.h"
#include "errorCodes.h"

#include <filesystem>
#include <system_error>

// Nothing here clears these flags, so once set they stay set for any later checker in the same
// process.
bool CheckSecureCommand::validateSaveCommand = false;
bool CheckSecureCommand::validateDisplayCommand = false;

namespace {

const FileCheckRules kSecureRules = {
    "HWG+",
    ErrorCode::SecureSubCommand,
    ErrorCode::SecureFileCommand,
    ErrorCode::SecureExtension,
};

struct SubCommandEntry {
    const char* word;
    int16_t number;
};

const SubCommandEntry kSecureSubCommands[] = {
    {"-LOADHWG", SecureSubCommandNumber::LoadHwg},
    {"-SAVEHWG", SecureSubCommandNumber::SaveHwg},
    {"-DISPLAYHWG", SecureSubCommandNumber::DisplayHwg},
    {"-LOADBLEHWG", SecureSubCommandNumber::LoadBleHwg},
};

// Anything at the path, readable or not, and a dangling link too: a save
// never replaces it.
bool pathExists(const char* location) {
    std::error_code error;
    // symlink_status does not follow links, so a dangling link counts as existing. The error_code
    // overload never throws, and a path that cannot be examined reports as absent.
    return std::filesystem::exists(std::filesystem::symlink_status(location, error));
}

}  // namespace

CheckSecureCommand::CheckSecureCommand(Utility* utility)
    : FileCheckCommand(utility, kSecureRules) {}

int16_t CheckSecureCommand::validateSubCommand(const char* word) {
    const std::string command = upper(word);
    for (const SubCommandEntry& entry : kSecureSubCommands) {
        if (command == entry.word) {
            if (entry.number == SecureSubCommandNumber::SaveHwg) {
                validateSaveCommand = true;
            } else if (entry.number == SecureSubCommandNumber::DisplayHwg) {
                validateDisplayCommand = true;
            }
            return entry.number;
        }
    }
    logger->errorQueue.push(rules.subCommandCode);
    return 0;
}

int16_t CheckSecureCommand::validateFileLocation(const char* location) {
    if (location == nullptr) {
        return 0;
    }
    // A refused save pushes its own code, SecureFileExists; a null location returns 0 above
    // without pushing one.
    if (validateSaveCommand) {
        if (pathExists(location)) {
            logger->errorQueue.push(ErrorCode::SecureFileExists);
            return 0;
        }
        return 1;
    }
    return isReadableFile(location) ? 1 : 0;
}
