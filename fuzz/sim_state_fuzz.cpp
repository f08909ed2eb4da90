// The simulator's outside inputs: the KAVENO_SIM model list (first line of
// the input) and the state file (the rest), from memory. The state is applied
// to the listed readers, which must store and give it back unchanged; then
// the library connects to them and reads their configuration, so whatever a
// state file can make a simulated reader say reaches the library's parsers.
#include "fuzz_input.h"

#include "kaVenoAPI.h"
#include "platform/clock.h"
#include "sim/sim_backend.h"
#include "sim/sim_state_file.h"
#include "usb/hid_backend.h"

#include <cstddef>
#include <cstdint>
#include <string>

using kaveno::fuzz::check;

namespace {

// Longer model lists only repeat what a short one does.
constexpr size_t kModelListLimit = 128;
constexpr size_t kConnectLimit = 3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kaveno::fuzz::Input input(data, size);
    std::string models = input.line();
    if (models.size() > kModelListLimit) models.resize(kModelListLimit);
    kaveno::sim::SimBackend backend(models);
    backend.applyState(kaveno::sim::parseStateText(input.rest()));

    for (size_t i = 0; i < backend.size(); ++i) {
        kaveno::sim::StateItems first, second;
        backend.device(i).saveState(first);
        for (const auto& [name, value] : first) {
            std::vector<uint8_t> bytes;
            check(kaveno::sim::fromHex(value, bytes), "a saved item is not hexadecimal");
        }
        backend.device(i).loadState(first);
        backend.device(i).saveState(second);
        check(first == second, "a reader's state does not survive saving and loading");
    }

    if (backend.size() == 0 || backend.size() > kConnectLimit) return 0;
    kaveno::platform::TestClock clock;
    kaveno::platform::setClock(&clock);
    kaveno::usb::setBackend(&backend);
    SetConnectProduct(-1);
    SetDevTypeSrch(0);
    int64_t deviceId = 0;
    if (USBConnect(&deviceId) == 1) {
        ReadCfg();
        uint8_t id[8];
        GetActiveID(id, sizeof id);
    }
    USBDisconnect();
    kaveno::usb::setBackend(nullptr);
    kaveno::platform::setClock(nullptr);
    return 0;
}
