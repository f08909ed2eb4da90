// Direct actions and reader settings outside the configuration blocks:
// beep, factory reset, beeper volume, BTLE, baud rate, hash keys.
#include "protocol/device_actions.h"

#include "core/device_list.h"
#include "core/state.h"
#include "platform/clock.h"
#include "protocol/commands.h"
#include "protocol/config_read.h"
#include "protocol/exchange.h"
#include "protocol/serial_frame.h"
#include "serial/acp.h"

#include <algorithm>
#include <cstring>

using kaveno::protocol::Report;

namespace {

namespace proto = kaveno::protocol;

// After a factory reset the code waits 1.2 s before reading the configuration back.
constexpr uint32_t kResetPauseMs = 1200;
constexpr uint8_t kMaxBeeps = 5;
constexpr uint8_t kMaxLongBeeps = 2;
// Bit 7 of the beep count byte selects long beeps; the low bits keep the count.
constexpr uint8_t kLongBeepBit = 0x80;
// In byte 2 of the BTLE answer, bit 7 marks a module as present and the low two bits hold its
// configuration.
constexpr uint8_t kBtlePresentBit = 0x80;
constexpr uint8_t kBtleConfigMask = 0x03;

// Info request layout: byte 0 is kInfo, byte 1 the sub-command, byte 2 the parameter, and bytes
// 3..7 stay 0.
Report infoRequest(uint8_t sub, uint8_t param = 0) {
    Report r{};
    r[0] = kaveno::cmd::kInfo;
    r[1] = sub;
    r[2] = param;
    return r;
}

// Serial command frame: header and status word only.
bool serialCommand(uint8_t ins, uint8_t p1, uint8_t p2) {
    tsSerialFrame frame = proto::makeSerialFrame(ins, p1, p2, 0);
    return kaveno_SerialCommand(&frame) != 0;
}

// Serial read frame without data: header, procedure byte, status word.
bool serialSetting(uint8_t ins, uint8_t p1, uint8_t p2) {
    tsSerialFrame frame = proto::makeSerialFrame(ins, p1, p2, 0);
    return kaveno_SerialRead(&frame, 4, 0) != 0;
}

// Serial short read of one answer byte; -1 when it failed.
int16_t serialByteQuery(uint8_t ins, uint8_t p1) {
    tsSerialFrame frame = proto::makeSerialFrame(ins, p1, 0, 0);
    frame.ucExtra6 = 1;
    if (!kaveno_SerialShortRead(&frame, true)) return -1;
    return frame.ucRx[0];
}

bool anyNonZero(const Report& answer) {
    return std::any_of(answer.begin(), answer.end(), [](uint8_t b) { return b != 0; });
}

// The count byte that the beep command carries.
uint8_t beepCountByte(uint8_t count, int16_t longBeep) {
    // Traces: count 0 on a non-ZQ4 reader becomes 1. Count 9 with longBeep set is limited to 5,
    // then to 2, then ORed with 0x80 to give 0x82. Count 0 on a ZQ4 reader stays 0, or becomes
    // 0x80 with longBeep.
    if (count == 0 && !isZQ4Reader()) count = 1;
    count = std::min(count, kMaxBeeps);
    if (longBeep != 0) count = static_cast<uint8_t>(std::min(count, kMaxLongBeeps) | kLongBeepBit);
    return count;
}

// The BTLE state query; false when the exchange failed.
bool queryBtle(Report& answer) {
    return proto::usbQuery(infoRequest(kaveno::cmd::kInfoBtleState), answer);
}

}  // namespace

int16_t kaveno_BeepNow(uint8_t count, int16_t longBeep) {
    // The count byte is clamped once, before the transport split, so the ACP, serial and USB paths
    // all send the same value.
    const uint8_t countByte = beepCountByte(count, longBeep);
    kaveno::activeEntry().lLastLibErr = 0;
    if (proto::activeIsSerial()) {
        // ACP mode is consulted only for a serial device here, whereas the factory reset checks it
        // before the transport.
        if (useACPMode != 0) return acp_BeepNow(countByte);
        return serialCommand(kaveno::cmd::kInsInfo, kaveno::cmd::kInfoBeep, countByte) ? 1 : 0;
    }
    Report answer{};
    if (!proto::usbQuery(infoRequest(kaveno::cmd::kInfoBeep, countByte), answer)) {
        proto::orActiveError(KV_ERR_COMMAND_FAILED);
        return 0;
    }
    return 1;
}

