// The reader's side of the kaVeno feature-report protocol, shared by every
// generation of kaVeno reader: configuration blocks and the extended block
// with their commit, the stored configuration sets, identity strings, card
// IDs, beeper, BTLE and factory reset. Multi-configuration readers add the
// 0x89 command family (zarn_reader.h).
//
// A request report arrives by send; its answer is what the next get returns.
// A write request (blocks, card type, extended chunk, hash key chunk, LUID)
// may be followed by one data report, whose first byte is below 0x80. Written
// data is kept aside until the commit command stores it.
#pragma once

#include "sim/simulated_device.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kaveno::sim {

// Command codes and sub-codes as the reader firmware knows them.
namespace reader_cmd {
inline constexpr uint8_t kBlock0 = 0x80;  // blocks 0..3: 0x80..0x83
inline constexpr uint8_t kCardTypePriority = 0x84;
inline constexpr uint8_t kExtended = 0x85;
inline constexpr uint8_t kInfo87 = 0x87;
inline constexpr uint8_t kCardData = 0x88;
inline constexpr uint8_t kPlus = 0x89;
inline constexpr uint8_t kLuid = 0x8A;
inline constexpr uint8_t kInfo8B = 0x8B;
inline constexpr uint8_t kDevice = 0x8C;
inline constexpr uint8_t kActiveId32 = 0x8D;
inline constexpr uint8_t kBitCount = 0x8E;
inline constexpr uint8_t kActiveId = 0x8F;
inline constexpr uint8_t kCommit = 0x90;
inline constexpr uint8_t kFactoryReset = 0xA0;

// Report byte 1 of 0x88.
inline constexpr uint8_t kCardDataChunk = 0x01;
// Report byte 1 of 0x89.
inline constexpr uint8_t kPlusState = 0x01;
inline constexpr uint8_t kPlusVersion = 0x03;
inline constexpr uint8_t kPlusCardTypes = 0x04;
inline constexpr uint8_t kPlusSecureRead = 0x10;
inline constexpr uint8_t kPlusSelect = 0x81;
inline constexpr uint8_t kPlusMove = 0x82;
inline constexpr uint8_t kPlusSecureWrite = 0x90;
// Report byte 1 of 0x8C.
inline constexpr uint8_t kDevPartNumber = 0x01;
inline constexpr uint8_t kDevQueuedId = 0x02;
inline constexpr uint8_t kDevBeep = 0x03;
inline constexpr uint8_t kDevString = 0x04;
inline constexpr uint8_t kDevEsn = 0x05;
inline constexpr uint8_t kDevVolume = 0x06;
inline constexpr uint8_t kDevBtle = 0x07;
inline constexpr uint8_t kDevSetVolume = 0x86;
inline constexpr uint8_t kDevSetBtle = 0x87;
// Commit mask bits.
inline constexpr uint8_t kCommitBlock0 = 0x01;  // blocks 0..3: 0x01, 0x02, 0x04, 0x08
inline constexpr uint8_t kCommitExtended = 0x20;
inline constexpr uint8_t kCommitLuid = 0x80;
}  // namespace reader_cmd

// Device string numbers of 0x8C 0x04.
namespace device_string {
inline constexpr int kSerialNumber = 2;
inline constexpr int kPlatformType = 3;
inline constexpr int kFullFirmwareVersion = 4;
inline constexpr int kBuildDate = 5;
inline constexpr int kCopyright = 6;
inline constexpr int kFirmwareFileName = 7;
inline constexpr int kCpuInfo = 8;
}  // namespace device_string

using Block = std::array<uint8_t, 8>;
inline constexpr size_t kExtendedSize = 128;
inline constexpr size_t kHashKeySize = 32;

// One configuration as the reader keeps it.
struct ConfigData {
    std::array<Block, 4> blocks{};
    std::array<uint8_t, kExtendedSize> extended{};
    uint16_t cardType = 0;
    uint8_t cardPriority = 0;
    // Key slots 1 (bytes 0..15) and 17 (bytes 16..31).
    std::array<uint8_t, kHashKeySize> hashKeys{};

    bool operator==(const ConfigData& other) const;
    bool operator!=(const ConfigData& other) const { return !(*this == other); }
};

// The stored configuration sets, numbered as the block move numbers them.
enum class StoredSet { Working = 1, UserDefaults = 2, FactoryDefaults = 3 };

// A card in front of the reader.
struct Card {
    uint8_t bitCount = 0;
    std::array<uint8_t, 32> id{};    // in the order the reader sends it
    std::array<uint8_t, 40> data{};  // raw card data (0x88)
};

// What one reader generation is and offers; its class fills it.
struct ReaderProfile {
    std::vector<ConfigData> factory;  // one per configuration
    uint16_t luid = 0;
    uint16_t did = 0;  // firmware version word of single-configuration readers
    std::string partNumber;
    std::map<int, std::string> strings;  // device strings by number
    std::string esn;
    bool hasBeeperVolume = true;
    uint8_t beeperVolume = 0;
    bool hasBtle = false;
    uint8_t btleConfig = 0;
    bool keepsExtendedBlock = true;  // extended and hash key writes are stored
};

class KaVenoReader : public SimulatedDevice {
public:
    int configurations() const { return static_cast<int>(working_.size()); }
    // The configuration that block, card type and extended requests address.
    int selectedConfig() const { return selected_; }

