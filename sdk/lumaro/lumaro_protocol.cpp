/*
 * Table-driven encoding of the luMaro command protocol. One kCommands row per Command holds its
 * printf format, how many data bytes go out as hex pairs, a fixed tail, where answer data starts
 * and how many bytes it holds. commandText builds a command's text from a row. requestFrame pads
 * that text into a fixed frame with the end byte last. answerBytes uses decodePairs to turn the
 * hex text of an answer back into bytes. pack and unpack move members of sUserField or sLuMaroBlk
 * into or out of one wire byte, using the BitSlot tables.
 */
#include "lumaro/lumaro_protocol.h"

#include <algorithm>
#include <cstdio>

namespace kaveno::lumaro {

namespace {

// Answers carry their data from the fourth character; the queue age answer
// from the fifth.
constexpr uint8_t kData = 3;
// Index into the answer frame where hex data begins for most commands, and for QS0 and GQ0.
constexpr uint8_t kLateData = 4;

// Columns: command, format taking a and b, request data bytes sent as hex pairs, fixed tail,
// answer data start, at most how many answer bytes to decode, and a flag set only for FW and FD.
constexpr CommandInfo kCommands[] = {
    {Command::Identity, "QRZ", 0, "", kData, 0, false},
    {Command::Version, "QSV", 0, "", kData, 4, false},
    {Command::GetFieldKeys0, "G%c0", 0, "", kData, 9, false},
    {Command::GetFieldKeys1, "G%c1", 0, "", kData, 8, false},
    {Command::GetFieldCut, "G%cC", 0, "", kData, 5, false},
    {Command::GetSystem, "GS0", 0, "", kData, 6, false},
    {Command::GetLeds, "GL0", 0, "", kData, 2, false},
    {Command::BeginWrite, "FR", 0, "", kData, 0, false},
    {Command::SetFieldKeys0, "S%c0", 9, "00", kData, 0, false},
    {Command::SetFieldKeys1, "S%c1", 8, "0000", kData, 0, false},
    {Command::SetFieldCut, "S%cC", 5, "", kData, 0, false},
    {Command::SetSystem, "SS0", 6, "", kData, 0, false},
    {Command::SetLeds, "SL0", 2, "", kData, 0, false},
    {Command::StoreSettings, "FW", 0, "", kData, 0, true},
    {Command::FactoryDefaults, "FD", 0, "", kData, 0, true},
    {Command::BeepShort, "BS%d", 0, "", kData, 0, false},
    {Command::BeepLong, "BL%d", 0, "", kData, 0, false},
    {Command::DataStatus, "QS0", 0, "", kLateData, 0, false},
    {Command::ClearData, "CD0", 0, "", kData, 0, false},
    {Command::ClearOverrun, "CQ", 0, "", kData, 0, false},
    {Command::QueueAge, "GQ0", 0, "", kLateData, 3, false},
    {Command::TrackBlock, "G%d%X00", 0, "", kData, 10, false},
    {Command::InternalCounts, "QDD", 0, "", kData, 8, false},
    {Command::Uptime, "QUP", 0, "", kData, 8, false},
};
static_assert(sizeof kCommands / sizeof kCommands[0] == static_cast<std::size_t>(Command::Count),
              "one table row per command");

// info indexes kCommands by the enum's value, so a row out of place would answer for the wrong
// command.
constexpr bool rowsInOrder() {
    for (std::size_t i = 0; i < sizeof kCommands / sizeof kCommands[0]; ++i)
        if (static_cast<std::size_t>(kCommands[i].command) != i) return false;
    return true;
}
static_assert(rowsInOrder(), "table rows follow the order of the commands");

// -1 for any non-hex character, which ends decodePairs.
int hexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

#define KV_SLOT(Record, member, shift, width) \
    BitSlot { offsetof(Record, member), shift, width }

// Example: Enable 1, Skip 0 and nKeys 5 pack to 0x80 | 0x05 = 0x85.
constexpr BitSlot kFieldFlagsSlots[] = {
    KV_SLOT(sUserField, Enable, 7, 1),
    KV_SLOT(sUserField, Skip, 6, 1),
    KV_SLOT(sUserField, nKeys, 0, 6),
};
// Track takes the two low bits, so values 0..3 fit.
constexpr BitSlot kFieldCutSlots[] = {
    KV_SLOT(sUserField, IgnoreLRC, 7, 1),
    KV_SLOT(sUserField, ShowLRC, 6, 1),
    KV_SLOT(sUserField, ShowSepSen, 5, 1),
    KV_SLOT(sUserField, Track, 0, 2),
};
constexpr BitSlot kSystemSlots[] = {
    KV_SLOT(sLuMaroBlk, HaltKBSend, 7, 1),
    KV_SLOT(sLuMaroBlk, UseNumKP, 6, 1),
    KV_SLOT(sLuMaroBlk, TrackEnables, 0, 3),
};
// LedColor[1] to LedColor[4] share one byte at two bits each. LedColor[0] goes alone in the second
// byte.
constexpr BitSlot kLed0Slots[] = {
    KV_SLOT(sLuMaroBlk, LedColor[1], 6, 2),
    KV_SLOT(sLuMaroBlk, LedColor[2], 4, 2),
    KV_SLOT(sLuMaroBlk, LedColor[3], 2, 2),
    KV_SLOT(sLuMaroBlk, LedColor[4], 0, 2),
};
constexpr BitSlot kLed1Slots[] = {
    KV_SLOT(sLuMaroBlk, LedColor[0], 0, 2),
};
#undef KV_SLOT

template <std::size_t N>
constexpr PackedByte layoutOf(const BitSlot (&slots)[N]) {
    return PackedByte{slots, N};
}

}  // namespace

const PackedByte kFieldFlagsByte = layoutOf(kFieldFlagsSlots);
const PackedByte kFieldCutByte = layoutOf(kFieldCutSlots);
const PackedByte kSystemByte = layoutOf(kSystemSlots);
const PackedByte kLedByte0 = layoutOf(kLed0Slots);
const PackedByte kLedByte1 = layoutOf(kLed1Slots);

// An index beyond the table falls back to row 0, the identity query.
const CommandInfo& info(Command command) {
    const auto index = static_cast<std::size_t>(command);
    return kCommands[index < static_cast<std::size_t>(Command::Count) ? index : 0];
}

std::string commandText(Command command, int a, int b, const uint8_t* data) {
    const CommandInfo& row = info(command);
    char text[kFrameSize + 1] = {};
    // Formats take one or two ints. For example, "G%cC" with a = 'A' gives "GAC", and "G%d%X00"
    // with 2 and 11 gives "G2B00".
    std::snprintf(text, sizeof text, row.format, a, b);
    std::string out = text;
    // A null data pointer sends "00" for each pair. SetFieldKeys0 sends 9 pairs, 18 characters,
    // then the "00" tail.
    for (uint8_t i = 0; i < row.requestPairs; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", data ? data[i] : 0);
        out += pair;
    }
    out += row.tail;
    // Text longer than kMaxCommandText is cut here, and again in requestFrame.
    if (out.size() > kMaxCommandText) out.resize(kMaxCommandText);
    return out;
}

Frame requestFrame(const std::string& text) {
    // Unused positions keep kFrameFill, and the end byte always overwrites the last position.
    Frame frame;
    frame.fill(kFrameFill);
    std::copy_n(text.begin(), std::min(text.size(), kMaxCommandText), frame.begin());
    frame[kFrameSize - 1] = kFrameEnd;
    return frame;
}

std::size_t decodePairs(const uint8_t* text, std::size_t length, uint8_t* out,
                        std::size_t capacity) {
    capacity = std::min(capacity, kMaxPairBytes);
    std::size_t count = 0;
    // Decoding stops at capacity, at the first non-hex character, or when fewer than two
    // characters remain. For example, "1A2g" gives one byte, 0x1A.
    for (std::size_t i = 0; count < capacity && i + 1 < length; i += 2) {
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) break;
        out[count++] = static_cast<uint8_t>(high << 4 | low);
    }
    return count;
}

