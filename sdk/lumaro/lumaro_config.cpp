// Reading and writing a luMaro reader's settings, factory reset, beep, LEDs
// and the timing records.
#include "core/config_record.h"
#include "core/record_copy.h"
#include "core/state.h"
#include "lumaro/lumaro.h"
#include "platform/clock.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace kaveno::lumaro;

// The error word that a refused factory reset leaves in lLastLibErr.
constexpr int64_t kErrResetRefused = KV_ERR_RESET_FAILED;
// Beep counts are capped: at most kMaxBeeps short beeps, and a long beep is further capped at
// kMaxLongBeeps, so a request for 9 long beeps sends 2.
constexpr int kMaxBeeps = 5;
constexpr int kMaxLongBeeps = 2;
// LED colours when the reader drives its LEDs itself.
constexpr uint8_t kReaderLedColors[LUMARO_LED_STATES] = {1, 0, 2, 1, 3};

// Both helpers resolve the active entry on every call, so each step acts on whichever device is
// active at that moment.
tsDevDat& entry() { return kaveno::activeEntry(); }
sLuMaroBlk& block() { return entry().sLuMaroBlk; }

// Queries a command; its answer pairs land in `bytes` (zero where the answer
// carries fewer).
bool queryBytes(Command command, uint8_t* bytes, std::size_t capacity, int a = 0, int b = 0) {
    // Zeroing first means a refused query, or an answer with fewer pairs than `capacity`, leaves
    // zeros rather than stale stack bytes.
    std::fill_n(bytes, capacity, uint8_t{0});
    Frame answer{};
    if (!lumaro_Query(commandText(command, a, b), answer)) return false;
    answerBytes(command, answer, bytes, capacity);
    return true;
}

// Sends a command with optional data bytes and discards the answer; the result is true only when
// lumaro_Query reports an answer that begins with 'R'.
bool send(Command command, const uint8_t* data, int a = 0) {
    Frame answer{};
    return lumaro_Query(commandText(command, a, 0, data), answer);
}

bool send(Command command) { return send(command, nullptr); }

// Stricter than lumaro_Query alone: the answer must begin with "RRZ", not just 'R'.
bool queryIdentity(Frame& answer) {
    return lumaro_Query(commandText(Command::Identity), answer) && answer[0] == 'R' &&
           answer[1] == 'R' && answer[2] == 'Z';
}

// The inverse of the multiplication in lumaro_ReadCfg; integer division drops any remainder, so a
// time that is not a multiple of kKeyTimeUnitMs reads back smaller after a write.
uint8_t keyTimeUnits(int16_t ms) { return static_cast<uint8_t>(ms / kKeyTimeUnitMs); }

// The block's LED colours are packed into two bytes. lumaro_WriteCfg, lumaro_SetLEDCtrl and
// lumaro_SetLED all send the LEDs through this helper.
bool sendLeds() {
    const uint8_t leds[2] = {pack(kLedByte0, &block()), pack(kLedByte1, &block())};
    return send(Command::SetLeds, leds);
}

// Reads user field 1..11; 0 with the error word set when a key frame is
// refused, 0 when the cut frame is refused.
bool readUserField(int field) {
    // `field` is 1-based and is stored at index field - 1; callers loop from 1 to
    // LUMARO_USER_FIELDS.
    sUserField& uf = block().UserField[field - 1];
    const int letter = fieldLetter(field);
    uint8_t keys0[9];
    uint8_t keys1[8];
    if (!queryBytes(Command::GetFieldKeys0, keys0, sizeof keys0, letter)) {
        entry().lLastLibErr = kLuMaroErrUserField;
        return false;
    }
    // The flags and key bytes 0..7 are stored before the second frame is asked for, so a refusal
    // there leaves the field partly updated.
    unpack(kFieldFlagsByte, &uf, keys0[0]);
    std::copy_n(keys0 + 1, 8, uf.Keybyte);
    if (!queryBytes(Command::GetFieldKeys1, keys1, sizeof keys1, letter)) {
        entry().lLastLibErr = kLuMaroErrUserField;
        return false;
    }
    std::copy_n(keys1, 8, uf.Keybyte + 8);
    uint8_t cut[5];
    // A refused cut frame sets no error word, so lLastLibErr keeps the 0 that lumaro_ReadCfg gave
    // it.
    if (!queryBytes(Command::GetFieldCut, cut, sizeof cut, letter)) return false;
    unpack(kFieldCutByte, &uf, cut[0]);
    uf.Field = cut[1];
    uf.ByteOffset = cut[2];
    uf.Length = cut[3];
    uf.Termination = cut[4];
    return true;
}

