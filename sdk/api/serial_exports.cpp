// Exported serial calls: device paths and search ranges, the serial
// connects and disconnect, and raw reads and writes on the active entry's
// port. None of them takes the library lock.
#include "core/device_list.h"
#include "core/dispatch.h"
#include "core/state.h"
#include "lumaro/lumaro.h"
#include "protocol/config_read.h"
#include "serial/cport.h"
#include "net/ip_connect.h"
#include "protocol/connect.h"
#include "table/entries.h"

#include <climits>
#include <cstring>

namespace {

constexpr uint16_t kLowestPort = 1;
constexpr int16_t kCharBufferSize = 1024;

// Buffers of the character-wise read calls, one each.
uint8_t readCharBuffer[kCharBufferSize];
uint8_t quickReadCharBuffer[kCharBufferSize];

bool inPortRange(uint16_t port) {
    return port >= kLowestPort && port <= kaveno::serial::kHighestPort;
}

int32_t clampLength(uint64_t length) {
    return length > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(length);
}

// The connect of ComConnect and ComConnectPort: the table is emptied, the
// families search (through `kavenoSearch` and `lumaroSearch`), then every
// device found has its configuration read.
template <typename Search, typename LuMaroSearch>
int16_t serialConnect(int64_t* deviceId, bool askPlusState, Search&& kavenoSearch,
                      LuMaroSearch&& lumaroSearch) {
    kaveno::table::emptyTableForConnect();
    bool found = false;
    if ((iConnectProduct & KAVENO_PRODUCT_KAVENO) != 0) {
        LoadkaVenoVidPidListFile();
        if (kavenoSearch()) found = true;
    }
    if ((iConnectProduct & KAVENO_PRODUCT_LUMARO) != 0 && lumaroSearch()) found = true;
    // Only a kaVeno reader is asked whether it holds several configurations.
    if (askPlusState && iDevsFnd > 0 && DevDat[0].iProduct == KAVENO_PRODUCT_KAVENO)
        SendGetKaVenoPlus();
    for (int16_t k = 0; k < iDevsFnd && k < KAVENO_MAX_DEVICES; ++k) {
        SetActDev(k);
        if (!ReadCfg()) {
            lLastCnctErr |= KV_CNCT_ERR_NOT_FOUND_OR_READ;
            SetActDev(0);
            return 0;
        }
    }
    SetActDev(0);
    // A connect that finds no reader says so in the connect error word, over
    // the whole range as on one port.
    if (!found) lLastCnctErr |= KV_CNCT_ERR_NOT_FOUND_OR_READ;
    if (found && deviceId) *deviceId = kaveno::activeEntry().iDID;
    return found ? 1 : 0;
}

// The kaVeno serial disconnect. A connection held for the feature-report way
// (bit 0 of tcpipUSBmode) is closed; a serial-protocol connection closes with
// its port.
int16_t kaveno_ComDisconnect() {
    if (tcpipUSBmode & 1) kaveno::net::closeNetworkConnection();
    tsDevDat* entry = kaveno::addressedEntry();
    if (!entry || !entry->pPort) return 0;
    return static_cast<int16_t>(entry->pPort->Disconnect());
}

// The character-wise read: -1 reads into the buffer and gives the count,
// 0..1023 gives a buffered byte (signed), anything else 0.
template <typename Reader>
int16_t readChar(int16_t index, uint8_t* buffer, Reader&& reader) {
    if (index == -1) {
        std::memset(buffer, 0, kCharBufferSize);
        return static_cast<int16_t>(reader(buffer, kCharBufferSize));
    }
    if (index < 0 || index >= kCharBufferSize) return 0;
    return static_cast<int8_t>(buffer[index]);
}

}  // namespace

