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

constexpr int kNoChar = -1;

// The code at a position of the track, kNoChar outside its characters. The
// count in byte 0 tells where they end: a code of 0 is a character ('0' on
// tracks 2 and 3, a blank on track 1), not the end.
int charAt(const TrackBuffer& raw, long position) {
    const long count = raw[0] & kTrackCountMask;
    return position >= 1 && position <= count ? raw[static_cast<std::size_t>(position)] : kNoChar;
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
    // A count that claims more characters than the track's blocks hold is
    // cut to the characters fetched, so nothing counts bytes the reader never
    // sent.
    const std::size_t fetched = static_cast<std::size_t>(last + 1) * kTrackBlockBytes - 1;
    const std::size_t count = std::min<std::size_t>(buffer[0] & kTrackCountMask, fetched);
    buffer[0] = static_cast<uint8_t>((buffer[0] & ~kTrackCountMask) | count);
    if (decode) {
        for (std::size_t i = 1; i <= count; ++i) buffer[i] = decodeTrackChar(track, buffer[i]);
    }
    return true;
}

void cutTrackField(int track, const TrackBuffer& raw, int field, int offset, int length, int term,
                   bool decode, TrackBuffer& result) {
    result.fill(0);
    // No field lies before the first character.
    if (!validTrack(track) || offset < 0) return;
    // Fields still to pass; counting down from 0 wraps, so no field is found.
    uint16_t toPass = static_cast<uint16_t>(field);
    long position = 1;
    for (;;) {
        const int code = charAt(raw, position);
        if (code == kNoChar) return;
        if (isSeparator(track, static_cast<uint8_t>(code))) --toPass;
        ++position;
        if (toPass == 0 && charAt(raw, position + offset) != kNoChar) break;
    }
    const long start = position + offset;
    long end = start;
    if (length != 0) {
        for (;;) {
            const int code = charAt(raw, end);
            if (code == kNoChar) return;
            if (code == term || isStop(track, static_cast<uint8_t>(code))) break;
            ++end;
        }
    }
    std::size_t out = 0;
    for (long p = start; p < end && out + 1 < kTrackBufferSize; ++p) {
        const auto code = static_cast<uint8_t>(charAt(raw, p));
        result[out++] = decode ? decodeTrackChar(track, code) : code;
    }
}

}  // namespace kaveno::lumaro
