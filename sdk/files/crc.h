// CRC-32 checksum trailers of protected configuration files.
//
// Three trailer styles share one checksum (CRC-32, reflected polynomial
// 0xEDB88320, start 0xFFFFFFFF, result complemented):
//  - configuration style (".hwg+"): the protected text, the marker line
//    "/--- iEndOfHwgFile \n" (not protected), then "iEndOfHwgFile = XXXXXXXX"
//    with no line end;
//  - BLE style: the protected text already ends with the marker line
//    "/--- iEndOfHwgFile\n" (protected), then "iEndOfHwgFile=XXXXXXXX";
//  - INI style (checked only): the protected lines, "[EOF]\r\n", then
//    "iEndOfIniFile=<value>\r\n" as the very last line.
// The protected text is taken byte for byte, line ends included.
#pragma once

#include <cstdint>
#include <string>

namespace kaveno::files {
class ChunkReader;
}

class CRC {
public:
    // Result of FileCrc32Win32 and generateAppendBLECRC when no table is built.
    static constexpr int kNoTable = 23;
    // Line-end styles of checkEndOfLineValue.
    static constexpr int kStyleCrLf = 1;
    static constexpr int kStyleLf = 0;
    // Results of checkEndOfLineValue.
    static constexpr int kNotMarker = 0;
    static constexpr int kMarkerWithBlank = 1;     // configuration style
    static constexpr int kMarkerWithoutBlank = 2;  // BLE style

    CRC() = default;
    virtual ~CRC();
    CRC(const CRC&) = delete;
    CRC& operator=(const CRC&) = delete;

    // Builds the 256-entry lookup table (releasing any earlier one).
    void Init();
    void Free();

    // One byte into the running value. Needs the table.
    void CalcCrc32(uint8_t byte, uint32_t& crc) const;
    // Checksum of the whole text into `crc`; 0 on success, kNoTable without
    // a table.
    int FileCrc32Win32(const std::string& text, uint32_t& crc) const;

    // The whole file, byte for byte; empty when it cannot be read.
    static std::string getDataFromFile(const char* path);

    // Append the configuration-style marker and value line, or the BLE-style
    // value line. False when the file cannot be opened or written.
    static bool appendCrc(const char* path, uint32_t crc);
    static bool appendBLECrc(const char* path, uint32_t crc);

    // Configuration-style trailer over the file's current contents: 0 when
    // appended, non-zero otherwise.
    int generateAppendCRC(const char* path);
    // BLE-style trailer: 1 when appended, 0 when it cannot be appended,
    // kNoTable when the checksum cannot be computed.
    int generateAppendBLECRC(const char* path);

    // Classifies a line (line end included): kMarkerWithBlank,
    // kMarkerWithoutBlank or kNotMarker. Letter case does not count.
    static int checkEndOfLineValue(int style, const std::string& line);

    // Configuration or BLE style trailer present and matching.
    bool pullSecureCRC(const char* path);
    // INI style trailer present, last in the file and matching.
    bool pullIniCRC(const char* path);
    // Steps of pullIniCRC: reads the value line and what follows it.
    bool generateAndCheckIniCRC(kaveno::files::ChunkReader& reader,
                                const std::string& protectedText);
    // `next` is the line after the value line, or null when there is none.
    bool checkIniCRC(const std::string& value, const std::string* next,
                     const std::string& protectedText);
    // Mode 0: configuration/BLE style; any other mode: INI style.
    bool checkCRC(const char* path, int mode);

    // The same checks on file contents already in memory, so a caller reads a
    // file once, checks it and then uses only the text the checksum covers.
    // On success `protectedText` (when not null) receives that text.
    bool verifySecureText(const std::string& fileData, std::string* protectedText);
    bool verifyIniText(const std::string& fileData, std::string* protectedText);

    // Eight upper-case hexadecimal digits.
    static std::string formatHex(uint32_t crc);
    // Convenience: checksum of a text with a private table.
    static uint32_t checksum(const std::string& text);

private:
    uint32_t* table_ = nullptr;
};

namespace kaveno::files {
class ReplacingFile;
// Append the configuration-style or BLE-style trailer over what was written
// to the file so far, through its own descriptor. False when the text cannot
// be read back or the trailer cannot be written.
bool appendSecureTrailer(ReplacingFile& file);
bool appendBleTrailer(ReplacingFile& file);

// Reads the file once and checks its trailer (mode as for CRC::checkCRC). On
// success `protectedText` holds the checksummed text. False when the file
// cannot be read, has no trailer or does not match.
bool readProtectedFile(const char* path, int mode, std::string& protectedText);
}  // namespace kaveno::files
