/*
 * Simulates a reader that answers fixed-size command frames ending in a carriage return, either
 * from a serial byte stream (handleSerial) or one frame at a time (receiveFrame, then
 * produceFrame). Every request goes through exchange, which records it, applies any queued drop,
 * replace or refuse fault whose prefix matches, and only then dispatches to handle, handleGet or
 * handleSet. Settings exist twice: set commands change working_, FW copies it to stored_, FD
 * resets both, and the state file saves and restores stored_ only. presentSwipe encodes three
 * track texts, which G1x..G3x commands then read back in 10-byte blocks.
 */
#include "sim/lumaro_reader.h"

#include "core/product_ids.h"
#include "sim/sim_state_file.h"

#include <algorithm>
#include <stdexcept>

namespace kaveno::sim {

namespace {

// Ends every frame; the first one in a request marks where the command text ends.
constexpr uint8_t kCr = 0x0D;
// Characters 0x20..0x5F on track 1 (6-bit codes), 0x30..0x3F on tracks 2 and
// 3 (4-bit codes).
constexpr uint8_t kTrack1Base = 0x20;
constexpr uint8_t kTrack23Base = 0x30;
// Blocks per track for tracks 1, 2 and 3; with 10 bytes a block, track 2 holds 50 bytes, one of
// them the count byte, so at most 49 characters.
constexpr size_t kTrackBlocks[3] = {9, 5, 11};
constexpr size_t kBlockBytes = 10;

// Only upper-case digits count, so a pair such as "3f" makes readPairs fail and the command is
// refused.
int hexDigit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes of `count` pairs from position `at` of the command text; false
// when a pair is missing or not upper-case hexadecimal.
bool readPairs(const std::string& text, size_t at, size_t count, std::vector<uint8_t>& out) {
    out.clear();
    for (size_t i = 0; i < count; ++i) {
        const size_t p = at + 2 * i;
        // Both characters of a pair must lie inside the text, which stops before the frame's
        // carriage return; e.g. six pairs from position 3 need a text of at least 15 characters.
        if (p + 1 >= text.size()) return false;
        const int high = hexDigit(static_cast<uint8_t>(text[p]));
        const int low = hexDigit(static_cast<uint8_t>(text[p + 1]));
        if (high < 0 || low < 0) return false;
        out.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return true;
}

// User field n (0..10) from its letter 'a'..'k'; -1 for others.
int fieldIndex(char letter) { return letter >= 'a' && letter <= 'k' ? letter - 'a' : -1; }

// Enable is bit 7, skip is bit 6 and the key count fills the low six bits, so a count above 63
// loses its high bits; setFlagsByte reads the same layout.
uint8_t flagsByte(const LuMaroReader::UserField& f) {
    return static_cast<uint8_t>((f.enable ? 0x80 : 0) | (f.skip ? 0x40 : 0) | (f.keyCount & 0x3F));
}

void setFlagsByte(LuMaroReader::UserField& f, uint8_t b) {
    f.enable = (b & 0x80) != 0;
    f.skip = (b & 0x40) != 0;
    f.keyCount = b & 0x3F;
}

// The track takes the low two bits; bits 2 to 4 are always zero here and setCutByte ignores them.
uint8_t cutByte(const LuMaroReader::UserField& f) {
    return static_cast<uint8_t>((f.ignoreLrc ? 0x80 : 0) | (f.showLrc ? 0x40 : 0) |
                                (f.showSepSen ? 0x20 : 0) | (f.track & 0x03));
}

void setCutByte(LuMaroReader::UserField& f, uint8_t b) {
    f.ignoreLrc = (b & 0x80) != 0;
    f.showLrc = (b & 0x40) != 0;
    f.showSepSen = (b & 0x20) != 0;
    f.track = b & 0x03;
}

// Six bytes in the order GS0 returns and SS0 expects, with the LUID low byte first, e.g. 0x1234 as
// 0x34, 0x12.
std::vector<uint8_t> systemBytes(const LuMaroReader::Settings& s) {
    const uint8_t b0 = static_cast<uint8_t>((s.haltKeyboard ? 0x80 : 0) |
                                            (s.numericKeypad ? 0x40 : 0) | (s.trackEnables & 0x07));
    return {b0,
            s.keyPressUnits,
            s.keyReleaseUnits,
            static_cast<uint8_t>(s.luid & 0xFF),
            static_cast<uint8_t>(s.luid >> 8),
            s.beeper};
}

// Needs at least six bytes; readPairs and loadState's fixed size provide them.
void setSystemBytes(LuMaroReader::Settings& s, const std::vector<uint8_t>& b) {
    s.haltKeyboard = (b[0] & 0x80) != 0;
    s.numericKeypad = (b[0] & 0x40) != 0;
    s.trackEnables = b[0] & 0x07;
    s.keyPressUnits = b[1];
    s.keyReleaseUnits = b[2];
    s.luid = static_cast<uint16_t>(b[3] | b[4] << 8);
    s.beeper = b[5];
}

// LED states 1..4 in the first byte from the top two bits down, state 0 in
// the low two bits of the second.
std::vector<uint8_t> ledBytes(const LuMaroReader::Settings& s) {
    // With the factory states {1, 0, 2, 1, 3} this gives 0x27 and 0x01.
    const auto& l = s.leds;
    return {static_cast<uint8_t>((l[1] & 3) << 6 | (l[2] & 3) << 4 | (l[3] & 3) << 2 | (l[4] & 3)),
            static_cast<uint8_t>(l[0] & 3)};
}

void setLedBytes(LuMaroReader::Settings& s, const std::vector<uint8_t>& b) {
    s.leds[1] = b[0] >> 6 & 3;
    s.leds[2] = b[0] >> 4 & 3;
    s.leds[3] = b[0] >> 2 & 3;
    s.leds[4] = b[0] & 3;
    s.leds[0] = b[1] & 3;
}

// Stored settings as bytes: per field the flags byte, 16 keys and the cut
// bytes, then the system and LED bytes.
std::vector<uint8_t> settingsBytes(const LuMaroReader::Settings& s) {
    // Each field takes 1 + 16 + 5 = 22 bytes, the count kSettingsBytes assumes.
    std::vector<uint8_t> out;
    for (const LuMaroReader::UserField& f : s.fields) {
        out.push_back(flagsByte(f));
        out.insert(out.end(), f.keys.begin(), f.keys.end());
        out.insert(out.end(), {cutByte(f), f.field, f.offset, f.length, f.terminator});
    }
    const std::vector<uint8_t> sys = systemBytes(s);
    const std::vector<uint8_t> leds = ledBytes(s);
    out.insert(out.end(), sys.begin(), sys.end());
    out.insert(out.end(), leds.begin(), leds.end());
    return out;
}

// Has to match settingsBytes exactly, or loadState reads the stored bytes at the wrong offsets.
constexpr size_t kSettingsBytes = LuMaroReader::kUserFields * 22 + 6 + 2;

// Reads by position with no size checks, so b must hold at least kSettingsBytes bytes; the LED
// bytes are whatever follows the six system bytes.
void setSettingsBytes(LuMaroReader::Settings& s, const std::vector<uint8_t>& b) {
    size_t p = 0;
    for (LuMaroReader::UserField& f : s.fields) {
        setFlagsByte(f, b[p++]);
        std::copy_n(b.begin() + static_cast<long>(p), 16, f.keys.begin());
        p += 16;
        setCutByte(f, b[p++]);
        f.field = b[p++];
        f.offset = b[p++];
        f.length = b[p++];
        f.terminator = b[p++];
    }
    setSystemBytes(s, std::vector<uint8_t>(b.begin() + static_cast<long>(p),
                                           b.begin() + static_cast<long>(p) + 6));
    p += 6;
    setLedBytes(s, std::vector<uint8_t>(b.begin() + static_cast<long>(p), b.end()));
}

// First byte is the character count, then each character minus the track's base, e.g. ';' (0x3B)
// on track 2 becomes 0x0B. Empty text gives just a zero count. The count must fit in seven bits
// and in the track's blocks, otherwise this throws.
std::vector<uint8_t> encodeTrack(int track, const std::string& text) {
    const uint8_t base = track == 1 ? kTrack1Base : kTrack23Base;
    const uint8_t top = track == 1 ? 0x5F : 0x3F;
    const size_t capacity = kTrackBlocks[track - 1] * kBlockBytes - 1;
    if (text.size() > capacity || text.size() > 0x7F)
        throw std::invalid_argument("track text longer than the track holds");
    std::vector<uint8_t> encoded;
    encoded.push_back(static_cast<uint8_t>(text.size()));
    for (char ch : text) {
        const auto c = static_cast<uint8_t>(ch);
        if (c < base || c > top) throw std::invalid_argument("character outside the track's set");
        encoded.push_back(static_cast<uint8_t>(c - base));
    }
    return encoded;
}

}  // namespace

// Both copies start equal, so a GET before any SET reads factory values.
LuMaroReader::LuMaroReader()
    : SimulatedDevice("lumaro", ids::kLuMaroDefaultVid, ids::kLuMaroDefaultPid),
      working_(factorySettings()),
      stored_(factorySettings()) {}

// Only field 0 is enabled; the other fields keep their default-constructed values.
LuMaroReader::Settings LuMaroReader::factorySettings() {
    Settings s;
    s.trackEnables = 0x07;
    s.keyPressUnits = 4;
    s.keyReleaseUnits = 4;
    s.beeper = 0x21;
    s.leds = {1, 0, 2, 1, 3};
    UserField& first = s.fields[0];
    first.enable = true;
    first.track = 2;
    first.field = 1;
    first.length = 16;
    first.terminator = 0x0D;
    return s;
}

void LuMaroReader::presentSwipe(const std::string& track1, const std::string& track2,
                                const std::string& track3) {
    // All three tracks are encoded before tracks_ is assigned, so a throw on any one leaves the
    // previous swipe in place.
    const std::string* texts[3] = {&track1, &track2, &track3};
    std::array<std::vector<uint8_t>, 3> encoded;
    for (int t = 0; t < 3; ++t) encoded[t] = encodeTrack(t + 1, *texts[t]);
    tracks_ = encoded;
    // Forgets counts forced by setTrackCountByte, so the new swipe reports its own.
    countOverride_ = {-1, -1, -1};
    dataAvailable_ = 0;
    // Bit t is set for track t + 1 when that track has text; e.g. tracks 1 and 2 give 3, which QS0
    // reports as '3'.
    for (int t = 0; t < 3; ++t)
        if (!texts[t]->empty()) dataAvailable_ |= static_cast<uint8_t>(1u << t);
    queueAge_ = 0;
    // Wraps from 255 to 0 through the byte cast.
    queueCount_ = static_cast<uint8_t>(queueCount_ + 1);
    ++cardsRead_;
}

void LuMaroReader::demoSwipe(LuMaroReader& reader) {
    reader.presentSwipe("%B4111111111111111^DOE/JANE^2512101?", ";4111111111111111=25121010000?",
                        ";011234567890=1234?");
}

// Tracks are 1 to 3; at() throws for others. The value replaces the count byte in block reads
// until the next swipe.
void LuMaroReader::setTrackCountByte(int track, uint8_t value) {
    countOverride_.at(static_cast<size_t>(track - 1)) = value;
}

// A count of zero queues nothing; a negative count is never decremented by takeFault, so it keeps
// matching.
void LuMaroReader::refuseCommand(const std::string& prefix, int count) {
    if (count != 0) faults_.push_back({FaultKind::Refuse, prefix, count, {}});
}

void LuMaroReader::dropAnswer(const std::string& prefix, int count) {
    if (count != 0) faults_.push_back({FaultKind::Drop, prefix, count, {}});
}

// Bytes past the frame size are cut and missing ones stay zero; the fault is built before the
// count check but queued only for a non-zero count.
void LuMaroReader::replaceAnswer(const std::string& prefix, const std::string& bytes, int count) {
    Fault fault{FaultKind::Replace, prefix, count, {}};
    std::copy_n(bytes.begin(), std::min(bytes.size(), kFrameSize), fault.bytes.begin());
    if (count != 0) faults_.push_back(fault);
}

std::optional<LuMaroReader::Fault> LuMaroReader::takeFault(FaultKind kind,
                                                           const std::string& text) {
    // The first queued fault of that kind whose prefix starts the command text wins; an empty
    // prefix matches every command.
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->kind != kind || text.compare(0, it->prefix.size(), it->prefix) != 0) continue;
        Fault taken = *it;
        // The copy is taken before the decrement, so the last use still returns the fault before
        // it is erased.
        if (it->remaining > 0 && --it->remaining == 0) faults_.erase(it);
        return taken;
    }
    return std::nullopt;
}

