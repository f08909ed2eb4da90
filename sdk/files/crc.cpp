/*
 * Computes the CRC-32 of protected files, appends their trailers and checks them. A CRC object
 * owns its 256-entry table between Init and Free, and computeChecksum wraps both around one
 * FileCrc32Win32 call, so each checksum builds and releases a fresh table. Trailers are appended
 * by path through appendText or, for files still being written, through a ReplacingFile over what
 * it holds so far. Checking reads the whole file once, splits it into lines with ChunkReader,
 * gathers the protected text up to the trailer and compares the recomputed value with the one
 * written after it.
 */
#include "files/crc.h"

#include "core/portable.h"
#include "core/state.h"
#include "platform/file_util.h"

#include <cstdio>
#include <memory>
#include <regex>

namespace {

using kaveno::files::ChunkReader;
using kaveno::files::hasLineEnd;

// Line reads of the trailer scan and of the INI scan.
constexpr std::size_t kSecureChunk = 127;
constexpr std::size_t kIniChunk = 4095;

constexpr uint32_t kPolynomial = 0xEDB88320u;

const char kHwgName[] = "iEndOfHwgFile";
const char kIniName[] = "iEndOfIniFile";
// Matched exactly: an end line without its carriage return is not recognised.
const char kIniEndLine[] = "[EOF]\r\n";

// Checksum of the text with a table built for this one computation.
bool computeChecksum(CRC& crc, const std::string& text, uint32_t& value) {
    // Init builds the table just before use, so rc is 0 here; Free leaves the object without a
    // table again.
    crc.Init();
    const int rc = crc.FileCrc32Win32(text, value);
    crc.Free();
    return rc == 0;
}

bool appendText(const char* path, const std::string& text) {
    if (!path) return false;
    // Binary append writes the trailer bytes unchanged, as the byte-for-byte checksum needs.
    FILE* f = std::fopen(path, "ab");
    if (!f) return false;
    const bool written = kaveno::files::writeAll(f, text);
    // The file is closed even when the write failed; success needs both.
    return kaveno::files::closeChecked(f) && written;
}

}  // namespace

CRC::~CRC() { Free(); }

// Free first, so a second Init releases the earlier table. Entry n is n taken through eight shifts
// that XOR the polynomial when the dropped bit is 1: for 128, seven plain shifts leave 1 and the
// eighth gives 0xEDB88320.
void CRC::Init() {
    Free();
    table_ = new uint32_t[256];
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ kPolynomial : c >> 1;
        table_[n] = c;
    }
}

void CRC::Free() {
    delete[] table_;
    table_ = nullptr;
}

void CRC::CalcCrc32(uint8_t byte, uint32_t& crc) const {
    if (!table_) return;  // FileCrc32Win32 reports the missing table
    crc = (crc >> 8) ^ table_[(byte ^ crc) & 0xFFu];
}

// With the 0xFFFFFFFF start and the final complement, empty text gives 0 and "123456789" gives the
// standard check value 0xCBF43926.
int CRC::FileCrc32Win32(const std::string& text, uint32_t& crc) const {
    if (!table_) return kNoTable;
    crc = 0xFFFFFFFFu;
    for (char ch : text) CalcCrc32(static_cast<uint8_t>(ch), crc);
    crc = ~crc;
    return 0;
}

std::string CRC::getDataFromFile(const char* path) {
    std::string data;
    if (!kaveno::files::readWholeFile(path, data)) data.clear();
    return data;
}

std::string CRC::formatHex(uint32_t crc) {
    char buf[16];
    // 0x1A2B prints as "00001A2B".
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(crc));
    return buf;
}

uint32_t CRC::checksum(const std::string& text) {
    CRC crc;
    uint32_t value = 0;
    computeChecksum(crc, text, value);
    return value;
}

namespace {

// The marker carries a blank before its line end and the value line a blank on each side of '='.
// These are the forms checkEndOfLineValue reports as kMarkerWithBlank and verifySecureText strips
// again.
std::string secureTrailer(uint32_t crc) {
    char marker[32];
    std::snprintf(marker, sizeof marker, "%c--- %s \n", '/', kHwgName);
    return std::string(marker) + kHwgName + " = " + CRC::formatHex(crc);
}

// Only the value line, with no blanks: the BLE marker is already part of the protected text that
// writeFileRows printed.
std::string bleTrailer(uint32_t crc) { return std::string(kHwgName) + "=" + CRC::formatHex(crc); }

}  // namespace

