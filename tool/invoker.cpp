/*
 * Turns the first word of the line into a main command and the rest into a command object.
 * "-about" and "-reset" run at once and finish the run. "-s" and "-i" build a checker and a parser
 * that borrows it, and the parser then builds the command that processRequest executes. The
 * invoker owns all three objects.
 */
#include "invoker.h"

#include "ICommand.h"
#include "Logger.h"
#include "checkIniCommand.h"
#include "checkSecureCommand.h"
#include "errorCodes.h"
#include "iniSubCommand.h"
#include "secureSubCommand.h"
#include "usbReaderConnection.h"
#include "utility.h"

Invoker::Invoker(Utility* utility, IKaVenoSDK* sdk)
    : utility(utility), sdk(sdk), logger(Logger::getLoggerInstance()) {}

// The parser is destroyed after the command that points into it.
Invoker::~Invoker() {
    // The command goes first because it points into the parser's location and worker. The parser
    // goes before the checker because it borrows the checker.
    command.reset();
    subCommand.reset();
    checkCommand.reset();
}

int16_t Invoker::checkMainCommand(const std::string& option) {
    if (option == "-S") {
        return MainCommand::Secure;
    }
    if (option == "-I") {
        return MainCommand::Ini;
    }
    if (option == "-ABOUT") {
        return MainCommand::About;
    }
    if (option == "-RESET") {
        return MainCommand::Reset;
    }
    logger->errorQueue.push(ErrorCode::WrongMainCommand);
    return MainCommand::None;
}

int16_t Invoker::resolveMainCommand(const std::string& option) {
    // "-i" becomes "-I" before matching. An INI line on a single-band reader is refused before any
    // parser is made.
    const int16_t number = checkMainCommand(utility->convertToUppercase(option));
    if (number == MainCommand::Ini && USBReaderConnection::getSingleBandReaderStatus()) {
        return Result::SingleBandRefused;
    }
    switch (number) {
        case MainCommand::Secure: {
            // The parser keeps a raw pointer to the checker; the checker moves into checkCommand
            // only after the parser has received it.
            auto checker = std::make_unique<CheckSecureCommand>(utility);
            subCommand = std::make_unique<SecureSubCommand>(checker.get(), sdk, utility);
            checkCommand = std::move(checker);
            logger->printDebugInfo("The main command is secure");
            return Result::Done;
        }
        case MainCommand::Ini: {
            auto checker = std::make_unique<CheckIniCommand>(utility);
            subCommand = std::make_unique<IniSubCommand>(checker.get(), sdk, utility);
            checkCommand = std::move(checker);
            logger->printDebugInfo("The main command is ini");
            return Result::Done;
        }
        case MainCommand::About: utility->displayAboutMenu(sdk); return Result::Finished;
        case MainCommand::Reset:
            utility->resetReaderToFactoryDefaults(sdk);
            return Result::Finished;
        default: logger->errorQueue.push(ErrorCode::WrongMainCommand); return Result::Failed;
    }
}

int16_t Invoker::isCommandCorrect(int count, char** arguments) {
    const std::string option =
        (count > 0 && arguments != nullptr && arguments[0] != nullptr) ? arguments[0] : "";
    const int16_t resolved = resolveMainCommand(option);
    if (resolved <= Result::Failed) {
        logger->errorQueue.push(ErrorCode::WrongMainCommand);
        return Result::Failed;
    }
    if (resolved == Result::Finished) {
        return Result::Finished;
    }
    if (resolved == Result::SingleBandRefused) {
        logger->errorQueue.push(ErrorCode::IniRefusedSingleBand);
        return Result::Finished;
    }
    // The parser sees the line without the main option. For {"-i","loadini","-f","[x.ini]"} with
    // count 4, it gets count 3 starting at "loadini".
    command.reset(
        subCommand->createSubCommandInstance(count - 1, count > 1 ? arguments + 1 : nullptr));
    return command ? Result::Done : Result::Failed;
}

// Without a command object, nothing runs and Failed is returned.
int16_t Invoker::processRequest() { return command ? command->execute() : Result::Failed; }

int16_t Invoker::checkCommandForLinuxMac(int16_t /*mainCommand*/) {
    logger->errorQueue.push(ErrorCode::NotSupportedOnPlatform);
    return Result::Failed;
}
