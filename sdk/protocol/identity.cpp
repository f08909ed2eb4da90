// Identity and firmware information: version words, chunked text queries,
// ESN, and the exported getters.
#include "protocol/identity.h"

#include "core/dispatch.h"
#include "protocol/commands.h"
#include "protocol/config_write.h"
#include "protocol/exchange.h"
#include "protocol/serial_frame.h"

#include <cstring>

namespace {

// Text arrives in 8-byte chunks. The firmware table holds 3 processors with 5 version words each.
constexpr int kChunkBytes = 8;
constexpr int kProcessors = 3;
constexpr int kVersionWords = 5;

// Module result buffers: cleared before each query, overwritten by the next.
char fwFilenameBuf[65];
char fullFwVersionBuf[65];
char partNumberBuf[25];
char deviceStringBuf[25];
char esnBuf[33];
// Snapshot of the part number, taken when getPartNumberString_char is called with index 0 and read
// by later calls with other indices.
char partNumberCopy[25];
// A writable one-byte empty string returned in place of a failed text query.
char emptyText[1];

// One chunked text query: chunk c of request 0x8C sub [key] c, 8 bytes each.
struct TextQuery {
    uint8_t sub;
    int16_t key;  // device string number; -1 for a query without one
    // Number of 8-byte chunks requested; chunks times 8 must stay below size.
    int chunks;
    bool clearsError;    // lLastLibErr is cleared when the query starts
    int64_t failureBit;  // ORed into lLastLibErr by a USB failure
    char* buffer;
    size_t size;
};

// The buffer is cleared first, so a failure returns nullptr and leaves the chunks already read in
// the buffer. With a key, p2 is the key and p3 the chunk; without one (key -1), p2 is the chunk
// and p3 is 0. For example, key 5 at chunk 2 sends p2 5 and p3 2.
char* runTextQuery(const TextQuery& q) {
    using namespace kaveno::protocol;
    if (!kaveno::activeIndexInTable()) return nullptr;
    tsDevDat& dev = kaveno::activeEntry();
    if (q.clearsError) dev.lLastLibErr = 0;
    std::memset(q.buffer, 0, q.size);
    const bool serial = activeIsSerial();
    for (int c = 0; c < q.chunks; ++c) {
        // The buffer keeps room for its terminator whatever the chunk count.
        const size_t offset = static_cast<size_t>(c) * kChunkBytes;
        // With a 65-byte buffer and 8 chunks, the last offset is 56 and 56+8=64 is below 65, so
        // byte 64 stays 0. A ninth chunk (64+8=72) would return nullptr instead.
        if (offset + kChunkBytes >= q.size) return nullptr;
        const uint8_t chunk = static_cast<uint8_t>(c);
        const uint8_t p2 = q.key >= 0 ? static_cast<uint8_t>(q.key) : chunk;
        const uint8_t p3 = q.key >= 0 ? chunk : 0;
        if (serial) {
            tsSerialFrame frame = makeSerialFrame(kaveno::cmd::kInsInfo, q.sub, p2, p3);
            // A serial failure returns without ORing failureBit; only the USB path sets it.
            if (!kaveno_SerialShortRead(&frame, false)) return nullptr;
            std::memcpy(q.buffer + offset, frame.ucRx, kChunkBytes);
        } else {
            const Report request{kaveno::cmd::kInfo, q.sub, p2, p3, 0, 0, 0, 0};
            Report answer{};
            if (!usbQuery(request, answer)) {
                dev.lLastLibErr |= q.failureBit;
                return nullptr;
            }
            std::memcpy(q.buffer + offset, answer.data(), kChunkBytes);
        }
    }
    return q.buffer;
}

}  // namespace

// ---------------------------------------------------------------------------
// Firmware version words
// ---------------------------------------------------------------------------

