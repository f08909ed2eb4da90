/*
 * Declares the library facade behind the IKaVenoSDK interface, so other code can depend on the
 * interface instead of the library. Objects come only from getKaVenoInstance because the
 * constructor is private.
 */
#ifndef KESHTOOL_KAVENOSDK_H
#define KESHTOOL_KAVENOSDK_H

#include "IKaVenoSDK.h"

// The facade over the kaVenoAPI library: each operation forwards to one
// exported function. It holds no state; the library keeps the devices.
class KaVenoSDK : public IKaVenoSDK {
public:
    // Returns the one shared object, making it on the first call; it is never deleted.
    static KaVenoSDK* getKaVenoInstance();

    int16_t kvUsbConnect() override;
    int16_t kvUsbDisconnect() override;
    int16_t kvReadDevCfgFromSecureFile(const char* path) override;
    int16_t kvWriteBLEKeyToReader(const char* path) override;
    int16_t kvWriteBLEDataToReader(const char* path) override;
    int64_t kvGetLastLibErr() override;
    int16_t kvBeepNow(uint8_t count, int16_t lengthSelector) override;
    int16_t kvGetLibVersion(int16_t* major, int16_t* minor, int16_t* build) override;
    const char* kvGetVidPidVendorName() override;
    const char* kvGetFullFWVersion() override;
    int16_t kvLoadIniFile(const char* path) override;
    int16_t kvSetDevTypeSrch(int16_t searchType) override;
    const char* kvgetLibraryVersion_Beta() override;
    int16_t kvGetDevCnt() override;
    bool kvResetFactoryDefaults() override;
    bool kaVenoPlusDflts() override;
    int16_t kvWriteCfg() override;
    int16_t kvReadCfg() override;
    int16_t kvGetLUID() override;
    const char* kvGetESN() override;
    int16_t kvWriteDevCfgToSecureFile(const char* path) override;
    int16_t kvWriteDevCfgToFile(const char* path) override;
    int16_t kvGetDeviceID() override;
    uint16_t kvGetMaxConfig() override;
    int16_t kvGetDevType() override;
    const char* kvGetFWFilename() override;
    int64_t kvGetFirmwareVersion(int16_t cpu, int16_t imageKind) override;
    const char* kvGetPartNumberString() override;

    // This pointer is public, so other code can set it. getKaVenoInstance makes a new object only
    // while it is null.
    static KaVenoSDK* kaVenoSDKInstance;

private:
    KaVenoSDK() = default;
};

#endif
