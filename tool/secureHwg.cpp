#include "secureHwg.h"

#include "IKaVenoSDK.h"
#include "ILogger.h"
#include "errorCodes.h"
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

// A private folder (mode 0700) in the working directory, removed with all
// it holds when the object goes, on every path.
class PrivateFolder {
public:
    PrivateFolder()
    {
        std::vector<char> name(SecureHwg::kTemporaryFolderTemplate,
                               SecureHwg::kTemporaryFolderTemplate +
                                   std::strlen(SecureHwg::kTemporaryFolderTemplate) + 1);
        if (mkdtemp(name.data()) != nullptr) {
            path = name.data();
        }
    }
    ~PrivateFolder()
    {
        if (!path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    bool made() const { return !path.empty(); }
    std::string file(const char* name) const { return path + "/" + name; }

private:
    std::string path;
};

} // namespace

SecureHwg::SecureHwg(IKaVenoSDK* sdk, ILogger* logger) : sdk(sdk), logger(logger) {}

int16_t SecureHwg::validateBleHwgFile(const char* location)
{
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

void SecureHwg::checkFileTampered()
{
    if (sdk->kvGetLastLibErr() == kTamperedFileLibErr) {
        logger->errorQueue.push(ErrorCode::FileTampered);
    } else {
        logger->errorQueue.push(ErrorCode::SecureApiFailed);
    }
}

int16_t SecureHwg::loadHwgFile(const char* location)
{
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

int16_t SecureHwg::loadBleHwgFile(const char* location)
{
    int16_t result = 0;
    switch (validateBleHwgFile(location)) {
    case HwgFileKind::BleData:
        result = sdk->kvWriteBLEDataToReader(location);
        break;
    case HwgFileKind::BleKey:
        result = sdk->kvWriteBLEKeyToReader(location);
        break;
    default:
        logger->errorQueue.push(ErrorCode::FileKindNotSupported);
        return 0;
    }
    if (result != 0) {
        return 1;
    }
    checkFileTampered();
    return 0;
}

int16_t SecureHwg::saveHwgFile(const char* location)
{
    if (sdk->kvWriteDevCfgToSecureFile(location) != 0) {
        return 1;
    }
    checkFileTampered();
    return 0;
}

int16_t SecureHwg::displayHwgFile()
{
    // The template goes into a folder only this process can reach, so no
    // file of the user's is overwritten and nothing else can swap the file
    // between writing and reading it.
    // The template is read whole and removed with its folder before any of
    // it is printed: output that closes early leaves nothing behind.
    std::string text;
    bool read = false;
    {
        PrivateFolder folder;
        if (folder.made()) {
            const std::string path = folder.file(kTemporaryFileName);
            if (sdk->kvWriteDevCfgToFile(path.c_str()) == 1) {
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
