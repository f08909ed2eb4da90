/*
 * Finds hidraw nodes whose HID device reports a vendor ID in the reader range, and keeps the /dev
 * nodes this user may not open for both reading and writing. unopenableReaderNodes walks the sysfs
 * hidraw folder, isReader reads each node's uevent file, and hintUnopenableReaders prints one line
 * per node found.
 */
#include "readerAccess.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

constexpr const char* kHidrawClass = "/sys/class/hidraw";
// Vendor IDs of the readers, as the udev rule matches them.
constexpr unsigned kFirstVendor = 0xF1A0;
constexpr unsigned kLastVendor = 0xF1A7;

// True when the HID device above this hidraw node is a reader.
bool isReader(const std::string& name) {
    // An unreadable uevent file yields no lines, so the node counts as no reader. A line such as
    // HID_ID=0003:0000F1A3:0001 gives vendor 0xF1A3, which is inside the range.
    std::ifstream uevent(std::string(kHidrawClass) + "/" + name + "/device/uevent");
    std::string line;
    while (std::getline(uevent, line)) {
        unsigned bus = 0, vendor = 0, product = 0;
        if (std::sscanf(line.c_str(), "HID_ID=%x:%x:%x", &bus, &vendor, &product) == 3)
            return vendor >= kFirstVendor && vendor <= kLastVendor;
    }
    return false;
}

}  // namespace

std::vector<std::string> unopenableReaderNodes() {
    std::vector<std::string> nodes;
    DIR* dir = opendir(kHidrawClass);
    if (!dir) return nodes;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // rfind at position 0 is a prefix test, which skips . and .. and any other entries.
        if (name.rfind("hidraw", 0) != 0 || !isReader(name)) continue;
        const std::string node = "/dev/" + name;
        // Only a permission refusal counts, so a node missing under /dev (ENOENT) is left out.
        if (access(node.c_str(), R_OK | W_OK) != 0 && (errno == EACCES || errno == EPERM))
            nodes.push_back(node);
    }
    closedir(dir);
    return nodes;
}

void hintUnopenableReaders() {
    for (const std::string& node : unopenableReaderNodes())
        std::fprintf(stderr,
                     "KeshTool: found a reader at %s but lacks permission to open it; the "
                     "udev rule 70-kaveno-readers.rules grants it once installed (see "
                     "\"Install\" in README.md), then plug the reader in again\n",
                     node.c_str());
}
