// peKudo family: load-time state and teardown.
#include "core/state.h"

#include <cstring>

void pekudo_Init() {
    if (!kaveno::tableAsLoaded())
        for (tsDevDat& entry : DevDat) std::memset(&entry.sPeKudoBlk, 0, sizeof entry.sPeKudoBlk);
    iActDev = iDevsFnd = 0;
    iCnctDevType = kaveno::kSearchAll;
}
