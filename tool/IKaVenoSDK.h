/*
 * Declares the abstract facade through which the tool reaches the reader and the library. KeshTool
 * hands either a substitute or the library singleton to the reader connection, the Invoker and the
 * report code. Most calls return an int16_t status, and a few return text or packed numbers.
 */
#ifndef KESHTOOL_IKAVENOSDK_H
#define KESHTOOL_IKAVENOSDK_H

#include <cstdint>

// The tool's one way into the kaVenoAPI library. Each operation forwards to
// one exported function; texts returned are owned by the library (never
// freed here) and may be null.
class IKaVenoSDK {
public:
    virtual ~IKaVenoSDK() = default;

    virtual int16_t kvUsbConnect() = 0;
    virtual int16_t kvUsbDisconnect() = 0;
    virtual int16_t kvReadDevCfgFromSecureFile(const char* path) = 0;
    virtual int16_t kvWriteBLEKeyToReader(const char* path) = 0;
    virtual int16_t kvWriteBLEDataToReader(const char* path) = 0;
    virtual int64_t kvGetLastLibErr() = 0;
    virtual int16_t kvBeepNow(uint8_t count, int16_t lengthSelector) = 0;
    // The three values come back through the pointers; About zero-fills them first and ignores the
    // returned status, so a failing call prints as 0.0.0.
    virtual int16_t kvGetLibVersion(int16_t* major, int16_t* minor, int16_t* build) = 0;
    virtual const char* kvGetVidPidVendorName() = 0;
    virtual const char* kvGetFullFWVersion() = 0;
    virtual int16_t kvLoadIniFile(const char* path) = 0;
    virtual int16_t kvSetDevTypeSrch(int16_t searchType) = 0;
    virtual const char* kvgetLibraryVersion_Beta() = 0;
    virtual int16_t kvGetDevCnt() = 0;
    virtual bool kvResetFactoryDefaults() = 0;
    virtual bool kaVenoPlusDflts() = 0;
    virtual int16_t kvWriteCfg() = 0;
    virtual int16_t kvReadCfg() = 0;
    virtual int16_t kvGetLUID() = 0;
    virtual const char* kvGetESN() = 0;
    virtual int16_t kvWriteDevCfgToSecureFile(const char* path) = 0;
    virtual int16_t kvWriteDevCfgToFile(const char* path) = 0;
    virtual int16_t kvGetDeviceID() = 0;
    // About treats 3 as a four-configuration Zarn/Fiss reader and prints this value plus one as
    // the configuration count.
    virtual uint16_t kvGetMaxConfig() = 0;
    virtual int16_t kvGetDevType() = 0;
    virtual const char* kvGetFWFilename() = 0;
    // About keeps the low 32 bits as four packed version bytes, for cpu 0 to 2 and image kind 0
    // (application), 1 (boot loader) or 2 (RF modem).
    virtual int64_t kvGetFirmwareVersion(int16_t cpu, int16_t imageKind) = 0;
    virtual const char* kvGetPartNumberString() = 0;
};

#endif
