// What a program that links the simulator together with the library (the
// tests, the benchmarks, kaveno-sim) gets on top of the models: its factory
// handed to the library before main, so KAVENO_SIM uses the simulator linked
// in rather than looking for the module, and ScopedSimBackend, which installs
// a backend in the library.
#include "api/backend_choice.h"
#include "sim/sim_backend.h"
#include "sim/sim_entry.h"

#include <utility>

namespace kaveno::sim {

namespace {

const bool registered = [] {
    setSimBackendFactory(&newSimBackend);
    return true;
}();

}  // namespace

ScopedSimBackend::ScopedSimBackend(const std::string& models, std::optional<std::string> stateFile)
    : backend_(std::make_unique<SimBackend>(models, std::move(stateFile))) {
    usb::setBackend(backend_.get());
}

ScopedSimBackend::~ScopedSimBackend() { usb::setBackend(nullptr); }

}  // namespace kaveno::sim
