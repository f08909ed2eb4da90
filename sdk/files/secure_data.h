// The secure data exchange with a kaVeno reader: blocks of a four-byte header
// h0 h1 h2 h3 and h2 data bytes that the reader keeps in its protected
// storage, written with 0x89 0x90 reports and read with 0x89 0x10 reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kaveno::files {

// Pause between an accepted save report and the commit command.
constexpr uint32_t kSecureCommitDelayMs = 500;
// Header bytes, and the largest data part a header can announce (h2).
constexpr std::size_t kSecureHeaderSize = 4;
constexpr std::size_t kSecureMaxData = 255;

// One exchange buffer of 18 bytes: the outgoing feature report in bytes 0..8
// (byte 0 the report ID, always 0) and the answer in bytes 9..17.
class SecureExchange {
public:
    SecureExchange() { clear(); }

protected:
    static constexpr std::size_t kOut = 1;  // report byte 0 of the request
    static constexpr std::size_t kIn = 10;  // report byte 0 of the answer

    void clear();
    // Clears the request and sets its first four report bytes.
    void setRequest(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3);
    uint8_t& out(std::size_t reportByte) { return buffer_[kOut + reportByte]; }
    uint8_t in(std::size_t reportByte) const { return buffer_[kIn + reportByte]; }
    const uint8_t* request() const { return buffer_ + kOut; }
    const uint8_t* answer() const { return buffer_ + kIn; }
    bool send();
    // Clears the answer area and reads the answer into it.
    bool receive();
    // True when answer report bytes 0 to count-1 equal the request's.
    bool answerMatches(std::size_t count) const;
    // Sends the request and reads its answer; both must succeed.
    bool query() { return send() && receive(); }

private:
    uint8_t buffer_[18];
};

// The write sequence and the INI loader built on it.
class writeSecure : public SecureExchange {
public:
    // Writes one block (header and data, `length` bytes in all) and commits
    // it. Refused without traffic unless length >= 4 and length - 4 == h2.
    bool WriteSecureData(const uint8_t* block, std::size_t length);
    bool WriteSecureHeader(const uint8_t* header);
    bool WriteKeyData(const uint8_t* data, std::size_t n);
    bool SaveKeyData();

    // Sends every blob of an INI file's checked text (the lines before its
    // end line) in file order. 1 when there was at least one blob and every
    // blob was written; 0 otherwise. A malformed blob ends the load; a blob
    // the reader does not take does not stop the blobs after it.
    int16_t loadIniConfiguration(const std::string& checkedText);
};

// The read sequence.
class readSecure : public SecureExchange {
public:
    // Reads the block that `header` names into `output`, which receives h2
    // bytes; nothing is written at or past output[h2].
    bool readSecureData(const uint8_t* header, uint8_t* output);
    bool readSecureHeader(const uint8_t* header);
    bool readKeyData(uint8_t* output, std::size_t n);
    // True when the eight answer bytes equal the eight request bytes.
    static bool headerVerify(const uint8_t* request, const uint8_t* answer);
};

// ORs bits into the active device's error word (when there is one).
void addLibErr(int64_t bits);
// Clears the active device's error word (when there is one).
void clearLibErr();

}  // namespace kaveno::files
