// UsbDriver_*: the HID driver operations over the HID backend.
#pragma once

#include <cstdint>

int UsbDriver_Init();
void UsbDriver_Exit();
// Closes and releases a device handle of a table entry; null and the none
// value are ignored. Always 1.
int UsbDriver_Close(void* handle);
