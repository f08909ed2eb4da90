// luMaro family: load-time defaults and teardown.
#include "core/state.h"

// Does nothing when the table came from a load. Otherwise every entry gets ID track 2, length 32,
// terminator 255 and USB attachment cleared.
void lumaro_Init() {
    if (kaveno::tableAsLoaded()) return;
    for (tsDevDat& entry : DevDat) {
        sLuMaroBlk& blk = entry.sLuMaroBlk;
        blk.bUsbAttached = 0;
        blk.iIDTrack = 2;
        blk.iIDField = 0;
        blk.iIDOffset = 0;
        blk.iIDLength = 32;
        blk.iIDTerm = 255;
    }
}
