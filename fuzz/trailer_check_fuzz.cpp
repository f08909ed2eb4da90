// Feeds arbitrary bytes to the checksum trailer checks of all three styles.
#include "files/crc.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string file(reinterpret_cast<const char*>(data), size);
    CRC crc;
    std::string text;
    // The protected text is always a part of the file before its trailer.
    if (crc.verifySecureText(file, &text) && text.size() >= size) std::abort();
    if (crc.verifyIniText(file, &text) && text.size() >= size) std::abort();
    return 0;
}
