// Immediate block-2 send for volatile LED and beeper/relay states.
#include "protocol/volatile_send.h"

#include "core/state.h"
#include "protocol/config_write.h"

// Block 2 of the active slot goes out without a commit, so the reader applies
// the outputs at once and does not store them.
bool kaveno_SendVolatileBlock2() { return WrtIDFrmtParms2(&kaveno::activeCfg()) == 1; }
