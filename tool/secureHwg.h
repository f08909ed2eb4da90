#ifndef KESHTOOL_SECUREHWG_H
#define KESHTOOL_SECUREHWG_H

#include <cstdint>

class IKaVenoSDK;
class ILogger;

// File kinds told apart by the ninth line of a protected file.
namespace HwgFileKind {
constexpr int16_t Configuration = 0;
constexpr int16_t BleData = 1;
constexpr int16_t BleKey = 2;
}  // namespace HwgFileKind

// The secure sub-commands: load, save and display protected configuration
// files, and load protected BLE data or key files.
class SecureHwg {
public:
    SecureHwg(IKaVenoSDK* sdk, ILogger* logger);
    virtual ~SecureHwg() = default;

    virtual int16_t loadHwgFile(const char* location);
    virtual int16_t loadBleHwgFile(const char* location);
    virtual int16_t saveHwgFile(const char* location);
    virtual int16_t displayHwgFile();

    int16_t validateBleHwgFile(const char* location);
    void checkFileTampered();

    // Name of the template file written for display, inside a private
    // folder made for the purpose in the working directory.
    static constexpr const char* kTemporaryFileName = "temporaryHwgFile.hwg";
    static constexpr const char* kTemporaryFolderPrefix = "KeshToolDisplay.";
    // Start of the name of the private folder a save makes beside its file.
    static constexpr const char* kSaveFolderPrefix = ".KeshToolSave.";

private:
    IKaVenoSDK* sdk;
    ILogger* logger;
};

#endif
