// Loopback listeners whose accept queue is full: every further SYN to them
// goes unanswered, as to a host that drops it. Shared by the connect scan's
// tests and its benchmark.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kaveno::test {

class SynDroppers {
public:
    // One listener at prefix + host (prefix such as "127.0.1.") for each
    // host, on port, with its one queue place taken by a connection.
    SynDroppers(const std::string& prefix, const std::vector<int>& hosts, int port) {
        for (int host : hosts) {
            sockaddr_in at{};
            at.sin_family = AF_INET;
            at.sin_port = htons(static_cast<uint16_t>(port));
            if (inet_pton(AF_INET, (prefix + std::to_string(host)).c_str(), &at.sin_addr) != 1) {
                ok_ = false;
                return;
            }
            const auto* address = reinterpret_cast<const sockaddr*>(&at);
            const int listener = socket(AF_INET, SOCK_STREAM, 0);
            if (listener < 0) {
                ok_ = false;
                return;
            }
            fds_.push_back(listener);
            const int on = 1;
            setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            if (bind(listener, address, sizeof at) != 0 || listen(listener, 0) != 0) {
                ok_ = false;
                return;
            }
            const int filler = socket(AF_INET, SOCK_STREAM, 0);
            if (filler < 0) {
                ok_ = false;
                return;
            }
            fds_.push_back(filler);
            if (connect(filler, address, sizeof at) != 0) {
                ok_ = false;
                return;
            }
        }
    }
    ~SynDroppers() {
        for (int fd : fds_) close(fd);
    }
    SynDroppers(const SynDroppers&) = delete;
    SynDroppers& operator=(const SynDroppers&) = delete;

    bool ok() const { return ok_; }

private:
    std::vector<int> fds_;
    bool ok_ = true;
};

}  // namespace kaveno::test
