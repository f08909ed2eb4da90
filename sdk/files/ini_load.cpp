// INI configuration load: the trailer check, the blob parsers and the loader
// that sends each blob to the reader with the secure data write sequence.
#include "files/ini_load.h"

#include "core/state.h"
#include "files/crc.h"
#include "files/secure_data.h"

#include <cstdlib>
#include <regex>

namespace kaveno::files {

namespace {

// The line that ends the blobs (the checksum line follows it).
const char kIniEndLine[] = "[EOF]\r\n";
// Mode of the INI-style trailer check.
constexpr int kIniTrailerMode = 1;

}  // namespace

bool isBlobLine(const std::string& line) {
    static const std::regex blobLine("(^\\[Blob)[0-9]*(\\]\\r\\n$)", std::regex::ECMAScript);
    return std::regex_search(line, blobLine);
}

bool parseBlob(ChunkReader& file, const std::string& blobLine, std::vector<uint8_t>& buffer) {
    return isBlobLine(blobLine) && parseBlobHeaderAndData(file, buffer, "hdr") &&
           parseBlobHeaderAndData(file, buffer, "data");
}

bool parseBlobHeaderAndData(ChunkReader& file, std::vector<uint8_t>& buffer,
                            const std::string& name) {
    std::string line;
    if (!file.next(line, kIniLineLimit)) return false;
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos || line.compare(0, equals, name) != 0) return false;
    const std::size_t valueStart = equals + 1;
    const std::size_t valueEnd = line.find('=', valueStart);
    parseStringToBuffer(
        line.substr(valueStart,
                    valueEnd == std::string::npos ? std::string::npos : valueEnd - valueStart),
        buffer);
    return true;
}

void parseStringToBuffer(const std::string& value, std::vector<uint8_t>& buffer) {
    std::size_t pos = 0;
    while (pos < value.size()) {
        const std::size_t start = value.find_first_not_of(' ', pos);
        if (start == std::string::npos) break;
        std::size_t end = value.find(' ', start);
        if (end == std::string::npos) end = value.size();
        const std::string token = value.substr(start, end - start);
        if (token == "\n") break;
        const long number = std::strtol(token.c_str(), nullptr, 16);
        buffer.push_back(static_cast<uint8_t>(static_cast<unsigned long>(number) & 0xFF));
        pos = end;
    }
}

int16_t writeSecure::loadIniConfiguration(const std::string& checkedText) {
    ChunkReader file(checkedText);
    std::vector<uint8_t> buffer;
    std::string line;
    bool anyBlob = false;
    bool everyBlobWritten = true;
    while (file.next(line, kIniLineLimit)) {
        buffer.clear();
        if (line == kIniEndLine) break;
        if (!parseBlob(file, line, buffer)) return 0;
        anyBlob = true;
        // A blob the reader refuses does not keep the later blobs from being
        // sent, but the load as a whole then reports failure.
        if (!WriteSecureData(buffer.data(), buffer.size())) everyBlobWritten = false;
    }
    return anyBlob && everyBlobWritten ? 1 : 0;
}

}  // namespace kaveno::files

extern "C" {

KAVENO_API int16_t LoadIniFile(const char* path) {
    using namespace kaveno::files;
    return kaveno::guarded<int16_t>(0, [&]() -> int16_t {
        clearLibErr();
        // The file is read once; only the text its checksum covers is parsed.
        std::string checkedText;
        if (!readProtectedFile(path, kIniTrailerMode, checkedText)) {
            addLibErr(KV_ERR_TAMPERED_FILE);
            return 0;
        }
        if (!kaveno::activeIsKaVeno()) return 0;
        writeSecure exchange;
        return exchange.loadIniConfiguration(checkedText);
    });
}

}  // extern "C"