bool CRC::appendCrc(const char* path, uint32_t crc) { return appendText(path, secureTrailer(crc)); }

bool CRC::appendBLECrc(const char* path, uint32_t crc) { return appendText(path, bleTrailer(crc)); }

// Returns 0 when appended, 1 when the file cannot be read or appended, and kNoTable when the
// checksum fails. This is the reverse of generateAppendBLECRC, which returns 1 for success. The
// checksum covers the file as it stood before the trailer.
int CRC::generateAppendCRC(const char* path) {
    std::string data;
    if (!kaveno::files::readWholeFile(path, data)) return 1;
    uint32_t value = 0;
    if (!computeChecksum(*this, data, value)) return kNoTable;
    return appendCrc(path, value) ? 0 : 1;
}

int CRC::generateAppendBLECRC(const char* path) {
    std::string data;
    if (!kaveno::files::readWholeFile(path, data)) return 0;
    uint32_t value = 0;
    if (!computeChecksum(*this, data, value)) return kNoTable;
    return appendBLECrc(path, value) ? 1 : 0;
}

// The expected line end follows the file's style, so in a CRLF file the marker must end in a
// carriage return and line feed. For example, "/--- IENDOFHWGFILE " ending in a line feed, in a
// line-feed file, gives kMarkerWithBlank.
int CRC::checkEndOfLineValue(int style, const std::string& line) {
    // Most lines are protected text: only a line that starts like the marker
    // is compared in full.
    if (line.empty() || line[0] != '/') return kNotMarker;
    const char* lineEnd = style == kStyleCrLf ? "\r\n" : "\n";
    const std::string plain = std::string("/--- ") + kHwgName;
    if (kaveno::equalsNoCase(line, (plain + lineEnd).c_str())) return kMarkerWithoutBlank;
    if (kaveno::equalsNoCase(line, (plain + " " + lineEnd).c_str())) return kMarkerWithBlank;
    return kNotMarker;
}

// The line-end style comes from the first line alone. Lines are gathered until a marker line with
// a line end appears. The line after the marker must be named iEndOfHwgFile, with or without a
// trailing blank; otherwise that line is dropped and the scan goes on. Having no marker, or
// nothing after it, returns false.
bool CRC::verifySecureText(const std::string& fileData, std::string* protectedText) {
    ChunkReader reader(fileData);
    std::string text;
    std::string chunk;
    std::string value;
    int style = kStyleLf;
    bool first = true;
    int marker = kNotMarker;

    while (reader.next(chunk, kSecureChunk)) {
        if (first) {
            style = chunk.find("\r\n") != std::string::npos ? kStyleCrLf : kStyleLf;
            first = false;
        }
        const int kind = checkEndOfLineValue(style, chunk);
        if (kind != kNotMarker && hasLineEnd(chunk)) {
            // The BLE marker belongs to the protected text; the configuration
            // marker does not.
            if (kind == kMarkerWithoutBlank) text += chunk;
            std::string valueLine;
            if (!reader.next(valueLine, kSecureChunk)) break;
            const std::size_t eq = valueLine.find('=');
            if (eq == std::string::npos) continue;
            const std::string name = valueLine.substr(0, eq);
            if (!kaveno::equalsNoCase(name, kHwgName) &&
                !kaveno::equalsNoCase(name, "iEndOfHwgFile "))
                continue;
            std::size_t end = valueLine.find('\n', eq + 1);
            if (end == std::string::npos) end = valueLine.size();
            value = valueLine.substr(eq + 1, end - eq - 1);
            marker = kind;
            break;
        }
        // A last line without a line end is never protected text.
        if (!hasLineEnd(chunk) && reader.atEnd()) continue;
        // Pieces of a line longer than the read limit lack a line end but are not last, so they
        // are kept.
        text += chunk;
    }
    if (marker == kNotMarker) return false;

    // "iEndOfHwgFile = X": the blank after '=' goes with the blank marker.
    if (marker == kMarkerWithBlank && !value.empty()) value.erase(0, 1);
    if (!value.empty() && value.back() == '\r') value.pop_back();

    uint32_t crc = 0;
    if (!computeChecksum(*this, text, crc)) return false;
    // Compared with letter case: lower-case digits in the file never match.
    if (value != formatHex(crc)) return false;
    if (protectedText) *protectedText = std::move(text);
    return true;
}

