// The choice of the HID backend that the life cycle installs: the simulated
// readers when KAVENO_SIM is set, real devices through hidapi otherwise.
#pragma once

#include "usb/hid_backend.h"

#include <memory>

namespace kaveno {

// Makes the simulated readers' backend for a KAVENO_SIM model list such as
// "zarn,singleband" and an optional KAVENO_SIM_STATE file; the caller owns
// the result. The simulator lives outside the library: a program that links
// it registers its factory, otherwise the library loads it as a module.
using SimBackendFactory = usb::HidBackend* (*)(const char* models, const char* stateFile);
void setSimBackendFactory(SimBackendFactory factory);

// The backend for this process: the simulated readers when KAVENO_SIM is set
// (null when they cannot be loaded, which is said on standard error), hidapi
// otherwise.
std::unique_ptr<usb::HidBackend> chooseBackend();

}  // namespace kaveno
