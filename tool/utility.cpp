/*
 * Holds the tool's shared services behind one lazily made Utility: the code-to-text map built from
 * a fixed table, help and version printing, the reader report and reset, the bracketed
 * file-location join, and character tests. It also writes report lines to both standard output and
 * the logger's file. openRegularFile stands apart and opens only regular files, without blocking.
 */
#include "utility.h"

#include "ILogger.h"
#include "about.h"
#include "errorCodes.h"
#include "reset.h"

#include <cctype>
#include <cstdio>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Null until the first getUtilityInstance call makes it.
Utility* Utility::utilityInstance = nullptr;

namespace {

struct ErrorEntry {
    // Codes come from ErrorCode, and this table is the only source of the map's texts.
    int code;
    const char* message;
};

// Every code the tool can report, with the text the user sees.
const ErrorEntry kErrorTable[] = {
    {ErrorCode::WrongMainCommand, "The entered main command is wrong"},
    {ErrorCode::ReaderNotConnected, "Reader Not Connected"},
    {ErrorCode::ReaderNotSupported, "Reader Not Supported"},
    {ErrorCode::MultipleReaders, "Multiple Readers Connected"},
    {ErrorCode::ResetFailed, "Unable to reset Reader. Please try again."},
    {ErrorCode::DisplayFailed, "Unable to display configuration settings of the reader."},
    {ErrorCode::SecureFileExists,
     "A file with this name already exists in this location. Please use a different name."},
    {ErrorCode::SecureSubCommand, "Entered Sub Command for Secure HWG+ is incorrect"},
    {ErrorCode::SecureFileCommand, "Entered File Command for Secure HWG+ is incorrect"},
    {ErrorCode::SecureFileLocation, "Entered File Location for Secure HWG+ is incorrect"},
    {ErrorCode::SecureExtension,
     "Entered file extension for Secure HWG+ is incorrect(Only .hwg+ is supported)"},
    {ErrorCode::SecureApiFailed, "Secure API Failed"},
    {ErrorCode::SecureBrackets,
     "Entered File Location Command for Secure HWG+ is incorrect. Please use [] bracket for "
     "fileLocation"},
    {ErrorCode::FileTampered, "The file was either modified or tampered"},
    {ErrorCode::NotSupportedOnPlatform, "Command Not Supported for Linux and Mac Platform"},
    {ErrorCode::IniSubCommand, "Entered Sub Command for INI is incorrect"},
    {ErrorCode::IniFileCommand, "Entered File Command for INI is incorrect"},
    {ErrorCode::IniFileLocation, "Entered File Location for INI is incorrect"},
    {ErrorCode::IniExtension,
     "Entered file extension for INI is incorrect(Only .ini is supported)"},
    {ErrorCode::IniApiFailed, "INI API Failed"},
    {ErrorCode::IniBrackets,
     "Entered File Location Command for INI is incorrect. Please use [] bracket for fileLocation"},
    {ErrorCode::IniRefusedSingleBand, "Reader can only accept secure HWG+ configuration updates."},
    {ErrorCode::FileKindNotSupported, "Entered file is not supported for the given sub command."},
    {ErrorCode::AboutApiFailed, "API Failed for About command"},
};

// Each text carries its own leading newline, and helpCommandMenu prints them back to back in this
// order.
const char* const kHelpTexts[] = {
    "\n\t-version   : Display Version of the Application",
    "\n\t-about     : Display Information of the Connected Reader",
    "\n\t-reset     : Reset Reader to factory defaults",
    "\n\t-help      : Display Help Menu of the Application",
    "\n\n\t-s -displayhwg                      : Display a SecureHwg file",
    "\n\t-s -savehwg -f [FileLocation]       : Save a SecureHwg file",
    "\n\t-s -loadhwg -f [FileLocation]       : Load a SecureHwg file",
    "\n\t-s -loadblehwg -f [FileLocation]    : Load a Ble SecureHwg file",
    "\n\t-i -loadini -f [FileLocation]       : Load a Ini file\n",
};

const char kVersionText[] = "\nKESH Tool Version :- 2.1.0\n";

}  // namespace

// Only the first call's logger is used; later arguments are ignored, and this code never deletes
// the instance.
Utility* Utility::getUtilityInstance(ILogger* logger) {
    if (utilityInstance == nullptr) {
        utilityInstance = new Utility(logger);
    }
    return utilityInstance;
}

