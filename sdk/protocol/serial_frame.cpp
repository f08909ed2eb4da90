// Serial exchange primitives over the active entry's port: the frame's
// header, the procedure byte (or a refusal), data and the status word.
#include "protocol/serial_frame.h"

#include "core/diagnostics.h"
#include "core/state.h"
#include "platform/clock.h"
#include "protocol/commands.h"
#include "serial/cport.h"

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

constexpr uint32_t kClassBytePauseMs = 50;
constexpr uint32_t kNetworkHeaderPauseMs = 50;
constexpr uint32_t kNetworkDataPauseMs = 500;
constexpr uint32_t kPageHeaderPauseMs = 10;
constexpr uint32_t kPageOkPauseMs = 2;
constexpr uint32_t kPageRefusedPauseMs = 10;
constexpr int kCommandHeaderLength = 4;
constexpr int32_t kAreaSize = 128;
constexpr int32_t kPageAnswerLength = 13;
constexpr int kPageDataOffset = 3;
constexpr int kPageStatusOffset = 11;

// Every primitive starts here: the status word is cleared, and an entry
// without a connected port fails at once (null).
CPort* beginSerialExchange(tsSerialFrame* frame) {
    lLastICSWErr = 0;
    if (!frame) return nullptr;
    frame->ucSW1 = frame->ucSW2 = 0;
    return kaveno_ActivePort();
}

bool writeAll(CPort& port, const uint8_t* bytes, int32_t length) {
    return port.Write(bytes, length) == length;
}

// The class byte, a pause on a real serial line, then the header bytes
// (INS, P1, P2, P3 and, for a six-byte header, the two extra bytes).
bool sendHeader(CPort& port, const tsSerialFrame& frame, int headerLength) {
    if (!writeAll(port, &frame.ucClass, 1)) return false;
    if (!port.IsTcpIpMode()) kaveno::platform::sleepMs(kClassBytePauseMs);
    return writeAll(port, &frame.ucIns, headerLength);
}

// Reads the procedure byte. A byte other than INS is the first status byte
// of a refusal: it and the next byte go to receive bytes 0 and 1 and into
// lLastICSWErr, and the exchange fails.
bool acceptProcedureByte(CPort& port, tsSerialFrame& frame) {
    uint8_t procedure = 0;
    if (port.Read(&procedure, 1) != 1) return false;
    if (procedure == frame.ucIns) return true;
    frame.ucRx[0] = procedure;
    port.Read(&frame.ucRx[1], 1);
    lLastICSWErr = frame.ucRx[0] * 256 + frame.ucRx[1];
    return false;
}

// Reads the two status bytes into the frame and lLastICSWErr; true on 0x90 0x00.
bool readStatusWord(CPort& port, tsSerialFrame& frame) {
    uint8_t sw[2] = {0, 0};
    if (port.Read(sw, 2) != 2) return false;
    frame.ucSW1 = sw[0];
    frame.ucSW2 = sw[1];
    lLastICSWErr = sw[0] * 256 + sw[1];
    return sw[0] == kaveno::cmd::kSerialStatusOk1 && sw[1] == kaveno::cmd::kSerialStatusOk2;
}

int32_t areaLength(int length) {
    return length < 0 ? 0 : (length > kAreaSize ? kAreaSize : length);
}

}  // namespace

void kaveno_SerialFlushTx() {
    if (CPort* port = kaveno_ActivePort()) port->FlushTx();
}

int kaveno_SerialRead(tsSerialFrame* frame, int headerLength, int forcedLength) {
    CPort* port = beginSerialExchange(frame);
    if (!port) return 0;
    const bool network = port->IsTcpIpMode();
    port->FlushTx();
    port->FlushRx();
    if (network) port->FlushRx();
    if (headerLength != 6) headerLength = kCommandHeaderLength;
    if (!sendHeader(*port, *frame, headerLength)) return 0;
    if (network) kaveno::platform::sleepMs(kNetworkHeaderPauseMs);
    if (!acceptProcedureByte(*port, *frame)) return 0;
    const int32_t length = areaLength(forcedLength != 0 ? forcedLength - 1 : frame->ucP3);
    const bool allData = port->Read(frame->ucRx, length) == length;
    const bool statusOk = readStatusWord(*port, *frame);
    return allData && statusOk ? 1 : 0;
}

int kaveno_SerialWrite(tsSerialFrame* frame) {
    CPort* port = beginSerialExchange(frame);
    if (!port) return 0;
    const bool network = port->IsTcpIpMode();
    port->FlushTx();
    if (network) port->FlushRx();
    if (!sendHeader(*port, *frame, kCommandHeaderLength)) return 0;
    if (!acceptProcedureByte(*port, *frame)) return 0;
    const int32_t length = areaLength(frame->ucP3);
    bool allData = false;
    {
        // The data of a hash key slot (P2 names the slot) is a key: the log
        // never shows it.
        const kaveno::MaskedExchange keyBytes(frame->ucIns == kaveno::cmd::kInsExtWrite &&
                                              frame->ucP2 != 0);
        allData = writeAll(*port, frame->ucTx, length);
    }
    if (network) kaveno::platform::sleepMs(kNetworkDataPauseMs);
    const bool statusOk = readStatusWord(*port, *frame);
    return allData && statusOk ? 1 : 0;
}

int kaveno_SerialCommand(tsSerialFrame* frame) {
    CPort* port = beginSerialExchange(frame);
    if (!port) return 0;
    port->FlushTx();
    if (!writeAll(*port, &frame->ucClass, 1 + kCommandHeaderLength)) return 0;
    return readStatusWord(*port, *frame) ? 1 : 0;
}

int kaveno_SerialShortRead(tsSerialFrame* frame, bool variableLength) {
    CPort* port = beginSerialExchange(frame);
    if (!port) return 0;
    port->FlushTx();
    if (port->IsTcpIpMode()) port->FlushRx();
    if (!sendHeader(*port, *frame, kCommandHeaderLength)) return 0;
    if (!acceptProcedureByte(*port, *frame)) return 0;
    const int32_t length = variableLength ? areaLength(frame->ucExtra6) : 8;
    return port->Read(frame->ucRx, length) == length ? 1 : 0;
}

int kaveno_SerialPageRead(tsSerialFrame* frame) {
    CPort* port = beginSerialExchange(frame);
    if (!port) return 0;
    port->FlushTx();
    if (port->IsTcpIpMode()) port->FlushRx();
    if (!sendHeader(*port, *frame, kCommandHeaderLength)) return 0;
    kaveno::platform::sleepMs(kPageHeaderPauseMs);
    uint8_t answer[kPageAnswerLength] = {};
    if (port->Read(answer, kPageAnswerLength) != kPageAnswerLength || answer[0] != frame->ucIns)
        return 0;
    std::memcpy(frame->ucRx, answer + kPageDataOffset, 8);
    frame->ucSW1 = answer[kPageStatusOffset];
    frame->ucSW2 = answer[kPageStatusOffset + 1];
    lLastICSWErr = frame->ucSW1 * 256 + frame->ucSW2;
    if (frame->ucSW1 == kaveno::cmd::kSerialStatusOk1 &&
        frame->ucSW2 == kaveno::cmd::kSerialStatusOk2) {
        kaveno::platform::sleepMs(kPageOkPauseMs);
        return 1;
    }
    kaveno::platform::sleepMs(kPageRefusedPauseMs);
    return 0;
}
