// Choice of the HID backend: the simulated readers when KAVENO_SIM is set,
// hidapi otherwise, or whatever a test installed.
#include "usb/hid_backend.h"

#include "platform/environment.h"
#include "platform/module.h"

#include <cstdio>

namespace kaveno::usb {

namespace {

// The simulated readers' module, in a folder of its own beside the library
// (the build tree and an installed library folder alike).
constexpr const char* kSimModule = "kaVenoAPI/kaveno-sim-readers.so";
constexpr const char* kSimModuleEntry = "kaveno_sim_readers_backend";

// The backend chosen at the first use; lives until the process ends.
std::unique_ptr<HidBackend>& defaultBackend() {
    static std::unique_ptr<HidBackend> chosen;
    return chosen;
}

HidBackend* installedBackend = nullptr;
SimBackendFactory simFactory = nullptr;

// Used when neither backend could be made: enumerates nothing.
class EmptyBackend : public HidBackend {
public:
    std::vector<HidDeviceInfo> enumerate() override { return {}; }
    std::unique_ptr<HidDevice> open(const std::string&) override { return nullptr; }
};

// The factory of a program that links the simulator, else the module's. A
// missing module is said once on standard error: the user asked for
// simulated readers and would otherwise just see none.
SimBackendFactory simulatorFactory() {
    if (simFactory) return simFactory;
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

HidBackend& backend() {
    if (installedBackend) return *installedBackend;
    std::unique_ptr<HidBackend>& chosen = defaultBackend();
    if (!chosen) {
        const std::optional<std::string> models = platform::getEnv("KAVENO_SIM");
        if (models) {
            const std::optional<std::string> state = platform::getEnv("KAVENO_SIM_STATE");
            if (SimBackendFactory factory = simulatorFactory()) {
                chosen.reset(factory(models->c_str(), state ? state->c_str() : nullptr));
            }
        } else {
            chosen = makeHidapiBackend();
        }
        if (!chosen) chosen = std::make_unique<EmptyBackend>();
    }
    return *chosen;
}

void setBackend(HidBackend* backend) { installedBackend = backend; }

void setSimBackendFactory(SimBackendFactory factory) { simFactory = factory; }

}  // namespace kaveno::usb
