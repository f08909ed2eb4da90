// The text command protocol over the active entry's port.
#include "serial/acp.h"

#include "core/state.h"
#include "platform/clock.h"
#include "serial/cport.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kPrompt[] = "Velotra>";
constexpr char kOpeningLines[] = "\rRFID:cmd.echo=0\rRFID:cmd.prompt=1\r";
constexpr char kListCommand[] = "RFID:VAR\r";
constexpr char kVersionCommand[] = "\rRFID:DEV.VER\r";
constexpr char kIdCommand[] = "\rRFID:QID.ID\r";
constexpr char kResetCommand[] = "\rRFID:CFG.RESET\r";

// The listing buffer: answers are read one byte short of it, so it always
// ends its text.
constexpr int32_t kListingSize = 2048;
char listing[kListingSize];
constexpr int32_t kCompleteListing = 700;
// 2047 bytes at 9600 baud take 2.1 s.
constexpr uint64_t kListingReadMs = 3000;
constexpr int32_t kVersionAnswerMin = 10;
// A setting's answer is at least 12 bytes ("OK", a line break and the
// prompt); room for a longer one, which is read to its prompt within a
// little more than one read window.
constexpr int32_t kSettingAnswerSize = 256;
constexpr uint32_t kSettingAnswerMs = 1000;
constexpr char kSettingAcknowledged[] = "OK";
constexpr int32_t kOpeningAnswers = 256;
constexpr size_t kLongestLine = 80;

constexpr int kIdAreaSize = 251;
constexpr int kIdMaxReads = 300;
constexpr int kIdMaxBytes = 200;
constexpr uint32_t kIdReadPauseMs = 10;
constexpr int kIdMinBits = 11;
constexpr int kIdMaxBits = 64;
constexpr int16_t kIdBufferTooSmall = 0x100;
constexpr int16_t kIdNoPort = 0x101;
constexpr int16_t kIdNoAnswer = 0x105;

constexpr uint32_t kResetPauseMs = 1200;
constexpr int kLedNotControlled = 255;
constexpr int16_t kUsbKeyTime = 20;
constexpr int16_t kLowestIdBits = 1;
constexpr int16_t kHighestIdBits = 64;
constexpr int16_t kLowestTotalBits = 26;
constexpr int kCharacters = 3;

// The port of the addressed entry dev; without one, err is ORed into its
// error word.
CPort* portOrError(tsDevDat& dev, int64_t err) {
    CPort* port = kaveno_ActivePort();
    if (!port) dev.lLastLibErr |= err;
    return port;
}

int16_t clampCount(int16_t count) { return std::clamp<int16_t>(count, 0, kCharacters); }

bool endsWithPrompt(int32_t count) {
    const int32_t length = static_cast<int32_t>(sizeof kPrompt - 1);
    return count >= length && std::memcmp(listing + count - length, kPrompt, length) == 0;
}

// Reads an answer into the listing buffer: read after read while bytes keep
// coming, until the answer ends with the prompt, the buffer is full, a whole
// read window passes without a byte, or the answer has taken longer than a
// full buffer takes at 9600 baud. (A listing of about 900 bytes takes close
// to a second on such a line: more than one read window.)
void readIntoListing(CPort& port, int32_t& count) {
    std::memset(listing, 0, sizeof listing);
    count = 0;
    const uint64_t end = kaveno::platform::elapsedMs() + kListingReadMs;
    while (count < kListingSize - 1) {
        const int32_t got =
            port.Read(reinterpret_cast<uint8_t*>(listing) + count, kListingSize - 1 - count);
        if (got <= 0) break;
        count += got;
        if (endsWithPrompt(count) || kaveno::platform::elapsedMs() >= end) break;
    }
}

int32_t saturated(long long value) {
    return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// Parses a number at p in the base; false when nothing converts. Values out
// of range saturate.
bool number(const char*& p, int base, long long& out) {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(p, &end, base);
    if (end == p) return false;
    out = value;
    p = end;
    return true;
}

bool unsignedNumber(const char*& p, unsigned long long& out) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '-') return false;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(p, &end, 16);
    if (end == p) return false;
    out = value;
    p = end;
    return true;
}

bool expect(const char*& p, char c) {
    if (*p != c) return false;
    ++p;
    return true;
}

