// Finding luMaro readers: the USB connect and enumeration, the presence
// probe, arrival and removal notices, and the serial search and connects.
#include "core/dispatch.h"
#include "core/portable.h"
#include "core/product_ids.h"
#include "lumaro/lumaro.h"
#include "platform/clock.h"
#include "usb/discovery.h"
#include "usb/usb_driver.h"

#include <cstring>

namespace {

using namespace kaveno::lumaro;

constexpr uint16_t kSearchUsb = 0;
constexpr uint16_t kSearchSerial = 1;
constexpr uint16_t kSearchAll = 0xFFFF;

bool isSerialEntry() { return kaveno::activeEntry().iDevType == 1; }

// A luMaro reader attached over USB in the table.
bool usbReaderInTable() {
    for (int16_t i = 0; i < iDevsFnd && i < KAVENO_MAX_DEVICES; ++i) {
        const tsDevDat& d = DevDat[i];
        if (d.iProduct == KAVENO_PRODUCT_LUMARO && d.sLuMaroBlk.bUsbAttached) return true;
    }
    return false;
}

bool answersIdentity() {
    Frame answer{};
    return lumaro_Query(commandText(Command::Identity), answer) && answer[0] == 'R' &&
           answer[1] == 'R' && answer[2] == 'Z';
}

// Wakes a serial reader before the probe. The serial transport joins here.
void wakeSerialReader() {}

void markUsbAttached(tsDevDat& entry) { entry.sLuMaroBlk.bUsbAttached = 1; }

}  // namespace

int lumaro_AddUsbDevice(const char* path, void* handle, int32_t row) {
    const int32_t slot = cbIndex;
    const int16_t before = iDevsFnd;
    const int result = kaveno::usb::enterEnumeratedDevice(path, handle, row, KAVENO_PRODUCT_LUMARO);
    if (iDevsFnd > before && slot >= 0 && slot < KAVENO_MAX_DEVICES) markUsbAttached(DevDat[slot]);
    return result;
}

void* lumaro_USBDeviceConnect(uint16_t* deviceId) {
    const int32_t first = cbIndex;
    UsbDriver_Generator(kaveno::ids::kLuMaroDefaultVid, kaveno::ids::kLuMaroDefaultPid,
                        lumaro_AddUsbDevice);
    if (cbIndex <= first || first < 0 || first >= KAVENO_MAX_DEVICES) return KAVENO_HID_NONE;
    tsDevDat& entry = DevDat[first];
    if (deviceId) *deviceId = entry.iDID;
    entry.lLastLibErr = lLastCnctErr;
    return entry.hHidDev;
}

int16_t lumaro_USBConnect() {
    lLastCnctErr = 0;
    // One luMaro reader over USB at a time.
    if (usbReaderInTable()) {
        lLastCnctErr |= KV_CNCT_ERR_NOT_FOUND_OR_READ;
        return 0;
    }
    const int16_t before = iDevsFnd;
    if (iCnctDevType == kSearchUsb || iCnctDevType >= kSearchAll) {
        uint16_t deviceId = 0;
        lumaro_USBDeviceConnect(&deviceId);
    }
    if (iDevsFnd <= before && (iCnctDevType == kSearchSerial || iCnctDevType >= kSearchAll)) {
        if (!lumaro_ScanComPorts()) lLastCnctErr |= KV_CNCT_ERR_NOT_FOUND_OR_READ;
    }
    return iDevsFnd > before ? 1 : 0;
}

int16_t lumaro_IsDevicePresent() {
    if (iActDev < 0 || iActDev >= KAVENO_MAX_DEVICES) return 0;
    const bool serial = isSerialEntry();
    if (serial) wakeSerialReader();
    bool present = answersIdentity();
    if (!present) {
        kaveno::platform::sleepMs(pause::kProbeRetry);
        present = answersIdentity();
    }
    if (serial) kaveno::platform::sleepMs(pause::kSerialProbeEnd);
    return present ? 1 : 0;
}

int16_t lumaro_ChkAddArrival(const char* name) {
    if (!name || std::strlen(name) >= KAVENO_DEV_NAME_SIZE) return 0;
    // A device the table already holds is not entered twice.
    for (int16_t i = 0; i < iDevsFnd && i < KAVENO_MAX_DEVICES; ++i)
        if (kaveno::_stricmp(DevDat[i].szDevName, name) == 0) return 0;
    return kaveno::usb::addArrival(
        name, {kaveno::ids::kLuMaroDefaultVid, kaveno::ids::kLuMaroDefaultPid,
               kaveno::ids::kLuMaroHotPlugPid, KAVENO_PRODUCT_LUMARO, markUsbAttached});
}

int16_t lumaro_ChkDelRemoval(const char* name) { return ChkDelRemoval(name); }

// The serial search and connects. The serial transport joins here; until it
// does, no luMaro reader is found on a serial line.
int16_t lumaro_ScanComPorts() { return 0; }

int16_t lumaro_ComConnect(int64_t* /*deviceId*/) { return 0; }

int16_t lumaro_comConnect() {
    int64_t deviceId = 0;
    return lumaro_ComConnect(&deviceId);
}

int16_t lumaro_ComConnectPort(int16_t /*port*/, int64_t* /*deviceId*/) {
    lLastCnctErr |= KV_CNCT_ERR_NOT_FOUND_OR_READ;
    return 0;
}

int16_t lumaro_comConnectPort(int16_t port) {
    int64_t deviceId = 0;
    return lumaro_ComConnectPort(port, &deviceId);
}

int16_t lumaro_ComDisconnect() { return 0; }
