#ifndef KESHTOOL_USBREADERCONNECTION_H
#define KESHTOOL_USBREADERCONNECTION_H

#include "IReaderConnection.h"

class IKaVenoSDK;
class ILogger;
class Utility;

// The reader over USB: exactly one device, on USB, either a single-band
// low-frequency reader (one configuration, firmware 08.13 or later) or a
// Zarn/Fiss reader (recognised by firmware file name and configuration count).
class USBReaderConnection : public IReaderConnection {
public:
    explicit USBReaderConnection(IKaVenoSDK* sdk);

    int16_t connectingReader() override;
    int16_t checkLowFrequencyReader() override;

    int16_t checkReaderConnection();
    int16_t checkMultipleConnection();
    int16_t checkSupportedReaderType();
    int16_t checkUSBReader();
    int16_t checkZarnReader();
    int16_t checkZarnReaderConfigurations();
    int16_t checkReaderFirmware();

    // Whether the accepted reader is a single-band reader (INI loads are
    // refused for those).
    static bool getSingleBandReaderStatus();

    static bool isSingleBandReader;

    // The firmware version word as the decimal number of its four 4-bit
    // digits (0x0813 gives 813).
    static int firmwareNumber(uint16_t word);

private:
    IKaVenoSDK* sdk;
    ILogger* logger;
    Utility* utility;
};

#endif
