// Raw payload: an application composes one 8-byte report byte by byte, sends
// it and reads the answer back byte by byte.
#include "core/dispatch.h"
#include "lumaro/lumaro.h"
#include "pekudo/pekudo.h"
#include "protocol/exchange.h"
#include "protocol/serial_frame.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kRawBufferSize = 33;
// Indexes 0..9 address the buffers; index 0 is the report ID.
constexpr int16_t kRawIndexes = 10;
// Storing this index (or a higher one) sends the report.
constexpr int16_t kRawSendIndex = 8;
constexpr uint8_t kRawIndexOutOfRange = 2;

uint8_t rawOut[kRawBufferSize];
uint8_t rawIn[kRawBufferSize];
char rawText[41];

// Sends outgoing bytes 1..8 and stores the answer in incoming bytes 1..8.
int16_t exchangeRawPayload() {
    using namespace kaveno::protocol;
    rawOut[0] = 0;
    if (activeIsSerial()) {
        // Outgoing bytes 1..5 are the frame header: class byte, INS, P1, P2, P3.
        std::memset(rawIn, 0, sizeof rawIn);
        tsSerialFrame frame = makeSerialFrame(rawOut[2], rawOut[3], rawOut[4], rawOut[5]);
        frame.ucClass = rawOut[1];
        if (!kaveno_SerialShortRead(&frame, false)) return 0;
        std::memcpy(rawIn + 1, frame.ucRx, 8);
        return 1;
    }
    Report request{};
    std::memcpy(request.data(), rawOut + 1, request.size());
    if (!usbSend(request)) return 0;
    std::memset(rawIn, 0, sizeof rawIn);
    Report answer{};
    const bool received = usbReceive(answer);
    std::memcpy(rawIn + 1, answer.data(), answer.size());
    return received ? 1 : 0;
}

}  // namespace

int16_t kaveno_SetRawPayload_index(int16_t index, int16_t value) {
    int16_t result = 0;
    if (index >= 0 && index < kRawIndexes) {
        if (index == 0) {
            std::memset(rawOut, 0, sizeof rawOut);
            std::memset(rawIn, 0, sizeof rawIn);
        }
        rawOut[index] = static_cast<uint8_t>(value);
        result = 1;
    }
    if (index >= kRawSendIndex) result = exchangeRawPayload();
    return result;
}

uint8_t kaveno_GetRawPayload_index(int16_t index) {
    if (index >= 0 && index < kRawIndexes) return rawIn[index];
    return kRawIndexOutOfRange;
}

extern "C" {

KAVENO_API int16_t SetRawPayload_index(int16_t index, int16_t value) {
    return kaveno::dispatchFamily<int16_t>(
        0, [&] { return kaveno_SetRawPayload_index(index, value); },
        [&] { return lumaro_SetRawPayload_index(index, value); },
        [&] { return pekudo_SetRawPayload_index(index, value); });
}

KAVENO_API uint8_t GetRawPayload_index(int16_t index) {
    return kaveno::dispatchFamily<uint8_t>(
        0, [&] { return kaveno_GetRawPayload_index(index); },
        [&] { return lumaro_GetRawPayload_index(index); },
        [&] { return pekudo_GetRawPayload_index(index); });
}

}  // extern "C"

KAVENO_API char* SetRawPayload(uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5,
                               uint8_t b6, uint8_t b7, uint8_t b8) {
    kaveno::guardedVoid([&] {
        const uint8_t bytes[8] = {b1, b2, b3, b4, b5, b6, b7, b8};
        SetRawPayload_index(0, 0);
        for (int16_t i = 1; i <= 8; ++i) SetRawPayload_index(i, bytes[i - 1]);
        std::memset(rawText, 0, sizeof rawText);
        std::snprintf(rawText, sizeof rawText, "%02X.%02X.%02X.%02X.%02X.%02X.%02X.%02X", rawIn[1],
                      rawIn[2], rawIn[3], rawIn[4], rawIn[5], rawIn[6], rawIn[7], rawIn[8]);
    });
    return rawText;
}

KAVENO_API int16_t GetRawRepDataI(uint8_t* /*buffer*/, int32_t /*size*/) { return 0; }
