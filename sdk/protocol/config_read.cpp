// Reading the configuration from the reader: LUID and DID, blocks 0..3 and
// the extended block of each configuration, the multi-configuration state,
// the selection of the reader's active configuration, the card type list.
#include "protocol/config_read.h"

#include "core/config_layout.h"
#include "core/config_record.h"
#include "core/state.h"
#include "protocol/commands.h"
#include "protocol/config_packing.h"
#include "protocol/config_unpack.h"
#include "protocol/enhance_security.h"
#include "protocol/exchange.h"
#include "protocol/identity.h"
#include "protocol/serial_frame.h"
#include "serial/acp.h"

#include <atomic>
#include <cstring>

namespace {

std::atomic<uint64_t> readFailures{0};
void countReadFailure() { ++readFailures; }

using kaveno::protocol::Report;

constexpr uint8_t kMaxConfigIndex = KAVENO_MAX_CONFIGS - 1;
constexpr int kSerialHeader = 4;
// Serial reads of the multi-configuration commands take 7 answer bytes.
constexpr int kPlusForcedLength = 8;
// The extended block: 8-byte chunks into a 144-byte area, at most 18 asked.
constexpr int kExtAreaSize = 144;
constexpr int kExtMaxChunks = 18;
constexpr int kCardTypePages = 256;
constexpr uint16_t kCardTypeMask = 0xFF0F;

// The configuration slot that iActConfig selects.
tsProxCfg& activeSlot() {
    tsDevDat& dev = kaveno::activeEntry();
    return dev.sCfg[dev.iActConfig <= kMaxConfigIndex ? dev.iActConfig : 0];
}

// A serial exchange repeated once when it fails.
int serialReadTwice(uint8_t ins, uint8_t p1, uint8_t p2, uint8_t p3, tsSerialFrame& frame) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        frame = kaveno::protocol::makeSerialFrame(ins, p1, p2, p3);
        if (kaveno_SerialRead(&frame, kSerialHeader, kPlusForcedLength)) return 1;
    }
    return 0;
}

// Reads the 8 bytes of one configuration block (USB query or serial read).
// A USB failure sets the read failure bit; a serial one sets none.
bool readBlock(const Report& request, uint8_t serialIns, uint8_t serialP1, uint8_t serialP3,
               Report& data) {
    using namespace kaveno::protocol;
    data.fill(0);
    if (activeIsSerial()) {
        tsSerialFrame frame = makeSerialFrame(serialIns, serialP1, 0, serialP3);
        if (!kaveno_SerialRead(&frame, kSerialHeader, 0)) {
            countReadFailure();
            return false;
        }
        std::memcpy(data.data(), frame.ucRx, data.size());
        return true;
    }
    if (!usbQuery(request, data)) {
        kaveno::activeEntry().lLastLibErr |= KV_ERR_READ_FAILED;
        countReadFailure();
        return false;
    }
    return true;
}

// Reads the extended block into the slot's separator/field data. Returns
// false only when a USB request cannot be sent.
bool readExtendedBlock(tsProxCfg& cfg) {
    using namespace kaveno::protocol;
    tsDevDat& dev = kaveno::activeEntry();
    uint8_t area[kExtAreaSize] = {};
    if (dev.bSFDSupported) {
        area[kaveno::layout::kSfdHeaderByte] = kaveno::layout::kSfdShortHeaderMarker;
        if (activeIsSerial()) {
            const uint8_t ins = kaveno::protocol::hasExtendedOutput(cfg) ? kaveno::cmd::kInsExtRead
                                                                         : kaveno::cmd::kInsPlus;
            tsSerialFrame frame = makeSerialFrame(ins, 0, 0, 8);
            if (!kaveno_SerialRead(&frame, kSerialHeader, 0)) {
                dev.bSFDSupported = 0;
                countReadFailure();
            } else {
                int length = frame.ucRx[kaveno::layout::kSfdChunkCountByte] * 8;
                if (length > KAVENO_SFD_SIZE) length = KAVENO_SFD_SIZE;
                frame = makeSerialFrame(ins, 0, 0, static_cast<uint8_t>(length));
                if (kaveno_SerialRead(&frame, kSerialHeader, 0))
                    std::memcpy(area, frame.ucRx, static_cast<size_t>(length));
                else
                    countReadFailure();
            }
        } else {
            int chunks = kaveno::layout::kSfdShortHeaderChunks;
            for (int i = 0; i < chunks && i < kExtMaxChunks; ++i) {
                const Report request{kaveno::cmd::kExtBlock,
                                     static_cast<uint8_t>(i),
                                     0x00,
                                     kaveno::cmd::kExtBlockChunkSize,
                                     0,
                                     0,
                                     0,
                                     0};
                if (!usbSend(request)) {
                    dev.lLastLibErr |= KV_ERR_READ_FAILED;
                    countReadFailure();
                    return false;
                }
                Report answer{};
                if (!usbReceive(answer)) {
                    dev.lLastLibErr |= KV_ERR_READ_FAILED;
                    countReadFailure();
                    answer.fill(0);
                }
                if (i == 0) {
                    const uint8_t header = answer[kaveno::layout::kSfdHeaderByte];
                    if (header == 0x00 || header == 0xFF) break;
                    chunks = kaveno::layout::sfdChunkCount(answer.data());
                }
                std::memcpy(area + i * 8, answer.data(), answer.size());
            }
        }
    }
    std::memcpy(cfg.SFD.ucBytes, area, KAVENO_SFD_SIZE);
    return true;
}

