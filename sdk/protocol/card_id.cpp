// Card ID reading on the active kaVeno reader. Every call asks the reader:
// no earlier answer is reused.
#include "protocol/card_id.h"

#include "core/state.h"
#include "platform/clock.h"
#include "protocol/commands.h"
#include "protocol/exchange.h"
#include "protocol/serial_frame.h"
#include "serial/acp.h"

#include <algorithm>
#include <array>
#include <cstring>

extern "C" {
KAVENO_API uint8_t activeIDBuf[kActiveIdBufSize];
KAVENO_API int16_t activeIDBufSz = 0;
KAVENO_API uint8_t activeCardDataBuf[kActiveCardDataSize];
KAVENO_API uint8_t QueuedID[kQueuedIdSize];
}

using kaveno::protocol::Report;

namespace {

namespace proto = kaveno::protocol;

constexpr int kId8Bytes = 8;
constexpr int kQueuedChunks = 5;
constexpr int kCardDataChunks = 5;
constexpr int kId32Chunks = 4;
constexpr int kSerialIdAttempts = 3;
constexpr uint32_t kSerialRetryPauseMs = 50;
constexpr uint32_t kSerialQueuedPauseMs = 100;
// Status word of a serial reader that holds no ID.
constexpr int64_t kStatusNoId = 0x6A82;
// Offsets of the queued ID record.
constexpr size_t kQueuedAge = 32;    // 64-bit: chunk 4 bytes 0-1
constexpr size_t kQueuedCount = 40;  // 16-bit: chunk 4 bytes 3-4
constexpr size_t kQueuedByte2 = 42;  // chunk 4 byte 2
constexpr size_t kQueuedByte7 = 43;  // chunk 4 byte 7
constexpr size_t kQueuedIdBytes = 32;

// Clears the first size bytes of the caller's buffer and the error word.
// false when nothing may be written: a negative size or a missing buffer.
bool beginIdRead(uint8_t* buffer, int16_t size) {
    kaveno::activeEntry().lLastLibErr = 0;
    // A zero size with a null buffer passes: nothing is cleared and the read still runs, but no ID
    // bytes can be copied out.
    if (size < 0 || (buffer == nullptr && size > 0)) return false;
    if (size > 0) std::memset(buffer, 0, static_cast<size_t>(size));
    return true;
}

// Bit count of the active ID (0x8E answer byte 0); -1 when the query failed.
int bitCountQuery() {
    Report answer{};
    if (!proto::usbQuery(proto::request(kaveno::cmd::kActiveIdBitCount), answer)) return -1;
    return answer[0];
}

// Little-endian pair: lo 0x34 and hi 0x12 give 0x1234.
uint16_t le16(uint8_t lo, uint8_t hi) { return static_cast<uint16_t>(lo | (hi << 8)); }

// After all five chunks, QueuedID holds the ID in bytes 0-31 from chunks 0-3, the age widened to
// 64 bits in 32-39, the count in 40-41, two single bytes at 42 and 43, and zeros in 44-47.
void storeQueuedChunk(int chunk, const uint8_t* bytes) {
    if (chunk < kQueuedChunks - 1) {
        std::memcpy(QueuedID + 8 * chunk, bytes, 8);
        return;
    }
    // The age arrives as two bytes but is stored as a 64-bit value; bytes 5 and 6 of the last
    // chunk are not kept.
    const uint64_t age = le16(bytes[0], bytes[1]);
    const uint16_t count = le16(bytes[3], bytes[4]);
    std::memcpy(QueuedID + kQueuedAge, &age, sizeof age);
    std::memcpy(QueuedID + kQueuedCount, &count, sizeof count);
    QueuedID[kQueuedByte2] = bytes[2];
    QueuedID[kQueuedByte7] = bytes[7];
    std::memset(QueuedID + kQueuedByte7 + 1, 0, kQueuedIdSize - (kQueuedByte7 + 1));
}

}  // namespace