// Lists every request exchange saw, including dropped, refused and ones arriving while silent or
// unplugged, because exchange records before checking.
std::vector<std::string> LuMaroReader::commandTexts() const {
    std::vector<std::string> texts;
    for (const Frame& f : frames_) {
        const auto end = std::find(f.begin(), f.end(), kCr);
        texts.emplace_back(f.begin(), end);
    }
    return texts;
}

LuMaroReader::Frame LuMaroReader::accept(const std::string& text, const std::vector<uint8_t>& data,
                                         size_t at) {
    Frame out;
    // Template answer: all '0', 'R' and the command's next two characters echoed, data as
    // upper-case hex pairs from position `at`, carriage return last.
    out.fill('0');
    out[0] = 'R';
    out[1] = text.size() > 1 ? static_cast<uint8_t>(text[1]) : '0';
    out[2] = text.size() > 2 ? static_cast<uint8_t>(text[2]) : '0';
    static const char digits[] = "0123456789ABCDEF";
    // Pairs that would reach the last byte are left out, so data never overwrites the carriage
    // return.
    for (size_t i = 0; i < data.size() && at + 2 * i + 1 < kFrameSize - 1; ++i) {
        out[at + 2 * i] = static_cast<uint8_t>(digits[data[i] >> 4]);
        out[at + 2 * i + 1] = static_cast<uint8_t>(digits[data[i] & 0x0F]);
    }
    out[kFrameSize - 1] = kCr;
    return out;
}