int16_t kaveno_ResetFactoryDflts() {
    kaveno::activeEntry().lLastLibErr = 0;
    if (useACPMode != 0) return acp_ResetFactoryDflts();
    if (proto::activeIsSerial()) {
        if (!serialCommand(kaveno::cmd::kInsFactoryReset, 0, 0)) return 0;
    } else {
        Report req{};
        req[0] = kaveno::cmd::kFactoryReset;
        if (!proto::usbCommand(req)) {
            proto::orActiveError(KV_ERR_RESET_FAILED);
            return 0;
        }
    }
    // The pause comes before the read-back, and the result is 1 only when kaveno_ReadCfg returns
    // exactly 1. A reset that was accepted but whose configuration cannot be read still gives 0.
    kaveno::platform::sleepMs(kResetPauseMs);
    return kaveno_ReadCfg() == 1 ? 1 : 0;
}

int16_t kaveno_SetBeeperVolume(uint8_t volume) {
    kaveno::activeEntry().lLastLibErr = 0;
    if (proto::activeIsSerial()) {
        return serialSetting(kaveno::cmd::kInsInfo, kaveno::cmd::kInfoSetBeeperVolume, volume) ? 1
                                                                                               : 0;
    }
    Report answer{};
    if (!proto::usbQuery(infoRequest(kaveno::cmd::kInfoSetBeeperVolume, volume), answer)) {
        proto::orActiveError(KV_ERR_COMMAND_FAILED);
        return 0;
    }
    // A successful exchange is not enough: an answer whose eight bytes are all zero is treated as
    // a refusal and gives 0.
    return anyNonZero(answer) ? 1 : 0;
}

int16_t kaveno_GetBeeperVolume() {
    kaveno::activeEntry().lLastLibErr = 0;
    if (proto::activeIsSerial()) {
        return serialByteQuery(kaveno::cmd::kInsInfo, kaveno::cmd::kInfoBeeperVolume);
    }
    Report answer{};
    if (!proto::usbQuery(infoRequest(kaveno::cmd::kInfoBeeperVolume), answer)) {
        proto::orActiveError(KV_ERR_COMMAND_FAILED);
        return -1;
    }
    // The volume is answer byte 2, but an all-zero answer gives -1. An answer with byte 2 zero and
    // some other byte set gives volume 0.
    return anyNonZero(answer) ? answer[2] : -1;
}

int16_t kaveno_SetBTLEConfiguration(uint8_t value) {
    kaveno::activeEntry().lLastLibErr = 0;
    Report answer{};
    // There is no transport check: the BTLE setting always goes as a USB report. Its answer is
    // read but not inspected.
    if (!proto::usbQuery(infoRequest(kaveno::cmd::kInfoSetBtle, value), answer)) {
        proto::orActiveError(KV_ERR_BTLE_SET);
        return 0;
    }
    return 1;
}

int16_t kaveno_GetBTLEConfiguration() {
    kaveno::activeEntry().lLastLibErr = 0;
    Report answer{};
    if (!queryBtle(answer)) {
        proto::orActiveError(KV_ERR_BTLE_QUERY);
        return -1;
    }
    // For example, byte 0x82 gives configuration 2, while 0x03 without bit 7 gives -1.
    return (answer[2] & kBtlePresentBit) != 0 ? (answer[2] & kBtleConfigMask) : -1;
}

int16_t kaveno_IsBTLEPresent() {
    kaveno::activeEntry().lLastLibErr = 0;
    Report answer{};
    if (!queryBtle(answer)) {
        proto::orActiveError(KV_ERR_BTLE_QUERY);
        return 0;
    }
    return (answer[2] & kBtlePresentBit) != 0 ? 1 : 0;
}

int16_t kaveno_ReadBaudRate() {
    if (!proto::activeIsSerial()) return -1;
    // A failed serial query also gives -1, so -1 means either not serial or no answer.
    return serialByteQuery(kaveno::cmd::kInsBaud, kaveno::cmd::kBaudRead);
}

int16_t kaveno_WriteBaudRate(uint8_t code) {
    if (!proto::activeIsSerial()) return 0;
    return serialSetting(kaveno::cmd::kInsBaud, kaveno::cmd::kBaudWrite, code) ? 1 : 0;
}

int16_t kaveno_SetHashKeyData(const sHashKeyData* keys) {
    if (keys == nullptr) return 0;
    tsProxCfg& cfg = kaveno::activeCfg();
    // Nothing is sent here. The keys are copied into the active slot, and bWrtExt marks that slot
    // so the copy goes out with its next write.
    std::memcpy(&cfg.HashKeyData, keys, sizeof cfg.HashKeyData);
    cfg.bWrtExt = 1;
    kaveno::activeEntry().lLastLibErr = 0;
    return 1;
}
