// What the tests and benchmarks need to put ser2net, a real serial-to-network
// bridge, in front of a simulated reader's pseudo-terminal: the program, a
// free TCP port on loopback, the configuration that serves the line on it,
// and the wait until the bridge accepts connections.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

namespace kaveno::test {

// The installed ser2net, or "" when there is none.
inline std::string ser2netProgram() {
    for (const char* candidate :
         {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net"})
        if (access(candidate, X_OK) == 0) return candidate;
    return "";
}

// A TCP port on 127.0.0.1 that nothing listens on at the moment; 0 when none
// could be had.
inline int freeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

inline bool acceptsOnLoopback(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// Waits up to 10 s for a listener on the port; true when one accepted.
inline bool awaitLoopbackListener(int port) {
    for (int i = 0; i < 100; ++i) {
        if (acceptsOnLoopback(port)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Writes a ser2net configuration that serves the serial device at 9600 baud,
// 8 data bits, no parity, one stop bit, on TCP port `port` of 127.0.0.1.
inline bool writeSer2netConfig(const std::string& path, int port, const std::string& device) {
    std::ofstream yaml(path);
    yaml << "connection: &reader\n"
         << "  accepter: tcp,127.0.0.1," << port << "\n"
         << "  connector: serialdev," << device << ",9600n81,local\n";
    return static_cast<bool>(yaml);
}

}  // namespace kaveno::test
