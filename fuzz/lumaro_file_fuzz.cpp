// Feeds arbitrary bytes to the luMaro template file reader and the interface
// finder, from memory, on a luMaro entry of the device table. A read that
// fails changes nothing; one that succeeds found the title.
#include "device_table.h"
#include "fuzz_input.h"
#include "lumaro/lumaro_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

using kaveno::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kaveno::test::resetTable();
    tsDevDat& entry = kaveno::test::addDevice(KAVENO_PRODUCT_LUMARO);
    const sLuMaroBlk before = entry.sLuMaroBlk;
    const uint16_t luidBefore = entry.iLUID;

    FILE* f = kaveno::fuzz::openStream(data, size);
    if (!f) return 0;
    const int16_t read = kaveno::lumaro::readTemplate(f);
    std::fclose(f);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (read != 1) {
        check(std::memcmp(&before, &entry.sLuMaroBlk, sizeof before) == 0 &&
                  luidBefore == entry.iLUID,
              "a refused template file changed the entry");
    } else {
        check(text.find(kaveno::lumaro::kLuMaroFileTitle) != std::string_view::npos,
              "a template file without its title was taken");
    }

    f = kaveno::fuzz::openStream(data, size);
    if (!f) return 0;
    const uint16_t interface = kaveno::lumaro::readInterface(f);
    std::fclose(f);
    check(interface == 0 || interface == 1 || interface == kaveno::lumaro::kNoInterface,
          "interface out of range");
    return 0;
}
