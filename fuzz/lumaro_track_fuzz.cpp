// Feeds arbitrary bytes to the luMaro track fetch and field cutter: the first
// bytes choose the track and the cut, the rest are the reader's 24-byte
// answers to the block queries, decoded as the library decodes them.
#include "lumaro/lumaro_protocol.h"
#include "lumaro/lumaro_track.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kaveno::lumaro;
    constexpr size_t kHeader = 8;
    if (size < kHeader) return 0;
    const int track = data[0] % 5;
    const bool decode = (data[1] & 1) != 0;
    const int field = static_cast<int8_t>(data[2]);
    const int offset = static_cast<int8_t>(data[3]) * 2;
    const int length = data[4] & 3;
    const int term = data[5];
    const uint8_t* answers = data + kHeader;
    const size_t answerBytes = size - kHeader;

    TrackBuffer buffer{};
    fetchTrack(track, decode, buffer, [&](int block, uint8_t* out, size_t& count) {
        const size_t at = static_cast<size_t>(block) * kFrameSize;
        if (at >= answerBytes) return false;
        Frame answer{};
        std::copy_n(answers + at, std::min(kFrameSize, answerBytes - at), answer.begin());
        if (answer[0] != kAccepted) return false;
        count = kaveno::lumaro::answerBytes(Command::TrackBlock, answer, out, kTrackBlockBytes);
        return true;
    });
    TrackBuffer raw{};
    fetchTrack(track, false, raw, [&](int block, uint8_t* out, size_t& count) {
        const size_t at = static_cast<size_t>(block) * kTrackBlockBytes;
        if (at >= answerBytes) return false;
        count = std::min(kTrackBlockBytes, answerBytes - at);
        std::copy_n(answers + at, count, out);
        return true;
    });
    TrackBuffer cut{};
    cutTrackField(track, raw, field, offset, length, term, decode, cut);
    // Also a buffer as it stands, with any count byte.
    TrackBuffer direct{};
    std::copy_n(answers, std::min(answerBytes, direct.size()), direct.begin());
    cutTrackField(track, direct, field, offset, length == 0 ? 1 : length, term, decode, cut);
    return 0;
}
