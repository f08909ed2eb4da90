// The simulator's state file: one "name=hex" line per stored item, behind a
// header line, so that successive runs of a program see the same readers.
#pragma once

#include "sim/simulated_device.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kaveno::sim {

// Upper-case hexadecimal text of the bytes, two digits each.
std::string toHex(const uint8_t* bytes, size_t count);
// Bytes of a hexadecimal text; false for an odd length or a non-hex digit.
bool fromHex(const std::string& text, std::vector<uint8_t>& bytes);

// Item helpers for the models: store bytes or a number under a name, and read
// them back only when the item exists and has exactly the expected size.
void putBytes(StateItems& items, const std::string& name, const uint8_t* bytes, size_t count);
bool getBytes(const StateItems& items, const std::string& name, uint8_t* bytes, size_t count);
void putU16(StateItems& items, const std::string& name, uint16_t value);
bool getU16(const StateItems& items, const std::string& name, uint16_t& value);

// The items of a state file's text: nothing without the header line, lines
// that are not "name=value" skipped.
StateItems parseStateText(const std::string& text);
// Reads the whole file. A missing file, one that is not a regular file (a
// FIFO or a device is never waited for), one larger than any stored state,
// or one without the header line yields no items; lines that are not
// "name=value" are skipped.
StateItems readStateFile(const std::string& path);
// Writes all items; the file is replaced only once it was written completely.
bool writeStateFile(const std::string& path, const StateItems& items);

}  // namespace kaveno::sim