// Texts that the identity queries give, copied into the device record.
void readIdentityTexts() {
    tsDevDat& dev = kaveno::activeEntry();
    auto copy = [](char* dest, size_t size, const char* text) {
        std::memset(dest, 0, size);
        if (text) std::strncpy(dest, text, size - 1);
    };
    copy(dev.szFWFilename, sizeof dev.szFWFilename, kaveno_GetFWFilename());
    copy(dev.szFullFWVersion, sizeof dev.szFullFWVersion, kaveno_GetFullFWVersion());
    if (dev.bPartNumSupported) {
        const char* partNumber = kaveno_getPartNumberString();
        if (partNumber)
            copy(dev.szPartNumber, sizeof dev.szPartNumber, partNumber);
        else
            dev.bPartNumSupported = 0;
    }
}

// The range checks in repair mode, in the reader's order.
void repairRecords(tsProxCfg& cfg) {
    CheckUserFlags(&cfg.CfgFlags, kCheckRepair);
    CheckUserBitCnts(&cfg.IDBitCnts, kCheckRepair);
    CheckUserDispParms(&cfg.IDDispParms, kCheckRepair);
    CheckUserTimeParms(&cfg.TimeParms, kCheckRepair);
    CheckUserFlags2(&cfg.CfgFlags2, kCheckRepair);
    CheckUserDispParms2(&cfg.IDDispParms2, kCheckRepair);
    CheckUserDispParms3(&cfg.IDDispParms3, kCheckRepair);
    CheckUserSFD(&cfg.SFD, kCheckRepair);
}

}  // namespace

int16_t kaveno_ReadCfgOneConfig() {
    using namespace kaveno::protocol;
    if (!kaveno::activeIndexInTable()) return 0;
    tsDevDat& dev = kaveno::activeEntry();
    // The text protocol reads the configuration over the entry's port.
    if (useACPMode) return acp_ReadCfg();
    dev.lLastLibErr = 0;
    tsProxCfg& cfg = activeSlot();

    Report luid{};
    if (!readBlock({kaveno::cmd::kLuidDid, 0, 0, 0, 0, 0, 0, 0}, kaveno::cmd::kInsReadLuid, 0, 4,
                   luid)) {
        dev.lLastLibErr |= KV_ERR_READ_FAILED;
        return 0;
    }
    constexpr int kLuid = kaveno::layout::kLuidReadByte;
    constexpr int kDid = kaveno::layout::kDidReadByte;
    dev.iLUID = static_cast<uint16_t>(luid[kLuid] | (luid[kLuid + 1] << 8));
    dev.iDID = static_cast<uint16_t>(luid[kDid] | (luid[kDid + 1] << 8));
    dev.lSerialNum = 0xFFFF;

    for (uint8_t k = 0; k < kaveno::cmd::kConfigBlockCount; ++k) {
        Report block{};
        const Report request{static_cast<uint8_t>(kaveno::cmd::kBlock0 + k), 0, 0, 0, 0, 0, 0, 0};
        if (!readBlock(request, kaveno::cmd::kInsReadBlock, k, 8, block)) return 0;
        unpackBlock(k, block, cfg, dev.iDevType);
    }

    if (!readExtendedBlock(cfg)) return 0;

    enhanceSecurityFlagCurrFWState = kaveno_GetEnhanceSecurityFlag() ? 1 : 0;
    readIdentityTexts();
    repairRecords(cfg);

    cfg.bCfgValid = 1;
    cfg.bWrtBlk0 = cfg.bWrtBlk1 = cfg.bWrtBlk2 = cfg.bWrtBlk3 = cfg.bWrtExt = 0;
    dev.bLUIDChanged = 0;
    return 1;
}