int16_t kaveno_GetActiveID(uint8_t* buffer, int16_t size) {
    if (!beginIdRead(buffer, size)) return 0;
    if (proto::activeIsSerial()) {
        if (useACPMode != 0) return acp_getActiveID(buffer, size);
        tsSerialFrame frame{};
        bool ok = false;
        bool noCard = false;
        // At most three attempts; the loop ends early on success or on the reader's no ID refusal,
        // which is not retried.
        for (int attempt = 0; attempt < kSerialIdAttempts && !ok && !noCard; ++attempt) {
            frame = proto::makeSerialFrame(kaveno::cmd::kInsActiveId, 0, 0, 12);
            ok = kaveno_SerialRead(&frame, 4, 0) != 0;
            // A reader without an ID refuses with its "no ID" status word:
            // no card, so no bit count and no ID bytes (the refusal's bytes
            // are no answer).
            noCard = !ok && lLastICSWErr == kStatusNoId;
            // Between attempts the port's transmit buffer is flushed and the
            // reader gets a pause.
            if (!ok && !noCard) {
                kaveno_SerialFlushTx();
                kaveno::platform::sleepMs(kSerialRetryPauseMs);
            }
        }
        if (noCard) return 0;
        if (!ok) {
            proto::orActiveError(KV_ERR_COMMAND_FAILED);
            return 0;
        }
        // A successful read into a buffer shorter than 8 bytes returns 0 without setting the error
        // word, and the buffer stays zeroed.
        if (size < kId8Bytes) return 0;
        std::memcpy(buffer, frame.ucRx + 4, kId8Bytes);
        // The bit count comes from answer byte 1, and the ID from bytes 4-11.
        return frame.ucRx[1];
    }
    Report answer{};
    if (!proto::usbQuery(proto::request(kaveno::cmd::kActiveId8), answer)) {
        proto::orActiveError(KV_ERR_COMMAND_FAILED);
        return 0;
    }
    // The ID bytes are copied before the bit count query, so a failed query returns 0 with the
    // buffer already holding up to 8 ID bytes.
    if (size > 0) std::memcpy(buffer, answer.data(), std::min<size_t>(size, kId8Bytes));
    const int bits = bitCountQuery();
    if (bits < 0) {
        proto::orActiveError(KV_ERR_COMMAND_FAILED);
        return 0;
    }
    return static_cast<int16_t>(bits);
}

int16_t kaveno_GetActiveID32(uint8_t* buffer, int16_t size) {
    if (!beginIdRead(buffer, size)) return 0;
    if (proto::activeIsSerial()) {
        if (useACPMode != 0) return acp_getActiveID(buffer, size);
        tsSerialFrame frame = proto::makeSerialFrame(kaveno::cmd::kInsActiveId, 0, 0, 36);
        // Unlike the 8-byte form, this makes one attempt; the no ID status still leaves the error
        // word clear.
        if (!kaveno_SerialRead(&frame, 4, 0)) {
            if (lLastICSWErr != kStatusNoId) proto::orActiveError(KV_ERR_COMMAND_FAILED);
            return 0;
        }
        if (size < kActiveIdBufSize) return 0;
        std::memcpy(buffer, frame.ucRx + 4, kActiveIdBufSize);
        return frame.ucRx[1];
    }
    // The four 8-byte chunks are gathered here and reach the caller's buffer only once every chunk
    // and the bit count have been read.
    std::array<uint8_t, kActiveIdBufSize> area{};
    for (int c = 0; c < kId32Chunks; ++c) {
        Report answer{};
        if (!proto::usbQuery(proto::request(kaveno::cmd::kActiveId32Chunk, static_cast<uint8_t>(c)),
                             answer)) {
            proto::orActiveError(KV_ERR_COMMAND_FAILED);
            return 0;
        }
        std::memcpy(area.data() + 8 * c, answer.data(), 8);
    }
    const int bits = bitCountQuery();
    if (bits < 0) {
        proto::orActiveError(KV_ERR_COMMAND_FAILED);
        return 0;
    }
    if (size > 0) std::memcpy(buffer, area.data(), std::min<size_t>(size, area.size()));
    return static_cast<int16_t>(bits);
}

