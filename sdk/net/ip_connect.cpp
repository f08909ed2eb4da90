#include "net/ip_connect.h"

#include "core/state.h"
#include "net/connect_scan.h"
#include "net/net_socket.h"
#include "serial/cport.h"
#include "usb/discovery.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kFirstHost = 1;
constexpr int kLastHost = 254;
constexpr unsigned long kBridgeLineSpeed = 9600;

// The name of a reader behind a bridge: its bridge's MAC address, the
// address as the connect was given it, and the TCP port.
void nameEntry(tsDevDat& entry, uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port) {
    const uint8_t* m = entry.ucMACAddr;
    std::memset(entry.szDevName, 0, sizeof entry.szDevName);
    std::snprintf(entry.szDevName, sizeof entry.szDevName,
                  "MAC:%02X:%02X:%02X:%02X:%02X:%02X TCP/IP:%d.%d.%d.%d;Port:%d", m[0], m[1], m[2],
                  m[3], m[4], m[5], a, b, c, d, port);
}

void dropPort(tsDevDat& entry) {
    if (!entry.pPort) return;
    CPort_Delete(entry.pPort);
    entry.pPort = nullptr;
}

}  // namespace

namespace kaveno::net {

void closeNetworkConnection() {
    socket_Close();
    tcpipUSBmode &= static_cast<uint8_t>(~1u);
}

namespace {

bool tableHasRoom() { return iDevsFnd >= 0 && iDevsFnd < KAVENO_MAX_DEVICES; }

// The steps for one host: the next free entry's port connects to a.b.c.h,
// the bridge is asked for its MAC address and the reader for its presence;
// a reader is entered. 1 when it was.
int16_t tryHost(uint8_t a, uint8_t b, uint8_t c, uint8_t d, int h, uint16_t port) {
    tsDevDat& entry = DevDat[iDevsFnd];
    if (!entry.pPort)
        entry.pPort = new CPort;
    else
        entry.pPort->Disconnect();
    CPort& line = *entry.pPort;
    entry.iDevType = 1;
    line.SetTcpIp(a, b, c, static_cast<uint8_t>(h));
    line.SetPort(port);
    line.SetBaud(kBridgeLineSpeed);
    line.SetParity(0);
    line.SetStopBits(0);
    line.SetTimeoutFor_kaVeno();
    if (!line.Connect()) return 0;
    // The bridge that accepted the connection is asked for its MAC address.
    socket_GetMACAddress(a, b, c, h, entry.ucMACAddr);
    iActDev = iDevsFnd;
    if (!kaveno_IsDevicePresent()) {
        line.Disconnect();
        dropPort(entry);
        return 0;
    }
    const uint8_t address[4] = {a, b, c, static_cast<uint8_t>(h)};
    std::memcpy(entry.ucIPAddr, address, sizeof address);
    entry.bInUse = 1;
    entry.iProduct = KAVENO_PRODUCT_KAVENO;
    entry.iVidPidIndex = -1;
    nameEntry(entry, a, b, c, d, port);
    ++iDevsFnd;
    return 1;
}

}  // namespace

int16_t connectSerialHosts(uint8_t a, uint8_t b, uint8_t c, uint8_t d, int first, int last,
                           uint16_t port) {
    int16_t result = 0;
    if (first == last) {
        // One host: its connect is made by the steps themselves.
        if (tableHasRoom() && tryHost(a, b, c, d, first, port)) result = 1;
        return result;
    }
    // A range: the connects of a batch are made at once and cost one window
    // together; the hosts that accepted then go through the steps in
    // ascending order, as a walk from first to last would take them.
    std::vector<int> pending;
    for (int h = first; h <= last; ++h) pending.push_back(h);
    while (!pending.empty() && tableHasRoom()) {
        const size_t untried = pending.size();
        const std::vector<AcceptedHost> accepted = connectBatch(a, b, c, port, pending);
        // Not one socket could be made: the remaining hosts cannot be tried.
        if (pending.size() == untried) break;
        for (const AcceptedHost& host : accepted)
            offerConnection(a, b, c, host.host, port, host.fd);
        for (const AcceptedHost& host : accepted) {
            // A full table takes no further reader.
            if (!tableHasRoom()) break;
            if (tryHost(a, b, c, d, host.host, port)) result = 1;
        }
        dropOfferedConnections();
    }
    return result;
}

}  // namespace kaveno::net

int16_t kaveno_IPConnect_Serial(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port) {
    const int first = d == 0 ? kFirstHost : d;
    const int last = d == 0 ? kLastHost : d;
    return kaveno::net::connectSerialHosts(a, b, c, d, first, last, port);
}

int16_t kaveno_IPConnect_USBFR(uint8_t, uint8_t, uint8_t, uint8_t, uint16_t) {
    // The port that the serial way left with the next free entry goes.
    if (iDevsFnd >= 0 && iDevsFnd < KAVENO_MAX_DEVICES) {
        tsDevDat& entry = DevDat[iDevsFnd];
        if (entry.pPort) entry.pPort->Disconnect();
        dropPort(entry);
    }
    return 0;
}

int16_t kaveno_IPConnect(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port) {
    // No bridge listens on TCP port 0: nothing to try.
    if (port == 0) return 0;
    const int16_t result = kaveno_IPConnect_Serial(a, b, c, d, port);
    return result ? result : kaveno_IPConnect_USBFR(a, b, c, d, port);
}
