// Writing the configuration: only the blocks whose change flag is raised are
// sent, then the card type and priority, then a commit whose mask names the
// blocks sent. A failed step leaves the flags of the blocks not yet sent, so
// the next write sends them again.
#include "protocol/config_write.h"

#include "core/config_layout.h"
#include "core/state.h"
#include "platform/clock.h"
#include "protocol/commands.h"
#include "protocol/config_packing.h"
#include "protocol/config_read.h"
#include "protocol/device_actions.h"
#include "protocol/exchange.h"
#include "protocol/exchange_log.h"
#include "protocol/serial_frame.h"
#include "serial/acp.h"

#include <algorithm>
#include <cstring>

using kaveno::protocol::Report;

namespace {

namespace proto = kaveno::protocol;

constexpr uint32_t kNewReaderPauseMs = 20;
constexpr uint32_t kOldReaderPauseMs = 1200;
constexpr uint32_t kCardTypePauseMs = 10;
// The extended block never reaches past the 128 bytes of the slot's data.
constexpr int kMaxExtChunks = KAVENO_SFD_SIZE / 8;
constexpr size_t kHashKeySize = 16;

// Serial write frame: header INS P1 P2 with P3 = length, then the data.
bool serialWrite(uint8_t ins, uint8_t p1, uint8_t p2, const uint8_t* data, size_t length) {
    tsSerialFrame frame = proto::makeSerialFrame(ins, p1, p2, static_cast<uint8_t>(length));
    std::memcpy(frame.ucTx, data, std::min(length, sizeof frame.ucTx));
    return kaveno_SerialWrite(&frame) != 0;
}

// One configuration block: two-report write over USB, write frame on a
// serial line. A USB failure raises the write-failed bit.
bool writeBlock(int block, const Report& data) {
    if (proto::activeIsSerial())
        return serialWrite(kaveno::cmd::kInsWriteBlock, static_cast<uint8_t>(block), 0, data.data(),
                           data.size());
    if (proto::usbWrite(proto::request(static_cast<uint8_t>(kaveno::cmd::kBlock0 + block)), data))
        return true;
    proto::orActiveError(KV_ERR_WRITE_FAILED);
    return false;
}

bool writeLuid(uint16_t luid) {
    const Report data = proto::packLuid(luid);
    if (proto::activeIsSerial())
        return serialWrite(kaveno::cmd::kInsWriteLuid, 0, 0, &data[kaveno::layout::kLuidWriteByte],
                           2);
    if (proto::usbWrite(proto::request(kaveno::cmd::kLuidDid), data)) return true;
    proto::orActiveError(KV_ERR_WRITE_FAILED);
    return false;
}

// One 8-byte chunk of the extended block or of a hash key slot over USB. A
// reader that refuses it is taken not to hold the extended block; the write
// as a whole goes on.
void writeExtChunk(const Report& req, const uint8_t* bytes) {
    tsDevDat& d = kaveno::activeEntry();
    if (!proto::usbSend(req)) {
        proto::orActiveError(KV_ERR_WRITE_FAILED);
        d.bSFDSupported = 0;
        return;
    }
    Report data{};
    std::memcpy(data.data(), bytes, data.size());
    if (!proto::usbSend(data, proto::writesHashKey(req))) {
        proto::orActiveError(KV_ERR_WRITE_FAILED);
        d.bSFDSupported = 0;
        d.bPartNumSupported = 0;
    }
}

void writeExtBlock(const tsProxCfg& cfg, int chunks) {
    tsDevDat& d = kaveno::activeEntry();
    if (proto::activeIsSerial()) {
        const uint8_t ins =
            proto::hasExtendedOutput(cfg) ? kaveno::cmd::kInsExtWrite : kaveno::cmd::kInsExtRead;
        if (!serialWrite(ins, 0, 0, cfg.SFD.ucBytes, static_cast<size_t>(8 * chunks)))
            d.bSFDSupported = 0;
        return;
    }
    for (int i = 0; i < chunks; ++i)
        writeExtChunk(proto::request(kaveno::cmd::kExtBlock, static_cast<uint8_t>(i), 0x00,
                                     kaveno::cmd::kExtBlockChunkSize),
                      cfg.SFD.ucBytes + 8 * i);
}

void writeHashKeySlot(uint8_t slot, const uint8_t* key) {
    if (proto::activeIsSerial()) {
        if (!serialWrite(kaveno::cmd::kInsExtWrite, 0, slot, key, kHashKeySize))
            kaveno::activeEntry().bSFDSupported = 0;
        return;
    }
    for (int i = 0; i < 2; ++i)
        writeExtChunk(proto::request(kaveno::cmd::kExtBlock, static_cast<uint8_t>(i), slot),
                      key + 8 * i);
}

// A key counts as set when, read as a zero-terminated text, it is not empty.
bool keyIsSet(const uint8_t* key) { return key[0] != 0; }

void writeHashKeys(const tsProxCfg& cfg) {
    const bool always = enhanceSecurityFlagCurrFWState != 0;
    const uint8_t* key1 = cfg.HashKeyData.ucKey1;
    const uint8_t* key2 = cfg.HashKeyData.ucKey2;
    if (always || keyIsSet(key1)) writeHashKeySlot(kaveno::cmd::kHashKeySlot1, key1);
    if (always || keyIsSet(key2)) writeHashKeySlot(kaveno::cmd::kHashKeySlot2, key2);
}

bool commit(uint8_t mask) {
    if (proto::activeIsSerial()) {
        tsSerialFrame frame = proto::makeSerialFrame(kaveno::cmd::kInsCommit, mask, 0, 0);
        return kaveno_SerialCommand(&frame) != 0;
    }
    if (proto::usbCommand(proto::request(kaveno::cmd::kCommit, mask))) return true;
    proto::orActiveError(KV_ERR_WRITE_FAILED);
    return false;
}

void clearChangeFlags(tsDevDat& d, tsProxCfg& cfg) {
    cfg.bWrtBlk0 = cfg.bWrtBlk1 = cfg.bWrtBlk2 = cfg.bWrtBlk3 = cfg.bWrtExt = 0;
    d.bLUIDChanged = 0;
}

}  // namespace

