// The kaVeno family's presence probe, and its searches: the serial ports and
// the hosts behind bridges, each probed with it.
#include "protocol/connect.h"

#include "core/state.h"
#include "net/ip_connect.h"
#include "protocol/commands.h"
#include "protocol/exchange.h"
#include "protocol/serial_frame.h"
#include "serial/port_search.h"

namespace {

// When the last octet d is 0, the bridge search tries hosts kFirstHost to kLastHost of a.b.c, that
// is 1 to 254, so host numbers 0 and 255 are never probed.
constexpr int kFirstHost = 1;
constexpr int kLastHost = 254;

// Handed to the port search along with the presence probe. It sets the entry's product to kaVeno,
// resets iPlusState to 0 and sets both the separator/field-data and part-number support flags.
void markKaVenoReader(tsDevDat& entry) {
    entry.iProduct = KAVENO_PRODUCT_KAVENO;
    entry.iPlusState = 0;
    entry.bSFDSupported = entry.bPartNumSupported = 1;
}

// A full serial scan with no device-id output, used by connectOnePort as its scanning step.
int16_t scanAll() { return kaveno_ComConnect(nullptr); }

}  // namespace

int16_t kaveno_IsDevicePresent() {
    using namespace kaveno::protocol;
    if (activeIsSerial()) {
        // Two tries, so a single lost frame is not taken as absence. The first answered try
        // returns 1.
        for (int attempt = 0; attempt < 2; ++attempt) {
            tsSerialFrame frame =
                makeSerialFrame(kaveno::cmd::kInsReadLuid, kaveno::cmd::kPresenceParam,
                                kaveno::cmd::kPresenceParam, 4);
            if (kaveno_SerialRead(&frame, 4, 0)) return 1;
        }
        return 0;
    }
    // Over USB, only the success of the exchange counts; the answer bytes are never checked.
    const Report probe{kaveno::cmd::kLuidDid, 0, 0, 0, 0, 0, 0, 0};
    Report answer{};
    return usbQuery(probe, answer) ? 1 : 0;
}

int16_t kaveno_ComConnect(int64_t* deviceId) {
    // The table count is saved before it is zeroed. Success needs at least one entry and a count
    // that differs from the saved one. For example, with 2 readers before and 2 found again, the
    // call returns 0.
    const int16_t before = iDevsFnd;
    iDevsFnd = 0;
    iActDev = 0;
    const kaveno::serial::PortSearch search{
        {static_cast<unsigned long>(defaultbaudrate), &CPort::SetTimeoutFor_kaVeno},
        kaveno::serial::inSearchRange,
        kaveno_IsDevicePresent,
        markKaVenoReader};
    kaveno::serial::scanPorts(search);
    // The first table entry becomes active again after the scan, and its iDID is the id reported.
    iActDev = 0;
    if (iDevsFnd == 0 || iDevsFnd == before) return 0;
    if (deviceId) *deviceId = DevDat[0].iDID;
    return 1;
}

int16_t kaveno_ComConnectPort(uint16_t port, int64_t* deviceId) {
    return kaveno::serial::connectOnePort(port, deviceId, scanAll);
}

int16_t kaveno_comConnect() {
    int64_t deviceId = 0;
    return kaveno_ComConnect(&deviceId);
}

int16_t kaveno_comConnectPort(uint16_t port) {
    int64_t deviceId = 0;
    return kaveno_ComConnectPort(port, &deviceId);
}

int16_t kaveno_IPConnect_Serial(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port) {
    // With d 0 the range is 1..254; with d 7 it is 7..7. d itself is also passed on.
    const int first = d == 0 ? kFirstHost : d;
    const int last = d == 0 ? kLastHost : d;
    return kaveno::net::connectSerialHosts(a, b, c, d, first, last, port, kaveno_IsDevicePresent);
}

int16_t kaveno_IPConnect(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port) {
    // No bridge listens on TCP port 0: nothing to try.
    if (port == 0) return 0;
    const int16_t result = kaveno_IPConnect_Serial(a, b, c, d, port);
    // The feature-report way runs only when the serial-frame way returned 0.
    return result ? result : kaveno_IPConnect_USBFR(a, b, c, d, port);
}
