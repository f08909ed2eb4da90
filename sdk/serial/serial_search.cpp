// Finding kaVeno readers on serial lines: preparing an entry for a port, the
// search over the port range, the search on one port, and the disconnect.
#include "core/state.h"
#include "net/ip_connect.h"
#include "serial/cport.h"
#include "usb/discovery.h"
#include "usb/usb_driver.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kHighestPort = 256;
constexpr int16_t kSerialDevType = 1;

bool activeIndexAddressesTable() { return iActDev >= 0 && iActDev < KAVENO_MAX_DEVICES; }

}  // namespace

void kaveno_SetSerialPort(unsigned long port, unsigned long speed) {
    if (iDevsFnd < 0 || iDevsFnd >= KAVENO_MAX_DEVICES) return;
    tsDevDat& entry = DevDat[iDevsFnd];
    if (entry.pPort && entry.pPort->IsTcpIpMode()) {
        // A port left from a network connect cannot serve a serial line.
        CPort_Delete(entry.pPort);
        entry.pPort = nullptr;
    }
    if (!entry.pPort)
        entry.pPort = new CPort;
    else
        entry.pPort->Disconnect();
    entry.iDevType = kSerialDevType;
    CPort& p = *entry.pPort;
    p.SetPort(port);
    p.SetBaud(speed);
    p.SetParity(0);
    p.SetStopBits(0);
    p.SetTimeoutFor_kaVeno();
}

int16_t kaveno_ComConnect(int64_t* deviceId) {
    const int16_t before = iDevsFnd;
    iDevsFnd = 0;
    iActDev = 0;
    if (iVirtualComPortMin != 0 && iVirtualComPortMax != 0) BuildVirtualComMap();
    for (int port = 1; port <= kHighestPort && iDevsFnd < KAVENO_MAX_DEVICES; ++port) {
        if (port < iComPortMin || port > iComPortMax) continue;
        kaveno_SetSerialPort(static_cast<unsigned long>(port),
                             static_cast<unsigned long>(defaultbaudrate));
        tsDevDat& entry = DevDat[iDevsFnd];
        // A port that does not open keeps its object for the next port.
        if (!entry.pPort->Connect()) continue;
        iActDev = iDevsFnd;
        if (kaveno_IsDevicePresent()) {
            entry.bInUse = 1;
            entry.iProduct = KAVENO_PRODUCT_KAVENO;
            entry.iPlusState = 0;
            entry.bSFDSupported = entry.bPartNumSupported = 1;
            std::memset(entry.szDevName, 0, sizeof entry.szDevName);
            std::snprintf(entry.szDevName, sizeof entry.szDevName, "COM%d:", port);
            ++iDevsFnd;
        } else {
            CPort_Delete(entry.pPort);
            entry.pPort = nullptr;
        }
    }
    iActDev = 0;
    if (iDevsFnd == 0 || iDevsFnd == before) return 0;
    if (deviceId) *deviceId = DevDat[0].iDID;
    return 1;
}

int16_t kaveno_ComConnectPort(uint16_t port, int64_t* deviceId) {
    if (iDevsFnd != 0 || port == 0) {
        lLastCnctErr |= KV_CNCT_ERR_NOT_FOUND_OR_READ;
        return 0;
    }
    const uint16_t savedMin = iComPortMin;
    const uint16_t savedMax = iComPortMax;
    iComPortMin = iComPortMax = port;
    const int16_t found = kaveno_ComConnect(nullptr);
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

int16_t kaveno_ComDisconnect() {
    // A connection held for the feature-report way (bit 0 of tcpipUSBmode)
    // is closed; a serial-protocol connection closes with its port below.
    if (tcpipUSBmode & 1) kaveno::net::closeNetworkConnection();
    if (!activeIndexAddressesTable() || !DevDat[iActDev].pPort) return 0;
    return static_cast<int16_t>(DevDat[iActDev].pPort->Disconnect());
}

int16_t kaveno_comConnect() {
    int64_t deviceId = 0;
    return kaveno_ComConnect(&deviceId);
}

int16_t kaveno_comConnectPort(uint16_t port) {
    int64_t deviceId = 0;
    return kaveno_ComConnectPort(port, &deviceId);
}