// The three characters: positions 1..lead are lead characters, the next
// trail positions trail characters, every other position 0.
int characterAt(const tsProxCfg& cfg, int position) {
    const int16_t lead = clampCount(cfg.IDDispParms2.iLeadChrCnt);
    const int16_t trail = clampCount(cfg.IDDispParms3.iTrailChrCnt);
    const int16_t leadChr[kCharacters] = {cfg.IDDispParms2.iLeadChr0, cfg.IDDispParms2.iLeadChr1,
                                          cfg.IDDispParms2.iLeadChr2};
    const int16_t trailChr[kCharacters] = {cfg.IDDispParms3.iTrailChr0, cfg.IDDispParms3.iTrailChr1,
                                           cfg.IDDispParms3.iTrailChr2};
    if (position <= lead) return leadChr[position - 1];
    const int t = position - lead - 1;
    return t < trail ? trailChr[t] : 0;
}

// The reader's settings. Each one is a line "rfid:name=value" of the listing
// and, when the library sends it, a setting line "\rrfid:name=value\r". One
// table below serves both directions: a read takes every row's value out of
// the listing, a write sends the rows that have a value to send, in the
// table's order, which is the order the reader receives them in.

// How a setting line carries the value.
enum class Form {
    Decimal,    // a decimal number: =%d
    Character,  // the low byte as a character: ='\xNN' with two hexadecimal digits
};

// What a read fills: the active configuration slot and the entry's LUID.
struct ReadTarget {
    tsProxCfg& cfg;
    uint16_t& luid;
};

struct Setting {
    const char* name;
    Form form;
    // Stores the listing's value (0 when the listing lacks the name).
    void (*read)(ReadTarget&, int32_t);
    // The value a write sends; null for a setting the library only reads.
    int (*write)(const tsProxCfg&);
};

int16_t i16(int32_t value) { return static_cast<int16_t>(value); }

// A field of one of the record's blocks that is stored as read and sent as
// it is.
template <auto Block, auto Member>
void readField(ReadTarget& target, int32_t value) {
    (target.cfg.*Block).*Member = i16(value);
}
template <auto Block, auto Member>
int writeField(const tsProxCfg& cfg) {
    return (cfg.*Block).*Member;
}
template <auto Block, auto Member>
constexpr Setting field(const char* name, Form form) {
    return {name, form, readField<Block, Member>, writeField<Block, Member>};
}
template <auto Block, auto Member>
constexpr Setting readOnly(const char* name) {
    return {name, Form::Decimal, readField<Block, Member>, nullptr};
}

// out.led: 255 while the application does not control the LEDs, otherwise
// red in bit 0 and green in bit 1.
int ledValue(const tsLEDCtrl& led) {
    return led.bAppCtrlsLED == 0 ? kLedNotControlled
                                 : (led.iRedLEDState & 1) + (led.iGrnLEDState & 1) * 2;
}
int writeLed(const tsProxCfg& cfg) { return ledValue(cfg.LEDCtrl); }
void readLed(ReadTarget& target, int32_t led) {
    tsLEDCtrl& ctrl = target.cfg.LEDCtrl;
    ctrl.bAppCtrlsLED = led != kLedNotControlled;
    ctrl.iRedLEDState = i16(led & 1);
    ctrl.iGrnLEDState = i16((led & 2) / 2);
    ctrl.bVolatile = 0;
}

// An ID bit count outside 1..64 reads as 1, a total below 26 as 26.
void readIdBits(ReadTarget& target, int32_t bits) {
    target.cfg.IDBitCnts.iIDBitCnt =
        bits < kLowestIdBits || bits > kHighestIdBits ? kLowestIdBits : i16(bits);
}
void readTotalBits(ReadTarget& target, int32_t bits) {
    target.cfg.IDBitCnts.iTotalBitCnt = bits < kLowestTotalBits ? kLowestTotalBits : i16(bits);
}

// The stripped parity bits are kept in block 3's data too.
void readLeadStripBits(ReadTarget& target, int32_t bits) {
    target.cfg.IDBitCnts.iLeadParityBitCnt = target.cfg.iBlk3Data[0] = i16(bits);
}
void readTrailStripBits(ReadTarget& target, int32_t bits) {
    target.cfg.IDBitCnts.iTrailParityBitCnt = target.cfg.iBlk3Data[1] = i16(bits);
}

// A line end character 0 means none is sent.
void readLineEnd(ReadTarget& target, int32_t eol) {
    target.cfg.IDDispParms.iELDelim = i16(eol);
    target.cfg.CfgFlags.bNoUseELChar = eol == 0;
}

