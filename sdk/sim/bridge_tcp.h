// The TCP side of a simulated serial-to-network bridge: it listens on an
// address and port and passes bytes unchanged between the one connected
// client and a serial line (a descriptor: a pseudo-terminal or a socket
// pair with a simulated reader on the other end), from a thread of its own.
// A new client takes the line over from the previous one; bytes from the
// line while no client is connected are dropped, as a bridge drops them.
#pragma once

#include "sim/bridge_socket.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace kaveno::sim {

class BridgeTcpPassThrough {
public:
    // The line descriptor stays owned by the caller.
    BridgeTcpPassThrough(std::string bindAddress, int port, int lineFd);
    ~BridgeTcpPassThrough();
    BridgeTcpPassThrough(const BridgeTcpPassThrough&) = delete;
    BridgeTcpPassThrough& operator=(const BridgeTcpPassThrough&) = delete;

    // Binds and listens (port 0 picks a free port) and starts passing bytes;
    // false with error() when the port could not be bound.
    bool start();
    void stop();
    const std::string& error() const { return error_; }
    // The port listened on (the chosen one for port 0).
    int port() const { return port_; }

    // Clients accepted so far.
    int connections() const { return connections_; }

private:
    void run(int wakeFd);
    void acceptClient();
    // Moves what is waiting on from to to; false when from closed.
    bool pass(int from, int to);

    std::string bindAddress_;
    int port_;
    int lineFd_;
    int listenFd_ = -1;
    int clientFd_ = -1;
    bridge::ServiceThread thread_;
    std::atomic<int> connections_{0};
    std::string error_;
};

}  // namespace kaveno::sim
