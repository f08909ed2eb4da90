// The choice of the HID backend: the simulated readers when KAVENO_SIM is set,
// hidapi otherwise.
#include "api/backend_choice.h"

#include "platform/environment.h"
#include "platform/module.h"

#include <cstdio>
#include <string>

namespace kaveno {

namespace {

// The simulated readers' module, in a folder of its own beside the library
// (the build tree and an installed library folder alike).
constexpr const char* kSimModule = "kaVenoAPI/kaveno-sim-readers.so";
constexpr const char* kSimModuleEntry = "kaveno_sim_readers_backend";

SimBackendFactory linkedFactory = nullptr;

// The factory of a program that links the simulator, else the module's. A
// missing module is said once on standard error: the user asked for
// simulated readers and would otherwise just see none.
SimBackendFactory simulatorFactory() {
    if (linkedFactory) return linkedFactory;
    const std::string path = platform::ownFolder() + "/" + kSimModule;
    std::string error;
    void* entry = platform::moduleSymbol(path, kSimModuleEntry, &error);
    if (!entry) {
        std::fprintf(
            stderr, "kaVenoAPI: KAVENO_SIM is set but the simulated readers cannot be loaded: %s\n",
            error.c_str());
        return nullptr;
    }
    return reinterpret_cast<SimBackendFactory>(entry);
}

}  // namespace

void setSimBackendFactory(SimBackendFactory factory) { linkedFactory = factory; }

std::unique_ptr<usb::HidBackend> chooseBackend() {
    const std::optional<std::string> models = platform::getEnv("KAVENO_SIM");
    if (!models) return usb::makeHidapiBackend();
    const std::optional<std::string> state = platform::getEnv("KAVENO_SIM_STATE");
    SimBackendFactory factory = simulatorFactory();
    if (!factory) return nullptr;
    return std::unique_ptr<usb::HidBackend>(
        factory(models->c_str(), state ? state->c_str() : nullptr));
}

}  // namespace kaveno
