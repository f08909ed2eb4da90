/*
 * Passes bytes both ways between one TCP client and a line descriptor that the caller owns. start
 * binds and listens, reads back the port actually bound, then starts a ServiceThread whose run
 * loop polls the wake pipe, the listener, the line and, while one is connected, the client. A
 * newly accepted client replaces the previous one. Line bytes go to the client, or are read and
 * dropped when there is none, and client bytes go to the line. stop joins the thread before
 * closing the sockets, so the loop is not polling descriptors as they close.
 */
#include "sim/bridge_tcp.h"

#include "sim/bridge_socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace kaveno::sim {

namespace {

// Writes all bytes to a descriptor, waiting while it is full.
void writeAll(int fd, const uint8_t* data, size_t size) {
    // A full descriptor (EAGAIN) or an interrupted write waits up to 100 ms for room and then
    // tries again; any other error drops the bytes not yet written.
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 100);
        } else {
            return;
        }
    }
}

}  // namespace

BridgeTcpPassThrough::BridgeTcpPassThrough(std::string bindAddress, int port, int lineFd)
    : bindAddress_(std::move(bindAddress)), port_(port), lineFd_(lineFd) {}

BridgeTcpPassThrough::~BridgeTcpPassThrough() { stop(); }

bool BridgeTcpPassThrough::start() {
    stop();
    listenFd_ = bridge::bindSocket(SOCK_STREAM, bindAddress_, port_, nullptr, error_);
    if (listenFd_ < 0) return false;
    if (listen(listenFd_, 4) != 0) {
        error_ = "cannot listen on " + bindAddress_ + ":" + std::to_string(port_);
        bridge::closeFd(listenFd_);
        return false;
    }
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    // With port 0 the system picks the port; reading it back lets port() report that number. If
    // getsockname fails, port_ keeps the value it was given.
    if (getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &size) == 0)
        port_ = ntohs(bound.sin_port);
    if (!thread_.start([this](int wakeFd) { run(wakeFd); })) {
        error_ = "cannot start the bridge's thread";
        // stop also closes the listening socket opened above.
        stop();
        return false;
    }
    return true;
}

void BridgeTcpPassThrough::stop() {
    thread_.stop();
    bridge::closeFd(clientFd_);
    bridge::closeFd(listenFd_);
}

void BridgeTcpPassThrough::acceptClient() {
    const int fd = accept(listenFd_, nullptr, nullptr);
    if (fd < 0) return;
    // Bytes go on as the line delivers them, one segment each if need be:
    // no holding small segments back until the client acknowledges.
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // The previous client's connection is closed as soon as a new one is accepted.
    bridge::closeFd(clientFd_);
    clientFd_ = fd;
    ++connections_;
}

bool BridgeTcpPassThrough::pass(int from, int to) {
    uint8_t buffer[4096];
    const ssize_t n = read(from, buffer, sizeof buffer);
    // A read of 0 bytes is end of file: the other end closed.
    if (n == 0) return false;
    // A would-block or interrupted read counts as still open, with nothing passed.
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    // to is -1 while no client is connected, so bytes from the line are read and dropped.
    if (to >= 0) writeAll(to, buffer, static_cast<size_t>(n));
    return true;
}

void BridgeTcpPassThrough::run(int wakeFd) {
    for (;;) {
        pollfd fds[4] = {{wakeFd, POLLIN, 0},
                         {listenFd_, POLLIN, 0},
                         {lineFd_, POLLIN, 0},
                         {clientFd_, POLLIN, 0}};
        // The client comes last in fds so that it can be left out of the count while clientFd_ is
        // -1.
        const nfds_t count = clientFd_ >= 0 ? 4 : 3;
        if (poll(fds, count, -1) < 0) continue;
        // Any event on the wake pipe, including a hang-up, ends the loop.
        if (fds[0].revents) return;
        if (fds[1].revents & POLLIN) {
            acceptClient();
            // Polling again rebuilds fds with the new clientFd_. Line data that was also ready is
            // still pending and shows up on the next poll.
            continue;
        }
        if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
            // A closed line (the reader went away) ends the bridge.
            if (!pass(lineFd_, clientFd_)) return;
        }
        if (count == 4 && (fds[3].revents & (POLLIN | POLLHUP | POLLERR))) {
            // A closed client is closed here too; the next round polls only three descriptors
            // until another client is accepted.
            if (!pass(clientFd_, lineFd_)) bridge::closeFd(clientFd_);
        }
    }
}

}  // namespace kaveno::sim
