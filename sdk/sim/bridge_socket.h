// Socket helpers of the simulated bridge: bound IPv4 sockets on an address
// given as text, and the thread that serves them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace kaveno::sim::bridge {

// A socket of the type bound to address:port (IPv4 text), close-on-exec,
// with SO_REUSEADDR for streams; -1 with a message in error when it fails.
int bindSocket(int type, const std::string& address, int port, uint8_t boundAddress[4],
               std::string& error);
void closeFd(int& fd);

// A thread that runs a poll loop until stop(): the loop watches wakeFd and
// returns once it turns readable.
class ServiceThread {
public:
    ServiceThread() = default;
    ~ServiceThread() { stop(); }
    ServiceThread(const ServiceThread&) = delete;
    ServiceThread& operator=(const ServiceThread&) = delete;

    // Runs loop(wakeFd) on a new thread; false when no wake-up pipe can be made.
    bool start(std::function<void(int wakeFd)> loop);
    // Wakes the loop and waits for it to end; harmless when not running.
    void stop();

private:
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace kaveno::sim::bridge