int16_t kaveno_GetQueuedID(int16_t first, int16_t second) {
    kaveno::activeEntry().lLastLibErr = 0;
    // Each argument counts only as zero or non-zero: (5, 0) gives flags 1, (0, 7) gives 2, (1, 1)
    // gives 3.
    const uint8_t flags = static_cast<uint8_t>((first != 0 ? 1 : 0) | (second != 0 ? 2 : 0));
    const bool onSerial = proto::activeIsSerial();
    // Only the USB path clears the record first; on serial, a failure part way leaves the earlier
    // record's bytes behind the chunks already stored.
    if (!onSerial) std::memset(QueuedID, 0, sizeof QueuedID);
    for (int c = 0; c < kQueuedChunks; ++c) {
        uint8_t bytes[8] = {};
        bool ok;
        if (onSerial) {
            tsSerialFrame frame = proto::makeSerialFrame(
                kaveno::cmd::kInsInfo, kaveno::cmd::kInfoQueuedId, static_cast<uint8_t>(c), flags);
            ok = kaveno_SerialShortRead(&frame, false) != 0;
            if (ok) std::memcpy(bytes, frame.ucRx, sizeof bytes);
        } else {
            Report answer{};
            ok = proto::usbQuery(proto::request(kaveno::cmd::kInfo, kaveno::cmd::kInfoQueuedId,
                                                static_cast<uint8_t>(c), flags),
                                 answer);
            std::memcpy(bytes, answer.data(), sizeof bytes);
        }
        if (!ok) {
            proto::orActiveError(KV_ERR_COMMAND_FAILED);
            return 0;
        }
        // This runs before chunk c is stored, so on the last pass it copies the 32 ID bytes of
        // chunks 0-3 into activeIDBuf; chunk 4 does not touch them.
        std::memcpy(activeIDBuf, QueuedID, kQueuedIdBytes);
        storeQueuedChunk(c, bytes);
        if (onSerial) kaveno::platform::sleepMs(kSerialQueuedPauseMs);
    }
    return 1;
}

int64_t kaveno_GetQueuedID_index(int16_t index) {
    // Indexes 0-31 return ID bytes and 32-35 return the fields stored from the last chunk; any
    // other value, a negative one included, returns 0.
    if (index >= 0 && index < static_cast<int16_t>(kQueuedIdBytes)) return QueuedID[index];
    switch (index) {
        case 32: {
            // The count is stored unsigned but read back as signed, so 0xFFFF returns -1.
            int16_t count;
            std::memcpy(&count, QueuedID + kQueuedCount, sizeof count);
            return count;
        }
        case 33: {
            uint64_t age;
            std::memcpy(&age, QueuedID + kQueuedAge, sizeof age);
            return static_cast<int64_t>(age);
        }
        case 34: return QueuedID[kQueuedByte2];
        case 35: return QueuedID[kQueuedByte7];
        default: return 0;
    }
}

int16_t kaveno_getActiveCardData() {
    kaveno::activeEntry().lLastLibErr = 0;
    if (proto::activeIsSerial()) {
        // Serial readers are not asked: the buffer is cleared and 0 returned, with the error word
        // left clear.
        std::memset(activeCardDataBuf, 0, sizeof activeCardDataBuf);
        return 0;
    }
    for (int c = 0; c < kCardDataChunks; ++c) {
        Report answer{};
        if (!proto::usbQuery(proto::request(kaveno::cmd::kCardData, kaveno::cmd::kCardDataSub,
                                            static_cast<uint8_t>(c)),
                             answer)) {
            proto::orActiveError(KV_ERR_COMMAND_FAILED);
            return 0;
        }
        // Five chunks fill bytes 0-39 of the 256-byte buffer; the rest is left as it was, and a
        // failure part way keeps the chunks already copied.
        std::memcpy(activeCardDataBuf + 8 * c, answer.data(), 8);
    }
    return 1;
}