LuMaroReader::Frame LuMaroReader::refuse(const std::string& text) {
    Frame out = accept(text);
    out[0] = 'E';
    return out;
}

std::optional<LuMaroReader::Frame> LuMaroReader::exchange(const Frame& request) {
    frames_.push_back(request);
    const auto end = std::find(request.begin(), request.end(), kCr);
    const std::string text(request.begin(), end);
    // The request is already recorded, so commandTexts shows it even though nothing is answered.
    if (silent() || unplugged()) return std::nullopt;
    // Drop is tried before replace and refuse, and all faults come before the frame check, so
    // faults also apply to malformed frames.
    if (takeFault(FaultKind::Drop, text)) return std::nullopt;
    if (std::optional<Fault> fault = takeFault(FaultKind::Replace, text)) return fault->bytes;
    if (takeFault(FaultKind::Refuse, text)) return refuse(text);
    // A frame is 24 bytes and ends with its only carriage return.
    if (end != request.end() - 1) return refuse(text);
    return handle(text);
}

LuMaroReader::Frame LuMaroReader::handle(const std::string& text) {
    if (text.size() < 2) return refuse(text);
    const std::string head = text.substr(0, 3);
    if (head == "QRZ") {
        // Unlike accept's answers this one is zero-filled; the identity text is cut so it ends
        // before the carriage return.
        Frame out{};
        out[0] = 'R';
        out[1] = 'R';
        out[2] = 'Z';
        const std::string id = identityText();
        std::copy_n(id.begin(), std::min<size_t>(id.size(), kFrameSize - 4), out.begin() + 3);
        out[kFrameSize - 1] = kCr;
        return out;
    }
    if (head == "QSV")
        return accept(text, {kFirmwareWord >> 8, kFirmwareWord & 0xFF, kAuxFirmwareWord >> 8,
                             kAuxFirmwareWord & 0xFF});
    if (head == "QS0") {
        Frame out = accept(text);
        out[4] = static_cast<uint8_t>('0' + (dataAvailable_ & 0x07));
        return out;
    }
    if (head == "QDD") {
        std::vector<uint8_t> data;
        // Each counter goes low byte first.
        for (uint16_t c : counters_) data.insert(data.end(), {uint8_t(c & 0xFF), uint8_t(c >> 8)});
        return accept(text, data);
    }
    if (head == "QUP") {
        std::vector<uint8_t> data;
        // Uptime then cards read, each as four bytes low first, giving eight data bytes.
        for (uint32_t v : {uptime_, cardsRead_})
            for (int i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return accept(text, data);
    }
    if (head == "CD0") {
        dataAvailable_ = 0;
        return accept(text);
    }
    // CQ, FR, FW and FD match on two characters only, so the third is ignored; CD0 needs all
    // three.
    if (text.compare(0, 2, "CQ") == 0) {
        ++overrunClears_;
        return accept(text);
    }
    if (text.compare(0, 2, "FR") == 0) return accept(text);
    if (text.compare(0, 2, "FW") == 0) {
        // Only here do SET changes reach stored_, which saveState writes; uncommitted changes are
        // lost on loadState.
        stored_ = working_;
        ++stores_;
        stored();
        return accept(text);
    }
    if (text.compare(0, 2, "FD") == 0) {
        working_ = stored_ = factorySettings();
        ++factoryResets_;
        stored();
        return accept(text);
    }
    // "BS" or "BL" followed by a repeat count 1..9; the long flag and count are queued in beeps_.
    if (text[0] == 'B' && (text[1] == 'S' || text[1] == 'L') && text.size() > 2 && text[2] >= '1' &&
        text[2] <= '9') {
        beeps_.push_back({text[1] == 'L', text[2] - '0'});
        return accept(text);
    }
    if (text[0] == 'G') return handleGet(text);
    if (text[0] == 'S') return handleSet(text);
    return refuse(text);
}

LuMaroReader::Frame LuMaroReader::handleGet(const std::string& text) {
    if (text.size() < 3) return refuse(text);
    const char what = text[1];
    const char part = text[2];
    if (what == 'S' && part == '0') return accept(text, systemBytes(working_));
    if (what == 'L' && part == '0') return accept(text, ledBytes(working_));
    if (what == 'Q' && part == '0') {
        // Queue age low byte first, then the count, written from position 4.
        Frame out = accept(text,
                           {static_cast<uint8_t>(queueAge_ & 0xFF),
                            static_cast<uint8_t>(queueAge_ >> 8), queueCount_},
                           4);
        return out;
    }
    if (what >= '1' && what <= '3') {
        const int track = what - '0';
        const int block = hexDigit(static_cast<uint8_t>(part));
        // The block is one hex digit below the track's block count, e.g. G25 is refused because
        // track 2 has blocks 0 to 4.
        if (block < 0 || static_cast<size_t>(block) >= kTrackBlocks[track - 1]) return refuse(text);
        std::vector<uint8_t> all = tracks_[static_cast<size_t>(track - 1)];
        // A track never swiped reads as count 0; the track is then zero-padded to its full length
        // so any valid block has ten bytes.
        if (all.empty()) all.push_back(0);
        if (countOverride_[static_cast<size_t>(track - 1)] >= 0)
            all[0] = static_cast<uint8_t>(countOverride_[static_cast<size_t>(track - 1)]);
        all.resize(kTrackBlocks[track - 1] * kBlockBytes, 0);
        const auto from = all.begin() + static_cast<long>(static_cast<size_t>(block) * kBlockBytes);
        return accept(text, std::vector<uint8_t>(from, from + kBlockBytes));
    }
    // Field letters 'a'..'k'; part 0 is the flags byte and keys 0..7, part 1 keys 8..15, part C
    // the five cut bytes.
    const int n = fieldIndex(what);
    if (n < 0) return refuse(text);
    const UserField& f = working_.fields[static_cast<size_t>(n)];
    if (part == '0') {
        std::vector<uint8_t> data{flagsByte(f)};
        data.insert(data.end(), f.keys.begin(), f.keys.begin() + 8);
        return accept(text, data);
    }
    if (part == '1') return accept(text, std::vector<uint8_t>(f.keys.begin() + 8, f.keys.end()));
    if (part == 'C') return accept(text, {cutByte(f), f.field, f.offset, f.length, f.terminator});
    return refuse(text);
}

// Mirrors handleGet's layouts but changes working_ only; track blocks and the queue cannot be set.
LuMaroReader::Frame LuMaroReader::handleSet(const std::string& text) {
    if (text.size() < 3) return refuse(text);
    const char what = text[1];
    const char part = text[2];
    std::vector<uint8_t> b;
    if (what == 'S' && part == '0') {
        if (!readPairs(text, 3, 6, b)) return refuse(text);
        setSystemBytes(working_, b);
        return accept(text);
    }
    if (what == 'L' && part == '0') {
        if (!readPairs(text, 3, 2, b)) return refuse(text);
        setLedBytes(working_, b);
        return accept(text);
    }
    const int n = fieldIndex(what);
    if (n < 0) return refuse(text);
    UserField& f = working_.fields[static_cast<size_t>(n)];
    if (part == '0') {
        if (!readPairs(text, 3, 9, b)) return refuse(text);
        setFlagsByte(f, b[0]);
        // Bytes 1..8 of the pairs become keys 0..7.
        std::copy(b.begin() + 1, b.end(), f.keys.begin());
        return accept(text);
    }
    if (part == '1') {
        if (!readPairs(text, 3, 8, b)) return refuse(text);
        std::copy(b.begin(), b.end(), f.keys.begin() + 8);
        return accept(text);
    }
    if (part == 'C') {
        if (!readPairs(text, 3, 5, b)) return refuse(text);
        setCutByte(f, b[0]);
        f.field = b[1];
        f.offset = b[2];
        f.length = b[3];
        f.terminator = b[4];
        return accept(text);
    }
    return refuse(text);
}

// Bytes gather in a window of the last kFrameSize - 1 bytes; a carriage return with a full window
// forms a request, a shorter run is discarded without an answer.
void LuMaroReader::handleSerial(const uint8_t* bytes, size_t count, SerialOutput& out) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        if (b != kCr) {
            serialFrame_.push_back(b);
            // Only the last 23 bytes before a carriage return can be a frame.
            if (serialFrame_.size() > kFrameSize - 1) serialFrame_.erase(serialFrame_.begin());
            continue;
        }
        if (serialFrame_.size() != kFrameSize - 1) {
            serialFrame_.clear();
            continue;
        }
        Frame request;
        std::copy(serialFrame_.begin(), serialFrame_.end(), request.begin());
        request[kFrameSize - 1] = kCr;
        serialFrame_.clear();
        const std::string line(request.begin(), request.end() - 1);
        // When this refuses, exchange is skipped and the request is not recorded.
        if (!beginSerialExchange(true, std::vector<uint8_t>(request.begin(), request.end()), -1, -1,
                                 line, out))
            continue;
        // Dropped and silenced requests send nothing back.
        if (std::optional<Frame> answer = exchange(request))
            sendSerial(std::vector<uint8_t>(answer->begin(), answer->end()), out);
    }
}

