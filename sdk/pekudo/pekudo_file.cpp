// The peKudo template file: a header and one group of "name = value / comment"
// lines per parameter record, written from the library's copy of the active
// sensor's records and read back through the records' Set exports.
#include "core/portable.h"
#include "core/state.h"
#include "platform/file_util.h"
#include "files/template_file.h"
#include "pekudo/pekudo.h"
#include "pekudo/pekudo_records.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace kaveno::pekudo {

namespace {

const char kTitle[] = "--- Sonar Configuration Template File ---";

// Line pieces of the reader: at most 127 characters each.
constexpr int kLineChunk = 128;
const char kDelimiters[] = ", =\t";

template <typename T>
void renderGroup(std::string& out, const T& rec) {
    using Layout = RecordSpec<T>;
    out += "\n/ ";
    out += Layout::title;
    out += '\n';
    for (std::size_t i = 0; i < Layout::kMembers; ++i) {
        const tsNameComment& name = Layout::names()[i];
        out += name.szName;
        out += " = ";
        out += std::to_string(static_cast<uint16_t>(rec.*Layout::members[i].member));
        out += "     / ";
        out += name.szComment;
        out += '\n';
    }
}

template <typename T>
bool storeByName(const char* name, uint16_t value, T& rec) {
    using Layout = RecordSpec<T>;
    for (std::size_t i = 0; i < Layout::kMembers; ++i) {
        if (_stricmp(name, Layout::names()[i].szName) == 0) {
            rec.*Layout::members[i].member = static_cast<int16_t>(value);
            return true;
        }
    }
    return false;
}

bool isSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// An unsigned 16-bit decimal number at the start of the token, as "%hu"
// reads it: leading white space, an optional sign, at least one digit;
// anything after the digits is ignored. A number above 65535 gives 65535; a
// negative number gives its 16-bit form down to -32768, the lowest value a
// member holds.
bool readUnsigned16(const char* token, uint16_t& value) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(token);
    while (isSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return false;
    constexpr uint32_t kCap = 65536;
    uint32_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + static_cast<uint32_t>(*p - '0');
        if (magnitude > kCap) magnitude = kCap;
    }
    if (!negative) {
        value = static_cast<uint16_t>(magnitude > 0xFFFF ? 0xFFFF : magnitude);
    } else {
        const uint32_t limited = magnitude > 0x8000 ? 0x8000 : magnitude;
        value = static_cast<uint16_t>((0x10000 - limited) & 0xFFFF);
    }
    return true;
}

// One line piece: blanks and control characters skipped, comment and empty
// lines ignored, then "name value" split at the delimiters.
void parseLine(char* line, sPeKudoBlk& copy) {
    unsigned char* start = reinterpret_cast<unsigned char*>(line);
    while (*start != 0 && *start < 33) ++start;
    if (*start == 0 || *start == '/' || *start == ':') return;
    char* rest = reinterpret_cast<char*>(start);
    char* name = rest + std::strspn(rest, kDelimiters);
    char* nameEnd = name + std::strcspn(name, kDelimiters);
    if (*nameEnd == 0) return;
    *nameEnd = 0;
    char* token = nameEnd + 1;
    token += std::strspn(token, kDelimiters);
    if (*token == 0) return;
    token[std::strcspn(token, kDelimiters)] = 0;
    uint16_t value = 0;
    if (!readUnsigned16(token, value)) return;
    // The first record whose member has the name takes the value.
    storeByName(name, value, copy.sSonar) || storeByName(name, value, copy.sWalkAway) ||
        storeByName(name, value, copy.sWalkUp) || storeByName(name, value, copy.sIdle);
}

// Hands a record to its Set export; a refusal keeps the first refusal's
// error word for the end of the read.
template <typename T>
void applyRecord(int16_t (*set)(const T*), const T& rec, int64_t& firstRefusal) {
    if (set(&rec) == 1 || firstRefusal != 0) return;
    firstRefusal = activeEntry().lLastLibErr;
}

}  // namespace

}  // namespace kaveno::pekudo

using namespace kaveno::pekudo;

int16_t pekudo_WriteDevCfgToFile(const char* path) {
    if (!path) return 0;
    const tsDevDat& entry = kaveno::activeEntry();
    std::string text;
    kaveno::files::renderHeader(text, entry, kTitle);
    renderGroup(text, entry.sPeKudoBlk.sSonar);
    renderGroup(text, entry.sPeKudoBlk.sWalkAway);
    renderGroup(text, entry.sPeKudoBlk.sWalkUp);
    renderGroup(text, entry.sPeKudoBlk.sIdle);
    // Replaced only once complete, never written in place.
    return kaveno::files::saveText(path, text) ? 1 : 0;
}

int16_t pekudo_ReadDevCfgFmFile(const char* path) {
    FILE* f = kaveno::files::openRegularFileForReading(path);
    if (!f) return 0;
    const int16_t result = kaveno::pekudo::readTemplate(f);
    std::fclose(f);
    return result;
}

int16_t kaveno::pekudo::readTemplate(FILE* f) {
    tsDevDat& entry = kaveno::activeEntry();
    sPeKudoBlk copy = entry.sPeKudoBlk;
    char line[kLineChunk];
    while (std::fgets(line, sizeof line, f) != nullptr) parseLine(line, copy);

    // Each record is checked and stored on its own: one that fails its check
    // keeps its values, the others are taken. The error word shows the first
    // refusal even when a later record passes.
    int64_t firstRefusal = 0;
    applyRecord(SetWalkAwayParms, copy.sWalkAway, firstRefusal);
    applyRecord(SetWalkUpParms, copy.sWalkUp, firstRefusal);
    applyRecord(SetSonarParms, copy.sSonar, firstRefusal);
    applyRecord(SetIdleParms, copy.sIdle, firstRefusal);
    if (firstRefusal != 0) entry.lLastLibErr = firstRefusal;
    return 1;
}
