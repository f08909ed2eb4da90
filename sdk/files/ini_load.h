// INI configuration files: blobs of secure data, each a "[Blob<n>]" line, a
// "hdr=" line and a "data=" line of hexadecimal bytes, ended by "[EOF]" and
// the INI checksum line. The parsers read the checked text in lines of at
// most 127 characters; a longer line is cut and its rest read as the next line.
#pragma once

#include "platform/file_util.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kaveno::files {

// Characters read per INI line.
constexpr std::size_t kIniLineLimit = 127;

// True when the line is a blob line: "[Blob", any number of decimal digits,
// "]", CR LF, and nothing else.
bool isBlobLine(const std::string& line);

// Checks the blob line, then reads the "hdr" and "data" lines that follow and
// appends their bytes to `buffer`. False when a line is missing or malformed.
bool parseBlob(ChunkReader& file, const std::string& blobLine, std::vector<uint8_t>& buffer);

// Reads the next line; the text before its first '=' must be exactly `name`.
// The bytes of the text after '=' (up to a further '=' or the end) are
// appended to `buffer`.
bool parseBlobHeaderAndData(ChunkReader& file, std::vector<uint8_t>& buffer,
                            const std::string& name);

// Appends one byte per blank-separated token: the low 8 bits of the token
// converted by strtol in base 16 (leading white space skipped, conversion
// stops at the first character that is not a hexadecimal digit, a token
// without digits gives 0). A token that is exactly "\n" ends the list.
void parseStringToBuffer(const std::string& value, std::vector<uint8_t>& buffer);

}  // namespace kaveno::files