// Facility digits above 0 mean a fixed-length facility code.
void readFacDigits(ReadTarget& target, int32_t digits) {
    target.cfg.IDDispParms.iFACDispLen = i16(digits);
    target.cfg.CfgFlags.bFixLenDsp = digits > 0;
}

// The listing's three characters are read as lead characters (the trail
// characters follow from them once the lead count is known: see
// trailFromCharacters); a write sends what characterAt finds at the position.
template <int Position>
int writeCharacter(const tsProxCfg& cfg) {
    return characterAt(cfg, Position);
}

void readLuid(ReadTarget& target, int32_t luid) { target.luid = static_cast<uint16_t>(luid); }

// The names that more than one place uses.
constexpr char kLedName[] = "out.led";
// chr.fac goes out twice: first with bUseDelFac2Id, later with the delimiter
// itself; a read stores the listing's value in both.
constexpr char kFacDelimiterName[] = "chr.fac";

using P = tsProxCfg;
constexpr Setting kSettings[] = {
    {kLedName, Form::Decimal, readLed, writeLed},
    field<&P::CfgFlags, &tsCfgFlags::bFrcBitCntEx>("wieg.qual", Form::Decimal),
    field<&P::CfgFlags, &tsCfgFlags::bHaltKBSnd>("op.sdk", Form::Decimal),
    field<&P::CfgFlags, &tsCfgFlags::bSndFac>("disp.fac.send", Form::Decimal),
    field<&P::CfgFlags, &tsCfgFlags::bSndOnRx>("op.cont", Form::Decimal),
    field<&P::CfgFlags, &tsCfgFlags::bStripFac>("disp.fac.strip", Form::Decimal),
    field<&P::CfgFlags, &tsCfgFlags::bUseDelFac2Id>(kFacDelimiterName, Form::Character),
    field<&P::CfgFlags2, &tsCfgFlags2::bBeepID>("op.beep", Form::Decimal),
    field<&P::CfgFlags2, &tsCfgFlags2::bDspHex>("disp.id.hex", Form::Decimal),
    field<&P::CfgFlags2, &tsCfgFlags2::bRevBytes>("wieg.rev.bytes", Form::Decimal),
    field<&P::CfgFlags2, &tsCfgFlags2::bRevWiegBits>("wieg.rev.bits", Form::Decimal),
    field<&P::CfgFlags2, &tsCfgFlags2::bWiegInvData>("wieg.inv.bits", Form::Decimal),
    {"wieg.id.bits", Form::Decimal, readIdBits, writeField<&P::IDBitCnts, &tsIDBitCnts::iIDBitCnt>},
    {"wieg.qual.bits", Form::Decimal, readTotalBits,
     writeField<&P::IDBitCnts, &tsIDBitCnts::iTotalBitCnt>},
    {"wieg.strip.lead.bits", Form::Decimal, readLeadStripBits,
     writeField<&P::IDBitCnts, &tsIDBitCnts::iLeadParityBitCnt>},
    {"wieg.strip.trail.bits", Form::Decimal, readTrailStripBits,
     writeField<&P::IDBitCnts, &tsIDBitCnts::iTrailParityBitCnt>},
    {"chr.eol", Form::Character, readLineEnd,
     writeField<&P::IDDispParms, &tsIDDispParms::iELDelim>},
    {"disp.fac.digits", Form::Decimal, readFacDigits,
     writeField<&P::IDDispParms, &tsIDDispParms::iFACDispLen>},
    field<&P::IDDispParms, &tsIDDispParms::iFACIDDelim>(kFacDelimiterName, Form::Character),
    field<&P::IDDispParms, &tsIDDispParms::iIDDispLen>("disp.id.digits", Form::Decimal),
    field<&P::IDDispParms2, &tsIDDispParms2::iCrdGnChr0>("chr.gone.1", Form::Character),
    field<&P::IDDispParms2, &tsIDDispParms2::iCrdGnChr1>("chr.gone.2", Form::Character),
    {"chr.1", Form::Character, readField<&P::IDDispParms2, &tsIDDispParms2::iLeadChr0>,
     writeCharacter<1>},
    {"chr.2", Form::Character, readField<&P::IDDispParms2, &tsIDDispParms2::iLeadChr1>,
     writeCharacter<2>},
    {"chr.3", Form::Character, readField<&P::IDDispParms2, &tsIDDispParms2::iLeadChr2>,
     writeCharacter<3>},
    field<&P::IDDispParms2, &tsIDDispParms2::iLeadChrCnt>("chr.count.lead", Form::Decimal),
    field<&P::IDDispParms3, &tsIDDispParms3::iTrailChrCnt>("chr.count.trail", Form::Decimal),
    // Read only.
    readOnly<&P::TimeParms, &tsTimeParms::iIDHoldTO>("time.hold"),
    readOnly<&P::TimeParms, &tsTimeParms::iIDLockOutTm>("time.lo"),
    readOnly<&P::BprRlyCtrl, &tsBprRlyCtrl::iBeeperState>("out.beep"),
    readOnly<&P::BprRlyCtrl, &tsBprRlyCtrl::iRelayState>("out.relay"),
    {"dev.luid", Form::Decimal, readLuid, nullptr},
};

