// What a luMaro reader holds about the cards it read: track data, the card ID
// cut out of it, the queue age, data status and counters; and raw reports.
#include "core/diagnostics.h"
#include "core/state.h"
#include "lumaro/lumaro.h"
#include "lumaro/lumaro_track.h"
#include "usb/usb_driver.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace kaveno::lumaro;

constexpr std::size_t kQueuedIdSize = 32;
constexpr int16_t kQueuedAgeIndex = 33;
constexpr int16_t kQueuedCountIndex = 34;
constexpr std::size_t kCounters = 4;
// Raw reports: indexes 0..9 (0 the report ID); storing index 8 or above sends.
constexpr int16_t kRawIndexes = 10;
constexpr int16_t kRawSendIndex = 8;
constexpr uint8_t kRawIndexOutOfRange = 2;
constexpr uint8_t kDataStatusMask = 0x07;

TrackBuffer trackBuffer{};
TrackBuffer trackByteBuffer{};
TrackBuffer fieldBuffer{};
uint8_t queuedId[kQueuedIdSize];
uint16_t queueAge = 0;
uint8_t queueCount = 0;
std::array<uint8_t, kFrameSize + 1> rawOut{};
std::array<uint8_t, kFrameSize + 1> rawIn{};

tsDevDat& entry() { return kaveno::activeEntry(); }
sLuMaroBlk& block() { return entry().sLuMaroBlk; }

bool fetch(int16_t track, bool decode, TrackBuffer& buffer) {
    return fetchTrack(track, decode, buffer, [track](int b, uint8_t* out, std::size_t& count) {
        Frame answer{};
        if (!lumaro_Query(commandText(Command::TrackBlock, track, b), answer)) return false;
        count = answerBytes(Command::TrackBlock, answer, out, kTrackBlockBytes);
        return true;
    });
}

bool simpleCommand(Command command) {
    Frame answer{};
    return lumaro_Query(commandText(command), answer);
}

// Fetches a track and cuts a field out of it into fieldBuffer. False when
// the track could not be fetched (the field is then empty).
bool fetchField(int16_t track, int16_t field, int16_t offset, int16_t length, int16_t term,
                bool decode) {
    fieldBuffer.fill(0);
    TrackBuffer raw{};
    const bool fetched = fetch(track, false, raw);
    trackBuffer = raw;
    cutTrackField(track, raw, field, offset, length, term, decode, fieldBuffer);
    return fetched;
}

// Cuts the field the block names for the ID reads, decoded. False when the
// track could not be fetched.
bool cutIdField() {
    const sLuMaroBlk& blk = block();
    return fetchField(blk.iIDTrack, blk.iIDField, blk.iIDOffset, blk.iIDLength, blk.iIDTerm, true);
}

// Ends an ID read. The reader's data is cleared only once an ID went to the
// caller: a failed fetch or an empty field leaves the swiped card with the
// reader, so nothing is lost. A failed fetch sets the read error word.
int16_t finishIdRead(bool fetched, int16_t length) {
    if (!fetched) {
        entry().lLastLibErr = KV_ERR_READ_FAILED;
        return 0;
    }
    entry().lLastLibErr = 0;
    if (length > 0) simpleCommand(Command::ClearData);
    return length;
}

}  // namespace

uint8_t* lumaro_GetTrackData(int16_t track, int16_t decode) {
    fetch(track, decode != 0, trackBuffer);
    return trackBuffer.data();
}

uint8_t lumaro_GetTrackDataByte(int16_t track, int16_t decode, int16_t index) {
    if (index == 0) {
        lumaro_GetTrackData(track, decode);
        trackByteBuffer = trackBuffer;
    }
    if (index < 0 || index >= 255) return 0;
    return trackByteBuffer[static_cast<std::size_t>(index)];
}

uint8_t* lumaro_GetTrackFieldOffset(int16_t track, int16_t field, int16_t offset, int16_t length,
                                    int16_t term, int16_t decode) {
    fetchField(track, field, offset, length, term, decode != 0);
    return fieldBuffer.data();
}

int16_t lumaro_GetActiveID(uint8_t* buffer, int16_t size) {
    if (size < 0) return 0;
    block().iIDLength = size;
    const bool fetched = cutIdField();
    const TrackBuffer& id = fieldBuffer;
    const std::size_t wanted = static_cast<std::size_t>(size);
    if (buffer) {
        std::memset(buffer, 0, wanted);
        std::copy_n(id.begin(), std::min(wanted, kTrackBufferSize), buffer);
    }
    const auto* text = reinterpret_cast<const char*>(buffer ? buffer : id.data());
    const auto length =
        static_cast<int16_t>(strnlen(text, buffer ? wanted : std::min(wanted, kTrackBufferSize)));
    return finishIdRead(fetched, length);
}

