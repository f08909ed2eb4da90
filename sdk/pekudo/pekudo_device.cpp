// peKudo sensor operations: the parameter blocks read and written through
// feature reports, commit, resets and user defaults, the record checks and
// get/set, the distance query, the keyboard halt and the presence "ID".
#include "pekudo/pekudo.h"

#include "core/config_record.h"
#include "core/record_copy.h"
#include "core/state.h"
#include "pekudo/pekudo_records.h"
#include "platform/clock.h"
#include "protocol/exchange.h"

#include <array>
#include <cmath>
#include <cstring>

namespace kaveno::pekudo {

namespace {

using protocol::Report;

// Raw distance counts per inch.
constexpr double kCountsPerInch = 3.472222;

sPeKudoBlk& block() { return activeEntry().sPeKudoBlk; }

// Reading a block: the command report, the pause, then the answer (d1..d8).
bool readBlock(uint8_t command, Report& data) {
    if (!protocol::usbSend(protocol::request(command))) return false;
    platform::sleepMs(kBlockPauseMs);
    return protocol::usbReceive(data);
}

// Writing a block: the command report, the pause, then the data report.
bool writeBlock(uint8_t command, const Report& data) {
    if (!protocol::usbSend(protocol::request(command))) return false;
    platform::sleepMs(kBlockPauseMs);
    return protocol::usbSend(data);
}

int16_t fromByte(uint8_t byte, Scale scale) {
    switch (scale) {
        case Scale::Times4: return static_cast<int16_t>(byte * 4);
        case Scale::Times64: return static_cast<int16_t>(byte * 64);
        case Scale::Distance: return inchesFromRaw(byte);
        case Scale::Byte: break;
    }
    return byte;
}

uint8_t toByte(int16_t value, Scale scale) {
    switch (scale) {
        case Scale::Times4: return static_cast<uint8_t>(value / 4);
        case Scale::Times64: return static_cast<uint8_t>(value / 64);
        case Scale::Distance: return rawFromInches(value);
        case Scale::Byte: break;
    }
    return static_cast<uint8_t>(value);
}

template <typename T>
void unpackBlock(T& rec, uint8_t command, const Report& data) {
    for (const MemberSpec<T>& m : RecordSpec<T>::members) {
        if (m.command != command) continue;
        const uint8_t byte = static_cast<uint8_t>(data[m.dataByte - 1] & m.readMask);
        rec.*m.member = fromByte(byte, m.scale);
    }
}

// The record as last read from the sensor of each table entry. The reserved
// bytes written back come from the entry's own copy, so one sensor never
// receives another's; the exported copy keeps the last read of any sensor.
template <typename T>
T& entryLastRead() {
    static std::array<T, KAVENO_MAX_DEVICES> copies{};
    return copies[static_cast<std::size_t>(iActDev)];
}

template <typename T>
Report packBlock(const T& rec, uint8_t command) {
    Report data{};
    for (const MemberSpec<T>& m : RecordSpec<T>::members) {
        if (m.command != command) continue;
        const T& from = m.source == Source::LastRead ? entryLastRead<T>() : rec;
        data[m.dataByte - 1] = static_cast<uint8_t>(toByte(from.*m.member, m.scale) & m.writeMask);
    }
    return data;
}

// Reads the record's blocks into the entry (values read so far stay when a
// block fails) and keeps them as the last-read copy.
template <typename T>
bool readRecord() {
    using Layout = RecordSpec<T>;
    T& rec = block().*Layout::slot;
    for (uint8_t command = Layout::first; command <= Layout::last; ++command) {
        Report data{};
        if (!readBlock(command, data)) return false;
        unpackBlock(rec, command, data);
    }
    Layout::lastRead() = rec;
    entryLastRead<T>() = rec;
    return true;
}

// Writes the record's blocks when it is marked; their commit bits join the
// mask.
template <typename T>
bool writeRecord(uint8_t& mask) {
    using Layout = RecordSpec<T>;
    if (!block().bDirty[Layout::dirty]) return true;
    const T& rec = block().*Layout::slot;
    for (uint8_t command = Layout::first; command <= Layout::last; ++command) {
        if (!writeBlock(command, packBlock(rec, command))) return false;
        mask = static_cast<uint8_t>(mask | commitBit(command));
    }
    return true;
}

template <typename T>
int16_t checkRecord(T* rec, int16_t mode) {
    if (rec == nullptr) return 0;
    const bool repair = mode == kCheckRepair;
    for (const MemberSpec<T>& m : RecordSpec<T>::members) {
        const record::FieldRule& rule = m.rule;
        if (rule.kind == record::RuleKind::None) continue;
        int16_t& value = rec->*m.member;
        if (value >= rule.min && value <= rule.max) continue;
        if (!repair) {
            if (kaveno::activeIndexInTable()) kaveno::activeEntry().lLastLibErr |= rule.code;
            return 0;
        }
        value = value < rule.min ? rule.belowValue : rule.aboveValue;
    }
    return 1;
}

template <typename T>
int16_t getRecord(T* rec) {
    tsDevDat& entry = activeEntry();
    return kaveno::record::copyRecordOut(entry, rec, entry.sPeKudoBlk.bValid != 0,
                                         entry.sPeKudoBlk.*RecordSpec<T>::slot);
}

template <typename T>
int16_t setRecord(const T* rec) {
    tsDevDat& entry = activeEntry();
    return kaveno::record::takeRecordIn(
        entry, rec, [](T& checked) { return checkRecord(&checked, kCheckReport); },
        [&entry](const T& checked) {
            entry.sPeKudoBlk.*RecordSpec<T>::slot = checked;
            entry.sPeKudoBlk.bDirty[RecordSpec<T>::dirty] = 1;
            return true;
        });
}

// Low four bits of each of the four bytes, the first most significant.
uint16_t digitsWord(const Report& d, size_t first) {
    uint16_t word = 0;
    for (size_t i = first; i < first + 4; ++i)
        word = static_cast<uint16_t>((word << 4) | (d[i] & 0x0F));
    return word;
}

bool readIdentity() {
    Report d{};
    if (!readBlock(kIdentity, d)) return false;
    tsDevDat& entry = activeEntry();
    entry.iLUID = static_cast<uint16_t>(d[1] << 8 | d[0]);
    entry.iDID = static_cast<uint16_t>(d[3] << 8 | d[2]);
    entry.iAuxFWVersion = digitsWord(d, 4);
    entry.bLUIDChanged = 0;
    return true;
}

bool writeLuid() {
    const uint16_t luid = activeEntry().iLUID;
    const Report data{
        0, static_cast<uint8_t>(luid & 0xFF), static_cast<uint8_t>(luid >> 8), 0, 0, 0, 0, 0};
    return writeBlock(kIdentity, data);
}

// A command the sensor acts on by itself (reset, user defaults), the pause it
// needs, then a fresh read. A refused command fails with the reset bit.
int16_t commandThenRead(uint8_t command) {
    tsDevDat& entry = activeEntry();
    entry.lLastLibErr = 0;
    if (!protocol::usbCommand(protocol::request(command))) {
        entry.lLastLibErr |= KV_ERR_RESET_FAILED;
        return 0;
    }
    platform::sleepMs(kResetPauseMs);
    return pekudo_ReadCfg();
}

// Firmware generation whose factory set leaves the idle flags on.
constexpr uint16_t kIdleFlagsFirmware = 0x0400;

}  // namespace

int16_t inchesFromRaw(uint8_t raw) {
    return static_cast<int16_t>(std::floor(raw / kCountsPerInch + 0.5));
}

uint8_t rawFromInches(int16_t inches) {
    const long counts = static_cast<long>(std::floor(inches * kCountsPerInch + 0.5));
    return static_cast<uint8_t>(counts & 0xFF);
}

}  // namespace kaveno::pekudo

