// The luMaro frame exchange on the active device: a 24-byte feature report
// (report ID 0) over USB, or 24 bytes over the entry's serial port.
#include "lumaro/lumaro.h"

#include "core/diagnostics.h"
#include "core/state.h"
#include "platform/clock.h"
#include "serial/cport.h"
#include "usb/usb_driver.h"

#include <algorithm>
#include <cstring>

namespace {

using kaveno::lumaro::Frame;
using kaveno::lumaro::kFrameSize;

// Report ID 0 and the 24 frame bytes.
using ReportBuffer = std::array<uint8_t, kFrameSize + 1>;

bool isSerialEntry() { return kaveno::activeIndexInTable() && kaveno::activeEntry().iDevType == 1; }

// The serial side of the exchange: the 24 bytes go to the entry's port and
// exactly 24 bytes beginning with 'R' must come back. An entry without a
// connected port fails.
bool serialSend(const Frame& frame) {
    CPort* port = kaveno_ActivePort();
    if (!port) return false;
    // Bytes left on the line from an earlier exchange are not this answer.
    port->FlushRx();
    return port->Write(frame.data(), static_cast<int32_t>(kFrameSize)) ==
           static_cast<int32_t>(kFrameSize);
}

bool serialReceive(Frame& answer) {
    CPort* port = kaveno_ActivePort();
    if (!port) return false;
    Frame received{};
    const int32_t count = port->Read(received.data(), static_cast<int32_t>(kFrameSize));
    if (count != static_cast<int32_t>(kFrameSize) || received[0] != kaveno::lumaro::kAccepted)
        return false;
    answer = received;
    return true;
}

bool storesSettings(const Frame& frame) {
    return frame[0] == 'F' && (frame[1] == 'D' || frame[1] == 'W');
}

}  // namespace

bool lumaro_Transfer(const Frame& request, Frame& answer) {
    using namespace kaveno::lumaro;
    if (!kaveno::activeIndexInTable()) return false;
    Frame frame = request;
    frame[kFrameSize - 1] = kFrameEnd;
    const bool serial = isSerialEntry();
    if (serial) {
        if (!serialSend(frame)) return false;
    } else {
        ReportBuffer out{};
        std::copy(frame.begin(), frame.end(), out.begin() + 1);
        const bool sent =
            UsbDriver_SendFR(static_cast<int32_t>(kFrameSize), iActDev, out.data()) != 0;
        kaveno::logExchange("usb", kaveno::LogDirection::Sent, frame.data(), kFrameSize, kFrameSize,
                            sent);
        if (!sent) return false;
    }
    Frame received{};
    if (!serial) kaveno::platform::sleepMs(pause::kAfterUsbSend);
    if (storesSettings(frame)) kaveno::platform::sleepMs(pause::kStoring);
    if (serial) {
        if (!serialReceive(received)) return false;
    } else {
        ReportBuffer in{};
        const bool got =
            UsbDriver_RecvFR(static_cast<int32_t>(kFrameSize), iActDev, in.data()) != 0;
        if (got) std::copy(in.begin() + 1, in.end(), received.begin());
        kaveno::logExchange("usb", kaveno::LogDirection::Received, received.data(), kFrameSize,
                            kFrameSize, got);
        if (!got) return false;
    }
    answer = received;
    return true;
}

bool lumaro_Query(const std::string& text, Frame& answer) {
    using namespace kaveno::lumaro;
    const Frame request = requestFrame(text);
    answer.fill(0);
    answer[0] = 'E';
    if (lumaro_Transfer(request, answer) && answer[0] == kAccepted) return true;
    kaveno::platform::sleepMs(pause::kRefused);
    return false;
}

std::size_t lumaro_HexToBytes(uint8_t* out, const char* text) {
    if (!out || !text) return 0;
    const std::size_t length = strnlen(text, 2 * kaveno::lumaro::kMaxPairBytes);
    return kaveno::lumaro::decodePairs(reinterpret_cast<const uint8_t*>(text), length, out,
                                       kaveno::lumaro::kMaxPairBytes);
}
