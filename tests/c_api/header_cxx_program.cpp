// The public header compiles as strict C++ (-pedantic -Werror) and its records
// are usable by member name, as C++ callers use them.
#include "kaVenoAPI.h"

#include <cstddef>

static_assert(offsetof(tsDevDat, sLuMaroBlk) < offsetof(tsDevDat, sPeKudoBlk),
              "the family blocks keep their order in the device record");

int main() {
    tsDevDat entry{};
    entry.sLuMaroBlk.HaltKBSend = 1;
    sLuMaroBlk lumaro = entry.sLuMaroBlk;
    sPeKudoBlk pekudo = entry.sPeKudoBlk;
    return lumaro.HaltKBSend == 1 && sizeof pekudo == sizeof entry.sPeKudoBlk ? 0 : 1;
}
