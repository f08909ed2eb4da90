// The luMaro template file: every setting of the luMaro block as one
// "key: value" line with a comment. Written from and read into the library's
// copy of the settings only; WriteCfg and ReadCfg move them to and from the
// reader.
#include "core/state.h"
#include "platform/file_util.h"
#include "lumaro/lumaro.h"
#include "lumaro/lumaro_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace kaveno::lumaro {

namespace {

// kCommentLead prefixes the title and version lines. kKeyColumn pads each "key: value" text to 31
// characters so comments line up. kTitleWindow is how many leading bytes are searched for the
// title or the interface.
constexpr char kCommentLead[] = "//";
constexpr char kVersionLabel[] = "Library Version";
constexpr char kEndKey[] = "//##END##";
constexpr int kKeyColumn = 31;
constexpr std::size_t kTitleWindow = 257;
// A line is read in pieces of at most 256 characters.
constexpr int kLineBuffer = 257;
// readInterface looks for these words anywhere after the interface key within the title window.
constexpr char kInterfaceKey[] = "Interface:";
constexpr char kInterfaceUsb[] = "USB";
constexpr char kInterfaceSerial[] = "SERIAL";

// Shared by every key of the same kind.
constexpr char kLedComment[] = "// 0=Off 1=Red 2=Green 3=Amber";
constexpr char kTimeComment[] = "// 4MS units 4=16ms";
constexpr char kKeybyteComment[] =
    "// USB [Even]=Scancode [Odd]=ShiftModifier; ASCII [n]=ASCII Char";

// Rows for the keys that sit outside the user field groups.
struct SystemKey {
    const char* name;
    KeyKind kind;
    std::size_t offset;  // in sLuMaroBlk (not used for the LUID)
    const char* comment;
};

// Harmless for the LUID, because keyValue and storeKeyValue handle Luid before any offset is used.
constexpr std::size_t kNoOffset = 0;

#define KV_BLK(member) offsetof(sLuMaroBlk, member)
// The ten keys written before the user field groups, in file order.
constexpr SystemKey kLeadingKeys[] = {
    {"LUID", KeyKind::Luid, kNoOffset, "// Logical Unit ID"},
    {"HaltKBSend", KeyKind::Flag, KV_BLK(HaltKBSend),
     "// 1 = Quiet API Mode No keystrokes, 0=Send Keystrokes"},
    {"UseNumKP", KeyKind::Flag, KV_BLK(UseNumKP), "// 1 = Use Numeric Keypad for digits 0-9"},
    {"TrackEnables", KeyKind::Byte, KV_BLK(TrackEnables), "// Bits 0..3 = Enable Tracks 1..3"},
    {"Beeper", KeyKind::Byte, KV_BLK(Beeper),
     "// 1 = Beeper Nybble Upper=Good Lower=Bad; Long:1.Count:3.Long:1.Count:3"},
    {"LedColor[0]", KeyKind::Byte, KV_BLK(LedColor[0]), kLedComment},
    {"LedColor[1]", KeyKind::Byte, KV_BLK(LedColor[1]), kLedComment},
    {"LedColor[2]", KeyKind::Byte, KV_BLK(LedColor[2]), kLedComment},
    {"LedColor[3]", KeyKind::Byte, KV_BLK(LedColor[3]), kLedComment},
    {"LedColor[4]", KeyKind::Byte, KV_BLK(LedColor[4]), kLedComment},
};
// The two 16-bit time words written after every group.
constexpr SystemKey kTrailingKeys[] = {
    {"KeyPressTime", KeyKind::Word, KV_BLK(KeyPressTime), kTimeComment},
    {"KeyReleaseTime", KeyKind::Word, KV_BLK(KeyReleaseTime), kTimeComment},
};
#undef KV_BLK

// The members of one user field group, in file order; the sixteen key bytes
// follow them.
struct FieldKey {
    // Appended to the group prefix, for example "UserField[3]." plus "Track".
    const char* member;
    KeyKind kind;
    std::size_t offset;  // in sUserField
    const char* comment;
};
#define KV_UF(member) offsetof(sUserField, member)
// Eleven members plus sixteen key bytes make the 27 keys of each group.
constexpr FieldKey kFieldKeys[] = {
    {"Enable", KeyKind::Flag, KV_UF(Enable), "// 1 = User Field Enabled"},
    {"Skip", KeyKind::Flag, KV_UF(Skip), "// 1 = Skip field, Used for OnErrorGoto (bad LRC)"},
    {"Track", KeyKind::Byte, KV_UF(Track), "// Track 1,2,3"},
    {"Field", KeyKind::Byte, KV_UF(Field), "// Mag Field Number"},
    {"ByteOffset", KeyKind::Byte, KV_UF(ByteOffset), "// Offset within Mag Field"},
    {"Length", KeyKind::Byte, KV_UF(Length), "// Length in Characters"},
    {"Termination", KeyKind::Byte, KV_UF(Termination), "// Stop on Termination Byte"},
    {"ShowSepSen", KeyKind::Flag, KV_UF(ShowSepSen), "// 1 = Show Separator and Sentinel Chars"},
    {"ShowLRC", KeyKind::Flag, KV_UF(ShowLRC), "// 1 = Show Hex LRC Byte"},
    {"IgnoreLRC", KeyKind::Flag, KV_UF(IgnoreLRC), "// 1 = Ignore Incorrect LRC"},
    {"nKeys", KeyKind::Byte, KV_UF(nKeys), "// 0..N Keys Used In Array"},
};
// Start of the sixteen Keybyte entries inside one sUserField.
constexpr std::size_t kKeybyteOffset = KV_UF(Keybyte);
#undef KV_UF
constexpr int kKeybytes = 16;

// Offsets are absolute within sLuMaroBlk. For example, "UserField[2].Track" gets
// offsetof(UserField) + 2 * sizeof(sUserField) + offsetof(Track). With 11 groups that makes 10 +
// 297 + 2 = 309 keys.
std::vector<FileKey> buildKeys() {
    std::vector<FileKey> keys;
    for (const SystemKey& k : kLeadingKeys) keys.push_back({k.name, k.comment, k.kind, k.offset});
    for (int n = 0; n < LUMARO_USER_FIELDS; ++n) {
        const std::string group = "UserField[" + std::to_string(n) + "].";
        const std::size_t base = offsetof(sLuMaroBlk, UserField) + n * sizeof(sUserField);
        for (const FieldKey& k : kFieldKeys)
            keys.push_back({group + k.member, k.comment, k.kind, base + k.offset});
        for (int b = 0; b < kKeybytes; ++b)
            keys.push_back({group + "Keybyte[" + std::to_string(b) + "]", kKeybyteComment,
                            KeyKind::Byte, base + kKeybyteOffset + b});
    }
    for (const SystemKey& k : kTrailingKeys) keys.push_back({k.name, k.comment, k.kind, k.offset});
    return keys;
}

// Offsets come only from offsetof in the key tables, so they stay inside the block.
uint8_t* byteAt(sLuMaroBlk& blk, std::size_t offset) {
    return reinterpret_cast<uint8_t*>(&blk) + offset;
}

const uint8_t* byteAt(const sLuMaroBlk& blk, std::size_t offset) {
    return reinterpret_cast<const uint8_t*>(&blk) + offset;
}

// memcpy reads a word at any alignment, in the host's byte order.
uint16_t wordAt(const sLuMaroBlk& blk, std::size_t offset) {
    uint16_t value;
    std::memcpy(&value, byteAt(blk, offset), sizeof value);
    return value;
}

void setWordAt(sLuMaroBlk& blk, std::size_t offset, uint16_t value) {
    std::memcpy(byteAt(blk, offset), &value, sizeof value);
}

// The key text is left-aligned in a 31-column field, followed by one space and the comment. A
// longer key text simply pushes the comment right.
void appendKeyLine(std::string& out, const std::string& keyText, const char* comment) {
    char line[kLineBuffer * 2];
    std::snprintf(line, sizeof line, "%-*s %s\n", kKeyColumn, keyText.c_str(), comment);
    out += line;
}

// The window shrinks to what fread returned, so a short file gives a shorter window. The stream is
// left past those bytes.
std::string readTitleWindow(FILE* f) {
    std::string window(kTitleWindow, '\0');
    window.resize(std::fread(&window[0], 1, kTitleWindow, f));
    return window;
}

}  // namespace

