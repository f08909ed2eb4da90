// A simulated reader behind a simulated bridge at a loopback address: the
// reader serves its serial line on a pseudo-terminal, the bridge carries the
// line to TCP clients and answers the bridge query with its MAC address.
#pragma once

#include "net_peers.h"

#include "sim/bridge_tcp.h"
#include "sim/bridge_udp.h"
#include "sim/kaveno_reader.h"
#include "sim/pty_server.h"
#include "sim/sim_backend.h"

#include <fcntl.h>
#include <termios.h>

#include <memory>
#include <string>

namespace kaveno::net::test {

class NetworkReader {
public:
    // host: the fourth octet of 127.0.0.host; port: the TCP port (0: a free one).
    NetworkReader(int host, int port, sim::MacAddress mac, const std::string& model = "zarn")
        : NetworkReader("127.0.0." + std::to_string(host), port, mac, model) {}
    // The same at any loopback address.
    NetworkReader(std::string address, int port, sim::MacAddress mac, const std::string& model)
        : address_(std::move(address)), pty_(sim::makeModel(model)) {
        line_ = open(pty_.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        termios modes{};
        if (line_ >= 0 && tcgetattr(line_, &modes) == 0) {
            cfmakeraw(&modes);
            tcsetattr(line_, TCSANOW, &modes);
        }
        tcp_ = std::make_unique<sim::BridgeTcpPassThrough>(address_, port, line_);
        sim::BridgeUdpResponder::Options options;
        options.bindAddress = address_;
        options.mac = mac;
        options.answerDiscovery = true;
        udp_ = std::make_unique<sim::BridgeUdpResponder>(options);
        started_ = line_ >= 0 && tcp_->start() && udp_->start();
    }
    ~NetworkReader() {
        udp_.reset();
        tcp_.reset();
        pty_.stop();
        if (line_ >= 0) close(line_);
    }
    bool started() const { return started_; }
    std::string error() const { return tcp_->error() + udp_->error(); }
    int port() const { return tcp_->port(); }
    int connections() const { return tcp_->connections(); }
    int macQueries() const { return udp_->queriesAnswered(); }
    sim::KaVenoReader& reader() { return dynamic_cast<sim::KaVenoReader&>(pty_.device()); }

private:
    std::string address_;
    sim::PtyServer pty_;
    int line_ = -1;
    std::unique_ptr<sim::BridgeTcpPassThrough> tcp_;
    std::unique_ptr<sim::BridgeUdpResponder> udp_;
    bool started_ = false;
};

}  // namespace kaveno::net::test
