// Immediate send of configuration block 2 for LED and beeper/relay states
// that are applied at once and not stored in the reader's memory.
#pragma once

// Sends block 2 of the active configuration slot to the active device now.
// true when the reader took it. The record setters ignore the result.
bool kaveno_SendVolatileBlock2();