// Built once on first use. applyLine keeps string_views into these names, which stay valid because
// the vector is static and never changed.
const std::vector<FileKey>& fileKeys() {
    static const std::vector<FileKey> keys = buildKeys();
    return keys;
}

// The LUID is written signed, so 65535 appears as -1. A flag shows only bit 0, so a stored 3 is
// written as 1.
long keyValue(const FileKey& key, const sLuMaroBlk& blk, uint16_t luid) {
    switch (key.kind) {
        case KeyKind::Luid: return static_cast<int16_t>(luid);
        case KeyKind::Flag: return *byteAt(blk, key.offset) & 1;
        case KeyKind::Word: return wordAt(blk, key.offset);
        case KeyKind::Byte: break;
    }
    return *byteAt(blk, key.offset);
}

// Flags become 1 only for values above 0, so -1 stores 0. Bytes keep the low eight bits, so 257
// stores 1. A LUID of -1 comes back as 65535, matching what keyValue writes.
void storeKeyValue(const FileKey& key, sLuMaroBlk& blk, uint16_t& luid, long value) {
    switch (key.kind) {
        case KeyKind::Luid: luid = static_cast<uint16_t>(value); return;
        case KeyKind::Flag: *byteAt(blk, key.offset) = value > 0 ? 1 : 0; return;
        case KeyKind::Word: setWordAt(blk, key.offset, static_cast<uint16_t>(value)); return;
        case KeyKind::Byte: *byteAt(blk, key.offset) = static_cast<uint8_t>(value); return;
    }
}

