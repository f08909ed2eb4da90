// kaveno-sim on the network: the simulated reader's serial line behind a
// simulated serial-to-network bridge (TCP pass-through, and the UDP answers
// to the discovery probe and the bridge query).
#pragma once

#include "options.h"

#include "sim/bridge_tcp.h"
#include "sim/bridge_udp.h"

#include <memory>
#include <string>
#include <vector>

namespace kaveno::simtool {

class NetworkBridge {
public:
    NetworkBridge() = default;
    ~NetworkBridge();
    NetworkBridge(const NetworkBridge&) = delete;
    NetworkBridge& operator=(const NetworkBridge&) = delete;

    // Starts what the options ask for (--tcp, --udp) for the bridge of the
    // plan, on the terminal at linePath; false with error set when a port
    // cannot be bound or the line not opened.
    bool start(const Options& options, const BridgePlan& plan, const std::string& linePath,
               std::string& error);
    void stop();
    // One line per service started, for standard output: "tcp ADDR:PORT",
    // "udp ADDR".
    const std::vector<std::string>& announcements() const { return announcements_; }

private:
    int lineFd_ = -1;
    std::unique_ptr<sim::BridgeTcpPassThrough> tcp_;
    std::unique_ptr<sim::BridgeUdpResponder> udp_;
    std::vector<std::string> announcements_;
};

}  // namespace kaveno::simtool