// The characters after the lead ones (all three were read as lead
// characters) are the trail characters.
void trailFromCharacters(tsProxCfg& cfg) {
    const int16_t chars[kCharacters] = {cfg.IDDispParms2.iLeadChr0, cfg.IDDispParms2.iLeadChr1,
                                        cfg.IDDispParms2.iLeadChr2};
    int16_t* trail[kCharacters] = {&cfg.IDDispParms3.iTrailChr0, &cfg.IDDispParms3.iTrailChr1,
                                   &cfg.IDDispParms3.iTrailChr2};
    for (int16_t* t : trail) *t = 0;
    for (int t = 0, position = clampCount(cfg.IDDispParms2.iLeadChrCnt) + 1;
         position <= kCharacters; ++t, ++position)
        *trail[t] = chars[position - 1];
}

void fillFromListing(uint16_t& luid, tsProxCfg& cfg, const char* text) {
    cfg.CfgFlags3.bUse64Bit = 1;
    ReadTarget target{cfg, luid};
    for (const Setting& setting : kSettings)
        setting.read(target, acp_GetVarValue(text, (std::string(":") + setting.name).c_str()));
    trailFromCharacters(cfg);

    cfg.TimeParms.iUSBKeyPrsTm = kUsbKeyTime;
    cfg.TimeParms.iUSBKeyRlsTm = kUsbKeyTime;
    cfg.BprRlyCtrl.bVolatile = 1;
    cfg.CfgFlags2.bUseInvDataF = 0;
    cfg.CfgFlags2.bUseLeadChrs = 1;
}

// The answer to a setting line is a line "OK" (or a refusal) and the
// prompt, with line breaks that differ from reader to reader ("OK\r\n"
// and the prompt, 12 bytes, or a line break before it too, 14 bytes). It is
// read to the prompt, whatever its length, so that no part of it is left
// to be taken for the next line's answer.
bool acknowledged(const char* answer) {
    const char* end = std::strstr(answer, kPrompt);
    const std::string text(answer, end ? static_cast<size_t>(end - answer) : std::strlen(answer));
    size_t start = 0;
    while (start < text.size()) {
        size_t stop = text.find_first_of("\r\n", start);
        if (stop == std::string::npos) stop = text.size();
        const std::string line = text.substr(start, stop - start);
        const size_t first = line.find_first_not_of(" \t");
        const size_t last = line.find_last_not_of(" \t");
        if (first != std::string::npos &&
            line.compare(first, last - first + 1, kSettingAcknowledged) == 0)
            return true;
        start = stop + 1;
    }
    return false;
}

// Sends one setting line and reads the reader's answer to its prompt. True
// when the reader acknowledged the line with OK. What an earlier answer
// left on the line is dropped before the line goes out.
bool sendSetting(CPort& port, const char* name, Form form, int value) {
    char text[128];
    if (form == Form::Character)
        std::snprintf(text, sizeof text, "\rrfid:%s='\\x%02X'\r", name, value & 0xFF);
    else
        std::snprintf(text, sizeof text, "\rrfid:%s=%d\r", name, value);
    port.FlushRx();
    port.SendAscii(text);
    char answer[kSettingAnswerSize + 1] = {};
    port.ReadTo(reinterpret_cast<uint8_t*>(answer), kSettingAnswerSize, kPrompt, kSettingAnswerMs);
    return acknowledged(answer);
}

