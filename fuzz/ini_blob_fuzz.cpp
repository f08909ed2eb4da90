// Feeds arbitrary bytes to the INI blob parsers, as the load walks the
// checked text: blob lines of at most 127 characters, each followed by its
// "hdr" and "data" lines.
#include "files/ini_load.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    kaveno::files::ChunkReader reader(text);
    std::string line;
    while (reader.next(line, kaveno::files::kIniLineLimit)) {
        std::vector<uint8_t> buffer;
        if (kaveno::files::isBlobLine(line)) kaveno::files::parseBlob(reader, line, buffer);
    }
    std::vector<uint8_t> bytes;
    kaveno::files::parseStringToBuffer(text, bytes);
    return 0;
}
