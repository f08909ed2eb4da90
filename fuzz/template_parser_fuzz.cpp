// Feeds arbitrary bytes to the configuration template reader, once into a
// reader with four configurations and once into a reader with one. The
// configuration write is replaced, so nothing leaves the process.
#include "device_table.h"
#include "files/template_file.h"
#include "fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

int16_t acceptWrite() { return 1; }

// Only the one entry the load uses is cleared; clearing the whole table for
// every input would cost more than the parse.
void loadInto(const std::string& text, uint16_t maxConfig) {
    kaveno::clearEntry(DevDat[0]);
    iDevsFnd = 0;
    iActDev = 0;
    kaveno::test::addDevice(KAVENO_PRODUCT_KAVENO, maxConfig ? 2 : 1, maxConfig);
    kaveno::files::loadDevCfgTemplate(text, acceptWrite);
    const tsDevDat& d = DevDat[0];
    if (d.iActConfig >= KAVENO_MAX_CONFIGS)
        kaveno::fuzz::finding("active configuration out of range");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    loadInto(text, 3);
    loadInto(text, 0);
    return 0;
}
