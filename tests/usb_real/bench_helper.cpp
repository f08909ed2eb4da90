// kaveno-usb-bench: a umockdev testbed that other processes use, driven by
// lines on standard input, for the Python package's bench tests. It prints
// "ready DIR" (DIR for UMOCKDEV_DIR), then answers each command with one line:
//   plug MODEL            -> "plugged /dev/hidrawN"
//   pull NODE             -> "pulled NODE" (remove uevent; the node fails ENODEV)
//   pull-after NODE K     -> "armed NODE": the node fails ENODEV after K more
//                            feature reports (the reader pulled mid-operation)
//   reports NODE          -> "reports N": feature reports that reached the node
//   quit (or end of input)
#include "mock_bed.h"

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

int main() {
    using kaveno::test::MockBed;
    using kaveno::test::MockReader;
    MockBed bed;
    std::cout << "ready " << bed.rootDir() << std::endl;
    std::string line;
    auto find = [&](const std::string& node) -> MockReader* {
        for (auto& reader : bed.readers())
            if (reader->devnode == node) return reader.get();
        return nullptr;
    };
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command, argument;
        words >> command >> argument;
        if (command == "quit") break;
        try {
            if (command == "plug") {
                std::cout << "plugged " << bed.plug(argument).devnode << std::endl;
                continue;
            }
            MockReader* reader = find(argument);
            if (!reader) {
                std::cout << "error no reader " << argument << std::endl;
            } else if (command == "pull") {
                bed.unplug(*reader);
                std::cout << "pulled " << argument << std::endl;
            } else if (command == "pull-after") {
                int more = 0;
                words >> more;
                reader->goneAfter = reader->ioctls.load() + (more > 0 ? more : 1);
                std::cout << "armed " << argument << std::endl;
            } else if (command == "reports") {
                std::cout << "reports " << reader->ioctls.load() << std::endl;
            } else {
                std::cout << "error unknown command " << command << std::endl;
            }
        } catch (const std::exception& error) {
            std::cout << "error " << error.what() << std::endl;
        }
    }
    return 0;
}
