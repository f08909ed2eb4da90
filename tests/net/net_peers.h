// Real peers on loopback for the network tests: a TCP server that runs a
// script on the connection it accepts, and a UDP peer that answers each
// datagram with what a handler returns. Both run on threads of their own.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kaveno::net::test {

using Bytes = std::vector<uint8_t>;

inline sockaddr_in loopback(const std::string& address, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    return a;
}

inline int boundSocket(int type, const std::string& address, int port) {
    const int fd = socket(AF_INET, type, 0);
    if (fd < 0) return -1;
    const int on = 1;
    if (type == SOCK_STREAM) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in a = loopback(address, port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

inline int boundPort(int fd) {
    sockaddr_in a{};
    socklen_t size = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    return ntohs(a.sin_port);
}

// Reads exactly n bytes (blocking, with a generous bound); fewer on close.
inline Bytes readBytes(int fd, size_t n, int timeoutMs = 5000) {
    Bytes out;
    while (out.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) break;
        uint8_t buffer[4096];
        const ssize_t got = read(fd, buffer, std::min(sizeof buffer, n - out.size()));
        if (got <= 0) break;
        out.insert(out.end(), buffer, buffer + got);
    }
    return out;
}

inline void writeBytes(int fd, const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// What count() gives once it reaches expected, or after two seconds: for
// counters that peers on threads of their own move a moment after the
// library's call has returned.
template <typename Count>
int settledCount(Count count, int expected) {
    int now = count();
    for (int i = 0; i < 100 && now != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        now = count();
    }
    return now;
}

// A TCP server on 127.0.0.1 (a free port unless one is given) that accepts
// connections and runs the script on each, one after the other.
class TcpPeer {
public:
    using Script = std::function<void(int client)>;

    explicit TcpPeer(Script script, std::string address = "127.0.0.1", int port = 0)
        : script_(std::move(script)), address_(std::move(address)) {
        listenFd_ = boundSocket(SOCK_STREAM, address_, port);
        if (listenFd_ >= 0 && listen(listenFd_, 8) == 0) port_ = boundPort(listenFd_);
        if (pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
        thread_ = std::thread([this] { run(); });
    }
    ~TcpPeer() {
        stopping_ = true;
        const char c = 1;
        (void)!write(wake_[1], &c, 1);
        thread_.join();
        for (int fd : {listenFd_, wake_[0], wake_[1]})
            if (fd >= 0) close(fd);
    }
    int port() const { return port_; }
    bool stopping() const { return stopping_; }
    int accepted() const { return accepted_; }

private:
    void run() {
        while (!stopping_) {
            pollfd p[2] = {{listenFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (poll(p, 2, -1) <= 0) continue;
            if (p[1].revents) return;
            const int client = accept(listenFd_, nullptr, nullptr);
            if (client < 0) continue;
            ++accepted_;
            script_(client);
            close(client);
        }
    }

    Script script_;
    std::string address_;
    int listenFd_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

// A UDP peer bound to address:port. Each datagram it receives goes to the
// handler; a returned answer is sent back to the sender, from the socket
// bound to replyFrom (another loopback address plays a stranger) or from
// its own socket.
class UdpPeer {
public:
    struct Answer {
        Answer(Bytes answer, std::string from = "")
            : bytes(std::move(answer)), replyFrom(std::move(from)) {}
        Bytes bytes;
        std::string replyFrom;  // empty: the peer's own address
        // Sent before the answer when not empty, from strayFrom.
        Bytes stray;
        std::string strayFrom;
    };
    using Handler = std::function<std::optional<Answer>(const Bytes& request)>;

    UdpPeer(const std::string& address, int port, Handler handler)
        : handler_(std::move(handler)), port_(port) {
        fd_ = boundSocket(SOCK_DGRAM, address, port);
        if (pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
        if (fd_ >= 0) thread_ = std::thread([this] { run(); });
    }
    ~UdpPeer() {
        const char c = 1;
        (void)!write(wake_[1], &c, 1);
        if (thread_.joinable()) thread_.join();
        for (int fd : {fd_, wake_[0], wake_[1]})
            if (fd >= 0) close(fd);
    }
    bool bound() const { return fd_ >= 0; }
    int received() const { return received_; }

private:
    void run() {
        for (;;) {
            pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (poll(p, 2, -1) <= 0) continue;
            if (p[1].revents) return;
            uint8_t buffer[2048];
            sockaddr_in from{};
            socklen_t size = sizeof from;
            const ssize_t n =
                recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
            if (n < 0) continue;
            ++received_;
            std::optional<Answer> answer = handler_(Bytes(buffer, buffer + n));
            if (!answer) continue;
            if (!answer->stray.empty()) {
                const int strayFd = boundSocket(SOCK_DGRAM, answer->strayFrom, port_);
                if (strayFd >= 0) {
                    sendto(strayFd, answer->stray.data(), answer->stray.size(), 0,
                           reinterpret_cast<const sockaddr*>(&from), size);
                    close(strayFd);
                }
            }
            int out = fd_;
            if (!answer->replyFrom.empty()) out = boundSocket(SOCK_DGRAM, answer->replyFrom, port_);
            if (out < 0) continue;
            sendto(out, answer->bytes.data(), answer->bytes.size(), 0,
                   reinterpret_cast<const sockaddr*>(&from), size);
            if (out != fd_) close(out);
        }
    }

    Handler handler_;
    int port_;
    int fd_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<int> received_{0};
    std::thread thread_;
};

}  // namespace kaveno::net::test
