// Secure data blocks: the write sequence (header, four-byte data blocks, save,
// commit) and the read sequence (header, four-byte data blocks), and the two
// exported entry points that run them on the active device.
#include "files/secure_data.h"

#include "core/state.h"
#include "platform/clock.h"
#include "protocol/commands.h"
#include "protocol/exchange.h"

#include <algorithm>
#include <cstring>

namespace kaveno::files {

namespace {

// Report byte 3 of the save report.
constexpr uint8_t kSaveBlockNumber = 0xFF;
// Data bytes carried by one block report.
constexpr std::size_t kBytesPerBlock = 4;

// Rounds up: n=5 gives 2 blocks, n=0 gives none, n=255 gives 64.
std::size_t blockCount(std::size_t n) { return (n + kBytesPerBlock - 1) / kBytesPerBlock; }

}  // namespace

// Bits accumulate until clearLibErr; without an active device the call does nothing.
void addLibErr(int64_t bits) {
    if (hasActiveDevice()) activeEntry().lLastLibErr |= bits;
}

void clearLibErr() {
    if (hasActiveDevice()) activeEntry().lLastLibErr = 0;
}

// ---------------------------------------------------------------------------
// Exchange buffer
// ---------------------------------------------------------------------------

void SecureExchange::clear() { std::memset(buffer_, 0, sizeof buffer_); }

// Zeroes every buffer byte before the answer area, so bytes of an earlier request never carry into
// this one.
void SecureExchange::setRequest(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    std::memset(buffer_, 0, kIn);
    out(0) = b0;
    out(1) = b1;
    out(2) = b2;
    out(3) = b3;
}

bool SecureExchange::send() {
    protocol::Report report{};
    // The report is taken from buffer offset kOut, which is request report byte 0.
    std::copy_n(buffer_ + kOut, report.size(), report.begin());
    return protocol::usbSend(report);
}

bool SecureExchange::receive() {
    // Clears from the byte just before the answer area to the end of the buffer, so a failed or
    // short receive leaves no stale answer from an earlier exchange.
    std::memset(buffer_ + kIn - 1, 0, sizeof buffer_ - (kIn - 1));
    protocol::Report answer{};
    if (!protocol::usbReceive(answer)) return false;
    std::copy(answer.begin(), answer.end(), buffer_ + kIn);
    return true;
}

bool SecureExchange::answerMatches(std::size_t count) const {
    // Callers pass 4, comparing the four report bytes that setRequest filled.
    return std::equal(buffer_ + kOut, buffer_ + kOut + count, buffer_ + kIn);
}

// ---------------------------------------------------------------------------
// Write sequence
// ---------------------------------------------------------------------------

bool writeSecure::WriteSecureData(const uint8_t* block, std::size_t length) {
    if (block == nullptr || length < kSecureHeaderSize) return false;
    const std::size_t n = length - kSecureHeaderSize;
    // block[2] is h2; for example, a 10-byte block must carry h2 = 6.
    if (n != block[2]) return false;
    // The && chain stops at the first failed step, so no save follows a refused header or refused
    // data.
    return WriteSecureHeader(block) && WriteKeyData(block + kSecureHeaderSize, n) && SaveKeyData();
}

bool writeSecure::WriteSecureHeader(const uint8_t* header) {
    clearLibErr();
    setRequest(cmd::kPlus, cmd::kPlusSecureWrite, 0, 0);
    // The four header bytes go into request report bytes 4 to 7.
    for (std::size_t i = 0; i < kSecureHeaderSize; ++i) out(4 + i) = header[i];
    if (!send() || !receive()) {
        addLibErr(KV_ERR_SECURE_DATA);
        return false;
    }
    // A send or receive failure sets KV_ERR_SECURE_DATA, while an answer that does not echo the
    // request only returns false.
    return answerMatches(4);
}

bool writeSecure::WriteKeyData(const uint8_t* data, std::size_t n) {
    clearLibErr();
    if (n > kSecureMaxData || (n > 0 && data == nullptr)) return false;
    // One spare zero byte: for n=255 the 64th block reads area[252..255], and area[255] is
    // padding.
    uint8_t area[kSecureMaxData + 1] = {};
    if (n > 0) std::memcpy(area, data, n);
    bool echoed = false;
    for (std::size_t k = 1; k <= blockCount(n); ++k) {
        setRequest(cmd::kPlus, cmd::kPlusSecureWrite, 0, static_cast<uint8_t>(k));
        for (std::size_t i = 0; i < kBytesPerBlock; ++i)
            out(4 + i) = area[(k - 1) * kBytesPerBlock + i];
        if (!send()) {
            addLibErr(KV_ERR_SECURE_DATA);
            return false;
        }
        // A missing or differing answer does not stop the loop. The result is true when at least
        // one block was echoed, and false for n=0 because no block is sent.
        if (receive() && answerMatches(4)) echoed = true;
    }
    return echoed;
}

bool writeSecure::SaveKeyData() {
    clearLibErr();
    // Block number 0xFF in report byte 3 marks this request as the save.
    setRequest(cmd::kPlus, cmd::kPlusSecureWrite, 0, kSaveBlockNumber);
    if (!send()) {
        addLibErr(KV_ERR_SECURE_DATA);
        return false;
    }
    if (!receive() || !answerMatches(4)) return false;
    // The reader needs time to store the block before it takes the commit.
    platform::sleepMs(kSecureCommitDelayMs);
    // The commit's answer is not read, so success here means only that the commit was sent.
    setRequest(cmd::kCommit, 0, 0, 0);
    if (!send()) {
        addLibErr(KV_ERR_SECURE_DATA);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Read sequence
// ---------------------------------------------------------------------------

bool readSecure::readSecureData(const uint8_t* header, uint8_t* output) {
    if (header == nullptr || output == nullptr) return false;
    // header[2], which is h2, sets how many output bytes are filled.
    return readSecureHeader(header) && readKeyData(output, header[2]);
}

bool readSecure::readSecureHeader(const uint8_t* header) {
    clearLibErr();
    setRequest(cmd::kPlus, cmd::kPlusSecureRead, 0, 0);
    for (std::size_t i = 0; i < kSecureHeaderSize; ++i) out(4 + i) = header[i];
    if (!send()) {
        addLibErr(KV_ERR_SECURE_DATA);
        return false;
    }
    if (!receive()) return false;
    // All eight request bytes, meaning the four command bytes and the four header bytes, must come
    // back unchanged.
    return headerVerify(request(), answer());
}

bool readSecure::readKeyData(uint8_t* output, std::size_t n) {
    clearLibErr();
    if (n > 0 && output == nullptr) return false;
    // Output is zeroed first, so blocks whose answer fails or mismatches leave zeros.
    if (n > 0) std::memset(output, 0, n);
    bool stored = false;
    for (std::size_t k = 1; k <= blockCount(n); ++k) {
        setRequest(cmd::kPlus, cmd::kPlusSecureRead, 0, static_cast<uint8_t>(k));
        if (!send()) {
            addLibErr(KV_ERR_SECURE_DATA);
            return false;
        }
        if (!receive() || !answerMatches(4)) continue;
        // The last block may carry bytes past h2: they are not the caller's.
        const std::size_t first = (k - 1) * kBytesPerBlock;
        // Example n=6: block 1 copies output[0..3], and block 2 copies output[4..5] and drops its
        // other two answer bytes.
        for (std::size_t i = 0; i < kBytesPerBlock && first + i < n; ++i)
            output[first + i] = in(4 + i);
        stored = true;
    }
    return stored;
}

bool readSecure::headerVerify(const uint8_t* request, const uint8_t* answer) {
    return std::equal(request, request + 8, answer);
}

}  // namespace kaveno::files

// ---------------------------------------------------------------------------
// Exported
// ---------------------------------------------------------------------------

extern "C" {

KAVENO_API bool WriteSecureData(const uint8_t* block, int length) {
    return kaveno::guarded(false, [&] {
        // A negative length is refused before the cast to size_t would turn it into a huge count.
        if (!kaveno::activeIsKaVeno() || block == nullptr || length < 0) return false;
        kaveno::files::writeSecure exchange;
        return exchange.WriteSecureData(block, static_cast<std::size_t>(length));
    });
}

KAVENO_API bool ReadSecureData(const uint8_t* header, uint8_t* output) {
    return kaveno::guarded(false, [&] {
        if (!kaveno::activeIsKaVeno() || header == nullptr || output == nullptr) return false;
        // Each call builds a fresh exchange object, so its buffer starts zeroed.
        kaveno::files::readSecure exchange;
        return exchange.readSecureData(header, output);
    });
}

}  // extern "C"
