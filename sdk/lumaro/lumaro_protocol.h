// The luMaro frame protocol: fixed 24-character ASCII frames in both
// directions. One table names every command the library sends and where the
// data of its answer start; one table of bit slots describes the packed
// field, system and LED bytes, used both to build requests and to decode
// answers.
#pragma once

#include "kaVenoAPI.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kaveno::lumaro {

// A request or answer frame: 24 bytes.
inline constexpr std::size_t kFrameSize = 24;
using Frame = std::array<uint8_t, kFrameSize>;

// Longest command text: the frame's last byte is always the carriage return.
inline constexpr std::size_t kMaxCommandText = kFrameSize - 1;
inline constexpr uint8_t kFrameFill = '0';
inline constexpr uint8_t kFrameEnd = 0x0D;
// First byte of an answer that accepts the command.
inline constexpr uint8_t kAccepted = 'R';
// A pair list decodes into at most this many bytes.
inline constexpr std::size_t kMaxPairBytes = 10;

// Every command the library sends. Texts with a conversion take the field
// letter ('a' + field - 1), the track and block, or the beep count.
enum class Command : uint8_t {
    Identity,         // "QRZ"
    Version,          // "QSV"
    GetFieldKeys0,    // "G%c0": flags byte and key bytes 0..7
    GetFieldKeys1,    // "G%c1": key bytes 8..15
    GetFieldCut,      // "G%cC": cut byte, field, offset, length, terminator
    GetSystem,        // "GS0"
    GetLeds,          // "GL0"
    BeginWrite,       // "FR"
    SetFieldKeys0,    // "S%c0" + 9 pairs + "00"
    SetFieldKeys1,    // "S%c1" + 8 pairs + "0000"
    SetFieldCut,      // "S%cC" + 5 pairs
    SetSystem,        // "SS0" + 6 pairs
    SetLeds,          // "SL0" + 2 pairs
    StoreSettings,    // "FW"
    FactoryDefaults,  // "FD"
    BeepShort,        // "BS%d"
    BeepLong,         // "BL%d"
    DataStatus,       // "QS0"
    ClearData,        // "CD0"
    ClearOverrun,     // "CQ"
    QueueAge,         // "GQ0"
    TrackBlock,       // "G%d%X00"
    InternalCounts,   // "QDD"
    Uptime,           // "QUP"
    Count
};

struct CommandInfo {
    Command command;
    const char* format;    // printf format of the command text
    uint8_t requestPairs;  // data bytes appended to the text as pairs
    const char* tail;      // text after the pairs
    uint8_t answerData;    // index of the first data character of the answer
    uint8_t answerBytes;   // bytes the answer carries as pairs (0: none)
    bool storesSettings;   // the reader writes its flash: a longer pause
};

const CommandInfo& info(Command command);

// The command text: the format filled with up to two numbers (field letter,
// track and block, beep count), then `requestPairs` bytes of `data` as
// upper-case pairs and the tail.
std::string commandText(Command command, int a = 0, int b = 0, const uint8_t* data = nullptr);

// The request frame of a command text: the text, '0' up to byte 23 and the
// carriage return. Text beyond 23 characters is cut.
Frame requestFrame(const std::string& text);

// Decodes hexadecimal pairs from `text` (at most `length` characters) into at
// most `capacity` bytes (and never more than ten); stops at the first
// character that is not a hexadecimal digit. The count of bytes decoded.
std::size_t decodePairs(const uint8_t* text, std::size_t length, uint8_t* out,
                        std::size_t capacity);
// The pairs of an answer to `command`, from its first data character.
std::size_t answerBytes(Command command, const Frame& answer, uint8_t* out, std::size_t capacity);

// The field letter of user field 1..11.
inline char fieldLetter(int field) { return static_cast<char>('a' + field - 1); }

// One member of a packed byte: `width` bits at `shift`. A one-bit member is
// packed as 1 when it is non-zero.
struct BitSlot {
    std::size_t offset;  // of the uint8_t member in its record
    uint8_t shift;
    uint8_t width;
};

struct PackedByte {
    const BitSlot* slots;
    std::size_t count;
};

// The packed bytes: user field flags ("G%c0" b0), user field cut byte
// ("G%cC" b0) on sUserField; system byte ("GS0" b0) and the two LED bytes
// ("GL0" b0, b1) on sLuMaroBlk.
extern const PackedByte kFieldFlagsByte;
extern const PackedByte kFieldCutByte;
extern const PackedByte kSystemByte;
extern const PackedByte kLedByte0;
extern const PackedByte kLedByte1;

uint8_t pack(const PackedByte& layout, const void* record);
void unpack(const PackedByte& layout, void* record, uint8_t value);

// Key times travel in 4 ms units.
inline constexpr int kKeyTimeUnitMs = 4;

}  // namespace kaveno::lumaro
