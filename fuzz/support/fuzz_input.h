// Helpers for the harnesses: the fuzz input read piece by piece, buffers
// with guard bytes on both sides, the input as a stream, and the checks that
// abort on a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kaveno::fuzz {

// Aborts with a message, so libFuzzer records the input as a finding.
[[noreturn]] inline void finding(const char* what) {
    std::fprintf(stderr, "fuzz finding: %s\n", what);
    std::abort();
}

inline void check(bool ok, const char* what) {
    if (!ok) finding(what);
}

// A text field of a fixed-size array holds its terminating NUL.
template <size_t N>
void checkTerminated(const char (&text)[N], const char* what) {
    check(std::memchr(text, 0, N) != nullptr, what);
}

// The fuzz input, taken from the front. Past its end every byte is 0 and
// every text empty.
//
// An input in recording mode has no data: every byte taken is 0 and is
// appended to the recording, and the fuzzing backend appends what a real
// (simulated) device did, so the recording replays that run as a seed.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    explicit Input(std::string* recording) : data_(nullptr), size_(0), recording_(recording) {}

    std::string* recording() const { return recording_; }
    bool empty() const { return pos_ >= size_; }
    size_t remaining() const { return size_ - pos_; }
    uint8_t byte() {
        if (recording_) {
            recording_->push_back('\0');
            return 0;
        }
        return pos_ < size_ ? data_[pos_++] : 0;
    }
    uint16_t u16() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
    // Up to count bytes (fewer at the end of the input).
    std::string bytes(size_t count) {
        const size_t n = count < remaining() ? count : remaining();
        std::string out(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return out;
    }
    // The text up to the next line end (not included), or to the end.
    std::string line() {
        std::string out;
        while (pos_ < size_ && data_[pos_] != '\n') out += static_cast<char>(data_[pos_++]);
        if (pos_ < size_) ++pos_;
        return out;
    }
    std::string rest() { return bytes(remaining()); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    std::string* recording_ = nullptr;
};

// A buffer of the given size between guard bytes; intact() tells whether
// anything was written outside it.
class Guarded {
public:
    static constexpr size_t kGuard = 32;
    static constexpr uint8_t kGuardByte = 0xA5;

    explicit Guarded(size_t size, uint8_t fill = 0)
        : size_(size), bytes_(size + 2 * kGuard, kGuardByte) {
        std::memset(bytes_.data() + kGuard, fill, size);
    }
    uint8_t* data() { return bytes_.data() + kGuard; }
    char* text() { return reinterpret_cast<char*>(data()); }
    size_t size() const { return size_; }
    bool intact() const {
        for (size_t i = 0; i < kGuard; ++i)
            if (bytes_[i] != kGuardByte || bytes_[kGuard + size_ + i] != kGuardByte) return false;
        return true;
    }
    void checkIntact(const char* what) const { check(intact(), what); }

private:
    size_t size_;
    std::vector<uint8_t> bytes_;
};

// The input as a read-only stream, for readers that take an open file, so no
// harness writes a file per input. fmemopen refuses an empty buffer on some
// systems, so an empty input is a one-byte buffer already read to its end.
inline FILE* openStream(const uint8_t* data, size_t size) {
    static uint8_t empty = 0;
    FILE* f = fmemopen(size ? const_cast<uint8_t*>(data) : &empty, size ? size : 1, "rb");
    if (f && !size) std::fgetc(f);
    return f;
}

}  // namespace kaveno::fuzz