// "{a.b.c}" of the version answer: the device ID word a * 256 + b * 16 + c.
bool parseVersion(const char* text, uint16_t& did) {
    const char* p = std::strchr(text, '{');
    if (!p) return false;
    ++p;
    unsigned long long a = 0;
    long long b = 0, c = 0;
    if (!unsignedNumber(p, a) || !expect(p, '.') || !number(p, 10, b) || !expect(p, '.') ||
        !number(p, 10, c))
        return false;
    did = static_cast<uint16_t>(a * 256 + static_cast<unsigned long long>(b) * 16 +
                                static_cast<unsigned long long>(c));
    return true;
}

struct QueuedAnswer {
    unsigned long long age = 0;  // first value
    long long bits = 0;          // fourth value
    unsigned long long id = 0;   // fifth value
};

// "{age,n,x,bits;id}" with age, x and id in hexadecimal.
bool parseIdAnswer(const char* text, QueuedAnswer& out) {
    const char* p = text;
    unsigned long long unused = 0;
    long long second = 0;
    return expect(p, '{') && unsignedNumber(p, out.age) && expect(p, ',') &&
           number(p, 10, second) && expect(p, ',') && unsignedNumber(p, unused) && expect(p, ',') &&
           number(p, 10, out.bits) && expect(p, ';') && unsignedNumber(p, out.id);
}

// The reader's answers to the opening lines (its echo too, while echo is
// still on) are taken off the line until it falls quiet: at 9600 baud they
// take longer than the short pause before the input is discarded, and a part
// of them left behind would be read as the answer to the next line.
void sendOpeningLines(CPort& port) {
    port.SendAscii(kOpeningLines);
    uint8_t answers[kOpeningAnswers];
    port.QuickRead(answers, kOpeningAnswers);
    port.ACPClean();
}

}  // namespace

int32_t acp_GetVarValue(const char* text, const char* key) {
    if (!text || !key || !*key) return 0;
    const char* start = std::strstr(text, key);
    if (!start) return 0;
    const char* end = std::strchr(start, '\r');
    if (!end || end == start) return 0;
    const std::string line(start, std::min(static_cast<size_t>(end - start), kLongestLine));
    const size_t quote = line.find("='");
    if (quote != std::string::npos) {
        const char* v = line.c_str() + quote + 2;
        if (*v != '\\') return static_cast<unsigned char>(*v);
        const char* hex = v + 1;
        if (*hex == 'x' || *hex == 'X') ++hex;
        unsigned long long value = 0;
        return unsignedNumber(hex, value)
                   ? static_cast<int32_t>(std::min<unsigned long long>(value, INT32_MAX))
                   : 0;
    }
    const size_t equals = line.find('=');
    if (equals == std::string::npos) return 0;
    const std::string rest = line.substr(equals + 1);
    if (rest.find("False") != std::string::npos) return 0;
    if (rest.find("True") != std::string::npos) return 1;
    const char* p = rest.c_str();
    long long value = 0;
    return number(p, rest.find("0x") != std::string::npos ? 16 : 10, value) ? saturated(value) : 0;
}

void acp_SetVar(const char* name, int value) {
    CPort* port = kaveno_ActivePort();
    if (!port || !name) return;
    sendSetting(*port, name, Form::Decimal, value);
}

int16_t acp_ReadCfg() {
    tsDevDat* entry = kaveno::addressedEntry();
    if (!entry) return 0;
    tsDevDat& dev = *entry;
    CPort* port = portOrError(dev, KV_ERR_READ_FAILED);
    if (!port) return 0;
    tsProxCfg& cfg = kaveno::activeCfg();

    sendOpeningLines(*port);
    port->SendAscii(kListCommand);
    int32_t count = 0;
    readIntoListing(*port, count);
    const bool complete = count > kCompleteListing && std::strstr(listing, kPrompt) != nullptr;
    if (!complete) {
        // Silence, a flood or an answer that does not end in the prompt: the
        // record and the device keep what they held.
        port->ACPClean();
        dev.lLastLibErr |= KV_ERR_READ_FAILED;
        return 0;
    }
    uint16_t luid = dev.iLUID;
    fillFromListing(luid, cfg, listing);
    dev.iLUID = luid;

    port->FlushTx();
    port->SendAscii(kVersionCommand);
    readIntoListing(*port, count);
    uint16_t did = 0;
    if (count > kVersionAnswerMin && std::strstr(listing, kPrompt) && parseVersion(listing, did)) {
        dev.iDID = did;
        dev.lLastLibErr = 0;
        cfg.bCfgValid = 1;
        cfg.bWrtBlk0 = cfg.bWrtBlk1 = cfg.bWrtBlk2 = cfg.bWrtBlk3 = cfg.bWrtExt = 0;
        dev.bLUIDChanged = 0;
    }
    port->ACPClean();
    return 1;
}

