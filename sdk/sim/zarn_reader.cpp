#include "sim/zarn_reader.h"

#include "sim/sim_state_file.h"

#include <algorithm>

namespace kaveno::sim {

using namespace reader_cmd;

namespace {

// Factory configurations, one row per configuration: the four blocks as the
// reader stores them, then the card type and priority, and the facility and
// ID bit lengths that its separator/field data describe.
//
// Block 0: FAC length, ID length, parity counts (trail << 4 | lead), ID bits,
//          total bits, FAC/ID delimiter, end-line character, display flags.
// Block 1: 0, bit stream time-out / 4, ID hold / 50, lock-out / 50,
//          key press / 4, key release / 4, flags-3 byte, ExFeatures01
//          (0x80 long parity counts, 0x40 extended output, 0x20 ASCII).
// Block 2: LED/relay/beeper states, flags-2 byte, two card-gone characters,
//          character counts (trail << 4 | lead), lead then trail characters.
// Block 3: parity excess (lead, trail), reader words, byte 5 bit 1 extended
//          precision math, byte 6 bit 1 AZERTY shift lock, output format.
struct FactoryRow {
    std::array<Block, 4> blocks;
    uint16_t cardType;
    uint8_t cardPriority;
    uint8_t facBits;
    uint8_t idBits;
};

const FactoryRow kFactory[] = {
    {{{{5, 10, 0x11, 16, 26, ':', 0x0D, 0x1D},
       {0, 25, 20, 30, 2, 2, 0x40, 0xE0},
       {0x09, 0x11, 0x1B, 0x7E, 0x21, 'K', '#', 0x0D},
       {0, 0, 0x11, 0x22, 0x33, 0x02, 0x00, 0x01}}},
     0x0101,
     1,
     8,
     16},
    {{{{4, 8, 0x11, 20, 35, '-', 0x0D, 0x1F},
       {0, 30, 24, 20, 3, 3, 0x70, 0xC0},
       {0x0A, 0x15, 0x2A, 0x2B, 0x12, 'P', 'X', '!'},
       {0, 0, 0x12, 0x24, 0x36, 0x00, 0x02, 0x00}}},
     0x0201,
     0,
     12,
     20},
    {{{{3, 14, 0x00, 32, 32, ',', 0x09, 0x41},
       {0, 20, 40, 36, 4, 2, 0x06, 0xE0},
       {0x0B, 0x54, 0x3C, 0x3E, 0x30, 'a', 'b', 'c'},
       {0, 0, 0x13, 0x26, 0x39, 0x03, 0x01, 0x01}}},
     0x0305,
     1,
     8,
     32},
    {{{{8, 16, 0x11, 24, 37, '/', 0x0D, 0x9D},
       {0, 50, 10, 60, 2, 4, 0x80, 0xC2},
       {0x19, 0x13, 0x5B, 0x5D, 0x03, '<', '>', '|'},
       {0, 0, 0x14, 0x28, 0x3C, 0x00, 0x00, 0x01}}},
     0x0801,
     0,
     12,
     24},
};

// Separator/field data in the long header form: a 4-byte header (two field
// definitions of 4 bytes, one separator definition of 2 bytes, all 16 blocks
// held), the definitions, then the separator text.
std::array<uint8_t, kExtendedSize> fieldLayout(const FactoryRow& row) {
    std::array<uint8_t, kExtendedSize> sfd{};
    const uint8_t bytes[] = {
        0x24,
        0x42,
        0x21,
        0x10,  // header
        0x01,
        0x00,
        1,
        row.facBits,  // FAC field
        0x02,
        0x00,
        static_cast<uint8_t>(1 + row.facBits),
        row.idBits,  // ID field
        0x03,
        0x00,              // separator
        row.blocks[0][5],  // separator text
    };
    std::copy(std::begin(bytes), std::end(bytes), sfd.begin());
    return sfd;
}

ReaderProfile zarnProfile() {
    ReaderProfile profile;
    for (const FactoryRow& row : kFactory) {
        ConfigData config;
        config.blocks = row.blocks;
        config.extended = fieldLayout(row);
        config.cardType = row.cardType;
        config.cardPriority = row.cardPriority;
        profile.factory.push_back(config);
    }
    profile.luid = 0x1234;
    profile.did = 0x0920;
    profile.partNumber = "KVZ2-4000-U1";
    profile.strings = {
        {device_string::kSerialNumber, "ZS21000473"},
        {device_string::kPlatformType, "Zarn KV-4000"},
        {device_string::kFullFirmwareVersion, "2.5.1.0-1187"},
        {device_string::kBuildDate, "2024-03-18"},
        {device_string::kCopyright, "(c) Velotra"},
        {device_string::kFirmwareFileName, "Z2KV0251.bin"},
        {device_string::kCpuInfo, "CPU0 M4F CPU1 M0+"},
    };
    profile.esn = "5A52000173E94C1D";
    profile.hasBeeperVolume = true;
    profile.beeperVolume = 3;
    profile.hasBtle = true;
    profile.btleConfig = 1;
    profile.keepsExtendedBlock = true;
    return profile;
}

constexpr uint8_t kSecureHeader = 0x00;  // report byte 3 of a header request
constexpr uint8_t kSecureSave = 0xFF;    // report byte 3 of the save request
constexpr int kSecureBlocks = 64;        // 4-byte blocks of the 256-byte area
// BLE storage answers the secure headers with these first bytes.
constexpr uint8_t kBleReadKind = 0x10;
constexpr uint8_t kBleWriteKind = 0x11;
constexpr uint8_t kBleArea = 0x01;
constexpr uint8_t kBleKeyPage = 0x10;

std::string secureName(const std::array<uint8_t, 3>& key) {
    return "secure." + toHex(key.data(), key.size());
}

}  // namespace

ZarnReader::ZarnReader() : KaVenoReader("zarn", zarnProfile()) {
    versions_[0] = {0x02050100, 0x01000300, 0x03010000, 0, 0};
    versions_[1] = {0x01040002, 0x01000001, 0, 0, 0};
    versions_[2] = {0x00010203, 0x00010001, 0, 0, 0};
    cardTypes_ = {0x0101, 0x0102, 0x0201, 0x0305, 0x0401, 0x0507, 0x0801, 0x0A02, 0x0C01};
}

std::optional<std::vector<uint8_t>> ZarnReader::secureData(uint8_t h0, uint8_t h1,
                                                           uint8_t h3) const {
    const auto it = secure_.find({h0, h1, h3});
    if (it == secure_.end()) return std::nullopt;
    return it->second;
}

void ZarnReader::setSecureData(uint8_t h0, uint8_t h1, uint8_t h3, std::vector<uint8_t> data) {
    secure_[{h0, h1, h3}] = std::move(data);
}

bool ZarnReader::handlePlus(const Report& request, Report& answer) {
    const uint8_t sub = request[1];
    switch (sub) {
        case kPlusState:
            answer = {kPlus, kPlusState, static_cast<uint8_t>(selectedConfig()),
                      static_cast<uint8_t>(configurations())};
            return true;
        case kPlusSelect:
            if (selectConfig(request[2])) {
                answer = {kPlus, kPlusSelect, request[2]};
            } else {
                answer = {kPlus, 0x00, request[2]};
            }
            return true;
        case kPlusMove: {
            const int from = request[2];
            const int to = request[3];
            // Sets 1 (working) and 2 (user defaults) can be written; the
            // factory set only read.
            const bool valid = from >= 1 && from <= 3 && (to == 1 || to == 2) && request[4] == 0 &&
                               request[5] == 0xFF;
            if (!valid) return false;
            moveSet(static_cast<StoredSet>(from), static_cast<StoredSet>(to));
            answer = request;
            return true;
        }
        case kPlusVersion: {
            const int processor = request[2];
            const int index = request[3];
            const uint32_t word =
                processor < kProcessors && index < kVersionWords ? versions_[processor][index] : 0;
            answer = {request[0],
                      request[1],
                      request[2],
                      request[3],
                      static_cast<uint8_t>(word >> 24),
                      static_cast<uint8_t>(word >> 16),
                      static_cast<uint8_t>(word >> 8),
                      static_cast<uint8_t>(word)};
            return true;
        }
        case kPlusCardTypes: {
            const size_t first = static_cast<size_t>(request[2]) * 4;
            for (size_t i = 0; i < 4 && first + i < cardTypes_.size(); ++i) {
                answer[2 * i] = static_cast<uint8_t>(cardTypes_[first + i]);
                answer[2 * i + 1] = static_cast<uint8_t>(cardTypes_[first + i] >> 8);
            }
            return true;
        }
        case kPlusSecureRead: secureRead(request, answer); return true;
        case kPlusSecureWrite: secureWrite(request, answer); return true;
        default: answer = {kPlus, sub}; return true;
    }
}

// Secure reads: a header names the stored item (the BLE headers name a BLE
// page or the key); then block k answers its four bytes after the echo. A
// request out of order gets an answer without echo.
void ZarnReader::secureRead(const Report& request, Report& answer) {
    answer.fill(0);
    if (request[2] != 0) return;
    const uint8_t block = request[3];
    if (block == kSecureHeader) {
        const uint8_t h0 = request[4], h1 = request[5], h3 = request[7];
        // A BLE header with bit 7 set in its last byte confirms the page or
        // key that the header before it selected (the data pages confirm
        // with 0x80 whatever the page); it selects only when nothing is.
        if (h0 == kBleReadKind && h1 == kBleArea && (h3 & 0x80) && readSource_) {
            answer = request;
            return;
        }
        readSource_.reset();
        if (h0 == kBleReadKind && h1 == kBleArea) {
            const uint8_t page = h3 & 0x7F;
            if (page < kBlePages) {
                readSource_.emplace(bleData_.begin() + page * kBlePageSize,
                                    bleData_.begin() + (page + 1) * kBlePageSize);
            } else if (page == kBleKeyPage) {
                readSource_.emplace(bleKey_.begin(), bleKey_.end());
            } else {
                return;
            }
        } else {
            const auto it = secure_.find({h0, h1, h3});
            readSource_ = it == secure_.end() ? std::vector<uint8_t>() : it->second;
        }
        answer = request;
        return;
    }
    if (!readSource_ || block > kSecureBlocks) return;
    std::copy_n(request.begin(), 4, answer.begin());
    const size_t start = static_cast<size_t>(block - 1) * 4;
    for (size_t i = 0; i < 4 && start + i < readSource_->size(); ++i) {
        answer[4 + i] = (*readSource_)[start + i];
    }
}

// Secure writes: the header announces the item and its length, blocks fill a
// 256-byte area, the save request stores it. A second save without a new
// header (the BLE pages end with two) is answered and stores nothing.
void ZarnReader::secureWrite(const Report& request, Report& answer) {
    answer.fill(0);
    if (request[2] != 0) return;
    const uint8_t block = request[3];
    if (block == kSecureHeader) {
        write_ = SecureWrite{{request[4], request[5], request[6], request[7]}, {}};
    } else if (block == kSecureSave) {
        if (write_) saveSecureWrite();
    } else {
        if (!write_ || block > kSecureBlocks) return;
        std::copy_n(request.begin() + 4, 4, write_->data.begin() + (block - 1) * 4);
    }
    answer = request;
}

void ZarnReader::saveSecureWrite() {
    const std::array<uint8_t, 4>& header = write_->header;
    const size_t length = header[2];
    if (header[0] == kBleWriteKind && header[1] == kBleArea && header[3] < kBlePages) {
        std::copy_n(write_->data.begin(), std::min(length, kBlePageSize),
                    bleData_.begin() + header[3] * kBlePageSize);
    } else if (header[0] == kBleWriteKind && header[1] == kBleArea && header[3] == kBleKeyPage) {
        std::copy_n(write_->data.begin(), std::min(length, kBleKeySize), bleKey_.begin());
    } else {
        secure_[{header[0], header[1], header[3]}] =
            std::vector<uint8_t>(write_->data.begin(), write_->data.begin() + length);
    }
    write_.reset();
    stored();
}

void ZarnReader::saveState(StateItems& items) const {
    KaVenoReader::saveState(items);
    putBytes(items, "ble.data", bleData_.data(), bleData_.size());
    putBytes(items, "ble.key", bleKey_.data(), bleKey_.size());
    for (const auto& [key, data] : secure_)
        putBytes(items, secureName(key), data.data(), data.size());
}

void ZarnReader::loadState(const StateItems& items) {
    KaVenoReader::loadState(items);
    getBytes(items, "ble.data", bleData_.data(), bleData_.size());
    getBytes(items, "ble.key", bleKey_.data(), bleKey_.size());
    const std::string prefix = "secure.";
    for (const auto& [name, value] : items) {
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        std::vector<uint8_t> key;
        std::vector<uint8_t> data;
        if (!fromHex(name.substr(prefix.size()), key) || key.size() != 3) continue;
        if (!fromHex(value, data) || data.size() > 255) continue;
        secure_[{key[0], key[1], key[2]}] = std::move(data);
    }
}

}  // namespace kaveno::sim
