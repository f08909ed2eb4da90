/*
 * Creates IPv4 sockets bound to an address given as text, and runs a poll loop on a thread that a
 * self-pipe can wake. bindSocket parses the address before it makes the socket, so a bad address
 * costs no descriptor. ServiceThread::start makes the wake pipe and hands its read end to the
 * loop; stop writes one byte to the write end, joins the thread, and then closes both ends.
 */
#include "sim/bridge_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kaveno::sim::bridge {

namespace {

void setCloexec(int fd) { fcntl(fd, F_SETFD, FD_CLOEXEC); }

}  // namespace

int bindSocket(int type, const std::string& address, int port, uint8_t boundAddress[4],
               std::string& error) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) {
        error = "not an IPv4 address: " + address;
        return -1;
    }
    const int fd = socket(AF_INET, type, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    setCloexec(fd);
    if (type == SOCK_STREAM) {
        const int on = 1;
        // SO_REUSEADDR lets a listening port be bound again soon after an earlier listener on it
        // closed.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    if (bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
        error = "cannot bind " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    if (boundAddress) std::memcpy(boundAddress, &where.sin_addr.s_addr, 4);
    return fd;
}

void closeFd(int& fd) {
    if (fd >= 0) close(fd);
    // The descriptor is set to -1 even when it was already closed, so a second call does nothing.
    fd = -1;
}

bool ServiceThread::start(std::function<void(int)> loop) {
    // Any running loop is ended and its pipe closed before a new pipe and thread are made.
    stop();
    if (pipe(wake_) != 0) return false;
    setCloexec(wake_[0]);
    setCloexec(wake_[1]);
    thread_ = std::thread([loop = std::move(loop), fd = wake_[0]] { loop(fd); });
    return true;
}

void ServiceThread::stop() {
    if (thread_.joinable()) {
        const char wake = 1;
        (void)!write(wake_[1], &wake, 1);
        thread_.join();
    }
    closeFd(wake_[0]);
    closeFd(wake_[1]);
}

}  // namespace kaveno::sim::bridge