int16_t acp_WriteCfg() {
    tsDevDat* entry = kaveno::addressedEntry();
    if (!entry) return 0;
    tsDevDat& dev = *entry;
    dev.lLastLibErr = 0;
    CPort* port = portOrError(dev, KV_ERR_WRITE_FAILED);
    if (!port) return 0;
    tsProxCfg& cfg = kaveno::activeCfg();
    sendOpeningLines(*port);

    // The record's fixed-length flag follows the facility digits it is
    // written with; the flag itself is no setting of the reader.
    cfg.CfgFlags.bFixLenDsp = cfg.IDDispParms.iFACDispLen > 0;
    // A line the reader does not acknowledge ends the write: the reader is
    // silent or refuses, and the configuration did not arrive whole.
    for (const Setting& setting : kSettings) {
        if (!setting.write) continue;
        if (!sendSetting(*port, setting.name, setting.form, setting.write(cfg))) {
            port->ACPClean();
            dev.lLastLibErr |= KV_ERR_WRITE_FAILED;
            return 0;
        }
    }
    port->ACPClean();
    return 1;
}

int16_t acp_getActiveID(uint8_t* buffer, int16_t size) {
    tsDevDat* entry = kaveno::addressedEntry();
    if (!entry) return 0;
    tsDevDat& dev = *entry;
    if (!buffer || size < 8) {
        dev.lLastLibErr = kIdBufferTooSmall;
        return 0;
    }
    CPort* port = kaveno_ActivePort();
    if (!port) {
        dev.lLastLibErr = kIdNoPort;
        return 0;
    }
    port->FlushTx();
    port->SendAscii(kIdCommand);
    char area[kIdAreaSize] = {};
    int got = 0;
    auto complete = [&] { return std::memchr(area, '{', got) && std::memchr(area, '}', got); };
    for (int reads = 0; reads < kIdMaxReads && got < kIdMaxBytes && !complete(); ++reads) {
        uint8_t byte = 0;
        const bool arrived = port->Read(&byte, 1) == 1;
        if (arrived) area[got++] = static_cast<char>(byte);
        kaveno::platform::sleepMs(kIdReadPauseMs);
        // A whole read's wait without a byte: the reader has nothing more.
        if (!arrived) break;
    }
    port->ACPClean();
    const char* open = static_cast<const char*>(std::memchr(area, '{', got));
    if (!open || !std::memchr(area, '}', got)) {
        dev.lLastLibErr = kIdNoAnswer;
        return 0;
    }
    QueuedAnswer answer;
    if (!std::strchr(open, ';') || !parseIdAnswer(open, answer)) return 0;
    const int16_t holdTime = kaveno::activeCfg().TimeParms.iIDHoldTO;
    // An ID has at most 64 bits (the eight bytes of the buffer); a larger
    // count is no answer of a reader.
    if (answer.bits < kIdMinBits || answer.bits > kIdMaxBits || holdTime < 0 ||
        answer.age > static_cast<unsigned long long>(holdTime))
        return 0;
    for (int i = 0; i < 8; ++i) buffer[i] = static_cast<uint8_t>(answer.id >> (8 * i));
    return static_cast<int16_t>(answer.bits);
}

int16_t acp_BeepNow(uint8_t countByte) {
    tsDevDat* dev = kaveno::addressedEntry();
    if (!dev || !portOrError(*dev, KV_ERR_COMMAND_FAILED)) return 0;
    acp_SetVar((countByte & 0x80) ? "out.beep.long" : "out.beep.short", countByte & 7);
    return 1;
}

int16_t acp_ResetFactoryDflts() {
    tsDevDat* dev = kaveno::addressedEntry();
    CPort* port = dev ? portOrError(*dev, KV_ERR_RESET_FAILED) : nullptr;
    if (!port) return 0;
    port->SendAscii(kResetCommand);
    kaveno::platform::sleepMs(kResetPauseMs);
    port->ACPClean();
    return 1;
}

int16_t acp_SetVolatileLed(const tsLEDCtrl& led) {
    tsDevDat* dev = kaveno::addressedEntry();
    CPort* port = dev ? portOrError(*dev, KV_ERR_WRITE_FAILED) : nullptr;
    if (!port) return 0;
    acp_SetVar(kLedName, ledValue(led));
    port->ACPClean();
    return 1;
}
