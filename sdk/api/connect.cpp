// The kaVeno family's connect, which composes the USB, serial and network
// searches; the search kind; Ping, which probes a reader of either family.
#include "api/connect.h"

#include "core/dispatch.h"
#include "core/product_ids.h"
#include "lumaro/lumaro.h"
#include "net/ip_connect.h"
#include "platform/clock.h"
#include "protocol/connect.h"
#include "usb/discovery.h"

namespace {

// Ping's result is clamped to 1..65535 ms, so a reader that answers never reports 0, which Ping
// uses for an absent or unprobed reader; a 0 ms probe gives 1, a 70000 ms one gives 65535.
constexpr uint64_t kPingMinMs = 1;
constexpr uint64_t kPingMaxMs = 65535;

// Only the four known search kinds are accepted; any other value leaves iCnctDevType as it was and
// gives 0.
int16_t setSearchKind(uint16_t kind) {
    if (kind != kaveno::kSearchUsb && kind != kaveno::kSearchSerial &&
        kind != kaveno::kSearchNetwork && kind != kaveno::kSearchAll)
        return 0;
    iCnctDevType = kind;
    return 1;
}

}  // namespace

int16_t kaveno_USBConnect() {
    // Any earlier network connection is closed before searching.
    kaveno::net::closeNetworkConnection();
    lLastCnctErr = 0;
    const int16_t before = iDevsFnd;
    // Each later search runs only while iDevsFnd has not grown past its count at entry, so a
    // reader found over USB skips the serial and network searches.
    if (kaveno::searches(kaveno::kSearchUsb)) {
        uint16_t deviceId = 0;
        kaveno_USBDeviceConnect(kaveno::ids::kKaVenoDefaultVid, kaveno::ids::kKaVenoDefaultPid,
                                &deviceId);
    }
    if (iDevsFnd <= before && kaveno::searches(kaveno::kSearchSerial)) {
        if (!kaveno_ComConnect(nullptr)) lLastCnctErr |= KV_CNCT_ERR_NOT_FOUND_OR_READ;
    }
    if (iDevsFnd <= before && kaveno::searches(kaveno::kSearchNetwork)) {
        // A failed network connect returns 0 at once, keeping any serial error bit in
        // lLastCnctErr.
        if (!kaveno_IPConnect(ipAdr0, ipAdr1, ipAdr2, ipAdr3, ipPortNum)) return 0;
        if (kaveno::hasActiveDevice()) {
            kaveno::activeEntry().iProduct = KAVENO_PRODUCT_KAVENO;
            // A network entry has no VID/PID table index, so it is marked -1.
            kaveno::activeEntry().iVidPidIndex = -1;
        }
    }
    if (iDevsFnd <= before) return 0;
    if (kaveno::hasActiveDevice()) kaveno::activeEntry().iProduct = KAVENO_PRODUCT_KAVENO;
    return 1;
}

extern "C" {

KAVENO_API int16_t SetDevTypeSrch(uint16_t kind) {
    return kaveno::guarded<int16_t>(0, [&] { return setSearchKind(kind); });
}

KAVENO_API int64_t Ping(void) {
    return kaveno::guarded<int64_t>(0, [] {
        const uint64_t start = kaveno::platform::nowMs();
        if (!kaveno::hasActiveDevice()) return int64_t{0};
        bool present = false;
        switch (kaveno::activeEntry().iProduct) {
            case KAVENO_PRODUCT_KAVENO: present = kaveno_IsDevicePresent() != 0; break;
            case KAVENO_PRODUCT_LUMARO: present = lumaro_IsDevicePresent() != 0; break;
            // Readers of other families are not probed and give 0.
            default: break;
        }
        if (!present) return int64_t{0};
        uint64_t elapsed = kaveno::platform::nowMs() - start;
        if (elapsed < kPingMinMs) elapsed = kPingMinMs;
        if (elapsed > kPingMaxMs) elapsed = kPingMaxMs;
        return static_cast<int64_t>(elapsed);
    });
}

}  // extern "C"