bool CRC::checkIniCRC(const std::string& value, const std::string* next,
                      const std::string& protectedText) {
    if (next) return false;  // the value line must be the last line
    uint32_t crc = 0;
    if (!computeChecksum(*this, protectedText, crc)) return false;
    // A zero checksum is written as "0", not as eight zeros.
    const std::string expected = crc == 0 ? std::string("0") : formatHex(crc);
    return value == expected;
}

// The value line must end in a carriage return and line feed. The text before '=' must be exactly
// iEndOfIniFile, letter case included. "iEndOfIniFile=0A1B2C3D" followed by CRLF yields the value
// "0A1B2C3D".
bool CRC::generateAndCheckIniCRC(ChunkReader& reader, const std::string& protectedText) {
    std::string line;
    if (!reader.next(line, kIniChunk)) return false;
    static const std::regex crlfAtEnd("(\\r\\n$)", std::regex::ECMAScript);
    if (!std::regex_search(line, crlfAtEnd)) return false;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos || line.compare(0, eq, kIniName) != 0) return false;
    const std::size_t end = line.find_first_of("\r\n", eq + 1);
    const std::string value = line.substr(eq + 1, end - eq - 1);
    if (value.empty()) return false;
    std::string after;
    const bool hasNext = reader.next(after, kIniChunk);
    return checkIniCRC(value, hasNext ? &after : nullptr, protectedText);
}

// Every line before the end line is protected; the end line itself is not, and text without one
// fails.
bool CRC::verifyIniText(const std::string& fileData, std::string* protectedText) {
    ChunkReader reader(fileData);
    std::string text;
    std::string line;
    bool sawEnd = false;
    while (reader.next(line, kIniChunk)) {
        if (line == kIniEndLine) {
            sawEnd = true;
            break;
        }
        text += line;
    }
    if (!sawEnd || !generateAndCheckIniCRC(reader, text)) return false;
    if (protectedText) *protectedText = std::move(text);
    return true;
}

bool CRC::pullSecureCRC(const char* path) {
    std::string data;
    return kaveno::files::readWholeFile(path, data) && verifySecureText(data, nullptr);
}

bool CRC::pullIniCRC(const char* path) {
    std::string data;
    return kaveno::files::readWholeFile(path, data) && verifyIniText(data, nullptr);
}

bool CRC::checkCRC(const char* path, int mode) {
    return mode == 0 ? pullSecureCRC(path) : pullIniCRC(path);
}

namespace kaveno::files {

// Must run after the last protected byte is written and before commit: the checksum covers what
// the file holds now.
bool appendSecureTrailer(ReplacingFile& file) {
    std::string text;
    return file.contents(text) && file.append(secureTrailer(CRC::checksum(text)));
}

bool appendBleTrailer(ReplacingFile& file) {
    std::string text;
    return file.contents(text) && file.append(bleTrailer(CRC::checksum(text)));
}

bool readProtectedFile(const char* path, int mode, std::string& protectedText) {
    // Cleared first, so a failing check leaves it empty.
    protectedText.clear();
    std::string data;
    if (!readWholeFile(path, data)) return false;
    auto crc = std::make_unique<CRC>();
    return mode == 0 ? crc->verifySecureText(data, &protectedText)
                     : crc->verifyIniText(data, &protectedText);
}

}  // namespace kaveno::files

extern "C" {

// Returns true when the trailer is present and matches the file's text. It returns false
// otherwise, and also when an exception occurs.
KAVENO_API bool CheckTamperedFile(const char* path, int mode) {
    return kaveno::guarded(false, [&] {
        auto crc = std::make_unique<CRC>();
        return crc->checkCRC(path, mode);
    });
}

}  // extern "C"
