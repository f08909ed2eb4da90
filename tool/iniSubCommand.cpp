/*
 * Turns an "-i" line into a load-INI command. The shared walk checks the line using the INI codes,
 * then the sub-command number picks the command class. The command gets this parser's worker and a
 * pointer into its stored location.
 */
#include "iniSubCommand.h"

#include "ILogger.h"
#include "checkIniCommand.h"
#include "command.h"
#include "errorCodes.h"
#include "iniConfiguration.h"

namespace {

const SubCommandCodes kIniCodes = {
    ErrorCode::IniSubCommand,
    ErrorCode::IniFileCommand,
    ErrorCode::IniFileLocation,
    ErrorCode::IniBrackets,
};

}  // namespace

IniSubCommand::IniSubCommand(ICheckCommand* checker, IKaVenoSDK* sdk, Utility* utility)
    : FileSubCommand(checker, sdk, utility, kIniCodes) {}

IniSubCommand::~IniSubCommand() = default;

ICommand* IniSubCommand::createSubCommandInstance(int count, char** items) {
    const int16_t number = checkSubCommand(count, itemAt(count, items, 0));
    if (number != 0 && checkFileRules(count, items) == 1) {
        return resolveSubCommand(number);
    }
    logger->errorQueue.push(ErrorCode::WrongMainCommand);
    return nullptr;
}

ICommand* IniSubCommand::resolveSubCommand(int16_t number) {
    // A new worker replaces the old one on each resolve. The command holds a raw pointer to it, so
    // the parser has to outlive the command it returns.
    worker = std::make_unique<IniConfiguration>(sdk, logger);
    if (number == IniSubCommandNumber::LoadIni) {
        auto* command = new LoadIniCommand(worker.get());
        command->setFileCommand(fileLocation.c_str());
        return command;
    }
    logger->errorQueue.push(ErrorCode::WrongMainCommand);
    return nullptr;
}
