/*
 * Walks one sub-command line in order and stops at the first test that fails. Item 0 goes to the
 * checker for its sub-command number, item 1 must be the file switch, and the items from 2 on are
 * joined into the location. That location must then have the family's extension and pass the
 * checker's file test. Each test first checks that its position exists: a missing one pushes code
 * 1 and, except in the file test, the family's code for that position.
 */
#include "fileSubCommand.h"

#include "ICheckCommand.h"
#include "Logger.h"
#include "errorCodes.h"
#include "utility.h"

FileSubCommand::FileSubCommand(ICheckCommand* checker, IKaVenoSDK* sdk, Utility* utility,
                               const SubCommandCodes& codes)
    : checker(checker),
      sdk(sdk),
      logger(Logger::getLoggerInstance()),
      utility(utility),
      codes(codes) {}

// The bounds check turns a short line into a null word instead of a read past the array.
char* FileSubCommand::itemAt(int count, char** items, int index) {
    if (items == nullptr || index < 0 || index >= count) {
        return nullptr;
    }
    return items[index];
}

int16_t FileSubCommand::checkArgumentCount(int count) {
    if (count > 0) {
        return 1;
    }
    logger->errorQueue.push(ErrorCode::WrongMainCommand);
    return 0;
}

int16_t FileSubCommand::checkSubCommand(int count, const char* word) {
    if (checkArgumentCount(count) == 1) {
        return checker->validateSubCommand(word);
    }
    logger->errorQueue.push(codes.subCommand);
    return 0;
}

// Example: for {"loadini","-f","[a.ini]"} with count 3, the switch test sees count 2 and "-f", and
// the location test sees count 1 and the items from "[a.ini]". The joined text is stored before
// the extension test, so the later tests and the command read the same string.
int16_t FileSubCommand::checkFileRules(int count, char** items) {
    if (checkFileCommand(count - 1, itemAt(count, items, 1)) != 1) {
        return 0;
    }
    std::string joined;
    char** locationItems = count > 2 ? items + 2 : nullptr;
    if (checkFileLocationCommand(count - 2, locationItems, joined) != 1) {
        return 0;
    }
    fileLocation = joined;
    if (checker->checkExtension(fileLocation.c_str()) != 1) {
        return 0;
    }
    if (checkFileLocation(count - 2, fileLocation.c_str()) != 1) {
        return 0;
    }
    return 1;
}

int16_t FileSubCommand::checkFileCommand(int count, const char* word) {
    if (checkArgumentCount(count) == 1) {
        return checker->validateFileCommand(word);
    }
    logger->errorQueue.push(codes.fileCommand);
    return 0;
}

int16_t FileSubCommand::checkFileLocationCommand(int count, char** items, std::string& location) {
    if (checkArgumentCount(count) == 1 &&
        utility->validateFileLocationCommand(count, items, location) != 0) {
        return 1;
    }
    logger->errorQueue.push(codes.brackets);
    return 0;
}

int16_t FileSubCommand::checkFileLocation(int count, const char* location) {
    if (checkArgumentCount(count) != 1) {
        return 0;
    }
    if (checker->validateFileLocation(location) == 1) {
        return 1;
    }
    logger->errorQueue.push(codes.fileLocation);
    return 0;
}
