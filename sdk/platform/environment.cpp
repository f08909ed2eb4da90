/*
 * Wraps getenv: getEnv copies a set variable's value into a string, hasEnv only tests presence.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace kaveno::platform {

std::optional<std::string> getEnv(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

bool hasEnv(const char* name) { return std::getenv(name) != nullptr; }

}  // namespace kaveno::platform
