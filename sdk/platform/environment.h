// Process environment access, kept in one place.
#pragma once

#include <optional>
#include <string>

namespace kaveno::platform {

// The value of an environment variable, or nothing when it is not set.
std::optional<std::string> getEnv(const char* name);

// True when the environment variable is set (to any value, the empty text
// included); copies nothing.
bool hasEnv(const char* name);

}  // namespace kaveno::platform
