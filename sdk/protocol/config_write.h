// Writing the configuration of the active device back to the reader: the
// changed blocks of each configuration, the card type and priority, and the
// commit that names the blocks sent.
#pragma once

#include "kaVenoAPI.h"

#include <cstdint>

// Writes every configuration of a multi-configuration reader, or the single
// one. 1 when every write succeeded, else 0.
int16_t kaveno_WriteCfg();

// Writes the active configuration, then waits for the reader to store it:
// 20 ms on a newer reader, 1.2 s on an older one.
int16_t kaveno_WriteCfgOneConfig();

// Sends the changed blocks of the active configuration and commits them.
int16_t kaveno_write_cfg();

// Sends block 2 of the record without a commit: also used to drive the LED,
// beeper and relay at once without storing their states.
int16_t WrtIDFrmtParms2(const tsProxCfg* cfg);

// Sends the card type and priority of the active configuration.
int16_t SendSetKaVenoPlus();

// 1 for a reader of the newer generation: four or two configurations, or one
// that answers the beeper-volume query. The query clears lLastLibErr.
int16_t kaveno_IsNewGenReader();