int16_t SendGetKaVenoPlus() {
    using namespace kaveno::protocol;
    if (!kaveno::activeIndexInTable()) return 0;
    tsDevDat& dev = kaveno::activeEntry();
    dev.iMaxConfig = 0;
    if (dev.iPlusState == 1) return 0;

    if (activeIsSerial()) {
        tsSerialFrame frame;
        const uint8_t* a = frame.ucRx;
        if (!serialReadTwice(kaveno::cmd::kInsPlus, kaveno::cmd::kPlusState, 0, 0, frame) ||
            a[0] != 1 || a[1] > kMaxConfigIndex || a[3] != 0) {
            dev.iPlusState = 1;
            return 0;
        }
        const int m = a[2] - 1;
        if (m >= 0 && m <= kMaxConfigIndex) {
            dev.iMaxConfig = static_cast<uint16_t>(m);
            dev.iActConfig = a[1] > m ? static_cast<uint8_t>(m) : a[1];
            Report card{};
            std::memcpy(card.data(), a + kaveno::layout::kPlusStateCardTypeFrom, card.size());
            unpackBlock(kaveno::layout::kCardTypeBlock, card, activeSlot(), dev.iDevType);
            dev.iPlusState = 2;
        }
        return 1;
    }

    if (!usbSend({kaveno::cmd::kPlus, kaveno::cmd::kPlusState, 0, 0, 0, 0, 0, 0})) {
        dev.iPlusState = 1;
        return 0;
    }
    Report state{};
    if (!usbReceive(state) || state[0] != kaveno::cmd::kPlus) {
        dev.iPlusState = 0;
        return 0;
    }
    const int m = state[3] - 1;
    if (m < 0 || m > kMaxConfigIndex) {
        dev.iMaxConfig = 0;
        dev.iActConfig = 0;
        dev.iPlusState = 0;
        return 0;
    }
    dev.iMaxConfig = static_cast<uint16_t>(m);
    dev.iActConfig = state[2] > m ? static_cast<uint8_t>(m) : state[2];
    Report card{};
    if (!usbQuery({kaveno::cmd::kCardTypePriority, 0, 0, 0, 0, 0, 0, 0}, card)) {
        dev.lLastLibErr |= KV_ERR_READ_FAILED;
        return 0;
    }
    unpackBlock(kaveno::layout::kCardTypeBlock, card, activeSlot(), dev.iDevType);
    dev.iPlusState = 2;
    return 1;
}

int16_t kaveno_SendSelectActConfig(uint8_t config) {
    using namespace kaveno::protocol;
    if (!kaveno::activeIndexInTable()) return 0;
    tsDevDat& dev = kaveno::activeEntry();
    if (dev.iPlusState != 2) return 0;
    dev.iActConfig = config;
    if (activeIsSerial()) {
        tsSerialFrame frame;
        return static_cast<int16_t>(
            serialReadTwice(kaveno::cmd::kInsPlus, kaveno::cmd::kPlusSelect, config, 0, frame));
    }
    Report answer{};
    if (!usbQuery({kaveno::cmd::kPlus, kaveno::cmd::kPlusSelect, config, 0, 0, 0, 0, 0}, answer))
        return 0;
    return answer[0] == kaveno::cmd::kPlus && answer[1] == kaveno::cmd::kPlusSelect ? 1 : 0;
}

void kaveno_ZeroCardTypeListFromDevice() {
    if (!kaveno::activeIndexInTable()) return;
    std::memset(kaveno::activeEntry().iCardTypeList, 0, sizeof kaveno::activeEntry().iCardTypeList);
}

