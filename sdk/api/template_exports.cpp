// The exported template-file calls: each picks the active device's family,
// whose file format the call reads or writes, and the character-wise forms
// that assemble a path before they run.
#include "core/dispatch.h"
#include "core/state.h"
#include "files/template_file.h"
#include "lumaro/lumaro.h"
#include "pekudo/pekudo.h"

#include <cstring>

namespace {

// Path buffers of the character-wise entry points: positions 0 to 254 are
// writable, so the text always ends in a NUL.
constexpr int kPathBufferSize = 257;
constexpr int16_t kLastPathIndex = 254;
constexpr int16_t kRunIndex = 255;

int16_t buildPathAndRun(char (&buffer)[kPathBufferSize], int16_t index, char c,
                        int16_t (*run)(const char*)) {
    if (index == 0) {
        std::memset(buffer, 0, sizeof buffer);
        buffer[0] = c;
        return 1;
    }
    if (index >= 1 && index <= kLastPathIndex) {
        buffer[index] = c;
        return 1;
    }
    if (index == kRunIndex) return run(buffer);
    return 0;
}

char writePathBuffer[kPathBufferSize];
char readPathBuffer[kPathBufferSize];

}  // namespace

extern "C" {

KAVENO_API int16_t WriteDevCfgToFile(const char* path) {
    return kaveno::dispatchFamily<int16_t>(
        0, [&] { return kaveno_WriteDevCfgToFile(path); },
        [&] { return lumaro_WriteDevCfgToFile(path); },
        [&] { return pekudo_WriteDevCfgToFile(path); });
}

KAVENO_API int16_t ReadDevCfgFmFile(const char* path) {
    return kaveno::dispatchFamily<int16_t>(
        0, [&] { return kaveno_ReadDevCfgFmFile(path); },
        [&] { return lumaro_ReadDevCfgFmFile(path); },
        [&] { return pekudo_ReadDevCfgFmFile(path); });
}

KAVENO_API uint16_t ReadDevTypeFromFile(const char* path) {
    return kaveno::dispatchFamily<uint16_t>(
        static_cast<uint16_t>(iUnsupportedProductErr), kaveno::unserved,
        [&] { return lumaro_ReadDevTypeFromFile(path); }, [] { return static_cast<uint16_t>(0); });
}

KAVENO_API int16_t writeDevCfgToFile_char(int16_t index, char c) {
    return kaveno::guarded<int16_t>(
        0, [&] { return buildPathAndRun(writePathBuffer, index, c, WriteDevCfgToFile); });
}

KAVENO_API int16_t readDevCfgFmFile_char(int16_t index, char c) {
    return kaveno::guarded<int16_t>(
        0, [&] { return buildPathAndRun(readPathBuffer, index, c, ReadDevCfgFmFile); });
}

}  // extern "C"
