// A pseudo-terminal whose master side a test drives: the library opens the
// terminal side as a serial port, the test's peer thread reads what the
// library sent and answers from a script.
#pragma once

#include "serial/port_search.h"
#include "core/state.h"
#include "platform/clock.h"
#include "device_table.h"
#include "serial/cport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kaveno::serial::test {

using Bytes = std::vector<uint8_t>;

class Pty {
public:
    Pty() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            ADD_FAILURE() << "no pseudo-terminal";
            return;
        }
        const char* name = ptsname(master_);
        path_ = name ? name : "";
    }
    ~Pty() { closeMaster(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    int master() const { return master_; }
    const std::string& path() const { return path_; }
    void closeMaster() {
        if (master_ >= 0) close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    std::string path_;
};

// One step of a peer's script: once `expect` more bytes arrived, `reply` is
// sent back. A step with expect 0 replies at once.
struct Step {
    size_t expect;
    Bytes reply;
};

// Serves a script on the master side of a pseudo-terminal on its own thread
// and records every byte the library sent. After the script the peer stays
// silent (still recording) or, with hangUpAfter, closes the master.
class ScriptedPeer {
public:
    ScriptedPeer(Pty& pty, std::vector<Step> script, bool hangUpAfter = false)
        : pty_(pty), script_(std::move(script)), hangUp_(hangUpAfter) {
        thread_ = std::thread([this] { run(); });
    }
    ~ScriptedPeer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    Bytes received() {
        std::lock_guard<std::mutex> guard(mutex_);
        return received_;
    }
    bool scriptDone() const { return done_; }

private:
    void run() {
        size_t step = 0;
        size_t consumed = 0;
        while (!stop_) {
            while (step < script_.size()) {
                size_t have = 0;
                {
                    std::lock_guard<std::mutex> guard(mutex_);
                    have = received_.size() - consumed;
                }
                if (have < script_[step].expect) break;
                consumed += script_[step].expect;
                const Bytes& reply = script_[step].reply;
                if (!reply.empty() && write(pty_.master(), reply.data(), reply.size()) < 0) break;
                ++step;
            }
            if (step == script_.size() && !done_) {
                done_ = true;
                if (hangUp_) {
                    pty_.closeMaster();
                    return;
                }
            }
            pollfd p{pty_.master(), POLLIN, 0};
            const int ready = poll(&p, 1, 5);
            if (ready > 0 && (p.revents & POLLIN)) {
                uint8_t buf[4096];
                const ssize_t n = read(pty_.master(), buf, sizeof buf);
                if (n > 0) {
                    std::lock_guard<std::mutex> guard(mutex_);
                    received_.insert(received_.end(), buf, buf + n);
                }
            } else if (ready > 0) {
                // No terminal side open: nothing to read yet.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }

    Pty& pty_;
    std::vector<Step> script_;
    bool hangUp_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::mutex mutex_;
    Bytes received_;
    std::thread thread_;
};

// Sends bytes one at a time with a real pause between them.
class DrippingPeer {
public:
    DrippingPeer(Pty& pty, size_t count, int everyMs) {
        thread_ = std::thread([&pty, count, everyMs, this] {
            for (size_t i = 0; i < count && !stop_; ++i) {
                const uint8_t b = static_cast<uint8_t>('a' + i % 26);
                if (write(pty.master(), &b, 1) != 1) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(everyMs));
            }
        });
    }
    ~DrippingPeer() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Number of open descriptors of this process.
inline int openDescriptors() {
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd)
        if (fcntl(fd, F_GETFD) != -1) ++count;
    return count;
}

// Resets the serial state and the table, and runs on the test clock.
class SerialTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    void reset() {
        for (tsDevDat& entry : DevDat) {
            if (entry.pPort) CPort_Delete(entry.pPort);
            entry.pPort = nullptr;
        }
        kaveno::test::resetTable();
    }

    // Enters a serial kaVeno entry whose port is connected to the terminal.
    tsDevDat& serialEntry(const Pty& pty, uint16_t port = 1) {
        EXPECT_EQ(SetComLinux(port, pty.path().c_str()), 1);
        tsDevDat& d = DevDat[iDevsFnd];
        kaveno_SetSerialPort(port, 9600);
        EXPECT_EQ(d.pPort->Connect(), 1);
        d.bInUse = 1;
        d.iProduct = KAVENO_PRODUCT_KAVENO;
        d.iPlusState = 1;
        d.bSFDSupported = d.bPartNumSupported = 1;
        iActDev = iDevsFnd++;
        return d;
    }

    kaveno::platform::ScopedTestClock clock_;
};

}  // namespace kaveno::serial::test
