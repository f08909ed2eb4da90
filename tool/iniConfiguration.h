#ifndef KESHTOOL_INICONFIGURATION_H
#define KESHTOOL_INICONFIGURATION_H

#include <cstdint>

class IKaVenoSDK;
class ILogger;

// Loads an INI configuration file into the reader through the library.
class IniConfiguration {
public:
    IniConfiguration(IKaVenoSDK* sdk, ILogger* logger);
    virtual ~IniConfiguration() = default;

    virtual int16_t loadIniFile(const char* location);
    void checkFileTampered();

private:
    IKaVenoSDK* sdk;
    ILogger* logger;
};

#endif
