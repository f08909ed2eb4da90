// The key groups of a configuration template section, in file order: each
// names the key table and where its values live in the configuration slot.
// The writer prints the groups in this order and the key lookup searches them
// in this order, so a name that two tables share always finds the first.
#pragma once

#include "kaVenoAPI.h"

#include <cstddef>
#include <cstdint>

namespace kaveno::files {

struct TemplateGroup {
    const char* title;           // text of the group's comment line
    const tsNameComment* names;  // key names and comments, pair i = word i
    uint8_t nameCount;           // 1 for a setting, 8 for a sub-record
    std::size_t offset;          // of the 32-bit setting or the sub-record in tsProxCfg
    bool setting32;              // a 32-bit setting; the file carries its low 16 bits
    bool flags;                  // written as 1 (non-zero) or 0
    uint8_t writtenWords;        // bit i set: the writer prints word i
};

inline constexpr int kTemplateGroupCount = 12;
extern const TemplateGroup kTemplateGroups[kTemplateGroupCount];

// Value of word `word` of the group in the slot (the low 16 bits of a setting).
uint16_t groupWord(const tsProxCfg& cfg, const TemplateGroup& group, int word);
// Stores a word; for a setting only its low 16 bits change.
void setGroupWord(tsProxCfg& cfg, const TemplateGroup& group, int word, uint16_t value);

}  // namespace kaveno::files
