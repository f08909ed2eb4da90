// Preparing the ports of device entries and searching the serial ports.
#include "serial/port_search.h"

#include "core/state.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

using kaveno::serial::kHighestPort;
constexpr int16_t kSerialDevType = 1;

// Serial port numbers 1..256 index the virtual port map.
uint8_t VirtualComMap[kHighestPort + 1];

void deletePort(tsDevDat& entry) {
    CPort_Delete(entry.pPort);
    entry.pPort = nullptr;
}

}  // namespace

void BuildVirtualComMap() { std::memset(VirtualComMap, 0, sizeof VirtualComMap); }

int CheckVirtualMap(int32_t port) {
    if (port < 1 || port > kHighestPort) return 0;
    return VirtualComMap[port];
}

namespace kaveno::serial {

bool inSearchRange(int port) { return port >= iComPortMin && port <= iComPortMax; }

CPort* preparePort(tsDevDat& entry, unsigned long port, const LineSettings& line,
                   const uint8_t* bridge) {
    const bool network = bridge != nullptr;
    if (entry.pPort && entry.pPort->IsTcpIpMode() != network) deletePort(entry);
    if (!entry.pPort)
        entry.pPort = new (std::nothrow) CPort;
    else
        entry.pPort->Disconnect();
    if (!entry.pPort) return nullptr;
    entry.iDevType = kSerialDevType;
    CPort& p = *entry.pPort;
    // In network mode the port number is the TCP port, so the mode comes first.
    if (network) p.SetTcpIp(bridge[0], bridge[1], bridge[2], bridge[3]);
    p.SetPort(port);
    p.SetBaud(line.speed);
    p.SetParity(0);
    p.SetStopBits(0);
    (p.*line.timeouts)();
    return &p;
}

int scanPorts(const PortSearch& search) {
    if (iVirtualComPortMin != 0 && iVirtualComPortMax != 0) BuildVirtualComMap();
    int entered = 0;
    for (int port = 1; port <= kHighestPort && iDevsFnd >= 0 && iDevsFnd < KAVENO_MAX_DEVICES;
         ++port) {
        if (!search.searched(port)) continue;
        tsDevDat& entry = DevDat[iDevsFnd];
        CPort* line = preparePort(entry, static_cast<unsigned long>(port), search.line);
        if (!line) break;
        bool present = false;
        if (line->Connect()) {
            iActDev = iDevsFnd;
            present = search.present() != 0;
        }
        if (!present) {
            deletePort(entry);
            continue;
        }
        entry.bInUse = 1;
        search.enter(entry);
        std::memset(entry.szDevName, 0, sizeof entry.szDevName);
        std::snprintf(entry.szDevName, sizeof entry.szDevName, "COM%d:", port);
        ++iDevsFnd;
        ++entered;
    }
    return entered;
}

int16_t connectOnePort(uint16_t port, int64_t* deviceId, int16_t (*scan)()) {
    if (iDevsFnd != 0 || port == 0) {
        lLastCnctErr |= KV_CNCT_ERR_NOT_FOUND_OR_READ;
        return 0;
    }
    const uint16_t savedMin = iComPortMin;
    const uint16_t savedMax = iComPortMax;
    iComPortMin = iComPortMax = port;
    const int16_t found = scan();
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

}  // namespace kaveno::serial

void kaveno_SetSerialPort(unsigned long port, unsigned long speed) {
    if (iDevsFnd < 0 || iDevsFnd >= KAVENO_MAX_DEVICES) return;
    kaveno::serial::preparePort(DevDat[iDevsFnd], port, {speed, &CPort::SetTimeoutFor_kaVeno});
}
