// The library's life cycle.
#pragma once

namespace kaveno {

// Puts every piece of library state back as _APIinit leaves it: the table's
// entries cleared (each family's defaults in them), no device, the connect
// settings and error words, the serial search ranges and device paths, the
// device list cursor and the security flag. What entries hold open is not
// closed here: a caller that owns it closes it first.
void resetLibraryState();

}  // namespace kaveno
