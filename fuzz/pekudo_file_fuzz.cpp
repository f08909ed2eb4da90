// Feeds arbitrary bytes as a peKudo template file to the sensor file reader,
// on a device table entry that holds read records. A record the reader
// stored must pass its check; one it did not store keeps its values.
#include "device_table.h"
#include "pekudo/pekudo.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

template <typename T>
void expectStoredOrKept(const T& before, T after, int16_t (*check)(T*, int16_t)) {
    if (std::memcmp(&before, &after, sizeof before) != 0 && check(&after, 0) != 1) std::abort();
}

// The input as a file of its own, removed again after the read.
bool writeInput(char (&path)[32], const uint8_t* data, size_t size) {
    std::strcpy(path, "/tmp/pekudo-fuzz-XXXXXX");
    const int fd = mkstemp(path);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    if (done == size) return true;
    unlink(path);
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char path[32];
    if (!writeInput(path, data, size)) return 0;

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

    const int16_t result = pekudo_ReadDevCfgFmFile(path);
    unlink(path);
    if (result != 1) std::abort();
    expectStoredOrKept(before.sSonar, blk.sSonar, CheckSonarParms);
    expectStoredOrKept(before.sWalkAway, blk.sWalkAway, CheckWalkAwayParms);
    expectStoredOrKept(before.sWalkUp, blk.sWalkUp, CheckWalkUpParms);
    return 0;
}