// The text is the title line, a version line, one padded line per key in fileKeys order, then the
// end marker line. That marker's comment is a newline, so the text ends with a blank line.
std::string renderTemplate(const sLuMaroBlk& blk, uint16_t luid) {
    std::string out;
    out += kCommentLead;
    out += kLuMaroFileTitle;
    out += '\n';
    char version[64];
    std::snprintf(version, sizeof version, "%s%s%c %hu.%hu.%hu \n", kCommentLead, kVersionLabel,
                  ':', static_cast<unsigned short>(KAVENO_VERSION_MAJOR),
                  static_cast<unsigned short>(KAVENO_VERSION_MINOR),
                  static_cast<unsigned short>(KAVENO_VERSION_BUILD));
    out += version;
    for (const FileKey& key : fileKeys()) {
        // Holds the longest key name, such as "UserField[10].Keybyte[15]", plus any long value.
        char keyText[kLineBuffer];
        std::snprintf(keyText, sizeof keyText, "%s: %ld", key.name.c_str(),
                      keyValue(key, blk, luid));
        appendKeyLine(out, keyText, key.comment);
    }
    appendKeyLine(out, std::string(kEndKey) + ": ", "\n");
    return out;
}

bool matchKeyLine(const char* line, const FileKey& key, long& value) {
    const std::size_t length = key.name.size();
    // The colon must follow the name directly. "Beeper :1" does not match, and "Beeper:x" fails
    // below because no digits are found.
    if (std::strncmp(line, key.name.c_str(), length) != 0 || line[length] != ':') return false;
    const char* start = line + length + 1;
    char* end = nullptr;
    errno = 0;
    // strtol skips white space and takes a sign as "%ld" does; a number
    // beyond the range of long saturates at its bounds.
    const long parsed = std::strtol(start, &end, 10);
    // strtol stops at the first non-digit, so the trailing comment on a line is ignored.
    if (end == start) return false;
    value = parsed;
    return true;
}

