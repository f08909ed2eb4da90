// BLE data and key: the transfers with the reader, the protected files and
// the four exported entry points.
#include "files/ble_config.h"

#include "core/portable.h"
#include "core/state.h"
#include "files/crc.h"
#include "platform/file_util.h"
#include "files/template_file.h"
#include "platform/clock.h"
#include "protocol/commands.h"

#include <cstdio>
#include <cstring>

namespace kaveno::files {

namespace {

// How the two blocks differ: names in the file, size, and the last byte of
// their read, write and save headers.
struct BleLayout {
    const char* name;        // block name in the file
    const char* arrayName;   // name on the comment line before the rows
    std::size_t size;        // bytes
    std::size_t pages;       // pages of kBlePageSize bytes
    uint8_t pageCode;        // page code of page 0; page p adds p
    uint8_t secondReadCode;  // last byte of the second read header
    uint32_t saveDelayMs;    // pause between the two save reports
    int fileType;            // validateBleHwgFile result of its files
};

// Data block: three pages of 128 bytes (384 in all) with page codes 0x00 to 0x02. Its second read
// header ends in 0x80, it pauses between save reports, and its files have type 1.
constexpr BleLayout kDataLayout{"sFldBleData1", "BleData1", kBleDataSize,        3,
                                0x00,           0x80,       kBleDataSaveDelayMs, 1};
// Key block: one page of 128 bytes with page code 0x10. Its second read header ends in 0x90, it
// has no pause between save reports, and its files have type 2.
constexpr BleLayout kKeyLayout{"sFldBleData2", "BleData2", kBleKeySize, 1, 0x10, 0x90, 0, 2};

const BleLayout& layoutOf(BleBlock block) {
    return block == BleBlock::Data ? kDataLayout : kKeyLayout;
}

// Report bytes 4..7 of the read and write headers.
constexpr uint8_t kReadHeaderLength = 0x10;
constexpr uint8_t kWriteHeaderLength = 0x11;
constexpr uint8_t kHeaderCount = 0x01;
constexpr uint8_t kWriteHeaderFlag = 0x80;
// Sent in byte 3 in place of a block number to mark the two save reports that close each written
// page.
constexpr uint8_t kSaveBlockNumber = 0xFF;
constexpr uint8_t kSecondSaveFlag = 0x80;
constexpr std::size_t kBytesPerBlock = 4;
// Gives 32 blocks of four bytes per page, numbered 1 to 32 in byte 3 of their reports.
constexpr std::size_t kBlocksPerPage = kBlePageSize / kBytesPerBlock;
// Both block sizes divide into rows of eight bytes: 48 rows for the data and 16 for the key.
constexpr std::size_t kBytesPerRow = 8;

// Trailer mode of the configuration and BLE styles.
constexpr int kSecureTrailerMode = 0;
// The BLE files are key material: readable by their owner only.
constexpr mode_t kBleFileMode = 0600;

// The writer uses periods; the reader also accepts commas and whitespace.
bool isRowSeparator(char c) {
    return c == ',' || c == '.' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Loading finds the block type only on the ninth line read. A line added or removed here or in the
// header moves BEGIN off that line, and the saved file then fails validateBleHwgFile.
bool writeFileIntro(FILE* f, const BleLayout& layout) {
    std::string header;
    renderHeader(header, activeEntry());
    return writeAll(f, header) &&
           std::fprintf(f, "\n%c Note: DO NOT change the name \"%s\"!\n", '/', layout.name) > 0 &&
           std::fprintf(f, "%c No Comment or Blank Lines between data bytes.\n", '/') > 0 &&
           std::fprintf(f, "%c ASCII hex data bytes must be seperated by a Period.\n", '/') > 0 &&
           std::fprintf(f, "\nBEGIN %s\n", layout.name) > 0 &&
           std::fprintf(f, "\n%c %s[] =\n", '/', layout.arrayName) > 0;
}

// After the rows comes the marker line, with no blank before its line end. That marker closes the
// protected text, and appendBleTrailer then adds only the value line.
bool writeFileRows(FILE* f, const BleLayout& layout, const uint8_t* bytes) {
    for (std::size_t row = 0; row < layout.size; row += kBytesPerRow) {
        const uint8_t* b = bytes + row;
        if (std::fprintf(f, "%02X.%02X.%02X.%02X.%02X.%02X.%02X.%02X\n", b[0], b[1], b[2], b[3],
                         b[4], b[5], b[6], b[7]) < 0)
            return false;
    }
    return std::fprintf(f, "\nEND %s\n", layout.name) > 0 &&
           std::fprintf(f, "%c--- iEndOfHwgFile\n", '/') > 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Transfers
// ---------------------------------------------------------------------------

bool KaVenoBLECfg::exchange(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5,
                            uint8_t b6, uint8_t b7) {
    setRequest(b0, b1, b2, b3);
    out(4) = b4;
    out(5) = b5;
    out(6) = b6;
    out(7) = b7;
    return query();
}

// Each page takes two read headers, each after a 30 ms pause: the first names the page code and
// the second the layout's second code. Then 32 block reads follow, and bytes 4 to 7 of each answer
// give four bytes of the page. The first failing report stops everything; pages read before it
// keep their bytes.
bool KaVenoBLECfg::readBlock(BleBlock block, uint8_t* output) {
    const BleLayout& layout = layoutOf(block);
    clearLibErr();
    std::memset(output, 0, layout.size);
    for (std::size_t p = 0; p < layout.pages; ++p) {
        // The data reads pages 0x00, 0x01 and 0x02; the key reads 0x10.
        const uint8_t code = static_cast<uint8_t>(layout.pageCode + p);
        platform::sleepMs(kBleReadHeaderDelayMs);
        bool ok = exchange(cmd::kPlus, cmd::kPlusSecureRead, 0, 0, kReadHeaderLength, kHeaderCount,
                           0, code);
        if (ok) {
            platform::sleepMs(kBleReadHeaderDelayMs);
            ok = exchange(cmd::kPlus, cmd::kPlusSecureRead, 0, 0, kReadHeaderLength, kHeaderCount,
                          0, layout.secondReadCode);
        }
        for (std::size_t k = 1; ok && k <= kBlocksPerPage; ++k) {
            ok = exchange(cmd::kPlus, cmd::kPlusSecureRead, 0, static_cast<uint8_t>(k), 0, 0, 0, 0);
            if (ok) {
                // For page 2, block 5, the bytes land at 2 * 128 + 4 * 4 = 272.
                uint8_t* to = output + p * kBlePageSize + (k - 1) * kBytesPerBlock;
                for (std::size_t i = 0; i < kBytesPerBlock; ++i) to[i] = in(4 + i);
            }
        }
        if (!ok) {
            addLibErr(KV_ERR_BLE_READ);
            return false;
        }
    }
    return true;
}

// Each page takes a write header with flag 0x80 and the page code, then 32 four-byte writes, then
// two save reports with block number 0xFF. The second save report carries the code with 0x80 set,
// after a 100 ms pause for data pages: data page 1 saves with 0x01 then 0x81, the key with 0x10
// then 0x90. Pages before a failure are already written and saved.
bool KaVenoBLECfg::sendBlock(BleBlock block, const uint8_t* bytes) {
    const BleLayout& layout = layoutOf(block);
    clearLibErr();
    for (std::size_t p = 0; p < layout.pages; ++p) {
        const uint8_t code = static_cast<uint8_t>(layout.pageCode + p);
        bool ok = exchange(cmd::kPlus, cmd::kPlusSecureWrite, 0, 0, kWriteHeaderLength,
                           kHeaderCount, kWriteHeaderFlag, code);
        for (std::size_t k = 1; ok && k <= kBlocksPerPage; ++k) {
            const uint8_t* from = bytes + p * kBlePageSize + (k - 1) * kBytesPerBlock;
            ok = exchange(cmd::kPlus, cmd::kPlusSecureWrite, 0, static_cast<uint8_t>(k), from[0],
                          from[1], from[2], from[3]);
        }
        if (ok)
            ok = exchange(cmd::kPlus, cmd::kPlusSecureWrite, 0, kSaveBlockNumber, 0, 0, 0, code);
        if (ok) {
            if (layout.saveDelayMs > 0) platform::sleepMs(layout.saveDelayMs);
            ok = exchange(cmd::kPlus, cmd::kPlusSecureWrite, 0, kSaveBlockNumber, 0, 0, 0,
                          static_cast<uint8_t>(code | kSecondSaveFlag));
        }
        if (!ok) {
            addLibErr(KV_ERR_BLE_LOAD);
            return false;
        }
    }
    return true;
}

bool KaVenoBLECfg::readBLEData(uint8_t* output) { return readBlock(BleBlock::Data, output); }
bool KaVenoBLECfg::readBLEKey(uint8_t* output) { return readBlock(BleBlock::Key, output); }
bool KaVenoBLECfg::sendBLEDataToReader(const uint8_t* data) {
    return sendBlock(BleBlock::Data, data);
}
bool KaVenoBLECfg::sendBLEKeyToReader(const uint8_t* key) { return sendBlock(BleBlock::Key, key); }

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

int16_t KaVenoBLECfg::saveToFile(BleBlock block, const char* path) {
    const BleLayout& layout = layoutOf(block);
    if (!hasActiveDevice()) return 0;
    // Opened before the reader is queried, so a path that cannot be opened fails before any report
    // is sent.
    ReplacingFile file(path, kBleFileMode);
    if (!file.isOpen()) return 0;
    if (!writeFileIntro(file.stream(), layout)) return 0;
    // A block that cannot be read in full is not saved: a file of zeros would
    // load back as settings the reader never had.
    uint8_t bytes[kBleDataSize] = {};
    if (!readBlock(block, bytes)) return 0;
    if (!writeFileRows(file.stream(), layout, bytes)) return 0;
    // The trailer goes through the temporary file's own descriptor.
    if (!kaveno::files::appendBleTrailer(file)) {
        addLibErr(KV_ERR_BLE_READ);
        return 0;
    }
    // Every earlier failure returns before this point, so only a file holding all its rows and its
    // trailer is committed.
    return file.commit() ? 1 : 0;
}

int16_t KaVenoBLECfg::kaveno_WriteBLEDataToFile(const char* path) {
    return saveToFile(BleBlock::Data, path);
}

int16_t KaVenoBLECfg::kaveno_WriteBLEKeyToFile(const char* path) {
    return saveToFile(BleBlock::Key, path);
}

// Only the ninth read is tested; text with fewer than nine reads gives 0. The name may sit
// anywhere in that line, and the data name is tested first.
int KaVenoBLECfg::validateBleHwgFile(const std::string& text) {
    ChunkReader file(text);
    std::string line;
    for (int read = 1; read <= 9; ++read)
        if (!file.next(line, kBleTypeLineLimit)) return 0;
    if (line.find("BEGIN sFldBleData1") != std::string::npos) return 1;
    if (line.find("BEGIN sFldBleData2") != std::string::npos) return 2;
    return 0;
}

// Blank lines and lines starting with '/' or ':', after leading bytes 1 to 32, are passed over.
// The first other line is taken as the BEGIN line without being examined. Any later line
// containing "END" ends the scan with true. Text with fewer than kBleDataSize bytes still
// succeeds; the rest of output keeps what the caller stored.
bool KaVenoBLECfg::extractBLEDataFromFile(const std::string& text, uint8_t* output) {
    ChunkReader file(text);
    std::string line;
    bool pastBegin = false;
    std::size_t stored = 0;
    while (file.next(line, kBleExtractLineLimit)) {
        std::size_t pos = 0;
        while (pos < line.size() && line[pos] >= 1 && line[pos] <= 32) ++pos;
        if (pos == line.size() || line[pos] == '/' || line[pos] == ':') continue;
        if (line.find("END", pos) != std::string::npos) return true;
        if (!pastBegin) {
            pastBegin = true;  // the BEGIN line
            continue;
        }
        while (pos < line.size() && stored < kBleDataSize) {
            if (isRowSeparator(line[pos])) {
                ++pos;
                continue;
            }
            const std::size_t start = pos;
            while (pos < line.size() && !isRowSeparator(line[pos])) {
                // One character that is neither a separator nor a hexadecimal digit rejects the
                // whole text.
                if (kaveno::hexDigit(line[pos]) < 0) return false;
                ++pos;
            }
            // The low 8 bits are the last two digits.
            int value = kaveno::hexDigit(line[pos - 1]);
            if (pos - start > 1) value |= kaveno::hexDigit(line[pos - 2]) << 4;
            output[stored++] = static_cast<uint8_t>(value);
        }
    }
    return true;
}

// Checks run in order: title, matching file type (a data file never loads as a key), rows,
// transfer. Since bytes starts at zero, bytes the file lacks are sent as 0, and a key load sends
// only the first 128 parsed bytes.
int16_t KaVenoBLECfg::loadFromText(BleBlock block, const std::string& checkedText) {
    const BleLayout& layout = layoutOf(block);
    if (!hasTemplateTitle(checkedText)) return 0;
    if (validateBleHwgFile(checkedText) != layout.fileType) return 0;
    uint8_t bytes[kBleDataSize] = {};
    if (!extractBLEDataFromFile(checkedText, bytes)) return 0;
    return sendBlock(block, bytes) ? 1 : 0;
}

int16_t KaVenoBLECfg::kaveno_WriteBLEDataToReader(const std::string& checkedText) {
    return loadFromText(BleBlock::Data, checkedText);
}

int16_t KaVenoBLECfg::kaveno_WriteBLEKeyToReader(const std::string& checkedText) {
    return loadFromText(BleBlock::Key, checkedText);
}

namespace {

// Every failure gives iUnsupportedProductErr, including a save that returns 0, so only the error
// word tells the causes apart.
int16_t saveBle(BleBlock block, const char* path) {
    clearLibErr();
    if (!activeIsKaVeno()) return iUnsupportedProductErr;
    KaVenoBLECfg cfg;
    const int16_t saved = block == BleBlock::Data ? cfg.kaveno_WriteBLEDataToFile(path)
                                                  : cfg.kaveno_WriteBLEKeyToFile(path);
    return saved == 1 ? 1 : iUnsupportedProductErr;
}

// The file is checked before the device, so a bad file adds KV_ERR_BLE_LOAD even with no kaVeno
// device active. The checked text ends before the value line, and its marker line starts with '/',
// so the trailer is never read as rows.
int16_t loadBle(BleBlock block, const char* path) {
    clearLibErr();
    // The file is read once; only the text its checksum covers is used.
    std::string checkedText;
    if (!readProtectedFile(path, kSecureTrailerMode, checkedText)) {
        addLibErr(KV_ERR_BLE_LOAD);
        return iUnsupportedProductErr;
    }
    if (!activeIsKaVeno()) return iUnsupportedProductErr;
    KaVenoBLECfg cfg;
    const int16_t loaded = block == BleBlock::Data ? cfg.kaveno_WriteBLEDataToReader(checkedText)
                                                   : cfg.kaveno_WriteBLEKeyToReader(checkedText);
    if (loaded == 0) {
        addLibErr(KV_ERR_BLE_LOAD);
        return iUnsupportedProductErr;
    }
    return 1;
}

}  // namespace

}  // namespace kaveno::files

extern "C" {

// Each entry point returns 1 on success and iUnsupportedProductErr otherwise; guarded also turns
// any exception into that value.
KAVENO_API int16_t WriteBLEDataToFile(const char* path) {
    return kaveno::guarded(iUnsupportedProductErr, [&] {
        return kaveno::files::saveBle(kaveno::files::BleBlock::Data, path);
    });
}

KAVENO_API int16_t WriteBLEKeyToFile(const char* path) {
    return kaveno::guarded(iUnsupportedProductErr, [&] {
        return kaveno::files::saveBle(kaveno::files::BleBlock::Key, path);
    });
}

KAVENO_API int16_t WriteBLEDataToReader(const char* path) {
    return kaveno::guarded(iUnsupportedProductErr, [&] {
        return kaveno::files::loadBle(kaveno::files::BleBlock::Data, path);
    });
}

KAVENO_API int16_t WriteBLEKeyToReader(const char* path) {
    return kaveno::guarded(iUnsupportedProductErr, [&] {
        return kaveno::files::loadBle(kaveno::files::BleBlock::Key, path);
    });
}

}  // extern "C"
