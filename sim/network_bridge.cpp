/*
 * Opens the simulated reader's terminal and starts the network services the options ask for. When
 * a TCP port is given, the line is opened in raw mode and handed to a TCP pass-through. When UDP
 * is asked for, a responder answers with the plan's address and MAC. Each started service adds one
 * announcement line. stop, also run by the destructor, drops the responder, then the pass-through,
 * and only then closes the line.
 */
#include "network_bridge.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kaveno::simtool {

NetworkBridge::~NetworkBridge() { stop(); }

bool NetworkBridge::start(const Options& options, const BridgePlan& plan,
                          const std::string& linePath, std::string& error) {
    // tcpPort is -1 when --tcp was not given; 0 is passed on as is, and the announcement reports
    // tcp_->port() rather than the option.
    if (options.tcpPort >= 0) {
        // The bridge opens the reader's serial line as any serial program
        // does, with a raw line discipline.
        lineFd_ = open(linePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (lineFd_ < 0) {
            error = "cannot open the reader's line " + linePath + ": " + std::strerror(errno);
            return false;
        }
        termios modes{};
        // If the modes cannot be read, the line keeps its present settings and serving goes on.
        if (tcgetattr(lineFd_, &modes) == 0) {
            cfmakeraw(&modes);
            tcsetattr(lineFd_, TCSANOW, &modes);
        }
        tcp_ = std::make_unique<sim::BridgeTcpPassThrough>(plan.address, options.tcpPort, lineFd_);
        if (!tcp_->start()) {
            error = tcp_->error();
            // After a failed start the opened line stays open in lineFd_; stop or the destructor
            // closes it.
            return false;
        }
        announcements_.push_back("tcp " + plan.address + ":" + std::to_string(tcp_->port()));
    }
    if (options.udp) {
        sim::BridgeUdpResponder::Options udp;
        udp.bindAddress = plan.address;
        udp.mac = plan.mac;
        udp_ = std::make_unique<sim::BridgeUdpResponder>(udp);
        if (!udp_->start()) {
            error = udp_->error();
            return false;
        }
        announcements_.push_back("udp " + plan.address);
    }
    return true;
}

void NetworkBridge::stop() {
    udp_.reset();
    tcp_.reset();
    // Setting -1 lets stop run twice, as when the destructor follows an explicit stop, without
    // closing the descriptor again.
    if (lineFd_ >= 0) close(lineFd_);
    lineFd_ = -1;
}

}  // namespace kaveno::simtool
