// Loading a module that is installed beside this library.
#pragma once

#include <string>

namespace kaveno::platform {

// The folder that holds the binary this code is linked into (the shared
// library, or the program when the code is linked in statically), links
// resolved, without a trailing slash; empty when it cannot be told.
std::string ownFolder();

// Opens the module at path and returns the address of symbol in it, or
// nullptr with a reason in *error. The module stays loaded until the process
// ends, since objects it makes may live that long.
void* moduleSymbol(const std::string& path, const char* symbol, std::string* error);

}  // namespace kaveno::platform
