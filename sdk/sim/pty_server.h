// Serves the serial side of one simulated device on a new pseudo-terminal:
// a program opens path() as it would open a serial port and talks to the
// device in byte frames or text lines. The server runs on a thread of its
// own until stop() or its destruction.
//
//     auto server = kaveno::sim::PtyServer(kaveno::sim::makeModel("zarn"));
//     SetComLinux(1, server.path().c_str());
//
// The terminal side may be opened and closed any number of times; the server
// keeps serving until it is stopped (or hung up by a fault switch).
//
// Answers go out at the line's speed, as a reader's UART sends them: one
// byte every 10 bit times (8N1) of the speed set on the terminal (9600 baud,
// about 1.04 ms a byte, until a program sets another). LineSpeed::Fast sends
// every answer at once instead, for tests that do not need line timing.
#pragma once

#include "sim/simulated_device.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace kaveno::sim {

enum class LineSpeed { Paced, Fast };

class PtyServer {
public:
    // Throws std::invalid_argument for a null device and std::runtime_error
    // when no pseudo-terminal can be made.
    explicit PtyServer(std::shared_ptr<SimulatedDevice> device, LineSpeed speed = LineSpeed::Paced);
    ~PtyServer();
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    // The terminal device that a program opens, such as "/dev/pts/7".
    const std::string& path() const { return path_; }
    SimulatedDevice& device() { return *device_; }
    const std::shared_ptr<SimulatedDevice>& sharedDevice() const { return device_; }

    // The speed the answers go out at, in baud, as the terminal is set now;
    // 0 when the server sends at once (LineSpeed::Fast).
    int baud() const;

    // False once the server stopped, or hung the line up.
    bool serving() const { return serving_; }
    // Ends serving and closes the terminal; harmless when called again.
    void stop();

private:
    void run();
    void closeAll();

    std::shared_ptr<SimulatedDevice> device_;
    LineSpeed speed_;
    std::string path_;
    int master_ = -1;
    int slave_ = -1;  // kept open so the line survives the program's closes
    int wake_[2] = {-1, -1};
    std::atomic<bool> serving_{false};
    std::thread thread_;
};

}  // namespace kaveno::sim
