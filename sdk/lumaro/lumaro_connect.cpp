// Finding luMaro readers: the USB connect and enumeration, the presence
// probe, arrival and removal notices, and the serial search and connects.
#include "core/dispatch.h"
#include "core/portable.h"
#include "core/product_ids.h"
#include "lumaro/lumaro.h"
#include "platform/clock.h"
#include "serial/cport.h"
#include "usb/discovery.h"
#include "usb/usb_driver.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

using namespace kaveno::lumaro;

constexpr int kHighestPort = 256;
constexpr int16_t kSerialDevType = 1;
constexpr unsigned long kLuMaroBaud = 9600;
constexpr uint8_t kWakeBytes[] = {'\r', '\r'};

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

// Wakes a serial reader before the probe: two carriage returns between
// pauses, then whatever the reader said meanwhile is discarded.
void wakeSerialReader() {
    CPort* port = kaveno_ActivePort();
    if (!port) return;
    kaveno::platform::sleepMs(pause::kSerialWake);
    port->Write(kWakeBytes, sizeof kWakeBytes);
    port->FlushTx();
    kaveno::platform::sleepMs(pause::kSerialWake);
    port->FlushRx();
}

// Prepares table slot `slot` for a luMaro reader on a serial port; false
// when no port object can be made.
bool prepareSerialSlot(tsDevDat& entry, int port) {
    if (entry.pPort && entry.pPort->IsTcpIpMode()) {
        CPort_Delete(entry.pPort);
        entry.pPort = nullptr;
    }
    if (!entry.pPort) entry.pPort = new (std::nothrow) CPort;
    if (!entry.pPort) return false;
    entry.pPort->Disconnect();
    CPort& p = *entry.pPort;
    p.SetBaud(kLuMaroBaud);
    p.SetParity(0);
    p.SetStopBits(0);
    p.SetTimeoutFor_luMaro();
    entry.iDevType = kSerialDevType;
    p.SetPort(static_cast<unsigned long>(port));
    return true;
}

bool portSearched(int port) {
    return (port >= iComPortMin && port <= iComPortMax) || CheckVirtualMap(port) != 0;
}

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
    if (kaveno::searches(kaveno::kSearchUsb)) {
        uint16_t deviceId = 0;
        lumaro_USBDeviceConnect(&deviceId);
    }
    if (iDevsFnd <= before && kaveno::searches(kaveno::kSearchSerial)) {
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
    return kaveno::usb::addArrival(
        name, {kaveno::ids::kLuMaroDefaultVid, kaveno::ids::kLuMaroDefaultPid,
               kaveno::ids::kLuMaroHotPlugPid, KAVENO_PRODUCT_LUMARO, markUsbAttached});
}

int16_t lumaro_ChkDelRemoval(const char* name) { return ChkDelRemoval(name); }

int16_t lumaro_ScanComPorts() {
    if (iVirtualComPortMin != 0 && iVirtualComPortMax != 0) BuildVirtualComMap();
    const int16_t previous = iActDev;
    int16_t slot = iDevsFnd;
    bool added = false;
    for (int port = 1; port <= kHighestPort && slot >= 0 && slot < KAVENO_MAX_DEVICES; ++port) {
        if (IsComPortInUse(port) || !portSearched(port)) continue;
        tsDevDat& entry = DevDat[slot];
        if (!prepareSerialSlot(entry, port)) break;
        bool present = false;
        if (entry.pPort->Connect()) {
            iActDev = slot;
            present = lumaro_IsDevicePresent() != 0;
        }
        if (present) {
            entry.bInUse = 1;
            entry.iProduct = KAVENO_PRODUCT_LUMARO;
            entry.iVidPidIndex = -1;
            entry.sLuMaroBlk.bUsbAttached = 0;
            std::memset(entry.szDevName, 0, sizeof entry.szDevName);
            std::snprintf(entry.szDevName, sizeof entry.szDevName, "COM%d:", port);
            ++iDevsFnd;
            ++slot;
            added = true;
        } else {
            CPort_Delete(entry.pPort);
            entry.pPort = nullptr;
        }
    }
    iActDev = previous;
    return added ? 1 : 0;
}

int16_t lumaro_ComConnect(int64_t* deviceId) {
    if (!lumaro_ScanComPorts()) return 0;
    iActDev = 0;
    if (deviceId) *deviceId = DevDat[0].iDID;
    return 1;
}

int16_t lumaro_comConnect() {
    int64_t deviceId = 0;
    return lumaro_ComConnect(&deviceId);
}

int16_t lumaro_ComConnectPort(uint16_t port, int64_t* deviceId) {
    if (iDevsFnd != 0 || port == 0) return 0;
    const uint16_t savedMin = iComPortMin;
    const uint16_t savedMax = iComPortMax;
    iComPortMin = iComPortMax = port;
    const int16_t found = lumaro_ScanComPorts();
    iComPortMin = savedMin;
    iComPortMax = savedMax;
    if (!found) {
        lLastCnctErr |= KV_CNCT_ERR_NOT_FOUND_OR_READ;
        return 0;
    }
    iActDev = 0;
    if (deviceId) *deviceId = DevDat[0].iDID;
    return 1;
}

int16_t lumaro_comConnectPort(uint16_t port) {
    int64_t deviceId = 0;
    return lumaro_ComConnectPort(port, &deviceId);
}

int16_t lumaro_ComDisconnect() {
    if (iActDev < 0 || iActDev >= KAVENO_MAX_DEVICES || !DevDat[iActDev].pPort) return 0;
    return static_cast<int16_t>(DevDat[iActDev].pPort->Disconnect());
}
