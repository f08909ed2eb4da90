// The serial framing of the reader protocol: a smart-card style command of
// class byte, INS, P1, P2, P3, data, and a two-byte status word.
#pragma once

#include <cstdint>

struct tsSerialFrame {
    uint8_t ucClass;  // always 0xFA
    uint8_t ucIns;
    uint8_t ucP1;
    uint8_t ucP2;
    uint8_t ucP3;       // data bytes to send or to receive
    uint8_t ucExtra5;   // sent only by the six-byte header of the block move
    uint8_t ucExtra6;   // expected short-read length; block move: second extra byte
    uint8_t ucRx[128];  // answer data; after a refusal the two status bytes
    uint8_t ucTx[128];  // data to send
    uint8_t ucSW1;
    uint8_t ucSW2;
};
static_assert(sizeof(tsSerialFrame) == 265, "the serial frame is 265 bytes");

namespace kaveno::protocol {

// A cleared frame with the class byte and the four header bytes.
tsSerialFrame makeSerialFrame(uint8_t ins, uint8_t p1, uint8_t p2, uint8_t p3);

}  // namespace kaveno::protocol

// The exchange primitives on the active device's port. Each returns non-zero
// on success and fails at once when the entry has no connected port.
//
// Read: header (4 or 6 bytes), procedure byte, forcedLength - 1 data bytes
// (P3 when forcedLength is 0), status word.
int kaveno_SerialRead(tsSerialFrame* frame, int headerLength, int forcedLength);
// Write: header, procedure byte, P3 data bytes, status word.
int kaveno_SerialWrite(tsSerialFrame* frame);
// Command: header and status word only.
int kaveno_SerialCommand(tsSerialFrame* frame);
// Short read: header, procedure byte, then exactly 8 data bytes, or exactly
// ucExtra6 bytes when variableLength is true; no status word.
int kaveno_SerialShortRead(tsSerialFrame* frame, bool variableLength);
// Card type page: one 13-byte answer of INS, 2 bytes, 8 data, status word.
int kaveno_SerialPageRead(tsSerialFrame* frame);
// Discards the untransmitted output of the active entry's port, if any.
void kaveno_SerialFlushTx();