void applyLine(const char* line, sLuMaroBlk& blk, uint16_t& luid) {
    // Key names hold no colon and are unique, so the one key a line can name
    // is the text before its first colon.
    static const std::unordered_map<std::string_view, const FileKey*> byName = [] {
        std::unordered_map<std::string_view, const FileKey*> names;
        for (const FileKey& key : fileKeys()) names.emplace(key.name, &key);
        return names;
    }();
    // Lines without a colon, such as the title or blank lines, are skipped. The version and end
    // lines name no key, so they are skipped too. Keys missing from the file keep their current
    // values.
    const char* colon = std::strchr(line, ':');
    if (!colon) return;
    const auto found = byName.find(std::string_view(line, static_cast<std::size_t>(colon - line)));
    long value = 0;
    if (found != byName.end() && matchKeyLine(line, *found->second, value))
        storeKeyValue(*found->second, blk, luid, value);
}

int16_t readTemplate(FILE* f) {
    const std::string window = readTitleWindow(f);
    // The title must lie within the first 257 bytes. The seek back is needed because
    // readTitleWindow consumed those bytes.
    if (window.find(kLuMaroFileTitle) == std::string::npos || std::fseek(f, 0, SEEK_SET) != 0)
        return 0;
    // The values go to a copy first, so a file that cannot be read to its end
    // changes nothing.
    tsDevDat& dev = kaveno::activeEntry();
    // The active entry is written only after every line has been read.
    sLuMaroBlk blk = dev.sLuMaroBlk;
    uint16_t luid = dev.iLUID;
    char line[kLineBuffer];
    while (std::fgets(line, sizeof line, f)) applyLine(line, blk, luid);
    // A read error leaves the entry's block and LUID untouched.
    if (std::ferror(f)) return 0;
    dev.sLuMaroBlk = blk;
    dev.iLUID = luid;
    return 1;
}

uint16_t readInterface(FILE* f) {
    const std::string window = readTitleWindow(f);
    const std::size_t key = window.find(kInterfaceKey);
    if (key == std::string::npos) return kNoInterface;
    // USB is checked first, so a window naming both words after the key answers 0.
    if (window.find(kInterfaceUsb, key) != std::string::npos) return 0;
    if (window.find(kInterfaceSerial, key) != std::string::npos) return 1;
    return kNoInterface;
}

}  // namespace kaveno::lumaro

int16_t lumaro_WriteDevCfgToFile(const char* path) {
    // Writes the library's copy for the active entry only; nothing is read from the reader here.
    if (!path) return 0;
    const tsDevDat& dev = kaveno::activeEntry();
    const std::string text = kaveno::lumaro::renderTemplate(dev.sLuMaroBlk, dev.iLUID);
    // Replaced only once complete, never written in place.
    return kaveno::files::saveText(path, text) ? 1 : 0;
}

int16_t lumaro_ReadDevCfgFmFile(const char* path) {
    // Returns 0 when the file cannot be opened as a regular file, otherwise the result of
    // readTemplate.
    FILE* f = kaveno::files::openRegularFileForReading(path);
    if (!f) return 0;
    const int16_t result = kaveno::lumaro::readTemplate(f);
    std::fclose(f);
    return result;
}

// An unopenable file gives kNoInterface, the same answer as a file without the key.
uint16_t lumaro_ReadDevTypeFromFile(const char* path) {
    FILE* f = kaveno::files::openRegularFileForReading(path);
    if (!f) return kaveno::lumaro::kNoInterface;
    const uint16_t result = kaveno::lumaro::readInterface(f);
    std::fclose(f);
    return result;
}
