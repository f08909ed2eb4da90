// Track data of a luMaro reader: the blocks a track is fetched in, the
// character sets of the three tracks, and cutting one field out of a track.
// Pure functions over the 257-byte track buffer, so they can be tested and
// fuzzed without a reader.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace kaveno::lumaro {

// Byte 0: the character count in bits 0..6; the characters from byte 1.
inline constexpr std::size_t kTrackBufferSize = 257;
using TrackBuffer = std::array<uint8_t, kTrackBufferSize>;
inline constexpr std::size_t kTrackBlockBytes = 10;
inline constexpr uint8_t kTrackCountMask = 0x7F;

// Highest block of a track (8, 4, 10 for tracks 1, 2, 3); -1 for any other
// track number.
int lastTrackBlock(int track);

// The character a code stands for: 0x20 + code on track 1, 0x30 + code on
// tracks 2 and 3.
uint8_t decodeTrackChar(int track, uint8_t code);

// Supplies block b of the track: at most ten bytes into `out`, their count
// into `count`. False when the block could not be read.
using TrackBlockSource = std::function<bool(int block, uint8_t* out, std::size_t& count)>;

// Fetches a track: clears the buffer, reads blocks 0 to the track's last
// block, or fewer when the count in byte 0 needs fewer (count / 10). A failed
// block clears the whole buffer. A count beyond the characters fetched is
// cut to them. With `decode`, the characters are decoded with the track's
// character set. True when every block needed was read.
bool fetchTrack(int track, bool decode, TrackBuffer& buffer, const TrackBlockSource& source);

// Cuts a field out of an undecoded track: passes `field` separator codes,
// starts `offset` characters later and copies up to the first terminator or
// stop code. The track's characters are those the count in byte 0 names (a
// code of 0 is a character). The result is empty when the track ends before
// the field or inside it, when `length` is 0, or for a negative offset.
// Never reads or writes
// outside the two buffers.
void cutTrackField(int track, const TrackBuffer& raw, int field, int offset, int length, int term,
                   bool decode, TrackBuffer& result);

}  // namespace kaveno::lumaro
