// Choice of the HID backend: the simulator when KAVENO_SIM is set, hidapi
// otherwise, or whatever a test installed.
#include "usb/hid_backend.h"

#include "platform/environment.h"

namespace kaveno::usb {

namespace {

// The backend chosen at the first use; lives until the process ends.
std::unique_ptr<HidBackend>& defaultBackend() {
    static std::unique_ptr<HidBackend> chosen;
    return chosen;
}

HidBackend* installedBackend = nullptr;

// Used when neither backend could be made: enumerates nothing.
class EmptyBackend : public HidBackend {
public:
    std::vector<HidDeviceInfo> enumerate() override { return {}; }
    std::unique_ptr<HidDevice> open(const std::string&) override { return nullptr; }
};

}  // namespace

HidBackend& backend() {
    if (installedBackend) return *installedBackend;
    std::unique_ptr<HidBackend>& chosen = defaultBackend();
    if (!chosen) {
        const std::optional<std::string> models = platform::getEnv("KAVENO_SIM");
        if (models) {
            const std::optional<std::string> state = platform::getEnv("KAVENO_SIM_STATE");
            chosen = makeSimBackend(*models, state ? state->c_str() : nullptr);
        } else {
            chosen = makeHidapiBackend();
        }
        if (!chosen) chosen = std::make_unique<EmptyBackend>();
    }
    return *chosen;
}

void setBackend(HidBackend* backend) { installedBackend = backend; }

}  // namespace kaveno::usb