int16_t lumaro_GetActiveID32(uint8_t* buffer, int16_t size) {
    if (size < 0) return 0;
    const int16_t used = std::min<int16_t>(size, static_cast<int16_t>(sizeof activeIDBuf));
    std::memset(activeIDBuf, 0, static_cast<std::size_t>(used));
    activeIDBufSz = used;
    const int16_t length = lumaro_GetActiveID(activeIDBuf, used);
    // The caller's buffer receives the ID too, so what the generic ID read
    // keeps from it is this ID.
    if (buffer && buffer != activeIDBuf)
        std::memcpy(buffer, activeIDBuf, static_cast<std::size_t>(used));
    return length;
}

int16_t lumaro_GetQueuedID() {
    block().iIDLength = static_cast<int16_t>(kQueuedIdSize);
    const bool fetched = cutIdField();
    std::copy_n(fieldBuffer.begin(), kQueuedIdSize, queuedId);
    return finishIdRead(fetched, static_cast<int16_t>(strnlen(
                                     reinterpret_cast<const char*>(queuedId), kQueuedIdSize)));
}

int64_t lumaro_GetQueuedID_index(int16_t index) {
    if (index >= 0 && index < static_cast<int16_t>(kQueuedIdSize)) return queuedId[index];
    if (index == kQueuedAgeIndex) return queueAge;
    if (index == kQueuedCountIndex) return queueCount;
    return 0;
}

int64_t lumaro_GetQueuedAge(int16_t which) {
    if (which == 1) return queueCount;
    if (which != 0) return 0;
    queueAge = 0;
    queueCount = 0;
    uint8_t bytes[3] = {};
    Frame answer{};
    if (lumaro_Query(commandText(Command::QueueAge), answer)) {
        answerBytes(Command::QueueAge, answer, bytes, sizeof bytes);
        queueAge = static_cast<uint16_t>(bytes[1] << 8 | bytes[0]);
        queueCount = bytes[2];
    }
    return queueAge;
}

int16_t lumaro_IsDataAvailable() {
    Frame answer{};
    if (!lumaro_Query(commandText(Command::DataStatus), answer)) return 0;
    return static_cast<int16_t>(answer[info(Command::DataStatus).answerData] & kDataStatusMask);
}

int16_t lumaro_ClearDataAvailable() { return simpleCommand(Command::ClearData) ? 1 : 0; }

int16_t lumaro_ClearOverrun() { return simpleCommand(Command::ClearOverrun) ? 1 : 0; }

int32_t lumaro_GetSystemInternalCount(int16_t counter) {
    if (counter < 0 || counter >= static_cast<int16_t>(kCounters)) return 0;
    uint8_t bytes[2 * kCounters] = {};
    Frame answer{};
    if (!lumaro_Query(commandText(Command::InternalCounts), answer)) return 0;
    answerBytes(Command::InternalCounts, answer, bytes, sizeof bytes);
    return bytes[2 * counter] | bytes[2 * counter + 1] << 8;
}

namespace {

// Uptime (which 0) or cards read (which 1) from one "QUP" answer.
bool queryUptime(int which, uint32_t& value) {
    uint8_t bytes[8] = {};
    Frame answer{};
    if (!lumaro_Query(commandText(Command::Uptime), answer)) return false;
    answerBytes(Command::Uptime, answer, bytes, sizeof bytes);
    const uint8_t* b = bytes + 4 * which;
    value = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
            static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    return true;
}

}  // namespace

uint32_t lumaro_GetSystemUptime() {
    uint32_t value = 0;
    return queryUptime(0, value) ? value : 0;
}

uint32_t lumaro_GetSystemCardsRead() {
    uint32_t value = 0;
    return queryUptime(1, value) ? value : 0;
}

int16_t lumaro_SetRawPayload_index(int16_t index, int16_t value) {
    if (index < 0) return 0;
    if (index < kRawIndexes) rawOut[static_cast<std::size_t>(index)] = static_cast<uint8_t>(value);
    if (index < kRawSendIndex) return 0;
    rawOut[0] = 0;
    if (entry().iDevType == 1) return 0;
    const bool sent =
        UsbDriver_SendFR(static_cast<int32_t>(kFrameSize), iActDev, rawOut.data()) != 0;
    kaveno::logExchange("usb", kaveno::LogDirection::Sent, rawOut.data() + 1, kFrameSize,
                        kFrameSize, sent);
    if (!sent) return 0;
    rawIn.fill(0);
    const bool got = UsbDriver_RecvFR(static_cast<int32_t>(kFrameSize), iActDev, rawIn.data()) != 0;
    kaveno::logExchange("usb", kaveno::LogDirection::Received, rawIn.data() + 1, kFrameSize,
                        kFrameSize, got);
    return got ? 1 : 0;
}

uint8_t lumaro_GetRawPayload_index(int16_t index) {
    if (index < 0 || index >= kRawIndexes) return kRawIndexOutOfRange;
    return rawIn[static_cast<std::size_t>(index)];
}
