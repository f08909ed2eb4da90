// Serial exchange primitives. They need the entry's port object; the serial
// transport provides the port and its byte exchange.
#include "protocol/serial_frame.h"

#include "core/state.h"
#include "protocol/commands.h"

#include <cstring>

namespace kaveno::protocol {

tsSerialFrame makeSerialFrame(uint8_t ins, uint8_t p1, uint8_t p2, uint8_t p3) {
    tsSerialFrame frame;
    std::memset(&frame, 0, sizeof frame);
    frame.ucClass = cmd::kSerialClass;
    frame.ucIns = ins;
    frame.ucP1 = p1;
    frame.ucP2 = p2;
    frame.ucP3 = p3;
    return frame;
}

}  // namespace kaveno::protocol

namespace {

// True when the active entry has a connected port. Ports are opened by the
// serial transport, which joins here with the byte exchange of each
// primitive; until then no entry has a port and every serial exchange fails.
bool activePortConnected() { return false; }

// Every primitive starts here: the status word is cleared, and an entry
// without a connected port fails at once.
bool beginSerialExchange(tsSerialFrame* frame) {
    lLastICSWErr = 0;
    if (!frame) return false;
    frame->ucSW1 = frame->ucSW2 = 0;
    return activePortConnected();
}

}  // namespace

int kaveno_SerialRead(tsSerialFrame* frame, int /*headerLength*/, int /*forcedLength*/) {
    return beginSerialExchange(frame) ? 1 : 0;
}

int kaveno_SerialWrite(tsSerialFrame* frame) { return beginSerialExchange(frame) ? 1 : 0; }

int kaveno_SerialCommand(tsSerialFrame* frame) { return beginSerialExchange(frame) ? 1 : 0; }

int kaveno_SerialShortRead(tsSerialFrame* frame, bool /*variableLength*/) {
    return beginSerialExchange(frame) ? 1 : 0;
}

int kaveno_SerialPageRead(tsSerialFrame* frame) { return beginSerialExchange(frame) ? 1 : 0; }
