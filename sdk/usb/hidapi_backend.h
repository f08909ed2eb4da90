// Process-wide teardown of the hidapi library.
#pragma once

namespace kaveno::usb {

// Releases what hidapi holds for the process (hid_exit); devices still open
// must be closed first. A later enumeration starts hidapi again.
void shutDownHidapi();

}  // namespace kaveno::usb
