// Feeds arbitrary bytes to the luMaro template file reader and the interface
// finder, through a real file, on a luMaro entry of the device table.
#include "device_table.h"
#include "lumaro/lumaro.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string filePath() {
    static const std::string path = [] {
        char pattern[] = "/tmp/lumaro-file-fuzz-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0) std::abort();
        close(fd);
        return std::string(pattern);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = filePath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    kaveno::test::resetTable();
    kaveno::test::addDevice(KAVENO_PRODUCT_LUMARO);
    lumaro_ReadDevCfgFmFile(path.c_str());
    lumaro_ReadDevTypeFromFile(path.c_str());
    return 0;
}
