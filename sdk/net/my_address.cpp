// The computer's own IPv4 address, from the first interface of the usual
// wired or wireless names.
#include "net/interfaces.h"
#include "net/net_socket.h"

#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace kaveno::net {

namespace {

// Lister set by setInterfaceLister; while it is null, socket_GetMyIP reads the system's interfaces
// instead.
InterfaceLister installed = nullptr;

// The order here sets no preference: socket_GetMyIP takes the first entry of the interface list
// whose name is any of these.
constexpr const char* kInterfaceNames[] = {"eth0", "wlan0", "eth1", "wlan1", "eth2", "wlan2"};

bool isListedName(const std::string& name) {
    for (const char* listed : kInterfaceNames)
        if (name == listed) return true;
    return false;
}

}  // namespace

std::vector<InterfaceAddress> systemInterfaces() {
    std::vector<InterfaceAddress> list;
    ifaddrs* all = nullptr;
    // A failed listing yields an empty list, so socket_GetMyIP then returns 0.
    if (getifaddrs(&all) != 0) return list;
    for (const ifaddrs* i = all; i; i = i->ifa_next) {
        InterfaceAddress entry;
        entry.name = i->ifa_name ? i->ifa_name : "";
        entry.ipv4 = i->ifa_addr && i->ifa_addr->sa_family == AF_INET;
        if (entry.ipv4) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
            // s_addr is in network order, so address[0] holds the first octet.
            std::memcpy(entry.address, &in->sin_addr.s_addr, 4);
        }
        list.push_back(entry);
    }
    freeifaddrs(all);
    return list;
}

void setInterfaceLister(InterfaceLister lister) { installed = lister; }

}  // namespace kaveno::net

int64_t socket_GetMyIP() {
    using namespace kaveno::net;
    const std::vector<InterfaceAddress> list = installed ? installed() : systemInterfaces();
    for (const InterfaceAddress& entry : list) {
        if (!entry.ipv4 || !isListedName(entry.name)) continue;
        const uint32_t value = static_cast<uint32_t>(entry.address[0]) |
                               static_cast<uint32_t>(entry.address[1]) << 8 |
                               static_cast<uint32_t>(entry.address[2]) << 16 |
                               static_cast<uint32_t>(entry.address[3]) << 24;
        return static_cast<int64_t>(static_cast<int32_t>(value));
    }
    // 0 when no listed name carries an IPv4 address.
    return 0;
}
