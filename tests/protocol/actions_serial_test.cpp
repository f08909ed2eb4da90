// A serial entry without a connected port, and the ASCII command protocol
// switched on without one: every write, action and ID read fails cleanly,
// sends nothing over USB and leaves the record as it was.
#include "protocol/config_write.h"
#include "write_sim_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Fixture that puts a record into the device table without opening any port, so each call finds a
// device but has nothing to exchange with.
class NoPort : public kaveno::test::SimReaderTest {
protected:
    tsDevDat& serialEntry() {
        // iDevType 1 is what marks this record as the serial entry these tests exercise.
        tsDevDat& d = kaveno::test::addDevice(KAVENO_PRODUCT_KAVENO, 1);
        d.iDevType = 1;
        return d;
    }
};

TEST_F(NoPort, SerialEntryFailsEveryExchange) {
    tsDevDat& d = serialEntry();
    // Block 0 is marked first, so the check after the failed WriteCfg shows that the mark is kept
    // rather than cleared.
    d.sCfg[0].bWrtBlk0 = 1;
    EXPECT_EQ(WriteCfg(), 0);
    EXPECT_EQ(d.sCfg[0].bWrtBlk0, 1);
    EXPECT_EQ(BeepNow(1, 0), 0);
    EXPECT_EQ(ResetFactoryDflts(), 0);
    EXPECT_EQ(GetBeeperVolume(), -1);
    EXPECT_EQ(SetBeeperVolume(1), 0);
    EXPECT_EQ(ReadBaudRate(), -1);
    EXPECT_EQ(WriteBaudRate(2), 0);
    EXPECT_EQ(lLastICSWErr, 0);

    uint8_t id[32];
    // The 0x55 fill makes the id[0] check prove that a failed read still clears the caller's
    // buffer.
    std::memset(id, 0x55, sizeof id);
    EXPECT_EQ(GetActiveID(id, 8), 0);
    EXPECT_EQ(d.lLastLibErr, KV_ERR_COMMAND_FAILED);
    EXPECT_EQ(id[0], 0);
    EXPECT_EQ(GetActiveID32(id, 32), 0);
    EXPECT_EQ(d.lLastLibErr, KV_ERR_COMMAND_FAILED);
    EXPECT_EQ(GetQueuedID(1, 0), 0);
}

TEST_F(NoPort, CardDataOnASerialReaderIsClearedAndFails) {
    serialEntry();
    // The 0x66 fill proves that the failed read zeroes every byte of activeCardDataBuf.
    std::memset(activeCardDataBuf, 0x66, sizeof activeCardDataBuf);
    EXPECT_EQ(getActiveCardData(), 0);
    for (uint8_t b : activeCardDataBuf) ASSERT_EQ(b, 0);
}

TEST_F(NoPort, AsciiProtocolWithoutPortChangesNothing) {
    connect("singleband");
    tsCfgFlags flags;
    ASSERT_EQ(GetFlags(&flags), 1);
    // Flipping bSndOnRx leaves a change in the record, so a write would have something to send.
    flags.bSndOnRx = !flags.bSndOnRx;
    ASSERT_EQ(SetFlags(&flags), 1);
    const tsProxCfg before = slot(0);
    // useACPMode is a global switch, and it is turned off again at the end so later tests run
    // without it.
    useACPMode = 1;

    EXPECT_EQ(kaveno_write_cfg(), 0);
    EXPECT_EQ(device().lLastLibErr, KV_ERR_WRITE_FAILED);
    EXPECT_EQ(ResetFactoryDflts(), 0);
    EXPECT_EQ(device().lLastLibErr, KV_ERR_RESET_FAILED);
    EXPECT_EQ(std::memcmp(&slot(0), &before, sizeof before), 0);
    EXPECT_TRUE(sent().empty());
    useACPMode = 0;
}

}  // namespace
