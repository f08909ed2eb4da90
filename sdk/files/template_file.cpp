#include "files/template_file.h"

#include "core/config_record.h"
#include "core/dispatch.h"
#include "core/portable.h"
#include "core/state.h"
#include "platform/file_util.h"
#include "files/template_keys.h"
#include "protocol/config_read.h"
#include "protocol/config_write.h"
#include "protocol/record_ops.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kaveno::files {

const char kTemplateTitle[] = "--- kaVeno and OEM Reader Configuration Template File ---";

namespace {

// Line reads of the section parser, and of the card lines after a section.
constexpr std::size_t kLineChunk = 127;
constexpr std::size_t kRestOfLine = 256;

constexpr std::size_t kSfdSize = KAVENO_SFD_SIZE;
constexpr uint8_t kExtendedFormatHeader = 0x24;

const char kBlockName[] = "sFldSepData";

__attribute__((format(printf, 2, 3))) void appendf(std::string& out, const char* fmt, ...) {
    char buf[512];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    if (n > 0) out.append(buf, std::min(static_cast<std::size_t>(n), sizeof buf - 1));
}

// Highest configuration index of a multi-configuration reader, bounded by the
// slots a device entry holds.
int highestConfigIndex(const tsDevDat& dev) {
    const int16_t highest = static_cast<int16_t>(dev.iMaxConfig);
    return std::min<int>(highest, KAVENO_MAX_CONFIGS - 1);
}

// ---------------------------------------------------------------- reading

bool isBlank(unsigned char c) { return c >= 1 && c <= 32; }

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

bool isSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads a number at the start of the token like the C scanf conversions do:
// leading white space, an optional sign, then at least one digit (with an
// optional "0x" prefix in base 16); anything after the digits is ignored.
// A number too large for a field whose highest value is `max` saturates at
// `max`; a negative one within range wraps into the field, as the unsigned
// conversion gives it ("-1" is `max`).
bool scanField(const std::string& token, int base, uint64_t max, uint64_t& value) {
    std::size_t i = 0;
    while (i < token.size() && isSpace(static_cast<unsigned char>(token[i]))) ++i;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
    if (base == 16 && i + 2 < token.size() && token[i] == '0' &&
        (token[i + 1] == 'x' || token[i + 1] == 'X') && kaveno::hexDigit(token[i + 2]) >= 0)
        i += 2;
    uint64_t v = 0;
    bool tooLarge = false;
    std::size_t digits = 0;
    for (; i < token.size(); ++i, ++digits) {
        const unsigned char c = static_cast<unsigned char>(token[i]);
        const int d =
            base == 16 ? kaveno::hexDigit(static_cast<char>(c)) : (isDigit(c) ? c - '0' : -1);
        if (d < 0) break;
        if (!tooLarge) v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        if (v > max) tooLarge = true;
    }
    if (digits == 0) return false;
    if (tooLarge)
        value = max;
    else
        value = negative && v != 0 ? max + 1 - v : v;
    return true;
}

// Splits at any of the delimiters; runs of delimiters count as one.
std::vector<std::string> tokens(const std::string& line, const char* delimiters,
                                std::size_t maxTokens) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (out.size() < maxTokens) {
        pos = line.find_first_not_of(delimiters, pos);
        if (pos == std::string::npos) break;
        const std::size_t end = line.find_first_of(delimiters, pos);
        out.push_back(line.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos) break;
        pos = end;
    }
    return out;
}

// Matches the literal at the reader's position, then optional white space
// and a signed decimal number, consuming what matched. False (with the
// position after the last matching byte) when the text is not there.
bool scanLabelledNumber(ChunkReader& in, const char* label, int64_t& value) {
    for (const char* p = label; *p; ++p) {
        if (in.peek() != static_cast<unsigned char>(*p)) return false;
        in.advance();
    }
    while (in.peek() >= 0 && isSpace(static_cast<unsigned char>(in.peek()))) in.advance();
    bool negative = false;
    if (in.peek() == '+' || in.peek() == '-') {
        negative = in.peek() == '-';
        in.advance();
    }
    if (in.peek() < 0 || !isDigit(static_cast<unsigned char>(in.peek()))) return false;
    // Past the largest 16-bit value every number saturates alike.
    constexpr uint64_t kCeiling = 1u << 20;
    uint64_t v = 0;
    while (in.peek() >= 0 && isDigit(static_cast<unsigned char>(in.peek()))) {
        v = std::min(v * 10 + static_cast<uint64_t>(in.peek() - '0'), kCeiling);
        in.advance();
    }
    value = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    return true;
}

