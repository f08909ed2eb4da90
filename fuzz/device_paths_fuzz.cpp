// Arrival and removal notices with device paths from the input, against a
// table that holds one simulated reader: whole paths and paths built a
// character at a time. Checked: the table never grows past its size and
// every device name in it stays terminated.
#include "fuzz_input.h"

#include "kaVenoAPI.h"
#include "platform/clock.h"
#include "sim/sim_backend.h"
#include "usb/hid_backend.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using kaveno::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kaveno::fuzz::Input input(data, size);
    kaveno::platform::TestClock clock;
    kaveno::platform::setClock(&clock);
    kaveno::sim::SimBackend backend("zarn,singleband");
    kaveno::usb::setBackend(&backend);
    SetConnectProduct(KAVENO_PRODUCT_KAVENO);
    SetDevTypeSrch(0);
    int64_t deviceId = 0;
    USBConnect(&deviceId);

    // Each line: an operation byte, then the path.
    for (int step = 0; step < 8 && !input.empty(); ++step) {
        const uint8_t op = input.byte();
        const std::string path = input.line();
        switch (op % 4) {
            case 0: ChkAddArrival(path.c_str()); break;
            case 1: ChkDelRemoval(path.c_str()); break;
            case 2:
            case 3: {
                // Character by character, as the _char entry points are used.
                auto put = op % 4 == 2 ? chkAddArrival_char : chkDelRemoval_char;
                int16_t index = 0;
                for (char c : path) put(index++, c);
                put(static_cast<int16_t>(op & 0x80 ? 255 : index), 0);
                break;
            }
        }
        check(iDevsFnd >= 0 && iDevsFnd <= KAVENO_MAX_DEVICES, "device count out of range");
        for (int16_t k = 0; k < iDevsFnd; ++k) {
            const tsDevDat& d = DevDat[k];
            check(std::memchr(d.szDevName, 0, sizeof d.szDevName) != nullptr,
                  "device name not terminated");
        }
    }
    USBDisconnect();
    kaveno::usb::setBackend(nullptr);
    kaveno::platform::setClock(nullptr);
    return 0;
}