uint32_t kaveno_SendGetFirmwareVersion(int16_t processor, int16_t index) {
    using namespace kaveno::protocol;
    if (!kaveno::activeIndexInTable()) return 0;
    tsDevDat& dev = kaveno::activeEntry();
    // Only devices with iPlusState 2 are queried; every other state gives 0. The serial path
    // requires the answer to echo the sub-command and processor, builds the word big-endian from
    // bytes 3..6, and does not touch iFWVersion.
    if (dev.iPlusState != 2) return 0;
    const uint8_t p = static_cast<uint8_t>(processor);
    const uint8_t i = static_cast<uint8_t>(index);
    if (activeIsSerial()) {
        tsSerialFrame frame =
            makeSerialFrame(kaveno::cmd::kInsPlus, kaveno::cmd::kPlusFirmwareWord, p, i);
        if (!kaveno_SerialRead(&frame, 4, 8)) return 0;
        if (frame.ucRx[0] != kaveno::cmd::kPlusFirmwareWord || frame.ucRx[1] != p) return 0;
        return (uint32_t{frame.ucRx[3]} << 24) | (uint32_t{frame.ucRx[4]} << 16) |
               (uint32_t{frame.ucRx[5]} << 8) | frame.ucRx[6];
    }
    const Report request{kaveno::cmd::kPlus, kaveno::cmd::kPlusFirmwareWord, p, i, 0, 0, 0, 0};
    // A send failure returns 0 without an error bit; only a receive failure ORs
    // KV_ERR_COMMAND_FAILED.
    if (!usbSend(request)) return 0;
    Report answer{};
    if (!usbReceive(answer)) {
        dev.lLastLibErr |= KV_ERR_COMMAND_FAILED;
        return 0;
    }
    uint32_t version = 0;
    // The answer must echo the first four request bytes, or the word is 0. That 0 is still stored
    // in the table.
    if (std::memcmp(answer.data(), request.data(), 4) == 0)
        version = (uint32_t{answer[4]} << 24) | (uint32_t{answer[5]} << 16) |
                  (uint32_t{answer[6]} << 8) | answer[7];
    // The table is indexed modulo its size, whatever the arguments.
    const int row = ((processor % kProcessors) + kProcessors) % kProcessors;
    // Example: processor -1 gives ((-1 % 3) + 3) % 3 = 2, and index 7 gives row word 2.
    const int word = ((index % kVersionWords) + kVersionWords) % kVersionWords;
    dev.iFWVersion[row][word] = static_cast<int32_t>(version);
    return version;
}

uint32_t kaveno_GetFirmwareVersion(int16_t processor, int16_t index) {
    // Reads only the stored table and sends nothing. Unlike the query, out-of-range arguments give
    // 0 rather than wrapping.
    if (!kaveno::hasActiveDevice() || processor < 0 || processor >= kProcessors || index < 0 ||
        index >= kVersionWords)
        return 0;
    const tsDevDat& dev = kaveno::activeEntry();
    if (dev.iPlusState != 2) return 0;
    return static_cast<uint32_t>(dev.iFWVersion[processor][index]);
}

namespace kaveno::protocol {

// Each row is zeroed, then its words are queried in order until the first 0 answer. If word 2
// answers 0, words 3 and 4 are never asked and stay 0. This loop also stores the serial answers,
// which the query itself does not keep.
void fillFirmwareTable() {
    if (!kaveno::activeIndexInTable()) return;
    for (int16_t p = 0; p < kProcessors; ++p) {
        int32_t* row = kaveno::activeEntry().iFWVersion[p];
        for (int i = 0; i < kVersionWords; ++i) row[i] = 0;
        for (int16_t i = 0; i < kVersionWords; ++i) {
            const uint32_t version = kaveno_SendGetFirmwareVersion(p, i);
            row[i] = static_cast<int32_t>(version);
            if (version == 0) break;
        }
    }
}

}  // namespace kaveno::protocol

// ---------------------------------------------------------------------------
// Text queries
// ---------------------------------------------------------------------------

char* kaveno_GetFWFilename() {
    // 8 chunks fill 64 bytes of the 65-byte buffer, and this query clears the error word first.
    return runTextQuery({kaveno::cmd::kInfoDeviceString, kaveno::cmd::kStringFwFilename, 8, true,
                         KV_ERR_FW_FILENAME, fwFilenameBuf, sizeof fwFilenameBuf});
}

char* kaveno_GetFullFWVersion() {
    return runTextQuery({kaveno::cmd::kInfoDeviceString, kaveno::cmd::kStringFullFwVersion, 3, true,
                         KV_ERR_FULL_FW_VERSION, fullFwVersionBuf, sizeof fullFwVersionBuf});
}

char* kaveno_getPartNumberString() {
    // Without a key, the chunk number travels in p2. Unlike the firmware queries, this one leaves
    // lLastLibErr as it was.
    return runTextQuery({kaveno::cmd::kInfoPartNumber, -1, 3, false, KV_ERR_READ_FAILED,
                         partNumberBuf, sizeof partNumberBuf});
}

char* kaveno_getStrings(int16_t number) {
    // Only the low byte of number is sent: 0x105 asks for string 5.
    return runTextQuery({kaveno::cmd::kInfoDeviceString, static_cast<int16_t>(number & 0xFF), 3,
                         false, KV_ERR_READ_FAILED, deviceStringBuf, sizeof deviceStringBuf});
}