using namespace kaveno::pekudo;
using kaveno::activeEntry;

#define PEKUDO_DEFINE_RECORD_OPS(Type, slot, lastRead, dirty, names, title, Check, Get, Set, ...) \
    int16_t Check(Type* rec, int16_t mode) { return checkRecord(rec, mode); }                     \
    int16_t pekudo_##Get(Type* rec) { return getRecord(rec); }                                    \
    int16_t pekudo_##Set(const Type* rec) { return setRecord(rec); }
PEKUDO_RECORDS(PEKUDO_DEFINE_RECORD_OPS)
#undef PEKUDO_DEFINE_RECORD_OPS

int16_t pekudo_ReadCfg() {
    tsDevDat& entry = activeEntry();
    entry.lLastLibErr = 0;
    const bool read = readRecord<sSonarParms>() && readRecord<sWalkAwayParms>() &&
                      readRecord<sWalkUpParms>() && readRecord<sIdleParms>();
    if (read) {
        sPeKudoBlk& blk = entry.sPeKudoBlk;
        CheckSonarParms(&blk.sSonar, kCheckRepair);
        CheckWalkAwayParms(&blk.sWalkAway, kCheckRepair);
        CheckWalkUpParms(&blk.sWalkUp, kCheckRepair);
        CheckIdleParms(&blk.sIdle, kCheckRepair);
        blk.bValid = 1;
        std::memset(blk.bDirty, 0, sizeof blk.bDirty);
    }
    if (!read || !readIdentity()) {
        entry.lLastLibErr |= KV_ERR_READ_FAILED;
        return 0;
    }
    return 1;
}

int16_t pekudo_WriteCfg() {
    tsDevDat& entry = activeEntry();
    entry.lLastLibErr = 0;
    uint8_t mask = 0;
    const bool sent = writeRecord<sSonarParms>(mask) && writeRecord<sWalkAwayParms>(mask) &&
                      writeRecord<sWalkUpParms>(mask) && writeRecord<sIdleParms>(mask) &&
                      kaveno::protocol::usbCommand(kaveno::protocol::request(kCommit, mask));
    if (!sent) {
        entry.lLastLibErr |= KV_ERR_WRITE_FAILED;
        return 0;
    }
    std::memset(entry.sPeKudoBlk.bDirty, 0, sizeof entry.sPeKudoBlk.bDirty);
    if (entry.bLUIDChanged) {
        if (!writeLuid()) {
            entry.lLastLibErr |= KV_ERR_WRITE_FAILED;
            return 0;
        }
        entry.bLUIDChanged = 0;
    }
    return 1;
}

