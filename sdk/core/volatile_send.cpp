// Immediate block-2 send for volatile LED and beeper/relay states.
#include "core/volatile_send.h"

// This is where the configuration write's block-2 send joins: until it does,
// nothing is sent and the record setters carry on with the stored values.
bool kaveno_SendVolatileBlock2() { return false; }