// A card line's number in a 16-bit field, saturated at the field's ends.
template <typename Field>
Field cardField(int64_t number) {
    constexpr int64_t low = std::numeric_limits<int16_t>::min();
    constexpr int64_t high = std::numeric_limits<Field>::max();
    return static_cast<Field>(std::clamp(number, low, high));
}

// Reads one configuration section (key lines and the separator/field block)
// into `copy`. Stops after the line that ends the block, or at the end.
void parseSection(ChunkReader& in, tsProxCfg& copy) {
    bool inBlock = false;
    std::size_t blockBytes = 0;
    std::string chunk;
    while (in.next(chunk, kLineChunk)) {
        // The parser sees the line as C text: it ends at a NUL byte.
        const std::size_t nul = chunk.find('\0');
        if (nul != std::string::npos) chunk.resize(nul);
        std::size_t start = 0;
        while (start < chunk.size() && isBlank(static_cast<unsigned char>(chunk[start]))) ++start;
        if (start == chunk.size()) continue;
        const std::string line = chunk.substr(start);
        if (line[0] == '/' || line[0] == ':') continue;

        if (inBlock) {
            if (line.find(kBlockName) != std::string::npos && line.find("END") != std::string::npos)
                return;
            for (const std::string& token : tokens(line, ",. \t", line.size())) {
                uint64_t v;
                if (!scanField(token, 16, 0xFF, v)) break;
                if (blockBytes < kSfdSize) copy.SFD.ucBytes[blockBytes++] = static_cast<uint8_t>(v);
            }
            continue;
        }
        if (line.find(kBlockName) != std::string::npos && line.find("BEGIN") != std::string::npos) {
            inBlock = true;
            blockBytes = 0;
            continue;
        }
        const std::vector<std::string> parts = tokens(line, ", =\t", 2);
        uint64_t v;
        if (parts.size() < 2 || !scanField(parts[1], 10, 0xFFFF, v)) continue;
        ProcessFCfgTokenVal(parts[0].c_str(), static_cast<uint16_t>(v), copy);
    }
}

// Calls the setters of every item whose value in `copy` differs from `cfg`.
struct SubRecordSetter {
    std::size_t offset;
    std::size_t size;
    int16_t (*set)(const tsProxCfg& copy);
};

// Each setter runs as the exported record set runs it on a kaVeno reader:
// the kaVeno branch behind the family dispatch and its exception barrier.
template <typename T, int16_t (*set)(const T*), T tsProxCfg::*member>
int16_t setSubRecord(const tsProxCfg& copy) {
    return kaveno::dispatchFamily<int16_t>(0, [&] { return set(&(copy.*member)); });
}

#define KV_SETTER(Type, Set, member) \
    { offsetof(tsProxCfg, member), sizeof(Type), setSubRecord<Type, Set, &tsProxCfg::member> }
const SubRecordSetter kSetters[] = {
    KV_SETTER(tsIDBitCnts, kaveno_SetIDBitCnts, IDBitCnts),
    KV_SETTER(tsTimeParms, kaveno_SetTimeParms, TimeParms),
    KV_SETTER(tsCfgFlags, kaveno_SetFlags, CfgFlags),
    KV_SETTER(tsCfgFlags2, kaveno_SetFlags2, CfgFlags2),
    KV_SETTER(tsCfgFlags3, kaveno_SetFlags3, CfgFlags3),
    KV_SETTER(tsIDDispParms, kaveno_SetIDDispParms, IDDispParms),
    KV_SETTER(tsIDDispParms2, kaveno_SetIDDispParms2, IDDispParms2),
    KV_SETTER(tsIDDispParms3, kaveno_SetIDDispParms3, IDDispParms3),
    KV_SETTER(tsLEDCtrl, kaveno_SetLEDCtrl, LEDCtrl),
    KV_SETTER(tsBprRlyCtrl, kaveno_SetBprRlyCtrl, BprRlyCtrl),
};
#undef KV_SETTER

