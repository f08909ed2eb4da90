// Readers answering arbitrary bytes: out-of-range counts and lengths, wrong
// echoes, texts without terminator, refused and dropped reports. The library
// must neither crash nor write outside a buffer, and every value it keeps
// stays within its field.
#include "usb_sim_env.h"

#include "protocol/block_move.h"
#include "protocol/config_read.h"
#include "protocol/identity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

using kaveno::sim::Match;
using kaveno::sim::Report;
using kaveno::test::UsbSimEnv;

// Queues a mix of misbehaviour on a device: arbitrary answers, inverted
// answers, broken echoes, refused requests and dropped answers.
void queueFaults(kaveno::sim::SimulatedDevice& device, std::mt19937& random, int count) {
    std::uniform_int_distribution<int> byte(0, 255);
    // kind is drawn twice per fault. The first draw gives a 3-in-10 chance of a first byte between
    // 0x80 and 0x8F. The second picks one of four faults, each 1 in 10, or a queued answer for the
    // other 6 in 10.
    std::uniform_int_distribution<int> kind(0, 9);
    for (int i = 0; i < count; ++i) {
        Report bytes{};
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(byte(random));
        // Answers that look like the reader's own: a plausible first byte.
        if (kind(random) < 3) bytes[0] = static_cast<uint8_t>(0x80 + byte(random) % 16);
        switch (kind(random)) {
            case 0: device.corruptAnswers(1); break;
            case 1: device.breakEchoes(1); break;
            case 2: device.refuseAnswers(1); break;
            case 3: device.refuseRequests(1); break;
            default: device.answerWith(bytes, 1); break;
        }
    }
}

// Returns size when no terminator lies within the buffer, so EXPECT_LT flags an unterminated
// field.
size_t boundedLength(const char* text, size_t size) {
    const void* end = std::memchr(text, 0, size);
    return end ? static_cast<size_t>(static_cast<const char*>(end) - text) : size;
}

void expectEntryWithinBounds(const tsDevDat& dev) {
    EXPECT_LT(boundedLength(dev.szDevName, sizeof dev.szDevName), sizeof dev.szDevName);
    EXPECT_LT(boundedLength(dev.szFWFilename, sizeof dev.szFWFilename), sizeof dev.szFWFilename);
    EXPECT_LT(boundedLength(dev.szFullFWVersion, sizeof dev.szFullFWVersion),
              sizeof dev.szFullFWVersion);
    EXPECT_LT(boundedLength(dev.szPartNumber, sizeof dev.szPartNumber), sizeof dev.szPartNumber);
    EXPECT_LE(dev.iMaxConfig, 10);
    EXPECT_LE(dev.iActConfig, 10);
    EXPECT_TRUE(dev.iPlusState >= 0 && dev.iPlusState <= 2);
    // Bits 4 to 7 (mask 0x00F0) of every stored card type must be clear.
    for (uint16_t type : dev.iCardTypeList) EXPECT_EQ(type & 0x00F0, 0);
    for (const tsProxCfg& cfg : dev.sCfg) {
        if (!cfg.bCfgValid) continue;
        // Whatever the reader sent, the repair checks leave valid values.
        EXPECT_TRUE(cfg.IDBitCnts.iIDBitCnt >= 1 && cfg.IDBitCnts.iIDBitCnt <= 255);
        EXPECT_TRUE(cfg.IDBitCnts.iTotalBitCnt >= 26 && cfg.IDBitCnts.iTotalBitCnt <= 255);
        EXPECT_LE(cfg.IDDispParms.iIDDispLen, 25);
        EXPECT_LE(cfg.IDDispParms2.iLeadChrCnt, 3);
        EXPECT_LE(cfg.IDDispParms3.iTrailChrCnt, 3);
        EXPECT_LE(cfg.TimeParms.iIDHoldTO, 12750);
    }
}

// Returns the result of the configuration read.
int16_t exerciseActiveDevice() {
    // Only the read's result is returned. The calls that follow are run so their stored results
    // and returned texts can be checked against their bounds.
    const int16_t read = ReadCfg();
    SendGetKaVenoPlus();
    kaveno_SendSelectActConfig(static_cast<uint8_t>(GetActConfig()));
    kaveno_GetCardTypeListFromDevice();
    SendGetFWVersion();
    for (char* text : {kaveno_GetFWFilename(), kaveno_GetFullFWVersion(),
                       kaveno_getPartNumberString(), kaveno_getStrings(6), getESN()}) {
        if (text) {
            EXPECT_LT(std::strlen(text), 65u);
        }
    }
    for (char* (*getter)() :
         {GetSerialNumber, GetPlatformType, GetBuildDate, GetCopyrightInfo, GetCPUInfo})
        EXPECT_LT(std::strlen(getter()), 25u);
    // The raw payload text is always 23 characters: eight two-digit bytes joined by seven dots.
    EXPECT_EQ(std::strlen(SetRawPayload(0x8C, 0x04, 0x07, 0, 0, 0, 0, 0)), 23u);
    // Indexes 0 to 25 are tried, which runs past the part number's end.
    for (int16_t i = 0; i < 26; ++i) getPartNumberString_char(i);
    PlusBlockMove(2, 1);
    Ping();
    return read;
}

TEST(BadInput, ArbitraryAnswersNeverBreakTheLibrary) {
    // Both outcomes must occur, or the faults did not reach the library.
    int readsOk = 0;
    int readsFailed = 0;
    // Seed n queues 5n faults on each device, so from 5 up to 300 faults per device.
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        UsbSimEnv env("zarn,singleband,legacy");
        for (size_t d = 0; d < env.sim->size(); ++d)
            queueFaults(env.sim->device(d), random, static_cast<int>(seed) * 5);
        env.connect();
        // Faults during connection can leave fewer than three devices. All three entries are still
        // checked below.
        ASSERT_LE(GetDevCnt(), 3);
        for (int16_t d = 0; d < GetDevCnt(); ++d) {
            SetActDev(d);
            (exerciseActiveDevice() == 1 ? readsOk : readsFailed)++;
        }
        for (int16_t d = 0; d < 3; ++d) expectEntryWithinBounds(DevDat[d]);
        // The loop stops at the first failing seed, keeping the output to the case that failed.
        if (testing::Test::HasFailure()) break;
    }
    EXPECT_GT(readsOk, 0);
    EXPECT_GT(readsFailed, 0);
}

TEST(BadInput, EveryAnswerInvertedOrWithoutEcho) {
    for (bool corrupt : {true, false}) {
        UsbSimEnv env("zarn");
        // With every answer corrupted, connection may fail, so the device is exercised only if it
        // was found.
        if (corrupt) {
            env.reader(0).corruptAnswers(-1);
        } else {
            env.reader(0).breakEchoes(-1);
        }
        env.connect();
        if (GetDevCnt() == 1) exerciseActiveDevice();
        expectEntryWithinBounds(DevDat[0]);
    }
}

TEST(BadInput, ExtremeCountsInEveryAnswer) {
    for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x0B}, uint8_t{0x89}}) {
        SCOPED_TRACE(int{fill});
        UsbSimEnv env("zarn");
        ASSERT_EQ(env.connect(), 1);
        Report bytes;
        // Every answer is eight copies of one fill byte, giving counts and lengths at both ends of
        // their range.
        bytes.fill(fill);
        env.reader(0).answerWith(bytes, -1);
        exerciseActiveDevice();
        expectEntryWithinBounds(DevDat[0]);
    }
}

}  // namespace