int16_t WrtIDFrmtParms2(const tsProxCfg* cfg) {
    if (cfg == nullptr) return 0;
    const Report data = proto::packBlock2(*cfg);
    return writeBlock(2, data) ? 1 : 0;
}

int16_t SendSetKaVenoPlus() {
    const Report data = proto::packCardTypePriority(kaveno::activeCfg());
    if (proto::activeIsSerial()) {
        // Sent whatever the multi-configuration state, repeated once on failure.
        for (int attempt = 0; attempt < 2; ++attempt)
            if (serialWrite(kaveno::cmd::kInsWriteBlock, kaveno::layout::kCardTypeBlock, 0,
                            data.data(), data.size()))
                return 1;
        return 0;
    }
    if (kaveno::activeEntry().iPlusState != 2) return 0;
    if (!proto::usbWrite(proto::request(kaveno::cmd::kCardTypePriority), data)) {
        proto::orActiveError(KV_ERR_READ_FAILED);
        return 0;
    }
    kaveno::platform::sleepMs(kCardTypePauseMs);
    return 1;
}

namespace {

int16_t writeActiveConfig() {
    tsDevDat& d = kaveno::activeEntry();
    tsProxCfg& cfg = kaveno::activeCfg();
    d.lLastLibErr = 0;
    // The text protocol writes the configuration over the entry's port.
    if (useACPMode != 0) return acp_WriteCfg();

    uint8_t mask = 0;
    if (d.bLUIDChanged) {
        if (!writeLuid(d.iLUID)) return 0;
        mask |= kaveno::cmd::kCommitLuid;
    }
    if (cfg.bWrtBlk0) {
        proto::ParityExcess excess;
        const Report data = proto::packBlock0(cfg, excess);
        // The parity counts above 15 travel in block 3, sent when they change.
        if (kaveno::layout::carryParityExcess(cfg)) cfg.bWrtBlk3 = 1;
        if (!writeBlock(0, data)) return 0;
        mask |= kaveno::cmd::kCommitBlock0;
    }
    if (cfg.bWrtBlk1) {
        if (!writeBlock(1, proto::packBlock1(cfg))) return 0;
        mask |= kaveno::cmd::kCommitBlock1;
    }
    if (cfg.bWrtBlk2) {
        if (!WrtIDFrmtParms2(&cfg)) return 0;
        mask |= kaveno::cmd::kCommitBlock2;
    }
    if (cfg.bWrtBlk3) {
        if (!writeBlock(3, proto::packBlock3(cfg))) return 0;
        mask |= kaveno::cmd::kCommitBlock3;
    }

    // The extended block is skipped while the reader is taken not to hold
    // it; a header that counts more chunks than the 128 bytes hold sends all
    // 128 bytes and no more.
    if (d.bSFDSupported) {
        const int chunks = std::min(proto::extBlockChunkCount(cfg), kMaxExtChunks);
        if (cfg.bWrtExt) {
            writeExtBlock(cfg, chunks);
            mask |= kaveno::cmd::kCommitExtBlock;
            if (proto::hasExtendedOutput(cfg)) writeHashKeys(cfg);
        }
    }

    SendSetKaVenoPlus();
    if (!commit(mask)) return 0;
    clearChangeFlags(d, cfg);
    return 1;
}

}  // namespace

int16_t kaveno_write_cfg() {
    const int16_t result = writeActiveConfig();
    // Whatever step failed, the error word says that the write did.
    if (result == 0) proto::orActiveError(KV_ERR_WRITE_FAILED);
    return result;
}

int16_t kaveno_IsNewGenReader() {
    const int16_t volume = kaveno_GetBeeperVolume();
    const uint16_t maxConfig = GetMaxConfig();
    if (maxConfig == 1 || maxConfig == 3) return 1;
    return volume != -1 ? 1 : 0;
}

int16_t kaveno_WriteCfgOneConfig() {
    const int16_t result = kaveno_write_cfg();
    kaveno::platform::sleepMs(kaveno_IsNewGenReader() ? kNewReaderPauseMs : kOldReaderPauseMs);
    return result;
}

int16_t kaveno_WriteCfg() {
    const uint16_t maxConfig = GetMaxConfig();
    if (maxConfig == 0) return kaveno_WriteCfgOneConfig();

    const uint8_t remembered = kaveno::activeEntry().iActConfig;
    int16_t result = 1;
    for (int i = maxConfig; i >= 0; --i) {
        // An unplugged reader ends the write at once: every further select
        // and the restore would only wait out their retries.
        if (kaveno::protocol::activeReaderGone()) {
            kaveno::protocol::orActiveError(KV_ERR_WRITE_FAILED);
            return 0;
        }
        const uint8_t slot = static_cast<uint8_t>(i);
        result = static_cast<int16_t>(result & kaveno_SendSelectActConfig(slot));
        if (result != 1) continue;
        SetActConfig(slot);
        SendSetKaVenoPlus();
        result = static_cast<int16_t>(result & kaveno_WriteCfgOneConfig());
    }
    if (kaveno::protocol::activeReaderGone()) {
        kaveno::protocol::orActiveError(KV_ERR_WRITE_FAILED);
        return 0;
    }
    kaveno_SendSelectActConfig(remembered);
    return result;
}
