/*
 * Defines the key-name tables and the ordered group list that drive a template section, and reads
 * or writes one 16-bit word of a group inside a configuration slot. Each group names a byte offset
 * in tsProxCfg. groupWord and setGroupWord reach that offset through memcpy, either on a 32-bit
 * setting or on word i of an eight-word int16 sub-record.
 */
#include "files/template_keys.h"

#include <cstring>

extern "C" {

const tsNameComment AZERTYShiftLock[1] = {{"AZERTYShiftlock", "0= off, 1 = on"}};
const tsNameComment ExtendedPrecisionMath[1] = {{"ExtendedPrecisionMath", "0= off, 1 = on"}};
// Names of the bytes of one field definition and one separator definition.
const tsNameComment FldDefStr[4] = {
    {"ucUsageByte0", ""}, {"ucUsageByte1", ""}, {"ucStartBitPos", ""}, {"ucBitLength", ""}};
const tsNameComment SepDefStr[2] = {{"ucUsageByte0", ""}, {"ucDataOfst", ""}};

}  // extern "C"

namespace kaveno::files {

// writtenWords picks the words the writer prints. For example, 0x0F on tsIDBitCnts prints words 0
// to 3, and 0x06 on tsBprRlyCtrl prints only words 1 and 2.
const TemplateGroup kTemplateGroups[kTemplateGroupCount] = {
    {"AZERTYShiftLock", AZERTYShiftLock, 1, offsetof(tsProxCfg, bAZERTYShiftLock), true, false,
     0x01},
    {"ExtendedPrecisionMath", ExtendedPrecisionMath, 1, offsetof(tsProxCfg, bExtendedPrecisionMath),
     true, false, 0x01},
    {"tsIDBitCnts", IDBitCntsStr, 8, offsetof(tsProxCfg, IDBitCnts), false, false, 0x0F},
    {"tsCfgFlags", CfgFlagsStr, 8, offsetof(tsProxCfg, CfgFlags), false, true, 0xFF},
    {"tsIDDispParms", IDDispParmsStr, 8, offsetof(tsProxCfg, IDDispParms), false, false, 0x1F},
    {"tsTimeParms", TimeParmsStr, 8, offsetof(tsProxCfg, TimeParms), false, false, 0x1F},
    {"tsCfgFlags2", CfgFlags2Str, 8, offsetof(tsProxCfg, CfgFlags2), false, true, 0x7F},
    {"tsCfgFlags3", CfgFlags3Str, 8, offsetof(tsProxCfg, CfgFlags3), false, true, 0xFF},
    {"tsIDDispParms2", IDDispParms2Str, 8, offsetof(tsProxCfg, IDDispParms2), false, false, 0x3F},
    {"tsIDDispParms3", IDDispParms3Str, 8, offsetof(tsProxCfg, IDDispParms3), false, false, 0x0F},
    {"tsLEDCtrl", LEDCtrlStr, 8, offsetof(tsProxCfg, LEDCtrl), false, true, 0x07},
    {"tsBprRlyCtrl", BprRlyCtrlStr, 8, offsetof(tsProxCfg, BprRlyCtrl), false, true, 0x06},
};

namespace {

unsigned char* at(tsProxCfg& cfg, std::size_t offset) {
    return reinterpret_cast<unsigned char*>(&cfg) + offset;
}
const unsigned char* at(const tsProxCfg& cfg, std::size_t offset) {
    return reinterpret_cast<const unsigned char*>(&cfg) + offset;
}

}  // namespace

// For a setting, word is ignored and only the low half is returned: a stored 0x00012345 gives
// 0x2345.
uint16_t groupWord(const tsProxCfg& cfg, const TemplateGroup& group, int word) {
    if (group.setting32) {
        int32_t v;
        std::memcpy(&v, at(cfg, group.offset), sizeof v);
        return static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFFu);
    }
    int16_t v;
    std::memcpy(&v, at(cfg, group.offset + sizeof(int16_t) * static_cast<std::size_t>(word)),
                sizeof v);
    return static_cast<uint16_t>(v);
}

void setGroupWord(tsProxCfg& cfg, const TemplateGroup& group, int word, uint16_t value) {
    if (group.setting32) {
        int32_t v;
        std::memcpy(&v, at(cfg, group.offset), sizeof v);
        // The high half survives a load: a stored 0x00010000 with value 5 becomes 0x00010005.
        v = static_cast<int32_t>((static_cast<uint32_t>(v) & 0xFFFF0000u) | value);
        std::memcpy(at(cfg, group.offset), &v, sizeof v);
        return;
    }
    // Word i lies 2*i bytes past the sub-record's start, so word 3 sits 6 bytes in.
    const int16_t v = static_cast<int16_t>(value);
    std::memcpy(at(cfg, group.offset + sizeof(int16_t) * static_cast<std::size_t>(word)), &v,
                sizeof v);
}

}  // namespace kaveno::files
