// The UDP side of a simulated serial-to-network bridge: it answers the
// discovery probe on port 11000 and the bridge (MAC address) query on port
// 30718 of the address it is bound to, from a thread of its own.
#pragma once

#include "sim/bridge_socket.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace kaveno::sim {

using MacAddress = std::array<uint8_t, 6>;

// Parses "00:20:4A:12:34:56" (or with '-'); false when it is no MAC address.
bool parseMac(const std::string& text, MacAddress& mac);

class BridgeUdpResponder {
public:
    static constexpr int kDiscoveryPort = 11000;
    static constexpr int kQueryPort = 30718;

    struct Options {
        std::string bindAddress = "127.0.0.1";
        MacAddress mac{0x00, 0x20, 0x4A, 0x00, 0x00, 0x01};
        bool answerDiscovery = true;  // a bridge of the reader family
        bool answerQuery = true;      // every bridge answers its query
        int discoveryPort = kDiscoveryPort;
        int queryPort = kQueryPort;
    };

    explicit BridgeUdpResponder(Options options);
    ~BridgeUdpResponder();
    BridgeUdpResponder(const BridgeUdpResponder&) = delete;
    BridgeUdpResponder& operator=(const BridgeUdpResponder&) = delete;

    // Binds both ports and starts answering; false (with error()) when a port
    // could not be bound.
    bool start();
    void stop();
    const std::string& error() const { return error_; }

    // Requests answered so far.
    int probesAnswered() const { return probes_; }
    int queriesAnswered() const { return queries_; }

private:
    void run(int wakeFd);
    void serve(int fd, bool discovery);

    Options options_;
    uint8_t ownAddress_[4] = {};
    int discoveryFd_ = -1;
    int queryFd_ = -1;
    bridge::ServiceThread thread_;
    std::atomic<int> probes_{0};
    std::atomic<int> queries_{0};
    std::string error_;
};

}  // namespace kaveno::sim
