// Transfer of a secure reference (SE key reference or EV1 file reference)
// through the secure data reports 0x89 0x90: a header naming the kind and
// length, the data in 4-byte chunks that the reader echoes, an end report,
// then the commit. Always sent as USB reports.
#include "core/state.h"
#include "protocol/commands.h"
#include "protocol/config_read.h"
#include "protocol/device_actions.h"
#include "protocol/exchange.h"

#include <array>
#include <cstring>

using kaveno::protocol::Report;

namespace {

namespace proto = kaveno::protocol;

constexpr int kMaxReferenceBytes = 512;
constexpr int kChunkBytes = 4;
constexpr uint8_t kKindSEKey = 1;
constexpr uint8_t kKindEV1File = 2;
constexpr uint8_t kEV1FileSub = 1;
constexpr uint8_t kEndChunk = 0xFF;

Report secureRequest(uint8_t chunk) {
    Report r{};
    r[0] = kaveno::cmd::kPlus;
    r[1] = kaveno::cmd::kPlusSecureWrite;
    r[2] = 0x00;
    r[3] = chunk;
    return r;
}

bool echoes(const Report& req, const Report& answer) {
    return std::memcmp(req.data(), answer.data(), 4) == 0;
}

// A query whose answer must repeat the request's first four bytes.
bool echoedQuery(const Report& req) {
    Report answer{};
    return proto::usbQuery(req, answer) && echoes(req, answer);
}

int16_t writeReference(const uint8_t* data, int16_t length, uint8_t kind, uint8_t sub) {
    // A length outside 0..512 (or data missing) is refused before anything
    // reaches the reader: the transfer area holds 512 bytes.
    if (length < 0 || length > kMaxReferenceBytes || (data == nullptr && length > 0)) return 0;

    kaveno_SendSelectActConfig(static_cast<uint8_t>(GetActConfig()));
    tsDevDat& d = kaveno::activeEntry();
    d.lLastLibErr = 0;

    Report header = secureRequest(0x00);
    header[4] = kind;
    header[5] = sub;
    header[6] = static_cast<uint8_t>(length & 0xFF);
    if (!proto::usbSend(header)) return 0;
    Report answer{};
    if (!proto::usbReceive(answer)) {
        d.lLastLibErr |= KV_ERR_SECURE_TRANSFER;
        return 0;
    }
    if (!echoes(secureRequest(0x00), answer)) return 0;

    std::array<uint8_t, kMaxReferenceBytes> area{};
    if (length > 0) std::memcpy(area.data(), data, static_cast<size_t>(length));
    const int chunks = (length + kChunkBytes - 1) / kChunkBytes;
    bool ok = true;
    for (int k = 1; ok && k <= chunks; ++k) {
        Report req = secureRequest(static_cast<uint8_t>(k));
        std::memcpy(&req[4], &area[static_cast<size_t>(kChunkBytes * (k - 1))], kChunkBytes);
        ok = echoedQuery(req);
    }
    if (ok) ok = echoedQuery(secureRequest(kEndChunk));
    if (ok) {
        Report commit{};
        commit[0] = kaveno::cmd::kCommit;
        ok = proto::usbCommand(commit);
    }
    if (!ok) {
        d.lLastLibErr |= KV_ERR_SECURE_TRANSFER;
        return 0;
    }
    return 1;
}

}  // namespace

int16_t kaveno_WriteSEKeyRefrence(const uint8_t* data, int16_t length, uint8_t key) {
    return writeReference(data, length, kKindSEKey, key);
}

int16_t kaveno_WriteEV1FileRefrence(const uint8_t* data, int16_t length) {
    return writeReference(data, length, kKindEV1File, kEV1FileSub);
}
