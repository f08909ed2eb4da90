/*
 * Loads an INI file through the library. On failure it picks the pushed code from the library's
 * last error word: the tampered-file word pushes 11, and any other word pushes the INI API code.
 */
#include "iniConfiguration.h"

#include "IKaVenoSDK.h"
#include "ILogger.h"
#include "errorCodes.h"

IniConfiguration::IniConfiguration(IKaVenoSDK* sdk, ILogger* logger) : sdk(sdk), logger(logger) {}

int16_t IniConfiguration::loadIniFile(const char* location) {
    if (sdk->kvLoadIniFile(location) != 0) {
        return 1;
    }
    checkFileTampered();
    return 0;
}

void IniConfiguration::checkFileTampered() {
    if (sdk->kvGetLastLibErr() == kTamperedFileLibErr) {
        logger->errorQueue.push(ErrorCode::FileTampered);
    } else {
        logger->errorQueue.push(ErrorCode::IniApiFailed);
    }
}
