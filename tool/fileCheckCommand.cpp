/*
 * Implements the checks that the secure and INI checkers share. Each test returns 1 when it
 * passes; otherwise it pushes the code this family's rules give and returns 0. Words are
 * upper-cased before they are compared, so case never matters.
 */
#include "fileCheckCommand.h"

#include "Logger.h"
#include "utility.h"

#include <cstdio>

FileCheckCommand::FileCheckCommand(Utility* utility, const FileCheckRules& rules)
    : utility(utility), logger(Logger::getLoggerInstance()), rules(rules) {}

std::string FileCheckCommand::upper(const char* text) {
    return utility->convertToUppercase(text != nullptr ? text : "");
}

// Example: "cfg.Ini" yields "INI". "a.b/file" yields "b/file", because only the last dot counts.
int16_t FileCheckCommand::checkExtension(const char* location) {
    const std::string text = location != nullptr ? location : "";
    // The text after the last dot; a name without a dot is taken whole.
    const std::string::size_type dot = text.rfind('.');
    const std::string extension = dot == std::string::npos ? text : text.substr(dot + 1);
    if (utility->convertToUppercase(extension) == rules.extension) {
        return 1;
    }
    logger->errorQueue.push(rules.extensionCode);
    return 0;
}

int16_t FileCheckCommand::validateFileCommand(const char* word) {
    if (upper(word) == "-F") {
        return 1;
    }
    logger->errorQueue.push(rules.fileCommandCode);
    return 0;
}

bool FileCheckCommand::isReadableFile(const char* location) {
    std::FILE* file = openRegularFile(location);
    if (file == nullptr) {
        return false;
    }
    std::fclose(file);
    return true;
}
