// The HID backend in use: one a test installed, else the one the life cycle's
// maker made at the first use.
#include "usb/hid_backend.h"

namespace kaveno::usb {

namespace {

// The backend made at the first use; lives until the process ends.
std::unique_ptr<HidBackend>& madeBackend() {
    static std::unique_ptr<HidBackend> made;
    return made;
}

HidBackend* installedBackend = nullptr;
BackendMaker backendMaker = nullptr;

// Used when no backend could be made: enumerates nothing.
class EmptyBackend : public HidBackend {
public:
    std::vector<HidDeviceInfo> enumerate() override { return {}; }
    std::unique_ptr<HidDevice> open(const std::string&) override { return nullptr; }
};

}  // namespace

HidBackend& backend() {
    if (installedBackend) return *installedBackend;
    std::unique_ptr<HidBackend>& made = madeBackend();
    if (!made) {
        made = backendMaker ? backendMaker() : makeHidapiBackend();
        if (!made) made = std::make_unique<EmptyBackend>();
    }
    return *made;
}

void setBackend(HidBackend* backend) { installedBackend = backend; }

void setBackendMaker(BackendMaker maker) { backendMaker = maker; }

}  // namespace kaveno::usb