bool LuMaroReader::receiveFrame(const uint8_t* data, size_t length) {
    const auto guard = lock();
    // Cleared first, so a rejected or dropped request leaves no stale answer for produceFrame.
    pending_.reset();
    if (!data || length != kFrameSize || unplugged() || silent()) return false;
    Frame request;
    std::copy_n(data, kFrameSize, request.begin());
    pending_ = exchange(request);
    return true;
}

bool LuMaroReader::produceFrame(uint8_t* data, size_t length) {
    const auto guard = lock();
    // Each answer can be read once; it is cleared after copying.
    if (!data || length < kFrameSize || !pending_ || unplugged() || silent()) return false;
    std::copy(pending_->begin(), pending_->end(), data);
    pending_.reset();
    return true;
}

void LuMaroReader::saveState(StateItems& items) const {
    // Only committed settings are saved.
    const std::vector<uint8_t> bytes = settingsBytes(stored_);
    putBytes(items, "settings", bytes.data(), bytes.size());
}

void LuMaroReader::loadState(const StateItems& items) {
    std::vector<uint8_t> bytes(kSettingsBytes);
    // A missing item leaves both copies as they are; otherwise the working settings are reset to
    // the loaded ones.
    if (!getBytes(items, "settings", bytes.data(), bytes.size())) return;
    setSettingsBytes(stored_, bytes);
    working_ = stored_;
}

}  // namespace kaveno::sim
