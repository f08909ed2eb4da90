// The kaVeno command exchange over USB feature reports: one 8-byte report with
// report ID 0 per message, on the active device. Serial framing joins here
// with the serial transport.
#pragma once

#include <array>
#include <cstdint>

namespace kaveno::protocol {

// The 8 bytes of a report that travel (report byte 0 is the command code).
using Report = std::array<uint8_t, 8>;

// A request report: the command code and up to three parameters, the other
// bytes 0.
constexpr Report request(uint8_t code, uint8_t p1 = 0, uint8_t p2 = 0, uint8_t p3 = 0) {
    return Report{code, p1, p2, p3, 0, 0, 0, 0};
}

// ORs bits into the active device's error word.
void orActiveError(int64_t bits);

// True when the active device is on a serial line (iDevType 1).
bool activeIsSerial();

// True when the platform reported the active USB device unplugged: a
// sequence of exchanges stops at once instead of trying each of its steps.
bool activeReaderGone();

// Query: send the request, then read the answer. Fails if either step fails.
// The answer is cleared before the read.
bool usbQuery(const Report& request, Report& answer);

// Two-report write: the request (command code and parameters), then the eight
// data bytes. No answer is read.
bool usbWrite(const Report& request, const Report& data);

// Command only: one report, no answer.
bool usbCommand(const Report& request);

// Single steps, for callers that treat send and receive failures apart. A
// data report that carries a secret (a hash key) is sent with `secret` set,
// so the exchange log never shows its bytes.
bool usbSend(const Report& report, bool secret = false);
bool usbReceive(Report& answer);

}  // namespace kaveno::protocol
