#include "net/ip_connect.h"

#include "core/state.h"
#include "net/connect_scan.h"
#include "net/net_socket.h"
#include "serial/port_search.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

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
int16_t tryHost(uint8_t a, uint8_t b, uint8_t c, uint8_t d, int h, uint16_t port,
                int16_t (*present)()) {
    tsDevDat& entry = DevDat[iDevsFnd];
    const uint8_t bridge[4] = {a, b, c, static_cast<uint8_t>(h)};
    CPort* prepared =
        serial::preparePort(entry, port, {kBridgeLineSpeed, &CPort::SetTimeoutFor_kaVeno}, bridge);
    if (!prepared) return 0;
    CPort& line = *prepared;
    if (!line.Connect()) return 0;
    // The bridge that accepted the connection is asked for its MAC address.
    socket_GetMACAddress(a, b, c, h, entry.ucMACAddr);
    iActDev = iDevsFnd;
    if (!present()) {
        line.Disconnect();
        dropPort(entry);
        return 0;
    }
    std::memcpy(entry.ucIPAddr, bridge, sizeof bridge);
    entry.bInUse = 1;
    entry.iProduct = KAVENO_PRODUCT_KAVENO;
    entry.iVidPidIndex = -1;
    nameEntry(entry, a, b, c, d, port);
    ++iDevsFnd;
    return 1;
}

}  // namespace

int16_t connectSerialHosts(uint8_t a, uint8_t b, uint8_t c, uint8_t d, int first, int last,
                           uint16_t port, int16_t (*present)()) {
    int16_t result = 0;
    if (first == last) {
        // One host: its connect is made by the steps themselves.
        if (tableHasRoom() && tryHost(a, b, c, d, first, port, present)) result = 1;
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
            if (tryHost(a, b, c, d, host.host, port, present)) result = 1;
        }
        dropOfferedConnections();
    }
    return result;
}

}  // namespace kaveno::net

int16_t kaveno_IPConnect_USBFR(uint8_t, uint8_t, uint8_t, uint8_t, uint16_t) {
    // The port that the serial way left with the next free entry goes.
    if (iDevsFnd >= 0 && iDevsFnd < KAVENO_MAX_DEVICES) {
        tsDevDat& entry = DevDat[iDevsFnd];
        if (entry.pPort) entry.pPort->Disconnect();
        dropPort(entry);
    }
    return 0;
}