std::size_t answerBytes(Command command, const Frame& answer, uint8_t* out, std::size_t capacity) {
    const CommandInfo& row = info(command);
    // For example, QueueAge decodes from index 4, at most 3 bytes, and never more than the
    // caller's capacity.
    const std::size_t start = std::min<std::size_t>(row.answerData, kFrameSize);
    return decodePairs(answer.data() + start, kFrameSize - start, out,
                       std::min<std::size_t>(capacity, row.answerBytes));
}

uint8_t pack(const PackedByte& layout, const void* record) {
    const auto* base = static_cast<const uint8_t*>(record);
    unsigned value = 0;
    for (std::size_t i = 0; i < layout.count; ++i) {
        const BitSlot& slot = layout.slots[i];
        const unsigned mask = (1u << slot.width) - 1u;
        unsigned member = base[slot.offset];
        // One-bit slots turn any non-zero member into 1, and wider slots keep only their width.
        // For example, nKeys 70 in six bits packs as 70 & 63 = 6.
        if (slot.width == 1) member = member != 0 ? 1u : 0u;
        value |= (member & mask) << slot.shift;
    }
    return static_cast<uint8_t>(value);
}

// Each slot's member is overwritten with its bits from value. Members not listed in the layout are
// left as they were.
void unpack(const PackedByte& layout, void* record, uint8_t value) {
    auto* base = static_cast<uint8_t*>(record);
    for (std::size_t i = 0; i < layout.count; ++i) {
        const BitSlot& slot = layout.slots[i];
        const unsigned mask = (1u << slot.width) - 1u;
        base[slot.offset] = static_cast<uint8_t>((value >> slot.shift) & mask);
    }
}

}  // namespace kaveno::lumaro
