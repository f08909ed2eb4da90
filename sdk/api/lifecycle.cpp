// The library's life cycle: the initialisation when it is loaded (and again
// when a program calls _APIinit), the teardown at process exit, and the
// kaVeno side's exit, which disconnects every device.
#include "api/lifecycle.h"

#include "api/backend_choice.h"
#include "core/device_list.h"
#include "core/state.h"
#include "lumaro/lumaro.h"
#include "pekudo/pekudo.h"
#include "serial/cport.h"
#include "table/entries.h"
#include "usb/device_monitor.h"
#include "usb/usb_driver.h"

#include <cstdlib>

void kaveno_Exit() { USBDisconnect(); }

// ---------------------------------------------------------------------------
// Load and unload
// ---------------------------------------------------------------------------

void kaveno::resetLibraryState() {
    // The table still holds the image it was loaded with on the first run;
    // clearing it then would only touch its pages.
    if (!kaveno::tableAsLoaded())
        for (tsDevDat& entry : DevDat) kaveno::clearEntry(entry);
    CPort_Init();
    UsbDriver_Init();
    kaveno_Init();
    lumaro_Init();
    pekudo_Init();
    iUnsupportedProductErr = 0;
    iConnectProduct = -1;
    lLastCnctErr = 0;
    cbIndex = 0;
    listIndex = 0;
    enhanceSecurityFlagCurrFWState = 0;
}

extern "C" KAVENO_API void _APIinit(void) {
    kaveno::guardedVoid([] {
        mutexInit(&apiLock);
        // Real devices, or the simulated readers KAVENO_SIM asks for; made
        // at the first use of the backend.
        kaveno::usb::setBackendMaker(kaveno::chooseBackend);
        // Run again after a connect, the table holds open handles and ports,
        // which are closed before the entries are cleared.
        if (!kaveno::tableAsLoaded())
            for (tsDevDat& entry : DevDat) kaveno::table::closeEntryHandles(entry);
        kaveno::resetLibraryState();
    });
    kaveno::tableInitialised();
}

extern "C" KAVENO_API void _APIfini(void) {
    kaveno::guardedVoid([] {
        kaveno_Exit();
        kaveno::usb::closeDeviceMonitor();
        UsbDriver_Exit();
        mutexDeInit(&apiLock);
    });
}

namespace {

void apiFiniAtExit() { _APIfini(); }

// Runs when the library is loaded; the teardown runs at process exit.
__attribute__((constructor)) void apiLoad() {
    _APIinit();
    std::atexit(apiFiniAtExit);
}

}  // namespace