Utility::Utility(ILogger* logger) : logger(logger) {
    // emplace keeps the first text if a code were listed twice.
    for (const ErrorEntry& entry : kErrorTable) {
        errorMap.emplace(entry.code, entry.message);
    }
}

std::string Utility::convertToUppercase(std::string text) {
    // Bytes above 0x7F (in file names, for instance) are valid input: toupper
    // must see them as unsigned char.
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

void Utility::helpCommandMenu() {
    for (const char* text : kHelpTexts) {
        std::fputs(text, stdout);
    }
    std::fflush(stdout);
}

void Utility::applicationVerison() {
    std::fputs(kVersionText, stdout);
    std::fflush(stdout);
}

bool Utility::displayAboutMenu(IKaVenoSDK* sdk) {
    About about(sdk);
    std::fputs("\nAbout Information:-\n", stdout);
    std::fflush(stdout);
    bool complete = true;
    // Every row is attempted: a missing required value is reported (500)
    // after the rows that could be printed.
    for (const AboutRow& row : aboutReportRows()) {
        const std::string value = row.value(about);
        // Empty optional rows are left out silently. Only an empty required row queues
        // AboutApiFailed and makes the result false.
        if (!value.empty()) {
            displayInfo(row.label, value.c_str());
        } else if (row.required) {
            logger->errorQueue.push(ErrorCode::AboutApiFailed);
            complete = false;
        }
    }
    return complete;
}

bool Utility::resetReaderToFactoryDefaults(IKaVenoSDK* sdk) {
    // A fresh Reset is made on each call, so nothing carries over between resets.
    Reset reset(sdk);
    return reset.resetFactoryDefaults();
}

int16_t Utility::validateFileLocationCommand(int count, char** items, std::string& location) {
    // The shell split a bracketed location at its blanks: join the pieces
    // from the one that opens with "[" to the first that closes with "]",
    // one blank between them, and strip the brackets.
    if (count <= 0 || items == nullptr || items[0] == nullptr || items[0][0] != '[') {
        // A first piece that does not open with [ fails at once and leaves location untouched.
        return 0;
    }
    // Worked example: items [my, file.hwg+], -x with count 3 build [my file.hwg+] at the second
    // piece, then return my file.hwg+ with 1. The -x is never read.
    for (int i = 0; i < count; ++i) {
        const char* item = items[i];
        if (item == nullptr) {
            return 0;
        }
        std::string piece(item);
        // Pieces are appended to whatever location already holds. If no piece ends with ], the
        // call returns 0 with the joined pieces left in it.
        location += piece;
        if (!piece.empty() && piece.back() == ']') {
            // Drops the first and last character, which are the brackets; [] gives an empty
            // location.
            location = location.substr(1, location.size() - 2);
            return 1;
        }
        location += ' ';
    }
    return 0;
}

std::string Utility::getErrorMessage(int code) {
    // A code without an entry reads as an empty text (and is remembered so).
    return errorMap[code];
}

void Utility::displayInfo(const char* label, const char* value) {
    // A null label or value prints as empty. The same line also goes to the log file, without the
    // newline.
    std::string line = std::string(label != nullptr ? label : "") + (value != nullptr ? value : "");
    std::fputs(line.c_str(), stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
    logger->logIntoFile(line.c_str());
}

// Tests ASCII letters only, so bytes of other encodings are not letters here.
bool Utility::isAlphabet(char c) const { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool Utility::isZeroToNine(char c) const { return c >= '0' && c <= '9'; }

// An empty string passes, since no character fails.
bool Utility::isNumber(const std::string& text) const {
    for (char c : text) {
        if (!isZeroToNine(c)) {
            return false;
        }
    }
    return true;
}

std::FILE* openRegularFile(const char* location) {
    if (location == nullptr) {
        return nullptr;
    }
    // O_NONBLOCK: a FIFO without a writer or a device must not hold the
    // tool. The kind is checked on the descriptor that was opened.
    const int fd = ::open(location, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat st;
    // A failed fstat is treated like a non-regular file, and the descriptor is closed.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    // On success the FILE owns the descriptor, so fclose closes it. Only a failed fdopen needs the
    // explicit close.
    std::FILE* file = ::fdopen(fd, "r");
    if (file == nullptr) {
        ::close(fd);
    }
    return file;
}
