// The reader's side of the text command protocol. Lines end with a carriage
// return (a line feed ends them too); a command line starts with "RFID:" in
// any letter case. Commands: VAR lists the variables, DEV.VER the firmware
// version, QID.ID the card in front of the reader, CFG.RESET restores the
// factory configuration; "name=value" sets a variable at once (there is no
// separate store command). Each answer ends with the prompt while the prompt
// is on; while echo is on every received character is sent back first.
// The variables are views of the same stored blocks the byte frames and the
// feature reports read and write.
#include "sim/kaveno_reader.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

namespace kaveno::sim {

namespace {

constexpr char kPrompt[] = "Velotra>";
constexpr char kCommandStart[] = "RFID:";
constexpr size_t kLongestLine = 256;
constexpr int kNoCardAge = 0xFFFF;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kDelete = 0x7F;

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trimmed(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

bool bit(uint8_t byte, int n) { return (byte >> n) & 1; }

void setBit(uint8_t& byte, int n, bool on) {
    byte = static_cast<uint8_t>(on ? byte | (1u << n) : byte & ~(1u << n));
}

std::string number(long value) { return std::to_string(value); }

std::string hexNumber(long value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%lX", static_cast<unsigned long>(value));
    return text;
}

std::string flag(bool on) { return on ? "True" : "False"; }

// A character value: printable ones quoted as they are, the others (and the
// quote and backslash, which the form itself uses) as '\xHH'.
std::string character(uint8_t value) {
    char text[16];
    if (value >= 0x20 && value < 0x7F && value != '\'' && value != '\\') {
        std::snprintf(text, sizeof text, "'%c'", value);
    } else {
        std::snprintf(text, sizeof text, "'\\x%02X'", value);
    }
    return text;
}

// A setting's value: 'c', '\xHH', True, False, 0x hexadecimal or decimal.
bool parseValue(const std::string& raw, long& value) {
    const std::string text = trimmed(raw);
    if (text.empty()) return false;
    if (text[0] == '\'') {
        if (text.size() >= 4 && text[1] == '\\' && (text[2] == 'x' || text[2] == 'X')) {
            char* end = nullptr;
            value = std::strtol(text.c_str() + 3, &end, 16);
            return end != text.c_str() + 3;
        }
        if (text.size() < 2) return false;
        value = static_cast<unsigned char>(text[1]);
        return true;
    }
    const std::string word = lower(text);
    if (word == "true") {
        value = 1;
        return true;
    }
    if (word == "false") {
        value = 0;
        return true;
    }
    const bool hex = word.size() > 2 && word[0] == '0' && word[1] == 'x';
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
    return errno == 0 && end && *end == '\0' && end != text.c_str() + (hex ? 2 : 0);
}

}  // namespace

std::string KaVenoReader::promptText() const { return prompt_ ? kPrompt : ""; }

void KaVenoReader::textByte(uint8_t byte, SerialOutput& out) {
    if (echo_ && !silent()) out.bytes.push_back(byte);
    if (byte == '\r' || byte == '\n') {
        const std::string line = trimmed(textLine_);
        textLine_.clear();
        // A blank line (such as the one a carriage return before a command
        // makes) is ignored.
        if (!line.empty()) textLine(line, out);
        return;
    }
    if (byte == kBackspace || byte == kDelete) {
        if (!textLine_.empty()) textLine_.pop_back();
        return;
    }
    // An overlong line is kept to its start; it is answered as unknown.
    if (textLine_.size() < kLongestLine) textLine_.push_back(static_cast<char>(byte));
}

void KaVenoReader::textLine(const std::string& line, SerialOutput& out) {
    if (!beginSerialExchange(true, std::vector<uint8_t>(line.begin(), line.end()), -1, -1, line,
                             out)) {
        return;
    }
    const std::string answer = textAnswer(line);
    sendSerial(std::vector<uint8_t>(answer.begin(), answer.end()), out);
}

std::string KaVenoReader::textAnswer(const std::string& line) {
    const std::string start = kCommandStart;
    if (line.size() <= start.size() || lower(line.substr(0, start.size())) != lower(start)) {
        return "ERR\r\n" + promptText();
    }
    const std::string rest = trimmed(line.substr(start.size()));
    const size_t equals = rest.find('=');
    if (equals != std::string::npos) {
        const bool ok =
            setVariable(lower(trimmed(rest.substr(0, equals))), rest.substr(equals + 1));
        return (ok ? "OK\r\n" : "ERR\r\n") + promptText();
    }
    const std::string command = lower(rest);
    if (command == "var") return variableListing() + promptText();
    if (command == "dev.ver") {
        char text[64];
        std::snprintf(text, sizeof text, "DEV.VER {%X.%d.%d}\r\n", did_ >> 8, (did_ >> 4) & 0x0F,
                      did_ & 0x0F);
        return text + promptText();
    }
    if (command == "qid.id") {
        // Age, reads, card type, bit count; the ID as one number whose
        // lowest byte is the first byte the reader sends.
        char text[96];
        if (card_) {
            uint64_t id = 0;
            for (int i = 7; i >= 0; --i) id = id << 8 | card_->id[i];
            std::snprintf(text, sizeof text, "QID.ID {%X,%d,%X,%d;%" PRIX64 "}\r\n", 0, 1,
                          card_->data[0] | card_->data[1] << 8, card_->bitCount, id);
        } else {
            std::snprintf(text, sizeof text, "QID.ID {%X,%d,%X,%d;%X}\r\n", kNoCardAge, 0, 0, 0, 0);
        }
        return text + promptText();
    }
    if (command == "cfg.reset") {
        factoryReset();
        return "OK\r\n" + promptText();
    }
    return "ERR\r\n" + promptText();
}

std::string KaVenoReader::variableListing() {
    const ConfigData& config = selected();
    const Block& b0 = config.blocks[0];
    const Block& b1 = config.blocks[1];
    const Block& b2 = config.blocks[2];
    const Block& b3 = config.blocks[3];
    // Sorted by name, so a name is listed before the longer names it starts.
    const std::map<std::string, std::string> values = {
        {"chr.1", character(b2[5])},
        {"chr.2", character(b2[6])},
        {"chr.3", character(b2[7])},
        {"chr.count.lead", number(b2[4] & 0x0F)},
        {"chr.count.trail", number(b2[4] >> 4)},
        {"chr.eol", character(b0[6])},
        {"chr.fac", character(b0[5])},
        {"chr.gone.1", character(b2[2])},
        {"chr.gone.2", character(b2[3])},
        {"cmd.echo", flag(echo_)},
        {"cmd.prompt", flag(prompt_)},
        {"dev.luid", hexNumber(luid_)},
        {"dev.model", modelName()},
        {"dev.part", partNumber_},
        {"disp.fac.digits", number(b0[0])},
        {"disp.fac.send", flag(bit(b0[7], 3))},
        {"disp.fac.strip", flag(bit(b0[7], 2))},
        {"disp.id.digits", number(b0[1])},
        {"disp.id.hex", flag(bit(b2[1], 2))},
        {"op.beep", flag(bit(b2[1], 4))},
        {"op.cont", flag(bit(b0[7], 6))},
        {"op.sdk", flag(bit(b0[7], 7))},
        {"out.beep", number(bit(b2[0], 3))},
        {"out.led", number(bit(b2[1], 1) ? (b2[0] & 3) : 255)},
        {"out.relay", number(bit(b2[0], 2))},
        {"time.bit", hexNumber(b1[1] * 4)},
        {"time.hold", hexNumber(b1[2] * 50)},
        {"time.key.press", hexNumber(b1[4] * 4)},
        {"time.key.release", hexNumber(b1[5] * 4)},
        {"time.lo", hexNumber(b1[3] * 50)},
        {"wieg.id.bits", number(b0[3])},
        {"wieg.inv.bits", flag(bit(b2[1], 3))},
        {"wieg.qual", flag(bit(b0[7], 1))},
        {"wieg.qual.bits", number(b0[4])},
        {"wieg.rev.bits", flag(bit(b2[1], 5))},
        {"wieg.rev.bytes", flag(bit(b2[1], 6))},
        {"wieg.strip.lead.bits", number((b0[2] & 0x0F) + b3[0])},
        {"wieg.strip.trail.bits", number((b0[2] >> 4) + b3[1])},
    };
    std::string listing = "VAR\r\n";
    for (const auto& [name, value] : values) listing += "rfid:" + name + "=" + value + "\r\n";
    return listing;
}

bool KaVenoReader::setVariable(const std::string& name, const std::string& text) {
    long value = 0;
    if (!parseValue(text, value)) return false;
    const auto byte = static_cast<uint8_t>(value);
    const bool on = value != 0;
    if (name == "cmd.echo") {
        echo_ = on;
        return true;
    }
    if (name == "cmd.prompt") {
        prompt_ = on;
        return true;
    }
    if (name == "out.beep.long" || name == "out.beep.short") {
        beeps_.push_back(static_cast<uint8_t>((value & 7) | (name == "out.beep.long" ? 0x80 : 0)));
        return true;
    }

    ConfigData& config = selected();
    Block& b0 = config.blocks[0];
    Block& b2 = config.blocks[2];
    Block& b3 = config.blocks[3];
    // A parity count above 15 keeps 15 in its nibble and the rest in block 3.
    const auto parity = [&](bool trail) {
        const uint8_t low = static_cast<uint8_t>(value > 15 ? 15 : (value < 0 ? 0 : value));
        const uint8_t excess = static_cast<uint8_t>(value > 15 ? value - 15 : 0);
        b0[2] = trail ? static_cast<uint8_t>((b0[2] & 0x0F) | low << 4)
                      : static_cast<uint8_t>((b0[2] & 0xF0) | low);
        b3[trail ? 1 : 0] = excess;
    };
    const std::map<std::string, std::function<void()>> setters = {
        {"out.led",
         [&] {
             setBit(b2[1], 1, byte != 255);
             if (byte != 255) b2[0] = static_cast<uint8_t>((b2[0] & ~3u) | (byte & 3));
         }},
        {"wieg.qual", [&] { setBit(b0[7], 1, on); }},
        {"op.sdk", [&] { setBit(b0[7], 7, on); }},
        {"disp.fac.send", [&] { setBit(b0[7], 3, on); }},
        {"op.cont", [&] { setBit(b0[7], 6, on); }},
        {"disp.fac.strip", [&] { setBit(b0[7], 2, on); }},
        {"chr.fac",
         [&] {
             b0[5] = byte;
             setBit(b0[7], 4, byte != 0);
         }},
        {"op.beep", [&] { setBit(b2[1], 4, on); }},
        {"disp.id.hex", [&] { setBit(b2[1], 2, on); }},
        {"wieg.rev.bytes", [&] { setBit(b2[1], 6, on); }},
        {"wieg.rev.bits", [&] { setBit(b2[1], 5, on); }},
        {"wieg.inv.bits", [&] { setBit(b2[1], 3, on); }},
        {"wieg.id.bits", [&] { b0[3] = byte; }},
        {"wieg.qual.bits", [&] { b0[4] = byte; }},
        {"wieg.strip.lead.bits", [&] { parity(false); }},
        {"wieg.strip.trail.bits", [&] { parity(true); }},
        {"chr.eol",
         [&] {
             b0[6] = byte;
             setBit(b0[7], 5, byte == 0);
         }},
        {"disp.fac.digits",
         [&] {
             b0[0] = byte;
             setBit(b0[7], 0, byte != 0);
         }},
        {"disp.id.digits", [&] { b0[1] = byte; }},
        {"chr.gone.1", [&] { b2[2] = byte; }},
        {"chr.gone.2", [&] { b2[3] = byte; }},
        {"chr.1", [&] { b2[5] = byte; }},
        {"chr.2", [&] { b2[6] = byte; }},
        {"chr.3", [&] { b2[7] = byte; }},
        {"chr.count.lead", [&] { b2[4] = static_cast<uint8_t>((b2[4] & 0xF0) | (byte & 0x0F)); }},
        {"chr.count.trail",
         [&] { b2[4] = static_cast<uint8_t>((b2[4] & 0x0F) | (byte & 0x0F) << 4); }},
    };
    const auto setter = setters.find(name);
    if (setter == setters.end()) return false;
    setter->second();
    stored();
    return true;
}

}  // namespace kaveno::sim
