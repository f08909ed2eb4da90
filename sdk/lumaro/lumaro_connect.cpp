// Finding luMaro readers: the USB connect and enumeration, the presence
// probe, arrival and removal notices, and the serial search and connects.
#include "core/dispatch.h"
#include "core/portable.h"
#include "core/product_ids.h"
#include "lumaro/lumaro.h"
#include "platform/clock.h"
#include "serial/port_search.h"
#include "table/entries.h"
#include "usb/discovery.h"

#include <cstring>

namespace {

using namespace kaveno::lumaro;

// Serial luMaro readers are searched at 9600 baud.
constexpr unsigned long kLuMaroBaud = 9600;
constexpr uint8_t kWakeBytes[] = {'\r', '\r'};

// An iDevType of 1 marks an entry as serial; USB entries skip the wake and the trailing pause.
bool isSerialEntry() { return kaveno::activeEntry().iDevType == 1; }

// A luMaro reader attached over USB in the table.
bool usbReaderInTable() {
    // The loop is bounded by both iDevsFnd and the array size, so a count beyond the table cannot
    // overrun it.
    for (int16_t i = 0; i < iDevsFnd && i < KAVENO_MAX_DEVICES; ++i) {
        const tsDevDat& d = DevDat[i];
        if (d.iProduct == KAVENO_PRODUCT_LUMARO && d.sLuMaroBlk.bUsbAttached) return true;
    }
    return false;
}

// The same "RRZ" identity test as in lumaro_ReadCfg.
bool answersIdentity() {
    Frame answer{};
    return lumaro_Query(commandText(Command::Identity), answer) && answer[0] == 'R' &&
           answer[1] == 'R' && answer[2] == 'Z';
}

// Wakes a serial reader before the probe: two carriage returns between
// pauses, then whatever the reader said meanwhile is discarded.
void wakeSerialReader() {
    CPort* port = kaveno_ActivePort();
    // With no active port the wake is skipped, but the probe in lumaro_IsDevicePresent still runs.
    if (!port) return;
    kaveno::platform::sleepMs(pause::kSerialWake);
    port->Write(kWakeBytes, sizeof kWakeBytes);
    port->FlushTx();
    kaveno::platform::sleepMs(pause::kSerialWake);
    port->FlushRx();
}

// The ports a luMaro search tries: those of the search range and of the
// virtual port map that no entry's port holds yet.
bool portSearched(int port) {
    // Ports already held by an entry are excluded, so a search never reopens a connected reader's
    // port.
    return !IsComPortInUse(port) &&
           (kaveno::serial::inSearchRange(port) || CheckVirtualMap(port) != 0);
}

// Serial entries get iVidPidIndex -1 and bUsbAttached 0, so usbReaderInTable does not count them.
void markLuMaroReader(tsDevDat& entry) {
    entry.iProduct = KAVENO_PRODUCT_LUMARO;
    entry.iVidPidIndex = -1;
    entry.sLuMaroBlk.bUsbAttached = 0;
}

// This wrapper gives lumaro_ScanComPorts the callback shape that connectOnePort takes.
int16_t scanAll() { return lumaro_ScanComPorts(); }

void markUsbAttached(tsDevDat& entry) { entry.sLuMaroBlk.bUsbAttached = 1; }

}  // namespace

int lumaro_AddUsbDevice(const char* path, void* handle, int32_t row) {
    // The slot is read before the entry is made; it is marked as attached over USB only if
    // iDevsFnd grew.
    const int32_t slot = cbIndex;
    const int16_t before = iDevsFnd;
    const int result = kaveno::usb::enterEnumeratedDevice(path, handle, row, KAVENO_PRODUCT_LUMARO);
    if (iDevsFnd > before && slot >= 0 && slot < KAVENO_MAX_DEVICES) markUsbAttached(DevDat[slot]);
    return result;
}

void* lumaro_USBDeviceConnect(uint16_t* deviceId) {
    return kaveno::usb::connectFamilyDevices(kaveno::ids::kLuMaroDefaultVid,
                                             kaveno::ids::kLuMaroDefaultPid, deviceId,
                                             lumaro_AddUsbDevice);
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
    // The serial search runs only when USB added nothing and serial searching is enabled. Only a
    // failed serial scan sets the error word; a USB attempt that finds nothing does not.
    if (iDevsFnd <= before && kaveno::searches(kaveno::kSearchSerial)) {
        if (!lumaro_ScanComPorts()) lLastCnctErr |= KV_CNCT_ERR_NOT_FOUND_OR_READ;
    }
    return iDevsFnd > before ? 1 : 0;
}

int16_t lumaro_IsDevicePresent() {
    if (!kaveno::activeIndexInTable()) return 0;
    const bool serial = isSerialEntry();
    if (serial) wakeSerialReader();
    bool present = answersIdentity();
    // One retry after kProbeRetry covers a reader that missed the first query.
    if (!present) {
        kaveno::platform::sleepMs(pause::kProbeRetry);
        present = answersIdentity();
    }
    if (serial) kaveno::platform::sleepMs(pause::kSerialProbeEnd);
    return present ? 1 : 0;
}

int16_t lumaro_ChkAddArrival(const char* name) {
    return kaveno::table::addArrival(
        name, {kaveno::ids::kLuMaroDefaultVid, kaveno::ids::kLuMaroDefaultPid,
               kaveno::ids::kLuMaroHotPlugPid, KAVENO_PRODUCT_LUMARO, markUsbAttached});
}

int16_t lumaro_ChkDelRemoval(const char* name) {
    // The removal runs through kaveno::guarded with 0 as its fallback result.
    return kaveno::guarded<int16_t>(0, [&] { return kaveno::table::removeByName(name); });
}

int16_t lumaro_ScanComPorts() {
    // Probing changes iActDev, so the caller's active device is restored after the scan.
    const int16_t previous = iActDev;
    const kaveno::serial::PortSearch search{{kLuMaroBaud, &CPort::SetTimeoutFor_luMaro},
                                            portSearched,
                                            lumaro_IsDevicePresent,
                                            markLuMaroReader};
    const int entered = kaveno::serial::scanPorts(search);
    iActDev = previous;
    return entered > 0 ? 1 : 0;
}
int16_t lumaro_ComConnect(int64_t* deviceId) {
    if (!lumaro_ScanComPorts()) return 0;
    // Entry 0 becomes active and its iDID is reported, whichever entry the scan added.
    iActDev = 0;
    if (deviceId) *deviceId = DevDat[0].iDID;
    return 1;
}

int16_t lumaro_comConnect() {
    int64_t deviceId = 0;
    return lumaro_ComConnect(&deviceId);
}

int16_t lumaro_ComConnectPort(uint16_t port, int64_t* deviceId) {
    return kaveno::serial::connectOnePort(port, deviceId, scanAll);
}
int16_t lumaro_comConnectPort(uint16_t port) {
    int64_t deviceId = 0;
    return lumaro_ComConnectPort(port, &deviceId);
}

int16_t lumaro_ComDisconnect() {
    // The result is 0 without an active entry or a port; otherwise it is whatever Disconnect
    // returns.
    if (!kaveno::activeIndexInTable() || !kaveno::activeEntry().pPort) return 0;
    return static_cast<int16_t>(kaveno::activeEntry().pPort->Disconnect());
}
