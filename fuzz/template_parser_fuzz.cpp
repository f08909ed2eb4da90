// Feeds arbitrary bytes to the configuration template reader, once into a
// reader with four configurations and once into a reader with one. The
// configuration write is replaced, so nothing leaves the process.
#include "device_table.h"
#include "files/template_file.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

int16_t acceptWrite() { return 1; }

void loadInto(const std::string& text, uint16_t maxConfig) {
    kaveno::test::resetTable();
    kaveno::test::addDevice(KAVENO_PRODUCT_KAVENO, maxConfig ? 2 : 1, maxConfig);
    kaveno::files::loadDevCfgTemplate(text, acceptWrite);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    loadInto(text, 3);
    loadInto(text, 0);
    return 0;
}