// Writes user field 1..11: the two key frames must be accepted, the cut
// frame's answer is not looked at.
bool writeUserField(int field) {
    const sUserField& uf = block().UserField[field - 1];
    const int letter = fieldLetter(field);
    uint8_t keys0[9];
    // Same layout as the read: the flags byte comes first, then key bytes 0..7; the second frame
    // carries key bytes 8..15.
    keys0[0] = pack(kFieldFlagsByte, &uf);
    std::copy_n(uf.Keybyte, 8, keys0 + 1);
    if (!send(Command::SetFieldKeys0, keys0, letter) ||
        !send(Command::SetFieldKeys1, uf.Keybyte + 8, letter)) {
        entry().lLastLibErr = kLuMaroErrUserField;
        return false;
    }
    const uint8_t cut[5] = {pack(kFieldCutByte, &uf), uf.Field, uf.ByteOffset, uf.Length,
                            uf.Termination};
    (void)send(Command::SetFieldCut, cut, letter);
    return true;
}

}  // namespace

// Order: identity (two tries), version, every user field, system bytes, LEDs. Version and system
// refusals are skipped and keep their old values; a refused user field or LED query returns 0
// after the earlier parts have already been overwritten.
int16_t lumaro_ReadCfg() {
    tsDevDat& dev = entry();
    sLuMaroBlk& blk = block();
    dev.lLastLibErr = 0;
    Frame identity{};
    if (!queryIdentity(identity)) {
        kaveno::platform::sleepMs(pause::kProbeRetry);
        if (!queryIdentity(identity)) {
            dev.lLastLibErr = kLuMaroErrNoIdentity;
            return 0;
        }
    }
    // The 21 characters after "RRZ"; the first carriage return becomes a blank.
    std::memset(dev.szPartNumber, 0, sizeof dev.szPartNumber);
    constexpr std::size_t kIdentityChars = kFrameSize - 3;
    std::copy_n(identity.begin() + 3, kIdentityChars, dev.szPartNumber);
    // The search is limited to the 21 copied characters, and only the first carriage return is
    // replaced.
    if (char* cr = static_cast<char*>(std::memchr(dev.szPartNumber, kFrameEnd, kIdentityChars)))
        *cr = ' ';

    uint8_t version[4];
    if (queryBytes(Command::Version, version, sizeof version)) {
        // Big-endian pairs: version bytes 0x12, 0x34 give iDID 0x1234.
        dev.iDID = static_cast<uint16_t>(version[0] << 8 | version[1]);
        dev.iAuxFWVersion = static_cast<uint16_t>(version[2] << 8 | version[3]);
    }
    for (int field = 1; field <= LUMARO_USER_FIELDS; ++field)
        if (!readUserField(field)) return 0;

    uint8_t system[6];
    if (queryBytes(Command::GetSystem, system, sizeof system)) {
        unpack(kSystemByte, &blk, system[0]);
        // The reader counts key times in units; the block holds milliseconds, which are units
        // times kKeyTimeUnitMs.
        blk.KeyPressTime = static_cast<int16_t>(system[1] * kKeyTimeUnitMs);
        blk.KeyReleaseTime = static_cast<int16_t>(system[2] * kKeyTimeUnitMs);
        // Little-endian: system[3] is the low byte, so 0x34, 0x12 give 0x1234. The value is
        // mirrored into dev.iLUID, which lumaro_WriteCfg reads back.
        blk.iLuMaroLUID = static_cast<int16_t>(system[4] << 8 | system[3]);
        dev.iLUID = static_cast<uint16_t>(blk.iLuMaroLUID);
        blk.Beeper = system[5];
    }
    uint8_t leds[2];
    if (!queryBytes(Command::GetLeds, leds, sizeof leds)) return 0;
    unpack(kLedByte0, &blk, leds[0]);
    unpack(kLedByte1, &blk, leds[1]);
    return 1;
}

int16_t lumaro_WriteCfg() {
    // Writing needs an active index in the table; lumaro_ReadCfg makes no such check.
    if (!kaveno::activeIndexInTable()) return 0;
    tsDevDat& dev = entry();
    sLuMaroBlk& blk = block();
    dev.lLastLibErr = 0;
    // The entry's iLUID is the source of truth, so a LUID changed on the entry overrides the
    // block's copy.
    blk.iLuMaroLUID = static_cast<int16_t>(dev.iLUID);
    // The reader must accept BeginWrite before any field is sent; the sequence is begin, fields,
    // system, LEDs, store.
    if (!send(Command::BeginWrite)) return 0;
    for (int field = 1; field <= LUMARO_USER_FIELDS; ++field)
        if (!writeUserField(field)) return 0;
    const auto luid = static_cast<uint16_t>(blk.iLuMaroLUID);
    const uint8_t system[6] = {pack(kSystemByte, &blk),          keyTimeUnits(blk.KeyPressTime),
                               keyTimeUnits(blk.KeyReleaseTime), static_cast<uint8_t>(luid & 0xFF),
                               static_cast<uint8_t>(luid >> 8),  blk.Beeper};
    (void)send(Command::SetSystem, system);
    if (!sendLeds()) return 0;
    const bool stored = send(Command::StoreSettings);
    // The pause after the store is taken even when the store was refused.
    kaveno::platform::sleepMs(pause::kAfterStore);
    return stored ? 1 : 0;
}

