// The library against simulated readers served on pseudo-terminals: the
// serial connect reads every configuration, a change written over the line
// is stored by the reader and read back, card IDs, factory reset, and the
// text protocol on a single-configuration reader.
#include "pty_peer.h"

#include "sim/kaveno_reader.h"
#include "sim/pty_server.h"
#include "sim/sim_backend.h"

namespace {

using namespace kaveno::serial::test;
using kaveno::sim::KaVenoReader;
using kaveno::sim::PtyServer;
using kaveno::sim::StoredSet;

class SimReader : public SerialTest {
protected:
    // Builds the named model, serves it on a new PtyServer and maps the library's port 1 to the
    // server's path; the port shows up below as "COM1:". EXPECT only records a failure, so a
    // failed mapping or a device that is not a KaVenoReader does not stop the test at this point.
    KaVenoReader& serve(const char* model) {
        server_ = std::make_unique<PtyServer>(kaveno::sim::makeModel(model));
        EXPECT_EQ(SetComLinux(1, server_->path().c_str()), 1);
        auto* reader = dynamic_cast<KaVenoReader*>(&server_->device());
        EXPECT_NE(reader, nullptr);
        return *reader;
    }
    // The base teardown runs first, while the pseudo-terminal still exists, and only then is the
    // server destroyed.
    void TearDown() override {
        SerialTest::TearDown();
        server_.reset();
    }
    std::unique_ptr<PtyServer> server_;
};

TEST_F(SimReader, ComConnectReadsEveryConfigurationOfAZarnReader) {
    KaVenoReader& reader = serve("zarn");
    int configurations = 0;
    {
        // The server answers the library from this same model, so changes and reads take its lock;
        // the guard ends at the closing brace, before ComConnect needs the server to answer.
        const auto guard = reader.lock();
        reader.setLuid(0x2468);
        configurations = reader.configurations();
    }
    // More than one configuration is required, so the per-configuration checks below cover more
    // than the first one.
    ASSERT_GT(configurations, 1);
    int64_t deviceId = -1;
    ASSERT_EQ(ComConnect(&deviceId), 1);
    EXPECT_EQ(GetDevCnt(), 1);
    EXPECT_EQ(GetDevType(), 1);
    EXPECT_EQ(GetLUID(), 0x2468);
    EXPECT_EQ(deviceId, GetDID());
    // GetMaxConfig is the highest index rather than a count, so a reader with four configurations
    // gives 3.
    EXPECT_EQ(GetMaxConfig(), configurations - 1);
    // The connect must have read every configuration into the first device slot; the index is
    // printed on failure.
    for (int i = 0; i < configurations; ++i) EXPECT_EQ(DevDat[0].sCfg[i].bCfgValid, 1) << i;
    EXPECT_NE(DevDat[0].iCardTypeList[0], 0) << "the card type list came in pages";
    char name[KAVENO_DEV_NAME_SIZE];
    EXPECT_EQ(GetDevName(name), 1);
    EXPECT_STREQ(name, "COM1:");
    EXPECT_GT(static_cast<int>(std::strlen(DevDat[0].szPartNumber)), 0);
    EXPECT_EQ(Ping() > 0, true);
}

TEST_F(SimReader, WriteOverTheLineIsStoredAndReadBack) {
    KaVenoReader& reader = serve("zarn");
    ASSERT_EQ(ComConnect(nullptr), 1);
    // Configuration 2 is used so that configuration 0 can serve as an untouched control below.
    ASSERT_EQ(SetActConfig(2), 1);
    tsTimeParms time;
    ASSERT_EQ(GetTimeParms(&time), 1);
    // Toggles between two values so the written value always differs from the current one: 700
    // becomes 800, and anything else becomes 700.
    const int16_t changed = static_cast<int16_t>(time.iIDHoldTO == 700 ? 800 : 700);
    time.iIDHoldTO = changed;
    ASSERT_EQ(SetTimeParms(&time), 1);
    // Snapshots of the model's stored configurations 0 and 2, taken under the lock before WriteCfg
    // sends anything.
    kaveno::sim::ConfigData before[2];
    {
        const auto guard = reader.lock();
        before[0] = reader.config(StoredSet::Working, 0);
        before[1] = reader.config(StoredSet::Working, 2);
    }
    ASSERT_EQ(WriteCfg(), 1);
    {
        const auto guard = reader.lock();
        // Only the active configuration may change; configuration 0 must still equal its snapshot
        // byte for byte.
        EXPECT_TRUE(reader.config(StoredSet::Working, 0) == before[0]) << "another configuration";
        EXPECT_TRUE(reader.config(StoredSet::Working, 2) != before[1])
            << "the reader stored the change";
    }
    // Clearing the local copy means the final check can only pass if ReadCfg brought the value
    // back from the reader.
    time.iIDHoldTO = 0;
    ASSERT_EQ(ReadCfg(), 1);
    // ReadCfg reloads every configuration, so configuration 2 is selected again before its time
    // parameters are read.
    ASSERT_EQ(SetActConfig(2), 1);
    ASSERT_EQ(GetTimeParms(&time), 1);
    EXPECT_EQ(time.iIDHoldTO, changed);
}

TEST_F(SimReader, CardIdAndResetOverTheLine) {
    KaVenoReader& reader = serve("zarn");
    ASSERT_EQ(ComConnect(nullptr), 1);
    kaveno::sim::Card card;
    card.bitCount = 26;
    // ID bytes 0x10 through 0x17, one per byte, so any reordering shows in the comparison.
    for (int i = 0; i < 8; ++i) card.id[i] = static_cast<uint8_t>(0x10 + i);
    {
        const auto guard = reader.lock();
        reader.presentCard(card);
    }
    uint8_t id[8] = {};
    // GetActiveID returns the card's bit count, 26, and fills the buffer with the first eight ID
    // bytes.
    EXPECT_EQ(GetActiveID(id, 8), 26);
    EXPECT_EQ(Bytes(id, id + 8), Bytes(card.id.begin(), card.id.begin() + 8));

    tsTimeParms time;
    ASSERT_EQ(GetTimeParms(&time), 1);
    // Same toggle as above (900 and 950), so the stored configuration stops matching its factory
    // value and the reset has something to undo.
    time.iIDHoldTO = static_cast<int16_t>(time.iIDHoldTO == 900 ? 950 : 900);
    ASSERT_EQ(SetTimeParms(&time), 1);
    ASSERT_EQ(WriteCfg(), 1);
    EXPECT_EQ(ResetFactoryDflts(), 1);
    {
        const auto guard = reader.lock();
        // After the reset the reader's stored configuration 0 equals its factory-default
        // configuration 0.
        EXPECT_TRUE(reader.config(StoredSet::Working, 0) ==
                    reader.config(StoredSet::FactoryDefaults, 0));
    }
    EXPECT_EQ(BeepNow(1, 0), 1);
}

TEST_F(SimReader, TextProtocolOnASingleConfigurationReader) {
    KaVenoReader& reader = serve("singleband");
    // Discovery and the first read always use byte frames; the text protocol is switched on only
    // after the connect.
    ASSERT_EQ(ComConnect(nullptr), 1) << "found and read with byte frames";
    ASSERT_EQ(UseAsciiCommandProtocol(1), 1);
    EXPECT_EQ(ReadCfg(), 1) << "a complete listing";
    tsCfgFlags flags;
    ASSERT_EQ(GetFlags(&flags), 1);
    // Flips the flag: any nonzero value becomes 0, and 0 becomes 1.
    const int16_t sendOnRx = flags.bSndOnRx ? 0 : 1;
    flags.bSndOnRx = sendOnRx;
    ASSERT_EQ(SetFlags(&flags), 1);
    tsIDDispParms disp;
    ASSERT_EQ(GetIDDispParms(&disp), 1);
    const int16_t factoryLength = disp.iIDDispLen;
    // 7 becomes 6 and any other length becomes 7, so the written length always differs from the
    // factory length; the last check after the reset depends on that difference.
    const int16_t length = static_cast<int16_t>(factoryLength == 7 ? 6 : 7);
    disp.iIDDispLen = length;
    ASSERT_EQ(SetIDDispParms(&disp), 1);
    ASSERT_EQ(WriteCfg(), 1);
    // This change is made locally and never written, so the ReadCfg that follows must replace it
    // with the stored value sendOnRx.
    flags.bSndOnRx = static_cast<int16_t>(!sendOnRx);
    ASSERT_EQ(SetFlags(&flags), 1);
    ASSERT_EQ(ReadCfg(), 1);
    ASSERT_EQ(GetFlags(&flags), 1);
    EXPECT_EQ(flags.bSndOnRx, sendOnRx) << "written and read back as text";
    ASSERT_EQ(GetIDDispParms(&disp), 1);
    EXPECT_EQ(disp.iIDDispLen, length);

    kaveno::sim::Card card;
    card.bitCount = 26;
    // Only the first ID byte is checked below, so it is the one given a distinct value.
    card.id[0] = 0x56;
    card.id[1] = 0x34;
    card.id[2] = 0x12;
    {
        const auto guard = reader.lock();
        reader.presentCard(card);
    }
    uint8_t id[8] = {};
    EXPECT_EQ(GetActiveID(id, 8), 26);
    EXPECT_EQ(id[0], 0x56);
    EXPECT_EQ(BeepNow(2, 0), 1);
    // The reset happens in text mode, and ReadCfg then picks up the factory display length, which
    // differs from length by construction.
    EXPECT_EQ(ResetFactoryDflts(), 1);
    ASSERT_EQ(ReadCfg(), 1);
    ASSERT_EQ(GetIDDispParms(&disp), 1);
    EXPECT_EQ(disp.iIDDispLen, factoryLength) << "factory defaults again";
    // Switching back to byte frames must also succeed.
    EXPECT_EQ(UseAsciiCommandProtocol(0), 1);
}

}  // namespace
