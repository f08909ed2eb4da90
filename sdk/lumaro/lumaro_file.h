// The luMaro template file's keys and its text, for the file operations and
// for tests and fuzzing that drive them without a file.
#pragma once

#include "kaVenoAPI.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kaveno::lumaro {

inline constexpr char kLuMaroFileTitle[] = "--- luMaro Configuration Template File ---";

// How a key's value is kept: the entry's LUID (signed 16-bit in the file), a
// flag (bit 0; stored as 1 for any value above 0), a byte, or a 16-bit word
// of the luMaro block.
enum class KeyKind : uint8_t { Luid, Flag, Byte, Word };

struct FileKey {
    std::string name;
    const char* comment;
    KeyKind kind;
    std::size_t offset;  // of the member in sLuMaroBlk
};

// Every key of the file in file order: 10 system keys, 11 user field groups
// of 27 keys, the two key times.
const std::vector<FileKey>& fileKeys();

long keyValue(const FileKey& key, const sLuMaroBlk& blk, uint16_t luid);
void storeKeyValue(const FileKey& key, sLuMaroBlk& blk, uint16_t& luid, long value);

// The whole file text for a block and LUID.
std::string renderTemplate(const sLuMaroBlk& blk, uint16_t luid);

// One line against every key: the line must begin with the key exactly, then
// a colon, optional white space and a signed decimal number.
bool matchKeyLine(const char* line, const FileKey& key, long& value);
void applyLine(const char* line, sLuMaroBlk& blk, uint16_t& luid);

// What lumaro_ReadDevTypeFromFile answers for a file without an interface key.
inline constexpr uint16_t kNoInterface = 0xFFFF;

// The file readers on an open stream, which they leave open: the template's
// values into the active entry (1, or 0 when the title is missing or the
// stream fails, changing nothing), and the interface the file names (0 USB,
// 1 serial, kNoInterface).
int16_t readTemplate(FILE* f);
uint16_t readInterface(FILE* f);

}  // namespace kaveno::lumaro
