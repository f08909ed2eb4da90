// Reading the configuration of the active device from the reader: every
// configuration of a multi-configuration reader or the single one, the
// multi-configuration state, the selection of the reader's active
// configuration and the card type list.
#pragma once

#include <cstdint>

// Reads every configuration; 1 when every read succeeded, else 0. The
// reader's active configuration is selected again afterwards.
int16_t kaveno_ReadCfg();
// Reads the configuration slot that iActConfig selects.
int16_t kaveno_ReadCfgOneConfig();
// Asks the reader whether it holds several configurations, which one is
// active, and that configuration's card type and priority.
int16_t SendGetKaVenoPlus();
// Makes configuration `config` the reader's active one (multi-configuration
// readers only; otherwise 0 and nothing is sent). Sets iActConfig first.
int16_t kaveno_SendSelectActConfig(uint8_t config);
// Fills the card type list of the active device from the reader.
void kaveno_GetCardTypeListFromDevice();
// Clears the card type list of the active device.
void kaveno_ZeroCardTypeListFromDevice();

namespace kaveno::protocol {

// How many exchanges of configuration reads have failed since the library
// started: a configuration block, an extended-block chunk, or the state query
// or a select on a reader known to hold several configurations. A caller that
// must know that its reads lost nothing compares the count before and after.
uint64_t configReadFailures();

}  // namespace kaveno::protocol
