/*
 * Copies one stored configuration set of the active reader to another, and only when the active
 * entry exists with iPlusState 2. A serial reader gets a block move frame, and a USB reader gets a
 * feature report carrying the same sub-code and bytes. A result of 1, given after the 100 ms
 * pause, needs a completed exchange; each failure returns 0.
 */
#include "protocol/block_move.h"

#include "core/state.h"
#include "platform/clock.h"
#include "protocol/commands.h"
#include "protocol/exchange.h"
#include "protocol/serial_frame.h"

namespace {

constexpr uint32_t kBlockMovePauseMs = 100;
constexpr uint8_t kSetMask = 7;
constexpr uint8_t kBlockMoveTrailer = 0xFF;
// The serial block move sends a six-byte header and reads 5 answer bytes.
constexpr int kBlockMoveHeaderLength = 6;
constexpr int kBlockMoveForcedLength = 6;

}  // namespace

int16_t PlusBlockMove(int16_t source, int16_t destination) {
    using namespace kaveno::protocol;
    if (!kaveno::activeIndexInTable()) return 0;
    tsDevDat& dev = kaveno::activeEntry();
    if (dev.iPlusState != 2) return 0;
    // Only the low three bits count, so a source of 9 is sent as set 1.
    const uint8_t s = static_cast<uint8_t>(source) & kSetMask;
    const uint8_t d = static_cast<uint8_t>(destination) & kSetMask;
    if (activeIsSerial()) {
        bool moved = false;
        // At most two attempts, stopping at the first success.
        for (int attempt = 0; attempt < 2 && !moved; ++attempt) {
            tsSerialFrame frame =
                makeSerialFrame(kaveno::cmd::kInsPlus, kaveno::cmd::kPlusBlockMove, s, d);
            frame.ucExtra5 = 0x00;
            frame.ucExtra6 = kBlockMoveTrailer;
            moved = kaveno_SerialRead(&frame, kBlockMoveHeaderLength, kBlockMoveForcedLength) != 0;
        }
        if (!moved) return 0;
    } else {
        const Report request{
            kaveno::cmd::kPlus, kaveno::cmd::kPlusBlockMove, s, d, 0x00, kBlockMoveTrailer, 0, 0};
        if (!usbSend(request)) return 0;
        Report answer{};
        // A failed send returns 0 with the error word untouched; only a missing answer sets
        // KV_ERR_COMMAND_FAILED.
        if (!usbReceive(answer)) {
            dev.lLastLibErr |= KV_ERR_COMMAND_FAILED;
            return 0;
        }
    }
    kaveno::platform::sleepMs(kBlockMovePauseMs);
    return 1;
}
