// BLE settings of a kaVeno reader: the BLE data (384 bytes in three pages of
// 128) and the BLE key (128 bytes), moved with the secure data reports and
// saved to protected text files that start like a configuration template
// file and end in the BLE-style checksum trailer.
#pragma once

#include "files/secure_data.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kaveno::files {

constexpr std::size_t kBlePageSize = 128;
constexpr std::size_t kBleDataSize = 3 * kBlePageSize;
constexpr std::size_t kBleKeySize = kBlePageSize;
// Longest line the data extraction reads at once.
constexpr std::size_t kBleExtractLineLimit = 383;
// Characters per line when looking for the BEGIN line.
constexpr std::size_t kBleTypeLineLimit = 127;
// Pause before each read header, and between the two save reports of a data
// page.
constexpr uint32_t kBleReadHeaderDelayMs = 30;
constexpr uint32_t kBleDataSaveDelayMs = 100;

// The two kinds of BLE block and file.
enum class BleBlock { Data = 1, Key = 2 };

class KaVenoBLECfg : public SecureExchange {
public:
    // Read the block from the reader. On failure 0x30000000 is added to the
    // error word; bytes not read stay 0.
    bool readBLEData(uint8_t* output);  // kBleDataSize bytes
    bool readBLEKey(uint8_t* output);   // kBleKeySize bytes

    // Saves the block from the reader to `path`: written to a private
    // temporary file (mode 0600) in the same folder, trailer appended, then
    // renamed into place. 1 when saved; 0 with nothing at the path otherwise
    // (0x30000000 in the error word when the reader could not be read or the
    // trailer not appended).
    int16_t kaveno_WriteBLEDataToFile(const char* path);
    int16_t kaveno_WriteBLEKeyToFile(const char* path);

    // 1 when the ninth line (in reads of at most 127 characters) holds
    // "BEGIN sFldBleData1", 2 for "BEGIN sFldBleData2", else 0.
    static int validateBleHwgFile(const std::string& text);
    // Gathers the hexadecimal bytes of the rows after the BEGIN line into
    // `output` (kBleDataSize bytes, extra bytes ignored). False on a token
    // that is not a hexadecimal number.
    static bool extractBLEDataFromFile(const std::string& text, uint8_t* output);

    // Send the block to the reader and store it there. On failure 0x30000001
    // is added to the error word.
    bool sendBLEDataToReader(const uint8_t* data);  // kBleDataSize bytes
    bool sendBLEKeyToReader(const uint8_t* key);    // kBleKeySize bytes

    // Load the checked text of a BLE file: template title within the first
    // 128 bytes, the right file type, rows that parse, a transfer that
    // succeeds. 1 or 0.
    int16_t kaveno_WriteBLEDataToReader(const std::string& checkedText);
    int16_t kaveno_WriteBLEKeyToReader(const std::string& checkedText);

private:
    bool readBlock(BleBlock block, uint8_t* output);
    bool sendBlock(BleBlock block, const uint8_t* bytes);
    bool exchange(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5,
                  uint8_t b6, uint8_t b7);
    int16_t saveToFile(BleBlock block, const char* path);
    int16_t loadFromText(BleBlock block, const std::string& checkedText);
};

}  // namespace kaveno::files
