#include "usb/usb_driver.h"

#include "core/state.h"
#include "usb/hid_backend.h"

int UsbDriver_Init() { return 1; }

void UsbDriver_Exit() {}

int UsbDriver_Close(void* handle) {
    if (handle && handle != KAVENO_HID_NONE) delete static_cast<kaveno::usb::HidDevice*>(handle);
    return 1;
}
