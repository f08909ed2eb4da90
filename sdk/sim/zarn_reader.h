// The multi-configuration (KaVenoPlus) reader of the Zarn/Fiss generation:
// four configurations, firmware versions per processor, a card type list,
// secure storage and BLE storage, all reached through the 0x89 commands.
#pragma once

#include "sim/kaveno_reader.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace kaveno::sim {

inline constexpr size_t kBlePageSize = 128;
inline constexpr size_t kBlePages = 3;
inline constexpr size_t kBleKeySize = 128;

class ZarnReader : public KaVenoReader {
public:
    ZarnReader();

    static constexpr int kProcessors = 3;
    static constexpr int kVersionWords = 5;
    uint32_t firmwareWord(int processor, int index) const {
        return versions_.at(processor).at(index);
    }
    void setFirmwareWord(int processor, int index, uint32_t word) {
        versions_.at(processor).at(index) = word;
    }
    const std::vector<uint16_t>& cardTypes() const { return cardTypes_; }
    void setCardTypes(std::vector<uint16_t> types) { cardTypes_ = std::move(types); }

    // Secure storage: data saved under the header bytes h0, h1 and h3.
    std::optional<std::vector<uint8_t>> secureData(uint8_t h0, uint8_t h1, uint8_t h3) const;
    void setSecureData(uint8_t h0, uint8_t h1, uint8_t h3, std::vector<uint8_t> data);
    // BLE storage: three data pages of 128 bytes and the 128-byte key.
    std::array<uint8_t, kBlePageSize * kBlePages>& bleData() { return bleData_; }
    std::array<uint8_t, kBleKeySize>& bleKey() { return bleKey_; }

    void saveState(StateItems& items) const override;
    void loadState(const StateItems& items) override;

protected:
    bool handlePlus(const Report& request, Report& answer) override;

private:
    using SecureKey = std::array<uint8_t, 3>;  // h0, h1, h3

    void secureRead(const Report& request, Report& answer);
    void secureWrite(const Report& request, Report& answer);
    void saveSecureWrite();

    std::array<std::array<uint32_t, kVersionWords>, kProcessors> versions_{};
    std::vector<uint16_t> cardTypes_;
    std::map<SecureKey, std::vector<uint8_t>> secure_;
    std::array<uint8_t, kBlePageSize * kBlePages> bleData_{};
    std::array<uint8_t, kBleKeySize> bleKey_{};

    // The secure transfer under way: what a read returns, what a write fills.
    std::optional<std::vector<uint8_t>> readSource_;
    struct SecureWrite {
        std::array<uint8_t, 4> header;
        std::array<uint8_t, 256> data;
    };
    std::optional<SecureWrite> write_;
};

}  // namespace kaveno::sim
