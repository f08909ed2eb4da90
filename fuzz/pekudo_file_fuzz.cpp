// Feeds arbitrary bytes as a peKudo template file to the sensor file reader,
// on a device table entry that holds read records. A record the reader
// stored must pass its check; one it did not store keeps its values.
#include "device_table.h"
#include "pekudo/pekudo.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const std::string& inputPath() {
    static const std::string path = [] {
        char templ[] = "/tmp/pekudo-fuzz-XXXXXX";
        const int fd = mkstemp(templ);
        if (fd < 0) std::abort();
        close(fd);
        return std::string(templ);
    }();
    return path;
}

template <typename T>
void expectStoredOrKept(const T& before, T after, int16_t (*check)(T*, int16_t)) {
    if (std::memcmp(&before, &after, sizeof before) != 0 && check(&after, 0) != 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(inputPath().c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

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

    if (pekudo_ReadDevCfgFmFile(inputPath().c_str()) != 1) std::abort();
    expectStoredOrKept(before.sSonar, blk.sSonar, CheckSonarParms);
    expectStoredOrKept(before.sWalkAway, blk.sWalkAway, CheckWalkAwayParms);
    expectStoredOrKept(before.sWalkUp, blk.sWalkUp, CheckWalkUpParms);
    return 0;
}