bool differs(const tsProxCfg& a, const tsProxCfg& b, std::size_t offset, std::size_t size) {
    return std::memcmp(reinterpret_cast<const unsigned char*>(&a) + offset,
                       reinterpret_cast<const unsigned char*>(&b) + offset, size) != 0;
}

// Hands the parsed copy to the record setters. A setter that refuses its
// values leaves that sub-record as it was.
void applySection(tsProxCfg copy) {
    const tsProxCfg& cfg = activeCfg();
    // The extended output format needs the "$" (0x24) header.
    if (cfg.SFD.ucBytes[0] != kExtendedFormatHeader) copy.IDDispParms.iExOutputFormat = 0;

    // The two block-3 settings, as their exported setters store them.
    if (copy.bAZERTYShiftLock != activeCfg().bAZERTYShiftLock)
        kaveno::protocol::storeBlock3Setting(&tsProxCfg::bAZERTYShiftLock,
                                             static_cast<int16_t>(copy.bAZERTYShiftLock & 0xFFFF));
    if (copy.bExtendedPrecisionMath != activeCfg().bExtendedPrecisionMath)
        kaveno::protocol::storeBlock3Setting(
            &tsProxCfg::bExtendedPrecisionMath,
            static_cast<int16_t>(copy.bExtendedPrecisionMath & 0xFFFF));
    for (const SubRecordSetter& s : kSetters)
        if (differs(copy, activeCfg(), s.offset, s.size)) s.set(copy);

    // A block is taken only when it keeps the header form of the area it
    // replaces.
    const tsProxCfg& now = activeCfg();
    const uint8_t first = copy.SFD.ucBytes[0];
    if (first != 0 && now.SFD.ucBytes[0] != 0 && first == now.SFD.ucBytes[0] &&
        std::memcmp(copy.SFD.ucBytes, now.SFD.ucBytes, kSfdSize) != 0)
        kaveno_SetSepFldData(copy.SFD.ucBytes, static_cast<int16_t>(kSfdSize));
}

// ---------------------------------------------------------------- writing

void appendBytesLine(std::string& out, const uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        appendf(out, i + 1 < count ? "%02X." : "%02X\n", bytes[i]);
}

}  // namespace

void renderHeader(std::string& out, const tsDevDat& dev, const char* title) {
    appendf(out, "%c%s\n", '/', title);
    appendf(out, "%cLibrary Version%c %hu.%hu.%hu \n", ':', ':',
            static_cast<unsigned short>(KAVENO_VERSION_MAJOR),
            static_cast<unsigned short>(KAVENO_VERSION_MINOR),
            static_cast<unsigned short>(KAVENO_VERSION_BUILD));
    const unsigned did = dev.iDID;
    appendf(out, "%cDevice FW Version%c %hu%hu.%hu%hu \n", ':', ':',
            static_cast<unsigned short>((did >> 12) & 0xF),
            static_cast<unsigned short>((did >> 8) & 0xF),
            static_cast<unsigned short>((did >> 4) & 0xF), static_cast<unsigned short>(did & 0xF));
}

namespace {

void renderCardLines(std::string& out, const tsProxCfg& cfg) {
    appendf(out, "CardType: %d / Card type code\n", static_cast<int>(cfg.iCardType));
    appendf(out, "CardPriority: %d / 0=Low, 1=High Priority\n",
            static_cast<int>(cfg.iCardPriority));
    out += "##NEXTCONFIG##\n";
}

}  // namespace

