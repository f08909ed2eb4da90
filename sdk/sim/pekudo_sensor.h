// The sensor's side of the peKudo feature-report protocol: six parameter
// blocks that a command report asks for (the answer holds the block's eight
// bytes) or announces a write of (the next report, whose first byte is below
// 0x80, carries the eight bytes). Written blocks wait until a commit names
// them in its mask. The sensor also keeps a factory and a user default set,
// answers its identity and the distance of the object in front of it, and
// keeps the keyboard-halt state.
#pragma once

#include "sim/simulated_device.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace kaveno::sim {

// Command codes as the sensor firmware knows them.
namespace sensor_cmd {
inline constexpr uint8_t kFirstBlock = 0x80;  // blocks 0..5: 0x80..0x85
inline constexpr uint8_t kLastBlock = 0x85;
inline constexpr uint8_t kIdentity = 0x8A;
inline constexpr uint8_t kRange = 0x8F;
inline constexpr uint8_t kCommit = 0x90;
inline constexpr uint8_t kFactory = 0xA0;
inline constexpr uint8_t kKeysOn = 0xB0;
inline constexpr uint8_t kKeysHalted = 0xB1;
inline constexpr uint8_t kRestoreUser = 0xD0;
inline constexpr uint8_t kSaveUser = 0xE0;
}  // namespace sensor_cmd

inline constexpr int kSensorBlocks = 6;
using SensorBlocks = std::array<Report, kSensorBlocks>;

class PekudoSensor : public SimulatedDevice {
public:
    PekudoSensor();

    // The working blocks (index 0 = command 0x80) and the stored sets.
    SensorBlocks& blocks() { return working_; }
    const Report& block(int index) const { return working_.at(index); }
    void setBlock(int index, const Report& bytes) { working_.at(index) = bytes; }
    SensorBlocks& userDefaults() { return user_; }
    static const SensorBlocks& factoryDefaults();
    // A block written but not yet committed.
    std::optional<Report> pendingBlock(int index) const { return pending_.at(index); }

    uint16_t luid() const { return luid_; }
    void setLuid(uint16_t luid) { luid_ = luid; }
    uint16_t did() const { return did_; }
    void setDid(uint16_t did) { did_ = did; }
    // The four digits of the second firmware word, most significant first.
    void setAuxDigits(const std::array<uint8_t, 4>& digits) { aux_ = digits; }

    // The measurement the sensor reports: status byte (bit 0 in range) and raw
    // distance in counts of 1/3.472222 inch.
    void setRange(uint8_t status, uint8_t rawDistance) {
        status_ = status;
        distance_ = rawDistance;
    }
    uint8_t status() const { return status_; }
    uint8_t rawDistance() const { return distance_; }

    // 0xB0 (keys sent) or 0xB1 (halted).
    uint8_t keyboardState() const { return keyboard_; }
    std::vector<uint8_t> commitMasks() const { return commits_; }

    void saveState(StateItems& items) const override;
    void loadState(const StateItems& items) override;

protected:
    bool handleReport(const Report& report) override;
    bool answer(Report& out) override;

private:
    bool handleCommand(const Report& request);
    bool handleData(const Report& data);
    void commit(uint8_t mask);

    SensorBlocks working_;
    SensorBlocks user_;
    std::array<std::optional<Report>, kSensorBlocks> pending_;
    uint16_t luid_ = 0x2A17;
    uint16_t did_ = 0x0412;
    std::array<uint8_t, 4> aux_{1, 0, 0, 7};
    uint8_t status_ = 0x01;
    uint8_t distance_ = 0x52;
    uint8_t keyboard_ = sensor_cmd::kKeysOn;
    std::vector<uint8_t> commits_;

    // What the next get returns, and what a following data report writes.
    std::optional<Report> answer_;
    enum class Target { None, Block, Luid };
    Target target_ = Target::None;
    int targetBlock_ = 0;
};

}  // namespace kaveno::sim
