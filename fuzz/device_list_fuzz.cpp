// The USB device list file (kaVenoVIDPID.txt), from memory: the input is cut
// into lines as the file reader cuts them (at each line end, and a longer
// line in pieces) and each goes to the line parser. Checked: every label and
// the version text stay terminated, and the quoted-value reader writes
// nothing past the buffer it is given.
#include "core/device_list.h"
#include "fuzz_input.h"
#include "kaVenoAPI.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using kaveno::fuzz::check;
using kaveno::fuzz::checkTerminated;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::memset(kaVenoVidPid.row, 0, sizeof kaVenoVidPid.row);
    std::memset(VidPidVersion, 0, sizeof VidPidVersion);
    listIndex = 0;
    const char* text = reinterpret_cast<const char*>(data);
    size_t pos = 0;
    while (pos < size) {
        // As fgets: up to the line end (kept) or the piece length.
        char line[kVidPidLineChars + 1] = {};
        size_t n = 0;
        while (pos < size && n < kVidPidLineChars) {
            const char c = text[pos++];
            line[n++] = c;
            if (c == '\n') break;
        }
        fillvidpidList(line);

        // The quoted-value reader on the same line, into small buffers.
        for (size_t room : {size_t{1}, size_t{5}, size_t{16}}) {
            kaveno::fuzz::Guarded value(room, 0x5A);
            parseStrValue(line, "VENDORNAME=", value.text(), room);
            value.checkIntact("parseStrValue wrote past its buffer");
            check(std::memchr(value.text(), 0, room) != nullptr,
                  "parseStrValue left the text unterminated");
        }
    }
    check(listIndex >= 0 && listIndex <= KAVENO_VIDPID_ROWS, "row count out of range");
    for (int i = 0; i < listIndex; ++i)
        check(kaVenoVidPid.row[i].VID != 0 && kaVenoVidPid.row[i].PID != 0,
              "row entered without its pair");
    for (const tsVidPidRow& row : kaVenoVidPid.row)
        checkTerminated(row.VENDORNAME, "vendor label not terminated");
    checkTerminated(VidPidVersion, "list version not terminated");
    return 0;
}