void renderSepFldBlock(std::string& out, const uint8_t* sfd) {
    const uint8_t b0 = sfd[0], b1 = sfd[1], b2 = sfd[2];
    std::size_t hdrLen, fldCount, fldSize, sepCount, sepSize;
    if ((b0 & 0x0F) == 12) {
        hdrLen = 2;
        fldCount = b1 >> 4;
        fldSize = 4;
        sepCount = b1 & 0x0F;
        sepSize = 2;
    } else {
        hdrLen = b0 & 0x0F;
        fldCount = b1 & 31;
        fldSize = (b1 >> 4) & 14;
        sepCount = b2 & 31;
        sepSize = (b2 >> 4) & 14;
    }

    std::size_t shown = 0;
    // One line of a part: a length or size of 0 still shows one byte, and no
    // line reaches past the 128 bytes of the area.
    auto partLine = [&](std::size_t length) {
        const std::size_t n = std::min(std::max<std::size_t>(length, 1), kSfdSize - shown);
        if (n == 0) return;
        appendBytesLine(out, sfd + shown, n);
        shown += n;
    };

    appendf(out, "\n%c Note: DO NOT change the name \"%s\"!\n", '/', kBlockName);
    appendf(out, "%c Comment and Blank Lines between data bytes are optional.\n", '/');
    appendf(out, "%c ASCII Hex data bytes may be separated by Comma, Period, Space or Tab.\n", '/');
    appendf(out, "\nBEGIN %s\n", kBlockName);
    appendf(out, "\n%c %s =\n", '/', "FldSepHdr[2]");
    partLine(hdrLen);
    appendf(out, "\n%c %s =\n", '/', "FldDefs[][4]");
    for (std::size_t i = 0; i < fldCount; ++i) partLine(fldSize);
    appendf(out, "\n%c %s =\n", '/', "SepDefs[][2]");
    for (std::size_t i = 0; i < sepCount; ++i) partLine(sepSize);
    appendf(out, "\n%c %s =\n", '/', "SepData[]");
    const std::size_t rows = (kSfdSize - shown) / 8;
    for (std::size_t r = 0; r < rows; ++r, shown += 8) appendBytesLine(out, sfd + shown, 8);
    if (shown < kSfdSize) {
        for (; shown < kSfdSize; ++shown) appendf(out, "%02X.", sfd[shown]);
        out += '\n';
    }
    appendf(out, "\nEND %s\n", kBlockName);
}

TemplateText renderDevCfgTemplate(ReaderStep readCfg) {
    TemplateText t;
    tsDevDat& dev = activeEntry();
    const int highest = highestConfigIndex(dev);
    renderHeader(t.text, dev);
    if (highest >= 1) {
        const uint8_t remembered = dev.iActConfig;
        t.sectionsExpected = highest + 1;
        for (int i = 0; i <= highest; ++i) {
            SetActConfig(static_cast<uint8_t>(i));
            if (readCfg() != 0) {
                t.result = static_cast<int16_t>(t.result & WriteDevCfgSection(t.text));
                ++t.sectionsWritten;
            }
            renderCardLines(t.text, dev.sCfg[i]);
        }
        SetActConfig(remembered);
    } else {
        t.sectionsExpected = 1;
        if (readCfg() != 0) {
            t.result = WriteDevCfgSection(t.text);
            ++t.sectionsWritten;
        }
    }
    return t;
}

bool hasTemplateTitle(const std::string& text) {
    return text.substr(0, kTitleWindow).find(kTemplateTitle) != std::string::npos;
}

int16_t loadDevCfgTemplate(const std::string& text, ReaderStep writeCfg) {
    if (!hasTemplateTitle(text)) return 0;
    ChunkReader in(text);
    tsDevDat& dev = activeEntry();
    const int highest = highestConfigIndex(dev);
    if (highest < 1) {
        return ReadDevCfgSection(in) != 0 ? writeCfg() : static_cast<int16_t>(0);
    }

    int16_t result = -1;
    const uint8_t remembered = dev.iActConfig;
    for (int i = 0; i <= highest; ++i) {
        SetActConfig(static_cast<uint8_t>(i));
        result = static_cast<int16_t>(result & ReadDevCfgSection(in));
        int64_t number;
        if (scanLabelledNumber(in, "CardType:", number)) {
            dev.sCfg[i].iCardType = cardField<uint16_t>(number);
            in.skipLine(kRestOfLine);
        }
        if (scanLabelledNumber(in, "CardPriority:", number)) {
            dev.sCfg[i].iCardPriority = cardField<int16_t>(number);
            in.skipLine(kRestOfLine);
        }
        // The next slot counts as holding a configuration from here on.
        if (i < KAVENO_MAX_CONFIGS - 1) dev.sCfg[i + 1].bCfgValid = 1;
        in.skipLine(kRestOfLine);  // "##NEXTCONFIG##"
        if (result != 0) result = writeCfg();
    }
    if (result != 0) SetActConfig(remembered);
    return result;
}