void kaveno_GetCardTypeListFromDevice() {
    using namespace kaveno::protocol;
    if (!kaveno::activeIndexInTable()) return;
    kaveno_ZeroCardTypeListFromDevice();
    uint16_t* list = kaveno::activeEntry().iCardTypeList;
    int count = 0;
    for (int page = 0; count < KAVENO_CARD_TYPE_LIST_WORDS && page < kCardTypePages; ++page) {
        Report data{};
        if (activeIsSerial()) {
            tsSerialFrame frame =
                makeSerialFrame(kaveno::cmd::kInsPlus, kaveno::cmd::kPlusCardTypePage,
                                static_cast<uint8_t>(page), 0);
            if (!kaveno_SerialPageRead(&frame)) return;
            std::memcpy(data.data(), frame.ucRx, data.size());
        } else {
            if (!usbSend({kaveno::cmd::kPlus, kaveno::cmd::kPlusCardTypePage,
                          static_cast<uint8_t>(page), 0, 0, 0, 0, 0})) {
                // A refused page is skipped; an unplugged reader has no
                // further page to give.
                if (activeReaderGone()) return;
                continue;
            }
            if (!usbReceive(data)) return;
        }
        for (int w = 0; w < 4; ++w) {
            const uint16_t type = static_cast<uint16_t>(data[2 * w] | (data[2 * w + 1] << 8));
            if (type == 0) return;
            if (count < KAVENO_CARD_TYPE_LIST_WORDS) list[count++] = type & kCardTypeMask;
        }
    }
}

namespace {

// A failed select or state query of a multi-configuration reader: the read of
// the slot fails with the read error bit; the reader keeps its state.
void failSlotRead(tsDevDat& dev, uint16_t highest, int16_t& result) {
    dev.iPlusState = 2;
    dev.iMaxConfig = highest;
    dev.lLastLibErr |= KV_ERR_READ_FAILED;
    countReadFailure();
    result = 0;
}

}  // namespace

namespace kaveno::protocol {

uint64_t configReadFailures() { return readFailures.load(); }

}  // namespace kaveno::protocol

int16_t kaveno_ReadCfg() {
    if (!kaveno::activeIndexInTable()) return 0;
    tsDevDat& dev = kaveno::activeEntry();
    if (dev.iPlusState == 1) return kaveno_ReadCfgOneConfig();
    const uint8_t remembered = dev.iActConfig;
    const uint16_t highest = GetMaxConfig();
    int16_t result = 1;
    for (int i = highest; i >= 0; --i) {
        // On a reader known to hold several configurations, a select or a
        // state query that fails leaves the slot unread: the read of that
        // index fails like a failed block read, and the reader stays a
        // multi-configuration reader (only a connect's first query decides).
        const bool several = dev.iPlusState == 2;
        const bool selected = !kaveno::protocol::activeReaderGone() &&
                              kaveno_SendSelectActConfig(static_cast<uint8_t>(i)) != 0;
        if (kaveno::protocol::activeReaderGone()) {
            // An unplugged reader ends the read at once: no further
            // configuration, no restore, no card type list, each of which
            // would only wait out its retries.
            failSlotRead(dev, highest, result);
            return result;
        }
        if (result != 1) continue;
        if (several && !selected) {
            failSlotRead(dev, highest, result);
            continue;
        }
        SetActConfig(static_cast<uint8_t>(i));
        if (!SendGetKaVenoPlus() && several) {
            failSlotRead(dev, highest, result);
            continue;
        }
        result = static_cast<int16_t>(result & kaveno_ReadCfgOneConfig());
    }
    // The reader is left on the configuration it had active; a reader that
    // cannot be put back fails the read like a failed select does.
    if (kaveno::protocol::activeReaderGone()) {
        failSlotRead(dev, highest, result);
        return result;
    }
    const bool several = dev.iPlusState == 2;
    if (!kaveno_SendSelectActConfig(remembered) && several && result == 1)
        failSlotRead(dev, highest, result);
    if (dev.iPlusState == 2 && !kaveno::protocol::activeReaderGone())
        kaveno_GetCardTypeListFromDevice();
    return result;
}
