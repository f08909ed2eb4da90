/*
 * Forwards each facade call to one library function and changes only the types where the interface
 * differs from the library. Calls that write to the reader, reset it or load an INI file hold a
 * Progress object for their whole length. The terminal line therefore opens before the library
 * call and closes after it returns.
 */
#include "kaVenoSDK.h"

#include "progress.h"

#include <kaVenoAPI.h>

// The calls that write to the reader take seconds on a real reader (it needs
// a pause after each configuration it stores): they say so on a terminal.

KaVenoSDK* KaVenoSDK::kaVenoSDKInstance = nullptr;

// The object is made on the first call and kept for the run, and every later call returns that
// same object.
KaVenoSDK* KaVenoSDK::getKaVenoInstance() {
    if (kaVenoSDKInstance == nullptr) {
        kaVenoSDKInstance = new KaVenoSDK();
    }
    return kaVenoSDKInstance;
}

int16_t KaVenoSDK::kvUsbConnect() { return usbConnect(); }
int16_t KaVenoSDK::kvUsbDisconnect() { return USBDisconnect(); }
int16_t KaVenoSDK::kvReadDevCfgFromSecureFile(const char* path) {
    // The Progress object is destroyed only after the library call has returned, so "done" is
    // printed after the wait.
    const Progress progress("writing the configuration to the reader");
    return ReadDevCfgFromSecureFile(path);
}
int16_t KaVenoSDK::kvWriteBLEKeyToReader(const char* path) {
    const Progress progress("writing the BLE key to the reader");
    return WriteBLEKeyToReader(path);
}
int16_t KaVenoSDK::kvWriteBLEDataToReader(const char* path) {
    const Progress progress("writing the BLE data to the reader");
    return WriteBLEDataToReader(path);
}
int64_t KaVenoSDK::kvGetLastLibErr() { return GetLastLibErr(); }
int16_t KaVenoSDK::kvBeepNow(uint8_t count, int16_t lengthSelector) {
    return BeepNow(count, lengthSelector);
}

int16_t KaVenoSDK::kvGetLibVersion(int16_t* major, int16_t* minor, int16_t* build) {
    return GetLibVersion(major, minor, build);
}

const char* KaVenoSDK::kvGetVidPidVendorName() { return GetVidPidVendorName(); }
const char* KaVenoSDK::kvGetFullFWVersion() { return GetFullFWVersion(); }
int16_t KaVenoSDK::kvLoadIniFile(const char* path) {
    const Progress progress("loading the INI file into the reader");
    return LoadIniFile(path);
}

int16_t KaVenoSDK::kvSetDevTypeSrch(int16_t searchType) {
    // The interface takes a signed value and the library an unsigned one with the same bits, so -1
    // arrives as 65535.
    return SetDevTypeSrch(static_cast<uint16_t>(searchType));
}

const char* KaVenoSDK::kvgetLibraryVersion_Beta() { return getLibraryVersion_Beta(); }
int16_t KaVenoSDK::kvGetDevCnt() { return GetDevCnt(); }
bool KaVenoSDK::kvResetFactoryDefaults() {
    const Progress progress("resetting the reader");
    // Any nonzero library result counts as success.
    return ResetFactoryDflts() != 0;
}
bool KaVenoSDK::kaVenoPlusDflts() {
    const Progress progress("resetting the reader");
    return kaVenoPlusDefaults() != 0;
}
int16_t KaVenoSDK::kvWriteCfg() {
    const Progress progress("writing the configuration to the reader");
    return WriteCfg();
}
int16_t KaVenoSDK::kvReadCfg() { return ReadCfg(); }
// If the library value is wider than 16 bits, only its low 16 bits are kept.
int16_t KaVenoSDK::kvGetLUID() { return static_cast<int16_t>(GetLUID()); }
const char* KaVenoSDK::kvGetESN() { return getESN(); }
int16_t KaVenoSDK::kvWriteDevCfgToSecureFile(const char* path) {
    return WriteDevCfgToSecureFile(path);
}
int16_t KaVenoSDK::kvWriteDevCfgToFile(const char* path) { return WriteDevCfgToFile(path); }
int16_t KaVenoSDK::kvGetDeviceID() { return static_cast<int16_t>(GetDID()); }
uint16_t KaVenoSDK::kvGetMaxConfig() { return GetMaxConfig(); }
int16_t KaVenoSDK::kvGetDevType() { return GetDevType(); }
const char* KaVenoSDK::kvGetFWFilename() { return GetFWFilename(); }

int64_t KaVenoSDK::kvGetFirmwareVersion(int16_t cpu, int16_t imageKind) {
    return GetFirmwareVersion(cpu, imageKind);
}

const char* KaVenoSDK::kvGetPartNumberString() { return getPartNumberString(); }
