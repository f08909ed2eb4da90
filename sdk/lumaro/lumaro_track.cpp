#include "lumaro/lumaro_track.h"

#include <algorithm>

namespace kaveno::lumaro {

namespace {

constexpr int kTrackCount = 3;
constexpr int kLastBlock[kTrackCount] = {8, 4, 10};
constexpr uint8_t kCharBase[kTrackCount] = {0x20, 0x30, 0x30};

// Codes that separate fields, and the codes that end one.
constexpr uint8_t kSeparatorsTrack1[] = {21, 95, 62};
constexpr uint8_t kSeparatorsTrack23[] = {11, 15, 13};
constexpr uint8_t kStopsTrack1[] = {95, 62};
constexpr uint8_t kStopsTrack23[] = {15, 13};

template <std::size_t N>
bool isOneOf(uint8_t code, const uint8_t (&codes)[N]) {
    return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

bool isSeparator(int track, uint8_t code) {
    return track == 1 ? isOneOf(code, kSeparatorsTrack1) : isOneOf(code, kSeparatorsTrack23);
}

bool isStop(int track, uint8_t code) {
    return track == 1 ? isOneOf(code, kStopsTrack1) : isOneOf(code, kStopsTrack23);
}

bool validTrack(int track) { return track >= 1 && track <= kTrackCount; }

// The character at a position of the track, 0 outside the characters.
uint8_t charAt(const TrackBuffer& raw, long position) {
    return position >= 1 && position < static_cast<long>(kTrackBufferSize)
               ? raw[static_cast<std::size_t>(position)]
               : 0;
}

}  // namespace

int lastTrackBlock(int track) { return validTrack(track) ? kLastBlock[track - 1] : -1; }

uint8_t decodeTrackChar(int track, uint8_t code) {
    const uint8_t base = validTrack(track) ? kCharBase[track - 1] : 0;
    return static_cast<uint8_t>(base + code);
}

bool fetchTrack(int track, bool decode, TrackBuffer& buffer, const TrackBlockSource& source) {
    buffer.fill(0);
    int last = lastTrackBlock(track);
    if (last < 0) return false;
    for (int block = 0; block <= last; ++block) {
        uint8_t bytes[kTrackBlockBytes] = {};
        std::size_t count = 0;
        if (!source || !source(block, bytes, count)) {
            buffer.fill(0);
            return false;
        }
        count = std::min(count, kTrackBlockBytes);
        std::copy_n(bytes, count, buffer.begin() + static_cast<long>(block * kTrackBlockBytes));
        if (block == 0) last = std::min(last, (buffer[0] & kTrackCountMask) / 10);
    }
    if (decode) {
        // Characters that were never fetched stay zero rather than decode
        // into characters the card never held.
        const std::size_t fetched = static_cast<std::size_t>(last + 1) * kTrackBlockBytes - 1;
        const std::size_t count = std::min<std::size_t>(buffer[0] & kTrackCountMask, fetched);
        for (std::size_t i = 1; i <= count; ++i) buffer[i] = decodeTrackChar(track, buffer[i]);
    }
    return true;
}

void cutTrackField(int track, const TrackBuffer& raw, int field, int offset, int length, int term,
                   bool decode, TrackBuffer& result) {
    result.fill(0);
    if (!validTrack(track)) return;
    // Fields still to pass; counting down from 0 wraps, so no field is found.
    uint16_t toPass = static_cast<uint16_t>(field);
    long position = 1;
    for (;;) {
        const uint8_t code = charAt(raw, position);
        if (code == 0) return;
        if (isSeparator(track, code)) --toPass;
        ++position;
        if (toPass == 0 && charAt(raw, position + offset) != 0) break;
    }
    const long start = position + offset;
    long end = start;
    if (length != 0) {
        for (;;) {
            const uint8_t code = charAt(raw, end);
            if (code == 0) return;
            if (code == term || isStop(track, code)) break;
            ++end;
        }
    }
    std::size_t out = 0;
    for (long p = start; p < end && out + 1 < kTrackBufferSize; ++p) {
        const uint8_t code = charAt(raw, p);
        result[out++] = decode ? decodeTrackChar(track, code) : code;
    }
}

}  // namespace kaveno::lumaro
