#include "secureHwg.h"

#include "IKaVenoSDK.h"
#include "ILogger.h"
#include "errorCodes.h"
#include "privateFolder.h"
#include "utility.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

// The ninth line of a BLE file names the block it carries.
constexpr int kMarkerLine = 9;
constexpr const char* kBleDataMarker = "BEGIN sFldBleData1";
constexpr const char* kBleKeyMarker = "BEGIN sFldBleData2";
// Lines are read in pieces of at most 127 characters; each piece counts.
constexpr int kLineBufferSize = 128;

// Splits a location into its folder ("" for the working directory) and the
// name of the file in it.
void splitLocation(const char* location, std::string& folder, std::string& name) {
    const std::string path = location != nullptr ? location : "";
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        folder.clear();
        name = path;
        return;
    }
    folder = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
}

}  // namespace

SecureHwg::SecureHwg(IKaVenoSDK* sdk, ILogger* logger) : sdk(sdk), logger(logger) {}

int16_t SecureHwg::validateBleHwgFile(const char* location) {
    std::FILE* file = openRegularFile(location);
    if (file == nullptr) {
        return HwgFileKind::Configuration;
    }
    char buffer[kLineBufferSize];
    int16_t kind = HwgFileKind::Configuration;
    int reads = 0;
    while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
        if (++reads == kMarkerLine) {
            if (std::strstr(buffer, kBleDataMarker) != nullptr) {
                kind = HwgFileKind::BleData;
            } else if (std::strstr(buffer, kBleKeyMarker) != nullptr) {
                kind = HwgFileKind::BleKey;
            }
            break;
        }
    }
    std::fclose(file);
    return kind;
}

void SecureHwg::checkFileTampered() {
    if (sdk->kvGetLastLibErr() == kTamperedFileLibErr) {
        logger->errorQueue.push(ErrorCode::FileTampered);
    } else {
        logger->errorQueue.push(ErrorCode::SecureApiFailed);
    }
}

int16_t SecureHwg::loadHwgFile(const char* location) {
    if (validateBleHwgFile(location) != HwgFileKind::Configuration) {
        logger->errorQueue.push(ErrorCode::FileKindNotSupported);
        return 0;
    }
    if (sdk->kvReadDevCfgFromSecureFile(location) != 0) {
        return 1;
    }
    checkFileTampered();
    return 0;
}

int16_t SecureHwg::loadBleHwgFile(const char* location) {
    int16_t result = 0;
    switch (validateBleHwgFile(location)) {
        case HwgFileKind::BleData: result = sdk->kvWriteBLEDataToReader(location); break;
        case HwgFileKind::BleKey: result = sdk->kvWriteBLEKeyToReader(location); break;
        default: logger->errorQueue.push(ErrorCode::FileKindNotSupported); return 0;
    }
    if (result != 0) {
        return 1;
    }
    checkFileTampered();
    return 0;
}

int16_t SecureHwg::saveHwgFile(const char* location) {
    // The path was free when it was checked (code 100). The library saves
    // into a private folder beside it, and the file then takes its name
    // only if the name is still free: whatever appeared there meanwhile is
    // never replaced, and the save reports 105 instead.
    std::string folderPath;
    std::string name;
    splitLocation(location, folderPath, name);
    PrivateFolder folder(folderPath, kSaveFolderPrefix);
    if (!folder.made() || name.empty()) {
        logger->errorQueue.push(ErrorCode::SecureApiFailed);
        return 0;
    }
    // The library call runs to its end: an interruption then removes the
    // private folder, with nothing of the library's left in it.
    DeferredSignals deferred;
    if (sdk->kvWriteDevCfgToSecureFile(folder.file(name.c_str()).c_str()) == 0) {
        checkFileTampered();
        return 0;
    }
    if (folder.moveToParentNoReplace(name.c_str()) != 0) {
        logger->errorQueue.push(ErrorCode::SecureApiFailed);
        return 0;
    }
    return 1;
}

int16_t SecureHwg::displayHwgFile() {
    // The template goes into a folder only this process can reach, so no
    // file of the user's is overwritten and nothing else can swap the file
    // between writing and reading it.
    // The template is read whole and removed with its folder before any of
    // it is printed: output that closes early leaves nothing behind.
    std::string text;
    bool read = false;
    {
        PrivateFolder folder("", kTemporaryFolderPrefix);
        if (folder.made()) {
            const std::string path = folder.file(kTemporaryFileName);
            int16_t written = 0;
            {
                DeferredSignals deferred;
                written = sdk->kvWriteDevCfgToFile(path.c_str());
            }
            if (written == 1) {
                std::ifstream file(path);
                std::string line;
                while (file && std::getline(file, line)) {
                    text += line;
                    text += '\n';
                }
                read = static_cast<bool>(file) || file.eof();
            }
        }
    }
    if (!read) {
        logger->errorQueue.push(ErrorCode::DisplayFailed);
        return 0;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return 1;
}