int16_t lumaro_ResetFactoryDflts() {
    // On success the reader is given kAfterStore to settle, and then the whole configuration is
    // reread so the entry shows the defaults; the result is lumaro_ReadCfg's.
    if (!send(Command::FactoryDefaults)) {
        entry().lLastLibErr = kErrResetRefused;
        return 0;
    }
    kaveno::platform::sleepMs(pause::kAfterStore);
    return lumaro_ReadCfg();
}

int16_t lumaro_BeepNow(uint8_t count, int16_t longBeep) {
    // A count of 0 still beeps once; a count of 9 short beeps gives 5.
    int beeps = count == 0 ? 1 : std::min<int>(count, kMaxBeeps);
    if (longBeep) beeps = std::min(beeps, kMaxLongBeeps);
    Frame answer{};
    const Command command = longBeep ? Command::BeepLong : Command::BeepShort;
    return lumaro_Query(commandText(command, beeps), answer) ? 1 : 0;
}

int16_t lumaro_SetLEDCtrl(const tsLEDCtrl* rec) {
    if (!rec) return 0;
    sLuMaroBlk& blk = block();
    // When the application drives the LEDs, red adds 1 and green adds 2, and that colour goes to
    // every state: red and green both on give 3.
    if (rec->bAppCtrlsLED != 0) {
        const uint8_t color = static_cast<uint8_t>((rec->iRedLEDState != 0 ? 1 : 0) +
                                                   (rec->iGrnLEDState != 0 ? 2 : 0));
        std::fill(std::begin(blk.LedColor), std::end(blk.LedColor), color);
    } else {
        std::copy(std::begin(kReaderLedColors), std::end(kReaderLedColors), blk.LedColor);
    }
    return sendLeds() ? 1 : 0;
}

int16_t lumaro_GetLEDCtrl(tsLEDCtrl* rec) {
    if (!rec) return 0;
    // Only state 0 is read back, with bit 0 as red and bit 1 as green, mirroring
    // lumaro_SetLEDCtrl's encoding.
    rec->iRedLEDState = static_cast<int16_t>(block().LedColor[0] & 1);
    rec->iGrnLEDState = static_cast<int16_t>(block().LedColor[0] >> 1 & 1);
    return 1;
}

int16_t lumaro_SetLED(int16_t led, int16_t color) {
    if (led < 0 || led >= LUMARO_LED_STATES || color < 0 || color > 3) return 0;
    block().LedColor[led] = static_cast<uint8_t>(color);
    return sendLeds() ? 1 : 0;
}

int16_t lumaro_SetTimeParms(const tsTimeParms* rec) {
    tsDevDat& dev = entry();
    // The error word is preset to the write failure so that each early return leaves it set; it is
    // cleared only on success.
    dev.lLastLibErr = KV_ERR_RECORD_WRITE;
    if (!rec) {
        dev.lLastLibErr |= KV_ERR_NULL_RECORD;
        return 0;
    }
    tsTimeParms checked = *rec;
    if (CheckUserTimeParms(&checked, kCheckReport) != 1) return 0;
    tsProxCfg& slot = dev.sCfg[0];
    // The slot's iTPCfgFlg3 survives; the caller's value for it is ignored.
    const int16_t kept = slot.TimeParms.iTPCfgFlg3;
    slot.TimeParms = *rec;
    slot.TimeParms.iTPCfgFlg3 = kept;
    // Nothing is sent to the reader here; only the slot's bWrtBlk1 flag is set.
    slot.bWrtBlk1 = 1;
    dev.lLastLibErr = 0;
    return 1;
}

int16_t lumaro_GetTimeParms(tsTimeParms* rec) {
    // A luMaro reader's timing is served whether or not its configuration
    // was read.
    tsDevDat& dev = entry();
    return kaveno::record::copyRecordOut(dev, rec, true, dev.sCfg[0].TimeParms);
}

// Getters and setters touch only the block in milliseconds; a new value reaches the reader with
// the next lumaro_WriteCfg.
int16_t lumaro_getTimeParms_iUSBKeyPrsTm() { return block().KeyPressTime; }
int16_t lumaro_getTimeParms_iUSBKeyRlsTm() { return block().KeyReleaseTime; }

int16_t lumaro_setTimeParms_iUSBKeyPrsTm(int16_t value) {
    block().KeyPressTime = value;
    return 1;
}

int16_t lumaro_setTimeParms_iUSBKeyRlsTm(int16_t value) {
    block().KeyReleaseTime = value;
    return 1;
}

int64_t lumaro_GetFirmwareVersion(int16_t processor, int16_t index) {
    if (processor != 0) return 0;
    // These words come from lumaro_ReadCfg's version query, so they are 0 or stale until that
    // query succeeds.
    if (index == 0) return entry().iDID;
    if (index == 1) return entry().iAuxFWVersion;
    return 0;
}
