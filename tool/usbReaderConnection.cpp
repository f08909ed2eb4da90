/*
 * Accepts a reader over USB through a fixed chain of library queries: a USB search connect,
 * exactly one device, a supported reader type, then a USB device type. connectingReader stops at
 * the first failing step and queues its error, except that the type step queues its own. A reader
 * taken as single-band sets a static flag that getSingleBandReaderStatus reports.
 */
#include "usbReaderConnection.h"

#include "IKaVenoSDK.h"
#include "Logger.h"
#include "errorCodes.h"
#include "readerAccess.h"
#include "utility.h"

#include <string>

// Set only by checkLowFrequencyReader; nothing here clears it, so once set it stays true for the
// rest of the process.
bool USBReaderConnection::isSingleBandReader = false;

namespace {

constexpr int16_t kUsbSearchType = 0;
constexpr int16_t kConnectedResult = 1;
constexpr int16_t kAcceptedDeviceCount = 1;
constexpr int16_t kUsbDeviceType = 0;
constexpr int kLowestSingleBandFirmware = 813;
constexpr uint16_t kSingleBandMaxConfig = 0;

}  // namespace

USBReaderConnection::USBReaderConnection(IKaVenoSDK* sdk)
    : sdk(sdk), logger(Logger::getLoggerInstance()), utility(Utility::getUtilityInstance(logger)) {}

int USBReaderConnection::firmwareNumber(uint16_t word) {
    // Each hex digit is weighted as a decimal digit, so 0x1207 gives 1207. A digit above 9 spills
    // over, so 0x00A0 gives 100.
    return 1000 * ((word >> 12) & 0xF) + 100 * ((word >> 8) & 0xF) + 10 * ((word >> 4) & 0xF) +
           (word & 0xF);
}

int16_t USBReaderConnection::connectingReader() {
    if (checkReaderConnection() != 1) {
        logger->errorQueue.push(ErrorCode::ReaderNotConnected);
        // The hint follows the generic error and prints only for an attached reader whose node
        // refuses access.
        hintUnopenableReaders();
        return 0;
    }
    if (checkMultipleConnection() != 1) {
        logger->errorQueue.push(ErrorCode::MultipleReaders);
        return 0;
    }
    // No error is queued here, because checkSupportedReaderType has already queued
    // ReaderNotSupported.
    if (checkSupportedReaderType() != 1) {
        return 0;
    }
    if (checkUSBReader() != 1) {
        logger->errorQueue.push(ErrorCode::ReaderNotSupported);
        return 0;
    }
    return 1;
}

int16_t USBReaderConnection::checkReaderConnection() {
    if (sdk->kvSetDevTypeSrch(kUsbSearchType) == 0) {
        return 0;
    }
    return sdk->kvUsbConnect() == kConnectedResult ? 1 : 0;
}

int16_t USBReaderConnection::checkMultipleConnection() {
    return sdk->kvGetDevCnt() == kAcceptedDeviceCount ? 1 : 0;
}

int16_t USBReaderConnection::checkSupportedReaderType() {
    // The single-band test goes first: a reader passing both is single-band.
    IReaderConnection* self = this;
    if (self->checkLowFrequencyReader() == 1) {
        return 1;
    }
    if (checkZarnReader() == 1) {
        return 1;
    }
    logger->errorQueue.push(ErrorCode::ReaderNotSupported);
    return 0;
}

int16_t USBReaderConnection::checkUSBReader() {
    return sdk->kvGetDevType() == kUsbDeviceType ? 1 : 0;
}

int16_t USBReaderConnection::checkLowFrequencyReader() {
    const int number = firmwareNumber(static_cast<uint16_t>(sdk->kvGetDeviceID()));
    // The device ID is cast to 16 bits and read as firmware digits. ID 0x0812 (812) fails, while
    // 0x0813 goes on to the configuration test.
    if (number < kLowestSingleBandFirmware) {
        return 0;
    }
    if (sdk->kvGetMaxConfig() != kSingleBandMaxConfig) {
        return 0;
    }
    isSingleBandReader = true;
    return 1;
}

int16_t USBReaderConnection::checkZarnReader() {
    const char* name = sdk->kvGetFWFilename();
    if (name == nullptr || name[0] == '\0') {
        return 0;
    }
    if (checkZarnReaderConfigurations() != 1) {
        return 0;
    }
    return checkReaderFirmware();
}

int16_t USBReaderConnection::checkZarnReaderConfigurations() {
    // Readers with two or three configurations are not of this generation.
    const uint16_t maxConfig = sdk->kvGetMaxConfig();
    return (maxConfig == 1 || maxConfig == 2) ? 0 : 1;
}

int16_t USBReaderConnection::checkReaderFirmware() {
    const char* raw = sdk->kvGetFWFilename();
    // A null file name becomes empty and fails the length test. For example, zx1.bin upper-cases
    // to ZX1.BIN; it starts with Z followed by the letter X, so it passes.
    const std::string name = utility->convertToUppercase(raw != nullptr ? raw : "");
    if (name.size() < 2) {
        return 0;
    }
    if (name[0] != 'Z' && name[0] != 'F') {
        return 0;
    }
    return (utility->isAlphabet(name[1]) || utility->isZeroToNine(name[1])) ? 1 : 0;
}

bool USBReaderConnection::getSingleBandReaderStatus() { return isSingleBandReader; }
