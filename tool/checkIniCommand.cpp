/*
 * Checks the arguments after "-i". The only sub-command is -loadini, and the file must be
 * readable. The INI extension and the refusal codes go to the FileCheckCommand base through
 * kIniRules.
 */
#include "checkIniCommand.h"

#include "ILogger.h"
#include "errorCodes.h"

namespace {

const FileCheckRules kIniRules = {
    "INI",
    ErrorCode::IniSubCommand,
    ErrorCode::IniFileCommand,
    ErrorCode::IniExtension,
};

}  // namespace

CheckIniCommand::CheckIniCommand(Utility* utility) : FileCheckCommand(utility, kIniRules) {}

int16_t CheckIniCommand::validateSubCommand(const char* word) {
    // The comparison is made on upper-cased text, so "-loadIni" is accepted too.
    if (upper(word) == "-LOADINI") {
        return IniSubCommandNumber::LoadIni;
    }
    logger->errorQueue.push(rules.subCommandCode);
    return 0;
}

int16_t CheckIniCommand::validateFileLocation(const char* location) {
    return isReadableFile(location) ? 1 : 0;
}
