// The simulated readers as a module: the one symbol the library looks up
// when KAVENO_SIM is set.
#include "sim/sim_entry.h"

extern "C" __attribute__((visibility("default"))) kaveno::usb::HidBackend*
kaveno_sim_readers_backend(const char* models, const char* stateFile) {
    return kaveno::sim::newSimBackend(models, stateFile);
}
