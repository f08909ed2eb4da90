// The simulated readers' backend behind a plain function, the form in which
// the library finds it: registered by a program that links the simulator, or
// exported by the module that the library loads for KAVENO_SIM.
#pragma once

#include "usb/hid_backend.h"

namespace kaveno::sim {

// A new simulator backend (owned by the caller) for a KAVENO_SIM model list
// and an optional state file; nullptr when it cannot be made.
usb::HidBackend* newSimBackend(const char* models, const char* stateFile) noexcept;

}  // namespace kaveno::sim