extern "C" {

KAVENO_API int16_t SetComLinux(uint16_t port, const char* path) {
    if (port < kLowestPort || port > kaveno::serial::kHighestPathPort || !path) return 0;
    char* entry = LinuxDevPath[port];
    std::memset(entry, 0, kaveno::serial::kComPathSize);
    std::strncpy(entry, path, kaveno::serial::kComPathSize - 1);
    return 1;
}

KAVENO_API int16_t SetComSrchRange(uint16_t first, uint16_t second) {
    if (!inPortRange(first) || !inPortRange(second)) return 0;
    iComPortMin = first < second ? first : second;
    iComPortMax = first < second ? second : first;
    return 1;
}

KAVENO_API int16_t VirtualComSearchRange(uint16_t first, uint16_t second) {
    if (first == 0 && second == 0) {
        iVirtualComPortMin = iVirtualComPortMax = 0;
        return 1;
    }
    if (first >= second || !inPortRange(first) || !inPortRange(second)) return 0;
    iVirtualComPortMin = first;
    iVirtualComPortMax = second;
    return 1;
}

KAVENO_API int16_t ComConnect(int64_t* devId) {
    return kaveno::guarded<int16_t>(0, [&] {
        return serialConnect(
            devId, true, [] { return kaveno_ComConnect(nullptr) != 0; },
            [] { return lumaro_ComConnect(nullptr) != 0; });
    });
}

KAVENO_API int16_t ComConnectPort(uint16_t port, int64_t* devId) {
    return kaveno::guarded<int16_t>(0, [&] {
        return serialConnect(
            devId, false, [&] { return kaveno_ComConnectPort(port, nullptr) != 0; },
            [&] { return lumaro_ComConnectPort(port, nullptr) != 0; });
    });
}

KAVENO_API int16_t ComDisconnect(void) {
    return kaveno::dispatchFamily<int16_t>(
        0, [] { return kaveno_ComDisconnect(); }, [] { return lumaro_ComDisconnect(); });
}

KAVENO_API int16_t comConnect(void) {
    return kaveno::dispatchFamily<int16_t>(
        0, [] { return kaveno_comConnect(); }, [] { return lumaro_comConnect(); });
}

KAVENO_API int16_t comConnectPort(uint16_t port) {
    return kaveno::dispatchFamily<int16_t>(
        0, [&] { return kaveno_comConnectPort(port); },
        [&] { return lumaro_comConnectPort(port); });
}

KAVENO_API int64_t ReadSerialPort(uint8_t* buffer, uint64_t length) {
    return kaveno::guarded<int64_t>(0, [&]() -> int64_t {
        CPort* port = kaveno_ActivePort();
        if (!port || length == 0) return 0;
        return port->Read(buffer, clampLength(length));
    });
}

KAVENO_API int64_t QuickReadSerialPort(uint8_t* buffer, uint64_t length) {
    return kaveno::guarded<int64_t>(0, [&]() -> int64_t {
        CPort* port = kaveno_ActivePort();
        if (!port || length == 0) return 0;
        return port->QuickRead(buffer, clampLength(length));
    });
}

// The write waits until the bytes went out; nothing is discarded after it.
KAVENO_API int64_t WriteSerialPort(const uint8_t* buffer, uint64_t length) {
    return kaveno::guarded<int64_t>(0, [&]() -> int64_t {
        CPort* port = kaveno_ActivePort();
        if (!port || length == 0) return 0;
        return port->Write(buffer, clampLength(length));
    });
}

KAVENO_API int16_t readSerialPort_char(int16_t index) {
    return kaveno::guarded<int16_t>(0, [&] {
        return readChar(index, readCharBuffer, [](uint8_t* b, int16_t n) {
            return ReadSerialPort(b, static_cast<uint64_t>(n));
        });
    });
}

KAVENO_API int16_t quickReadSerialPort_char(int16_t index) {
    return kaveno::guarded<int16_t>(0, [&] {
        return readChar(index, quickReadCharBuffer, [](uint8_t* b, int16_t n) {
            return QuickReadSerialPort(b, static_cast<uint64_t>(n));
        });
    });
}

}  // extern "C"

// Time-outs are fixed on this platform: the answer says whether the active
// entry's port is connected.
KAVENO_API int16_t SetSerialTimeouts(int32_t /*readTimeout*/, int32_t /*writeTimeout*/,
                                     int32_t /*interval*/) {
    return kaveno::guarded<int16_t>(0, [] {
        if (!kaveno::activeIndexInTable() || !kaveno::activeEntry().pPort) return int16_t{0};
        return static_cast<int16_t>(kaveno::activeEntry().pPort->IsConn());
    });
}
