// The program's end of a simulated serial line: opens the terminal a
// PtyServer serves, writes request bytes and collects answers with a bound on
// the wait, so a device that stays silent fails a test instead of hanging it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace kaveno::sim::test {

using Bytes = std::vector<uint8_t>;

class Line {
public:
    explicit Line(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) return;
        termios modes{};
        if (tcgetattr(fd_, &modes) == 0) {
            cfmakeraw(&modes);
            tcsetattr(fd_, TCSANOW, &modes);
        }
    }
    ~Line() { close(); }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    bool open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    void write(const Bytes& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            ASSERT_GT(n, 0) << "the line takes the bytes";
            done += static_cast<size_t>(n);
        }
    }
    void write(const std::string& text) { write(Bytes(text.begin(), text.end())); }

    // Exactly count bytes, or what arrived before the line stayed quiet for
    // quietMs (a bound, not a timing check).
    Bytes read(size_t count, int quietMs = 2000) {
        Bytes out;
        uint8_t buffer[4096];
        while (out.size() < count) {
            pollfd p{fd_, POLLIN, 0};
            const int ready = poll(&p, 1, quietMs);
            if (ready <= 0) break;
            const size_t want = std::min(sizeof buffer, count - out.size());
            const ssize_t n = ::read(fd_, buffer, want);
            if (n <= 0) {
                hungUp_ = n == 0 || errno == EIO;
                break;
            }
            out.insert(out.end(), buffer, buffer + n);
        }
        return out;
    }
    // Everything that arrives until the line stays quiet for quietMs.
    Bytes drain(int quietMs = 300, size_t limit = 1 << 20) { return read(limit, quietMs); }
    std::string text(int quietMs = 300) {
        const Bytes bytes = drain(quietMs);
        return std::string(bytes.begin(), bytes.end());
    }
    // Text until it ends with the end marker (or the line stays quiet).
    std::string textUntil(const std::string& end, int quietMs = 2000) {
        std::string text;
        while (text.size() < end.size() ||
               text.compare(text.size() - end.size(), end.size(), end) != 0) {
            const Bytes byte = read(1, quietMs);
            if (byte.empty()) break;
            text.push_back(static_cast<char>(byte[0]));
        }
        return text;
    }
    // Bytes until they end with the end marker, at most limit of them (or
    // what came before the line stayed quiet for quietMs).
    Bytes readUntil(const Bytes& end, size_t limit = 1 << 20, int quietMs = 2000) {
        Bytes out;
        while (out.size() < limit &&
               (out.size() < end.size() ||
                !std::equal(end.begin(), end.end(), out.end() - end.size()))) {
            const Bytes byte = read(1, quietMs);
            if (byte.empty()) break;
            out.push_back(byte[0]);
        }
        return out;
    }
    // Request, then an answer of exactly the expected length.
    Bytes exchange(const Bytes& request, size_t answerLength) {
        write(request);
        return read(answerLength);
    }
    bool hungUp() const { return hungUp_; }

private:
    int fd_ = -1;
    bool hungUp_ = false;
};

}  // namespace kaveno::sim::test