    // Stored configurations (throws std::out_of_range for a bad index).
    std::vector<ConfigData>& set(StoredSet which);
    const std::vector<ConfigData>& set(StoredSet which) const;
    ConfigData& config(StoredSet which, int index) { return set(which).at(index); }
    const ConfigData& config(StoredSet which, int index) const { return set(which).at(index); }
    // Presents a block in the working set (and nothing else).
    void setBlock(int config, int block, const Block& bytes) {
        set(StoredSet::Working).at(config).blocks.at(block) = bytes;
    }
    const Block& block(int config, int block) const {
        return set(StoredSet::Working).at(config).blocks.at(block);
    }
    // A block written to a configuration but not yet committed.
    std::optional<Block> pendingBlock(int config, int block) const;

    uint16_t luid() const { return luid_; }
    void setLuid(uint16_t luid) { luid_ = luid; }
    uint16_t did() const { return did_; }
    void setDid(uint16_t did) { did_ = did; }
    std::string deviceString(int number) const;
    void setDeviceString(int number, const std::string& text) { strings_[number] = text; }
    const std::string& partNumber() const { return partNumber_; }
    void setPartNumber(const std::string& text) { partNumber_ = text; }
    const std::string& esn() const { return esn_; }
    void setEsn(const std::string& text) { esn_ = text; }
    uint8_t beeperVolume() const { return beeperVolume_; }
    void setBeeperVolume(uint8_t volume) { beeperVolume_ = volume; }
    uint8_t btleConfig() const { return btleConfig_; }
    void setBtleConfig(uint8_t config) { btleConfig_ = config; }

    // Card in front of the reader. Presenting a card also makes it the
    // queued ID; removing it leaves the queued ID.
    void presentCard(const Card& card);
    void removeCard() { card_.reset(); }
    const std::optional<Card>& card() const { return card_; }
    // A fixed 26-bit demonstration card.
    static Card demoCard();

    // Serial line speed code (0 9600, 1 19200, 2 38400, 3 57600, 4 115200);
    // the line of a simulated reader runs at any speed.
    uint8_t baudCode() const { return baudCode_; }
    // The text protocol's session switches (not stored; a new reader starts
    // with both on).
    bool textEcho() const { return echo_; }
    bool textPrompt() const { return prompt_; }

    // The count byte of every beep, in order.
    const std::vector<uint8_t>& beeps() const { return beeps_; }
    // The masks of every commit received, in order.
    std::vector<uint8_t> commitMasks() const;

    void saveState(StateItems& items) const override;
    void loadState(const StateItems& items) override;

protected:
    KaVenoReader(std::string modelName, ReaderProfile profile);

    bool handleReport(const Report& report) override;
    bool answer(Report& out) override;
    bool awaitsData() const override;
    void endAnnouncedWrite() override;

    // The 0x89 command family; readers with one configuration refuse it.
    virtual bool handlePlus(const Report& request, Report& answer);

    // The serial line: byte frames beginning with the class byte, text lines
    // of the command protocol otherwise.
    void handleSerial(const uint8_t* bytes, size_t count, SerialOutput& out) override;
    void handleSerialQuiet() override;

    // Selection and the copies between stored sets, for the 0x89 family.
    bool selectConfig(int index);
    void moveSet(StoredSet from, StoredSet to);

private:
    // What a data report that follows the last request is written to.
    enum class WriteTarget { None, Block, CardType, Extended, HashKey, Luid };
    struct Pending {
        std::array<std::optional<Block>, 4> blocks;
        std::optional<std::array<uint8_t, kExtendedSize>> extended;
        std::optional<std::array<uint8_t, kHashKeySize>> hashKeys;
    };

    // A serial frame in the making: class byte, header, extra header, data.
    enum class FrameState { Idle, Header, Data };
    struct SerialCommand;

    void serialByte(uint8_t byte, SerialOutput& out);
    void frameHeaderDone(SerialOutput& out);
    void frameDataDone(SerialOutput& out);
    // The answer of a frame that the reader accepted: data bytes, status word.
    bool serialRead(const uint8_t* header, std::vector<uint8_t>& data, uint16_t& status);
    uint16_t serialWrite(const uint8_t* header, const uint8_t* data, size_t count);
    uint16_t serialCommand(const uint8_t* header);
    const Block& effectiveBlock1();
    bool extendedOutput();

    // The text protocol.
    void textByte(uint8_t byte, SerialOutput& out);
    void textLine(const std::string& line, SerialOutput& out);
    std::string textAnswer(const std::string& line);
    std::string variableListing();
    bool setVariable(const std::string& name, const std::string& value);
    std::string promptText() const;

    bool handleRequest(const Report& request, Report& answer);
    bool handleData(const Report& data);
    bool handleDevice(const Report& request, Report& answer);
    void commit(uint8_t mask);
    void factoryReset();
    ConfigData& selected() { return working_.at(selected_); }
    Pending& pendingOfSelected() { return pending_.at(selected_); }

    ReaderProfile profile_;
    std::vector<ConfigData> working_;
    std::vector<ConfigData> user_;
    std::vector<ConfigData> factory_;
    std::vector<Pending> pending_;
    int selected_ = 0;
    uint16_t luid_;
    std::optional<uint16_t> pendingLuid_;
    uint16_t did_;
    std::string partNumber_;
    std::map<int, std::string> strings_;
    std::string esn_;
    uint8_t beeperVolume_;
    uint8_t btleConfig_;
    std::optional<Card> card_;
    Card queued_;
    std::vector<uint8_t> beeps_;

    uint8_t baudCode_ = 0;
    bool echo_ = true;
    bool prompt_ = true;
    FrameState frameState_ = FrameState::Idle;
    std::vector<uint8_t> frame_;
    size_t frameWanted_ = 0;
    std::string textLine_;

    Report answer_{};
    WriteTarget target_ = WriteTarget::None;
    int targetIndex_ = 0;  // block number, extended chunk or hash key chunk
    int targetSlot_ = 0;   // hash key slot offset (0 or 16)
};

}  // namespace kaveno::sim
