#include "sim/pekudo_sensor.h"

#include "sim/sim_state_file.h"

#include <string>

namespace kaveno::sim {

namespace {

// The sensor's default vendor/product IDs.
constexpr int32_t kSensorVid = 0xF1A0;
constexpr int32_t kSensorPid = 0x0C01;

// Byte 3 of the sonar block is the sensor's own 40 kHz cycle count: a write
// does not change it.
constexpr int kCycleCountByte = 2;

std::string blockName(const char* set, int index) {
    return std::string(set) + ".block" + std::to_string(index);
}

}  // namespace

const SensorBlocks& PekudoSensor::factoryDefaults() {
    static const SensorBlocks factory = {{
        // sonar: LED flags, ping rate / 4 (300 ms), cycle count, min and max
        // distance in counts (14 and 40 inches), debounce out/in, start delay
        Report{0x05, 0x4B, 0x10, 0x31, 0x8B, 0x05, 0x02, 0x0A},
        // walk-away keys 1: 2 keys, 128 ms apart, modifiers
        Report{0x02, 0x02, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00},
        // walk-away keys 2: flags, minimum repeat rate, key codes
        Report{0x01, 0x03, 0x0F, 0x28, 0x00, 0x00, 0x00, 0x00},
        // walk-up keys 1: 1 key, 64 ms
        Report{0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
        // walk-up keys 2: flags, reserved byte, key codes
        Report{0x02, 0x5A, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x00},
        // idle: reserved, press rate, modifiers, code, flags, dead-man delta,
        // dead-man time, blanking time
        Report{0x03, 0x00, 0x00, 0x00, 0x01, 0x11, 0x3C, 0x07},
    }};
    return factory;
}

PekudoSensor::PekudoSensor()
    : SimulatedDevice("pekudo", kSensorVid, kSensorPid),
      working_(factoryDefaults()),
      user_(factoryDefaults()) {}

bool PekudoSensor::handleReport(const Report& report) {
    // Command codes have bit 7 set; the data bytes of a write start with a
    // byte below 0x80.
    if (report[0] >= 0x80) return handleCommand(report);
    return handleData(report);
}

bool PekudoSensor::handleCommand(const Report& request) {
    using namespace sensor_cmd;
    answer_.reset();
    target_ = Target::None;
    const uint8_t code = request[0];
    if (code >= kFirstBlock && code <= kLastBlock) {
        targetBlock_ = code - kFirstBlock;
        answer_ = working_[targetBlock_];
        target_ = Target::Block;
        return true;
    }
    switch (code) {
        case kIdentity:
            answer_ = Report{static_cast<uint8_t>(luid_ & 0xFF),
                             static_cast<uint8_t>(luid_ >> 8),
                             static_cast<uint8_t>(did_ & 0xFF),
                             static_cast<uint8_t>(did_ >> 8),
                             aux_[0],
                             aux_[1],
                             aux_[2],
                             aux_[3]};
            target_ = Target::Luid;
            return true;
        case kRange: answer_ = Report{status_, distance_, 0, 0, 0, 0, 0, 0}; return true;
        case kCommit: commit(request[1]); return true;
        case kFactory:
            working_ = factoryDefaults();
            pending_ = {};
            keyboard_ = kKeysOn;
            stored();
            return true;
        case kKeysOn:
        case kKeysHalted: keyboard_ = code; return true;
        case kRestoreUser:
            working_ = user_;
            pending_ = {};
            stored();
            return true;
        case kSaveUser:
            user_ = working_;
            stored();
            return true;
        default: return false;
    }
}

bool PekudoSensor::handleData(const Report& data) {
    const Target target = target_;
    target_ = Target::None;
    switch (target) {
        case Target::Block: pending_[targetBlock_] = data; return true;
        case Target::Luid:
            // d1 is 0, then the LUID low byte first; it is kept at once.
            if (data[0] != 0) return false;
            luid_ = static_cast<uint16_t>(data[1] | data[2] << 8);
            stored();
            return true;
        case Target::None: break;
    }
    return false;
}

void PekudoSensor::commit(uint8_t mask) {
    commits_.push_back(mask);
    for (int i = 0; i < kSensorBlocks; ++i) {
        if (!(mask & (1u << i)) || !pending_[i]) continue;
        Report bytes = *pending_[i];
        if (i == 0) bytes[kCycleCountByte] = working_[0][kCycleCountByte];
        working_[i] = bytes;
    }
    pending_ = {};
    stored();
}

bool PekudoSensor::answer(Report& out) {
    if (!answer_) return false;
    out = *answer_;
    return true;
}

void PekudoSensor::saveState(StateItems& items) const {
    putU16(items, "luid", luid_);
    putBytes(items, "status", &status_, 1);
    putBytes(items, "distance", &distance_, 1);
    putBytes(items, "keyboard", &keyboard_, 1);
    for (int i = 0; i < kSensorBlocks; ++i) {
        putBytes(items, blockName("working", i), working_[i].data(), 8);
        putBytes(items, blockName("user", i), user_[i].data(), 8);
    }
}

void PekudoSensor::loadState(const StateItems& items) {
    getU16(items, "luid", luid_);
    getBytes(items, "status", &status_, 1);
    getBytes(items, "distance", &distance_, 1);
    getBytes(items, "keyboard", &keyboard_, 1);
    for (int i = 0; i < kSensorBlocks; ++i) {
        getBytes(items, blockName("working", i), working_[i].data(), 8);
        getBytes(items, blockName("user", i), user_[i].data(), 8);
    }
}

}  // namespace kaveno::sim