int16_t pekudo_ResetFactoryDflts() {
    tsDevDat& entry = activeEntry();
    entry.sPeKudoBlk.iHaltKB = 1;
    if (!commandThenRead(kFactoryDefaults)) return 0;
    if ((GetDID() & ~0x000Fu) != kIdleFlagsFirmware) return 1;
    // This firmware's factory set leaves the periodic idle key press on.
    entry.sPeKudoBlk.sIdle.FlagsI = 0;
    entry.sPeKudoBlk.bDirty[RecordSpec<sIdleParms>::dirty] = 1;
    // A failed write keeps its error word: no read follows it. The write holds
    // the library lock, as the exported write does.
    int16_t written = 0;
    {
        kaveno::ApiLockGuard lock;
        written = pekudo_WriteCfg();
    }
    return written == 1 && pekudo_ReadCfg() == 1 ? 1 : 0;
}

int16_t pekudo_ResetUserDflts() {
    activeEntry().sPeKudoBlk.iHaltKB = 1;
    return commandThenRead(kRestoreUserDefaults);
}

int16_t pekudo_SaveUserDflts() { return commandThenRead(kSaveUserDefaults); }

int16_t pekudo_GetObjRangeInfo(sRangeInfo* info) {
    tsDevDat& entry = activeEntry();
    entry.lLastLibErr = 0;
    if (info == nullptr) {
        entry.lLastLibErr |= KV_ERR_NULL_RECORD;
        return 0;
    }
    kaveno::protocol::Report d{};
    if (!readBlock(kDistanceQuery, d)) {
        entry.lLastLibErr |= KV_ERR_COMMAND_FAILED;
        return 0;
    }
    const uint8_t status = d[0];
    info->iDistance = inchesFromRaw(d[1]);
    info->bInRange = status & 1;
    info->bStatus1 = (status >> 1) & 1;
    info->bStatus2 = (status >> 2) & 1;
    info->iStatus = status;
    return 1;
}

int16_t pekudo_HaltKBSends(int halt) {
    lLastCnctErr = 0;
    const uint8_t command = halt != 0 ? kKeyboardSendsHalted : kKeyboardSendsOn;
    activeEntry().sPeKudoBlk.iHaltKB = command;
    if (!kaveno::protocol::usbCommand(kaveno::protocol::request(command))) {
        lLastCnctErr |= KV_CNCT_ERR_HALT_KB;
        return 0;
    }
    return 1;
}

int16_t pekudo_GetLEDCtrl() {
    return kaveno::hasActiveDevice() ? activeEntry().sPeKudoBlk.sSonar.LEDFlagsS : -1;
}

int16_t pekudo_SetLEDCtrl(int16_t value) {
    if (!kaveno::hasActiveDevice()) return 0;
    activeEntry().sPeKudoBlk.sSonar.LEDFlagsS = value;
    return value;
}

int16_t pekudo_GetActiveID(uint8_t* buffer, int16_t size) {
    // Nothing is written to a missing buffer or through a negative size.
    if (buffer == nullptr || size < 0) return 0;
    if (size >= 1) {
        sRangeInfo range{};
        GetObjRangeInfo(&range);
        buffer[0] = static_cast<uint8_t>(range.bInRange & 0xFF);
        if (size >= 2) buffer[1] = static_cast<uint8_t>(range.iDistance & 0xFF);
    }
    if (size >= 4) {
        const uint16_t luid = GetLUID();
        buffer[2] = static_cast<uint8_t>(luid & 0xFF);
        buffer[3] = static_cast<uint8_t>(luid >> 8);
        std::memset(buffer + 4, 0, static_cast<size_t>(size - 4));
    }
    return 4;
}

int16_t pekudo_GetActiveID32(uint8_t* buffer, int16_t size) {
    return pekudo_GetActiveID(buffer, size);
}

int16_t pekudo_getActiveID(int16_t) { return 0; }
int16_t pekudo_getActiveID32(int16_t) { return 0; }
uint8_t pekudo_getActiveID_byte(int16_t) { return 0; }
int16_t pekudo_SetRawPayload_index(int16_t, int16_t) { return 0; }
uint8_t pekudo_GetRawPayload_index(int16_t) { return 0; }
int16_t pekudo_GetQueuedID(int16_t, int16_t) { return 0; }
int64_t pekudo_GetQueuedID_index(int16_t) { return 0; }
int16_t pekudo_GetTimeParms(tsTimeParms*) { return 0; }
int16_t pekudo_SetTimeParms(const tsTimeParms*) { return 0; }
