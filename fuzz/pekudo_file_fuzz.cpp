// Feeds arbitrary bytes as a peKudo template file to the sensor file reader,
// from memory, on a device table entry that holds read records. A record the
// reader stored must pass its check; one it did not store keeps its values.
#include "device_table.h"
#include "fuzz_input.h"
#include "pekudo/pekudo.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using kaveno::fuzz::check;

namespace {

template <typename T>
void expectStoredOrKept(const T& before, T after, int16_t (*checkRecord)(T*, int16_t)) {
    check(std::memcmp(&before, &after, sizeof before) == 0 || checkRecord(&after, 0) == 1,
          "a stored record fails its check");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kaveno::test::resetTable();
    tsDevDat& entry = kaveno::test::addDevice(KAVENO_PRODUCT_PEKUDO);
    sPeKudoBlk& blk = entry.sPeKudoBlk;
    blk.bValid = 1;
    blk.sSonar = {5, 300, 16, 14, 40, 5, 2, 10};
    blk.sWalkAway.KeyCountWA = 2;
    blk.sWalkAway.InterKeyDelayWA = 128;
    blk.sWalkUp.KeyCountWU = 1;
    blk.sWalkUp.InterKeyDelayWU = 64;
    const sPeKudoBlk before = blk;

    FILE* f = kaveno::fuzz::openStream(data, size);
    if (!f) return 0;
    const int16_t result = kaveno::pekudo::readTemplate(f);
    std::fclose(f);
    check(result == 1, "an open template stream was not read");
    expectStoredOrKept(before.sSonar, blk.sSonar, CheckSonarParms);
    expectStoredOrKept(before.sWalkAway, blk.sWalkAway, CheckWalkAwayParms);
    expectStoredOrKept(before.sWalkUp, blk.sWalkUp, CheckWalkUpParms);
    return 0;
}
