// The reads every reader-answer harness makes once a reader is connected:
// the identity texts, the firmware words and the card IDs, each checked.
#pragma once

#include "fuzz_input.h"

#include "kaVenoAPI.h"

#include <cstdint>
#include <cstring>

namespace kaveno::fuzz {

// A text the library hands out: none, or terminated within its buffer (an
// unterminated one makes strlen read past the buffer, which the address
// sanitizer reports).
inline void checkText(const char* text) {
    if (text) (void)std::strlen(text);
}

// Identity texts, the firmware query and words, and the card IDs into
// exactly sized buffers between guard bytes.
inline void readIdentityAndCardIds(Input& input, uint8_t plan) {
    checkText(GetFWFilename());
    checkText(GetFullFWVersion());
    checkText(getPartNumberString());
    checkText(getESN());
    checkText(GetSerialNumber());
    SendGetFWVersion();
    GetFirmwareVersion(static_cast<int16_t>(plan >> 4), static_cast<int16_t>(input.byte() & 7));

    Guarded id8(8), id32(32);
    GetActiveID(id8.data(), 8);
    id8.checkIntact("GetActiveID wrote outside its buffer");
    GetActiveID32(id32.data(), 32);
    id32.checkIntact("GetActiveID32 wrote outside its buffer");
}

}  // namespace kaveno::fuzz