char* kaveno_getESN() {
    using namespace kaveno::protocol;
    if (!kaveno::activeIndexInTable()) return nullptr;
    // The new-generation check may run the beeper-volume query, which clears lLastLibErr; the word
    // is cleared again below. The ESN is then read as four USB chunks, 32 bytes in a 33-byte
    // buffer, so the text stays terminated. No serial path exists here.
    if (!kaveno_IsNewGenReader()) return nullptr;
    tsDevDat& dev = kaveno::activeEntry();
    dev.lLastLibErr = 0;
    std::memset(esnBuf, 0, sizeof esnBuf);
    constexpr int kEsnChunks = 4;
    for (int c = 0; c < kEsnChunks; ++c) {
        const Report request{
            kaveno::cmd::kInfo, kaveno::cmd::kInfoEsn, static_cast<uint8_t>(c), 0, 0, 0, 0, 0};
        Report answer{};
        if (!usbQuery(request, answer)) {
            dev.lLastLibErr |= KV_ERR_COMMAND_FAILED;
            return nullptr;
        }
        std::memcpy(esnBuf + c * kChunkBytes, answer.data(), kChunkBytes);
    }
    return esnBuf;
}

// ---------------------------------------------------------------------------
// Exported getters
// ---------------------------------------------------------------------------

namespace {

// A failed query gives the empty string rather than nullptr, so the exported getters never return
// null from a failed read.
char* deviceStringOrEmpty(int16_t number) {
    char* text = kaveno_getStrings(number);
    if (text) return text;
    emptyText[0] = '\0';
    return emptyText;
}

template <typename F>
char* guardedText(char* failure, F&& body) noexcept {
    return kaveno::guarded<char*>(failure, std::forward<F>(body));
}

}  // namespace

extern "C" {

// Returns the text cached in the device entry without any exchange, not the module buffer filled
// by kaveno_GetFWFilename.
KAVENO_API char* GetFWFilename(void) {
    return kaveno::hasActiveDevice() ? kaveno::activeEntry().szFWFilename : nullptr;
}

KAVENO_API char* GetFullFWVersion(void) {
    return kaveno::hasActiveDevice() ? kaveno::activeEntry().szFullFWVersion : nullptr;
}

KAVENO_API char* getPartNumberString(void) {
    return kaveno::hasActiveDevice() ? kaveno::activeEntry().szPartNumber : nullptr;
}

KAVENO_API char getPartNumberString_char(int16_t index) {
    // Index 0 refreshes the snapshot; other indices read the last snapshot, which is all zeros
    // before the first refresh. For "AB12", index 4 returns the terminator and index 5 or -1
    // returns 0.
    if (index == 0) {
        std::memset(partNumberCopy, 0, sizeof partNumberCopy);
        const char* text = getPartNumberString();
        // Copying at most size-1 bytes keeps the final byte 0, so strlen stays within the buffer.
        if (text && text[0] != '\0') std::strncpy(partNumberCopy, text, sizeof partNumberCopy - 1);
    }
    if (index < 0 || static_cast<size_t>(index) > std::strlen(partNumberCopy)) return 0;
    return partNumberCopy[index];
}

KAVENO_API char* getESN(void) {
    return guardedText(nullptr, []() -> char* {
        if (!kaveno::hasActiveDevice()) return nullptr;
        const tsDevDat& dev = kaveno::activeEntry();
        // Only a kaVeno reader with iDevType 0, that is not on a serial line, is asked for its
        // ESN.
        if (dev.iDevType != 0 || dev.iProduct != KAVENO_PRODUCT_KAVENO) return nullptr;
        return kaveno_getESN();
    });
}

KAVENO_API char* GetSerialNumber(void) {
    // Both a failed query and a failed guard give emptyText, so callers always receive a string.
    return guardedText(emptyText,
                       [] { return deviceStringOrEmpty(kaveno::cmd::kStringSerialNumber); });
}

KAVENO_API char* GetPlatformType(void) {
    return guardedText(emptyText,
                       [] { return deviceStringOrEmpty(kaveno::cmd::kStringPlatformType); });
}

KAVENO_API char* GetBuildDate(void) {
    return guardedText(emptyText,
                       [] { return deviceStringOrEmpty(kaveno::cmd::kStringBuildDate); });
}

KAVENO_API char* GetCopyrightInfo(void) {
    return guardedText(emptyText,
                       [] { return deviceStringOrEmpty(kaveno::cmd::kStringCopyright); });
}

KAVENO_API char* GetCPUInfo(void) {
    return guardedText(emptyText, [] { return deviceStringOrEmpty(kaveno::cmd::kStringCpuInfo); });
}

}  // extern "C"
