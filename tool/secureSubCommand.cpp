/*
 * Parses the secure sub-command line and turns its number into one of four command objects. Each
 * command holds the SecureHwg worker that this parser owns. createSubCommandInstance checks the
 * sub-command and, except for display, the file rules of FileSubCommand. Then resolveSubCommand
 * makes the worker and the command.
 */
#include "secureSubCommand.h"

#include "ILogger.h"
#include "checkSecureCommand.h"
#include "command.h"
#include "errorCodes.h"
#include "secureHwg.h"

namespace {

// The four codes handed to FileSubCommand for its checks of this line.
const SubCommandCodes kSecureCodes = {
    ErrorCode::SecureSubCommand,
    ErrorCode::SecureFileCommand,
    ErrorCode::SecureFileLocation,
    ErrorCode::SecureBrackets,
};

template <typename Command>
ICommand* makeCommand(SecureHwg* worker, const char* location, ILogger* logger,
                      const char* debugLine) {
    // The command is allocated here and owned by the caller. It keeps only the worker pointer, and
    // the worker stays owned by the parser.
    auto* command = new Command(worker);
    command->setFileCommand(location);
    logger->printDebugInfo(debugLine);
    return command;
}

}  // namespace

SecureSubCommand::SecureSubCommand(ICheckCommand* checker, IKaVenoSDK* sdk, Utility* utility)
    : FileSubCommand(checker, sdk, utility, kSecureCodes) {}

// Defined here, where SecureHwg is a complete type, so that unique_ptr can delete it.
SecureSubCommand::~SecureSubCommand() = default;

ICommand* SecureSubCommand::createSubCommandInstance(int count, char** items) {
    // A number of 0 counts as a rejected sub-command. With the display flag set, short-circuiting
    // skips checkFileRules, so that check pushes no file errors.
    const int16_t number = checkSubCommand(count, itemAt(count, items, 0));
    // The display command takes no file: whatever follows it is ignored.
    if (number != 0 &&
        (CheckSecureCommand::validateDisplayCommand || checkFileRules(count, items) == 1)) {
        return resolveSubCommand(number);
    }
    logger->errorQueue.push(ErrorCode::WrongMainCommand);
    return nullptr;
}

ICommand* SecureSubCommand::resolveSubCommand(int16_t number) {
    // Each call replaces the worker and destroys the one that an earlier command points to, so a
    // command must be used before the next call.
    worker = std::make_unique<SecureHwg>(sdk, logger);
    const char* location = fileLocation.c_str();
    switch (number) {
        case SecureSubCommandNumber::LoadHwg:
            return makeCommand<LoadHwgCommand>(worker.get(), location, logger,
                                               "The entered subcommand is loadhwg");
        case SecureSubCommandNumber::SaveHwg:
            return makeCommand<SaveHwgCommand>(worker.get(), location, logger,
                                               "The entered subcommand is savehwg");
        case SecureSubCommandNumber::DisplayHwg:
            return makeCommand<DisplayHwgCommand>(worker.get(), location, logger,
                                                  "The entered subcommand is displayhwg");
        case SecureSubCommandNumber::LoadBleHwg:
            return makeCommand<LoadBleHwgCommand>(worker.get(), location, logger,
                                                  "The entered subcommand is loadblehwg");
        default: logger->errorQueue.push(ErrorCode::WrongMainCommand); return nullptr;
    }
}
