// A device table filled by hand for the template file tests, and stand-ins
// for the reader steps (configuration read and write) that record their calls.
#pragma once

#include "device_table.h"
#include "files/template_file.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace filestest {

// Stand-in reader: answers reads and writes without any traffic.
struct FakeReader {
    static inline std::set<int> failingReads;   // slots whose read fails
    static inline std::set<int> failingWrites;  // write call numbers (0 first) that fail
    static inline std::vector<int> readSlots;   // active slot at each read
    static inline std::vector<int> writeSlots;  // active slot at each write

    static void reset() {
        failingReads.clear();
        failingWrites.clear();
        readSlots.clear();
        writeSlots.clear();
    }
    static int16_t read() {
        const int slot = kaveno::activeEntry().iActConfig;
        readSlots.push_back(slot);
        return failingReads.count(slot) ? 0 : 1;
    }
    static int16_t write() {
        const int call = static_cast<int>(writeSlots.size());
        writeSlots.push_back(kaveno::activeEntry().iActConfig);
        return failingWrites.count(call) ? 0 : 1;
    }
};

// The values of the expected files single_config.hwg and four_configs.hwg:
// one set of values, with the ID bit count and bDspHex varied by slot and
// four separator/field layouts.
inline void fillKnownConfig(tsProxCfg& c, int slot) {
    c.bCfgValid = 1;
    c.bAZERTYShiftLock = 1;
    c.bExtendedPrecisionMath = 0x00010002;  // the file carries the low 16 bits
    c.IDBitCnts = {1, 1, static_cast<int16_t>(24 + slot), 26, 7, 0, 0, 0};
    c.CfgFlags = {1, 0, 5, 0, 1, 0, -1, 0};
    c.IDDispParms = {58, 13, 10, 3, 0, 9, 0, 0};
    c.TimeParms = {20, 1000, 2000, 8, -1, 0xC0, 0, 0x42};
    c.CfgFlags2 = {1, static_cast<int16_t>(slot & 1), 0, 1, 0, 1, 0, 1};
    c.CfgFlags3 = {0, 1, 0, 1, 0, 1, 0, 1};
    c.IDDispParms2 = {1, 65, 0, 0, 0, 0, 0, 0};
    c.IDDispParms3 = {2, 66, 67, 0, 0, 0, 0, 0};
    c.LEDCtrl = {0, 1, 0, 0, 0, 0, 0, 1};
    c.BprRlyCtrl = {3, 1, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < KAVENO_SFD_SIZE; ++i) c.SFD.ucBytes[i] = static_cast<uint8_t>(i);
    static const uint8_t headers[4][4] = {
        {0x0C, 0x21, 2, 3},        // two-byte header: 2 fields, 1 separator
        {0x24, 0x42, 0x21, 0x10},  // "$" header: 2 fields of 4, 1 separator of 2
        {0x0F, 0xFF, 0x00, 3},     // declares far more than 128 bytes
        {0x00, 0x03, 0x01, 3},     // lengths and sizes of 0
    };
    for (int i = 0; i < 4; ++i) c.SFD.ucBytes[i] = headers[slot][i];
    static const uint16_t types[4] = {1, 12033, 65535, 0};
    static const int16_t priorities[4] = {0, 1, 1, -1};
    c.iCardType = types[slot];
    c.iCardPriority = priorities[slot];
}

// A kaVeno reader with one configuration.
inline tsDevDat& addSingleReader() {
    tsDevDat& d = kaveno::test::addDevice(KAVENO_PRODUCT_KAVENO, 1, 0);
    d.iDID = 0x1234;
    fillKnownConfig(d.sCfg[0], 0);
    return d;
}

// A kaVeno reader with four configurations.
inline tsDevDat& addFourConfigReader() {
    tsDevDat& d = kaveno::test::addDevice(KAVENO_PRODUCT_KAVENO, 2, 3);
    d.iDID = 0x0A1F;
    for (int i = 0; i < 4; ++i) fillKnownConfig(d.sCfg[i], i);
    return d;
}

// Empties the device table and the stand-in's records around each test.
class TemplateTest : public ::testing::Test {
protected:
    TemplateTest() { FakeReader::reset(); }
    ~TemplateTest() override { FakeReader::reset(); }
    kaveno::test::TableGuard table_;
};

}  // namespace filestest
