// Feeds arbitrary bytes to the BLE file checks: the file type of the ninth
// line and the rows of hexadecimal bytes, into a buffer with guard bytes on
// both sides.
#include "files/ble_config.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    kaveno::files::KaVenoBLECfg::validateBleHwgFile(text);
    constexpr size_t kGuard = 16;
    constexpr uint8_t kGuardByte = 0xA5;
    std::vector<uint8_t> buffer(kaveno::files::kBleDataSize + 2 * kGuard, kGuardByte);
    kaveno::files::KaVenoBLECfg::extractBLEDataFromFile(text, buffer.data() + kGuard);
    for (size_t i = 0; i < kGuard; ++i)
        if (buffer[i] != kGuardByte ||
            buffer[kGuard + kaveno::files::kBleDataSize + i] != kGuardByte)
            std::abort();
    return 0;
}