namespace {

// A step on the active kaVeno reader, made as its exported call makes it.
int16_t lockedStep(int16_t (*step)()) {
    return kaveno::guarded<int16_t>(0, [step] {
        kaveno::ApiLockGuard lock;
        return kaveno::activeIsKaVeno() ? step() : int16_t{0};
    });
}

}  // namespace

int16_t readKaVenoConfig() { return lockedStep(kaveno_ReadCfg); }

int16_t writeKaVenoConfig() { return lockedStep(kaveno_WriteCfg); }

}  // namespace kaveno::files

using kaveno::files::ChunkReader;

namespace {

// Key names in ASCII lower case: keys match whatever their letter case.
std::string lowerAscii(const char* text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Every key name of the template groups, to its group and word; where two
// groups share a name the first in table order is kept, as a scan in that
// order would find it.
const std::unordered_map<std::string, std::pair<const kaveno::files::TemplateGroup*, int>>&
keyIndex() {
    static const auto index = [] {
        std::unordered_map<std::string, std::pair<const kaveno::files::TemplateGroup*, int>> map;
        for (const kaveno::files::TemplateGroup& group : kaveno::files::kTemplateGroups)
            for (int word = 0; word < group.nameCount; ++word)
                map.emplace(lowerAscii(group.names[word].szName), std::make_pair(&group, word));
        return map;
    }();
    return index;
}

}  // namespace

int16_t ProcessFCfgTokenVal(const char* name, uint16_t value, tsProxCfg& cfg) {
    if (!name) return 0;
    const auto& index = keyIndex();
    const auto found = index.find(lowerAscii(name));
    if (found == index.end()) return 0;
    kaveno::files::setGroupWord(cfg, *found->second.first, found->second.second, value);
    return 1;
}

int16_t WriteDevCfgSection(std::string& out) {
    const tsProxCfg& cfg = kaveno::activeCfg();
    for (const kaveno::files::TemplateGroup& group : kaveno::files::kTemplateGroups) {
        kaveno::files::appendf(out, "\n%c %s\n", '/', group.title);
        for (int word = 0; word < group.nameCount; ++word) {
            if (!(group.writtenWords & (1u << word))) continue;
            uint16_t value = kaveno::files::groupWord(cfg, group, word);
            if (group.flags) value = value != 0 ? 1 : 0;
            kaveno::files::appendf(out, "%s = %hu     / %s\n", group.names[word].szName,
                                   static_cast<unsigned short>(value), group.names[word].szComment);
        }
    }
    kaveno::files::renderSepFldBlock(out, cfg.SFD.ucBytes);
    return 1;
}

int16_t ReadDevCfgSection(ChunkReader& in) {
    tsProxCfg copy = kaveno::activeCfg();
    kaveno::files::parseSection(in, copy);
    kaveno::files::applySection(copy);
    return 1;
}

int16_t kaveno_WriteDevCfgToFile(const char* path) {
    if (!path) return 0;
    // Saved like the protected file: a temporary file beside the target,
    // renamed into place once complete. A full disk leaves the previous file
    // as it was, and a FIFO or device at the path is never written.
    kaveno::files::ReplacingFile file(path);
    if (!file.isOpen()) return 0;
    const kaveno::files::TemplateText t =
        kaveno::files::renderDevCfgTemplate(kaveno::files::readKaVenoConfig);
    if (!kaveno::files::writeAll(file.stream(), t.text) || !file.commit()) return 0;
    return t.result;
}

int16_t kaveno_ReadDevCfgFmFile(const char* path) {
    // Only the title window is read before the title is found: a file that
    // is no template is never read further.
    kaveno::files::RegularFile file(path);
    std::string text;
    if (!file.read(text, kaveno::files::kTitleWindow) || !kaveno::files::hasTemplateTitle(text) ||
        !file.readRest(text))
        return 0;
    return kaveno::files::loadDevCfgTemplate(text, kaveno::files::writeKaVenoConfig);
}
