// The computer's network interfaces, as the system lists them. Tests put a
// substitute list in place of the system's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kaveno::net {

struct InterfaceAddress {
    std::string name;
    bool ipv4 = false;
    uint8_t address[4] = {};  // first octet first; IPv4 only
};

using InterfaceLister = std::vector<InterfaceAddress> (*)();

// The system's list (getifaddrs), in its order.
std::vector<InterfaceAddress> systemInterfaces();
// Installs a substitute list; nullptr restores the system's.
void setInterfaceLister(InterfaceLister lister);

}  // namespace kaveno::net
