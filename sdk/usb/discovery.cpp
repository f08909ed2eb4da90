// The kaVeno family's connect: USB enumeration into the device table, the
// search kinds, the presence probe and Ping.
#include "usb/discovery.h"

#include "core/dispatch.h"
#include "core/product_ids.h"
#include "net/ip_connect.h"
#include "lumaro/lumaro.h"
#include "platform/clock.h"
#include "protocol/commands.h"
#include "protocol/exchange.h"
#include "protocol/serial_frame.h"
#include "serial/cport.h"
#include "usb/usb_driver.h"

#include <cstring>

namespace {

constexpr uint64_t kPingMinMs = 1;
constexpr uint64_t kPingMaxMs = 65535;

}  // namespace

namespace kaveno::usb {

int enterEnumeratedDevice(const char* path, void* handle, int32_t row, int32_t product) {
    if (cbIndex < 0 || cbIndex >= KAVENO_MAX_DEVICES || iDevsFnd >= KAVENO_MAX_DEVICES) {
        // A full table enters no further device; the handle it was given is
        // not kept anywhere, so it is closed here.
        UsbDriver_Close(handle);
        return iDevsFnd;
    }
    tsDevDat& entry = DevDat[cbIndex];
    entry.bInUse = 1;
    const bool vantro = row >= 0 && row < KAVENO_VIDPID_ROWS &&
                        kaVenoVidPid.row[row].VID == ids::kVantroVid &&
                        kaVenoVidPid.row[row].PID == ids::kVantroPid;
    entry.bVantro = vantro ? 1 : 0;
    void* opened = vantro ? UsbDriver_vantro_CreateFile(path) : UsbDriver_CreateFile(path);
    if (handle != nullptr) opened = handle;
    entry.hHidDev = opened ? opened : KAVENO_HID_NONE;
    entry.iVidPidIndex = row;
    entry.iProduct = product;
    entry.iDevType = 0;
    std::memset(entry.szDevName, 0, sizeof entry.szDevName);
    if (path) std::strncpy(entry.szDevName, path, sizeof entry.szDevName - 1);
    ++cbIndex;
    ++iDevsFnd;
    return iDevsFnd;
}

void closeEntryHandles(tsDevDat& entry) {
    if (entry.hHidDev != KAVENO_HID_NONE) {
        UsbDriver_Close(entry.hHidDev);
        entry.hHidDev = KAVENO_HID_NONE;
    }
    if (entry.pPort) {
        CPort_Delete(entry.pPort);
        entry.pPort = nullptr;
    }
}

void releaseEntry(tsDevDat& entry) {
    closeEntryHandles(entry);
    storeIfChanged(entry.bSFDSupported, 1);
    storeIfChanged(entry.bPartNumSupported, 1);
    storeIfChanged(entry.bInUse, 0);
    storeIfChanged(entry.iPlusState, 0);
    storeIfChanged(entry.bVantro, 0);
}

void emptyTableForConnect() {
    iActDev = iDevsFnd = 0;
    cbIndex = 0;
    listIndex = 0;
    std::memset(DevDat[0].iCardTypeList, 0, sizeof DevDat[0].iCardTypeList);
    for (tsDevDat& entry : DevDat) releaseEntry(entry);
}

}  // namespace kaveno::usb

int kaveno_EnumCallback(const char* path, void* handle, int32_t row) {
    return kaveno::usb::enterEnumeratedDevice(path, handle, row, KAVENO_PRODUCT_KAVENO);
}

void* kaveno_USBDeviceConnect(uint16_t vendorId, uint16_t productId, uint16_t* deviceId) {
    return kaveno::usb::connectFamilyDevices(vendorId, productId, deviceId, kaveno_EnumCallback);
}

void* kaveno::usb::connectFamilyDevices(uint16_t vendorId, uint16_t productId, uint16_t* deviceId,
                                        UsbEnumCallback callback) {
    const int32_t first = cbIndex;
    UsbDriver_Generator(vendorId, productId, callback);
    if (!deviceId || cbIndex <= first || first < 0 || first >= KAVENO_MAX_DEVICES)
        return KAVENO_HID_NONE;
    tsDevDat& entry = DevDat[first];
    *deviceId = entry.iDID;
    entry.lLastLibErr = lLastCnctErr;
    return entry.hHidDev;
}

int16_t kaveno_USBConnect() {
    kaveno::net::closeNetworkConnection();
    lLastCnctErr = 0;
    const int16_t before = iDevsFnd;
    if (kaveno::searches(kaveno::kSearchUsb)) {
        uint16_t deviceId = 0;
        kaveno_USBDeviceConnect(kaveno::ids::kKaVenoDefaultVid, kaveno::ids::kKaVenoDefaultPid,
                                &deviceId);
    }
    if (iDevsFnd <= before && kaveno::searches(kaveno::kSearchSerial)) {
        if (!kaveno_ComConnect(nullptr)) lLastCnctErr |= KV_CNCT_ERR_NOT_FOUND_OR_READ;
    }
    if (iDevsFnd <= before && kaveno::searches(kaveno::kSearchNetwork)) {
        if (!kaveno_IPConnect(ipAdr0, ipAdr1, ipAdr2, ipAdr3, ipPortNum)) return 0;
        if (kaveno::hasActiveDevice()) {
            kaveno::activeEntry().iProduct = KAVENO_PRODUCT_KAVENO;
            kaveno::activeEntry().iVidPidIndex = -1;
        }
    }
    if (iDevsFnd <= before) return 0;
    if (kaveno::hasActiveDevice()) kaveno::activeEntry().iProduct = KAVENO_PRODUCT_KAVENO;
    return 1;
}

int16_t kaveno_SetDevTypeSrch(uint16_t kind) {
    if (kind != kaveno::kSearchUsb && kind != kaveno::kSearchSerial &&
        kind != kaveno::kSearchNetwork && kind != kaveno::kSearchAll)
        return 0;
    iCnctDevType = kind;
    return 1;
}

int16_t kaveno_IsDevicePresent() {
    using namespace kaveno::protocol;
    if (activeIsSerial()) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            tsSerialFrame frame =
                makeSerialFrame(kaveno::cmd::kInsReadLuid, kaveno::cmd::kPresenceParam,
                                kaveno::cmd::kPresenceParam, 4);
            if (kaveno_SerialRead(&frame, 4, 0)) return 1;
        }
        return 0;
    }
    const Report probe{kaveno::cmd::kLuidDid, 0, 0, 0, 0, 0, 0, 0};
    Report answer{};
    return usbQuery(probe, answer) ? 1 : 0;
}

extern "C" {

KAVENO_API int16_t SetDevTypeSrch(uint16_t kind) {
    return kaveno::guarded<int16_t>(0, [&] { return kaveno_SetDevTypeSrch(kind); });
}

KAVENO_API int64_t Ping(void) {
    return kaveno::guarded<int64_t>(0, [] {
        const uint64_t start = kaveno::platform::nowMs();
        if (!kaveno::hasActiveDevice()) return int64_t{0};
        bool present = false;
        switch (kaveno::activeEntry().iProduct) {
            case KAVENO_PRODUCT_KAVENO: present = kaveno_IsDevicePresent() != 0; break;
            case KAVENO_PRODUCT_LUMARO: present = lumaro_IsDevicePresent() != 0; break;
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
