// A luMaro reader on a serial line: the simulated reader served on a real
// pseudo-terminal, found by the serial connects and driven over its port.
#include "lumaro_fixture.h"

#include "serial/cport.h"
#include "sim/pty_server.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

using kaveno::sim::LuMaroReader;
using lumarotest::frameOf;

class LuMaroSerial : public ::testing::Test {
protected:
    // Members initialize in declaration order, and model is declared ahead of server, so the
    // shared reader exists when the PtyServer is built from it. The TableGuard and the test clock
    // are constructed before either of them.
    LuMaroSerial() : model(std::make_shared<LuMaroReader>()), server(model) {}

    void SetUp() override {
        // Clears any port a device entry still holds before port 1 is pointed at the server's
        // pseudo-terminal.
        reset();
        ASSERT_EQ(SetComLinux(1, server.path().c_str()), 1);
        // The search covers ports 1 and 2, but only port 1 has a path, so any serial connect can
        // only find the reader there.
        ASSERT_EQ(SetComSrchRange(1, 2), 1);
        // Limits connects to the luMaro product; the kaVeno search test widens this with -1.
        SetConnectProduct(KAVENO_PRODUCT_LUMARO);
    }
    void TearDown() override {
        // Disconnects the active device first, then reset deletes whatever port a table entry
        // still owns.
        USBDisconnect();
        reset();
    }
    // Each port is deleted and its pointer nulled, so no entry keeps a freed port, and then the
    // device table is reset.
    void reset() {
        for (tsDevDat& entry : DevDat) {
            if (entry.pPort) CPort_Delete(entry.pPort);
            entry.pPort = nullptr;
        }
        kaveno::test::resetTable();
    }
    std::vector<std::string> sent() {
        // Read under the model's lock, since the server holds the same model.
        const auto guard = model->lock();
        return model->commandTexts();
    }
    void clearFrames() {
        const auto guard = model->lock();
        model->clearFrames();
    }

    kaveno::test::TableGuard table;
    kaveno::platform::ScopedTestClock clock;
    std::shared_ptr<LuMaroReader> model;
    kaveno::sim::PtyServer server;
};

// The LUID is put into the reader before connecting, so GetLUID can only report it if the
// configuration read fetched it. The frames recorded by the reader hold 23 bytes without the
// closing carriage return, which is why each expected frame is cut with substr(0, 23).
TEST_F(LuMaroSerial, ComConnectFindsTheReaderAndReadsItsSettings) {
    {
        const auto guard = model->lock();
        model->settings().luid = 0x0102;
    }
    int64_t deviceId = 0;
    ASSERT_EQ(ComConnect(&deviceId), 1);
    EXPECT_EQ(GetDevCnt(), 1);
    EXPECT_EQ(GetProduct(), KAVENO_PRODUCT_LUMARO);
    EXPECT_EQ(GetDevType(), 1);
    EXPECT_EQ(deviceId, 0x0214);
    EXPECT_STREQ(DevDat[0].szDevName, "COM1:");
    EXPECT_STREQ(getPartNumberString(), "MSR3-USB LM2 FW2.140 ");
    EXPECT_EQ(GetLUID(), 0x0102);
    // Zero marks a device found over the serial line rather than over USB.
    EXPECT_EQ(DevDat[0].sLuMaroBlk.bUsbAttached, 0);
    const std::vector<std::string> frames = sent();
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[0], frameOf("QRZ").substr(0, 23)) << "the probe";
    EXPECT_EQ(frames[1], frameOf("QRZ").substr(0, 23)) << "the configuration read";
    // The wake-up pauses of the probe and its end.
    const std::vector<uint32_t>& p = clock->pauses();
    ASSERT_GE(p.size(), 3u);
    // Only the first three recorded pauses are compared; pauses taken later by the connect are
    // allowed.
    EXPECT_EQ(std::vector<uint32_t>(p.begin(), p.begin() + 3), (std::vector<uint32_t>{30, 30, 2}));
    // A ping after the connect shows the line still answers.
    EXPECT_GE(Ping(), 1);
}

TEST_F(LuMaroSerial, TheKaVenoSearchRunsFirstAndLeavesTheLineUsable) {
    // -1 lets the search try every product, so the kaVeno search runs on the line before luMaro is
    // found; ReadCfg then shows the line still exchanges frames.
    SetConnectProduct(-1);
    ASSERT_EQ(ComConnect(nullptr), 1);
    EXPECT_EQ(GetProduct(), KAVENO_PRODUCT_LUMARO);
    EXPECT_EQ(ReadCfg(), 1);
}

TEST_F(LuMaroSerial, SettingsTracksAndIdOverTheLine) {
    // comConnect dispatches on the active device, and before any connect there is none, so it
    // returns 0.
    EXPECT_EQ(comConnect(), 0) << "dispatched on the active device: none yet";
    ASSERT_EQ(ComConnect(nullptr), 1);
    ASSERT_EQ(luMaroSetFieldEnable(2, 1), 1);
    ASSERT_EQ(luMaroSetFieldKeydata(2, 15, 0xA5), 1);
    // A release time of 40 is stored by the reader as 10 units, a factor of four.
    ASSERT_EQ(setTimeParms_iUSBKeyRlsTm(40), 1);
    ASSERT_EQ(WriteCfg(), 1);
    {
        const auto guard = model->lock();
        // Field 2 of the library is index 1 in the reader's stored settings.
        EXPECT_TRUE(model->storedSettings().fields[1].enable);
        EXPECT_EQ(model->storedSettings().fields[1].keys[15], 0xA5);
        EXPECT_EQ(model->storedSettings().keyReleaseUnits, 10);
    }
    // The enable is cleared only locally; ReadCfg brings back the reader's stored value 1, so the
    // read overwrites the local block.
    ASSERT_EQ(luMaroSetFieldEnable(2, 0), 1);
    ASSERT_EQ(ReadCfg(), 1);
    EXPECT_EQ(luMaroGetFieldEnable(2), 1);

    {
        const auto guard = model->lock();
        model->presentSwipe("", ";5500111122223333=2905?", "");
    }
    // Only track 2 holds data, so the status is 2; with all three tracks present the track tests
    // see 7.
    EXPECT_EQ(luMaroIsDataAvailable(), 2);
    // Adding 1 skips the count byte at index 0 of the track buffer.
    EXPECT_STREQ(reinterpret_cast<const char*>(luMaroGetTrackData(2, 1) + 1),
                 ";5500111122223333=2905?");
    ASSERT_EQ(luMaroSetActiveID(2, 1, 0, 255), 1);
    uint8_t id[32] = {};
    EXPECT_EQ(GetActiveID(id, 32), 16);
    EXPECT_STREQ(reinterpret_cast<const char*>(id), "5500111122223333");
    EXPECT_EQ(BeepNow(2, 1), 1);
    EXPECT_EQ(luMaroGetSystemCardsRead(), 1);
    // Raw reports travel over USB only.
    EXPECT_EQ(SetRawPayload_index(8, 0), 0);
}

TEST_F(LuMaroSerial, OnePortConnectsAndTheDisconnect) {
    // Port 2 has no path set, so the connect fails and sets the not-found-or-read bit; the check
    // masks that bit, so other bits may be set too.
    EXPECT_EQ(ComConnectPort(2, nullptr), 0) << "no path for port 2";
    EXPECT_EQ(lLastCnctErr & KV_CNCT_ERR_NOT_FOUND_OR_READ, KV_CNCT_ERR_NOT_FOUND_OR_READ);
    int64_t deviceId = 0;
    ASSERT_EQ(ComConnectPort(1, &deviceId), 1);
    EXPECT_EQ(deviceId, 0x0214);
    // With the table already holding the device, the luMaro port connect refuses even the port
    // that answers.
    EXPECT_EQ(lumaro_ComConnectPort(1, nullptr), 0) << "the table holds a device";
    EXPECT_EQ(ComDisconnect(), 1);
    EXPECT_EQ(luMaroIsDataAvailable(), 0) << "no exchange without a connected port";
    EXPECT_EQ(ReadCfg(), 0);
    // Dispatched on the luMaro entry, and refused while the table holds it;
    // the search skips the port the entry still owns.
    EXPECT_EQ(comConnectPort(1), 0);
    EXPECT_EQ(comConnect(), 0);
    // After both dispatched connects are refused, a full ComConnect still finds the reader, and
    // exchanges work again.
    EXPECT_EQ(ComConnect(nullptr), 1);
    EXPECT_EQ(ReadCfg(), 1);
}

TEST_F(LuMaroSerial, AnswersThatAreNotWholeAcceptedFramesFail) {
    ASSERT_EQ(ComConnect(nullptr), 1);
    {
        const auto guard = model->lock();
        // One answer of five bytes replaces the reader's next serial reply.
        model->answerSerialWith({'R', 'S', 'V', '0', '1'}, 1);
    }
    EXPECT_EQ(luMaroGetSystemUptime(), 0) << "five bytes";
    {
        const auto guard = model->lock();
        model->refuseCommand("QUP");
    }
    EXPECT_EQ(luMaroGetSystemUptime(), 0) << "not 'R'";
    {
        const auto guard = model->lock();
        model->setUptime(77);
    }
    // Once the reader answers whole accepted frames again, the uptime of 77 comes through.
    EXPECT_EQ(luMaroGetSystemUptime(), 77);
}

TEST_F(LuMaroSerial, UsbConnectFallsBackToTheSerialSearch) {
    // An empty model list leaves no USB readers, so usbConnect can only succeed through the serial
    // search that device type 1 allows.
    kaveno::sim::ScopedSimBackend noUsbReaders("");
    ASSERT_EQ(SetDevTypeSrch(1), 1);
    EXPECT_EQ(usbConnect(), 1);
    EXPECT_EQ(GetDevType(), 1);
    EXPECT_EQ(GetProduct(), KAVENO_PRODUCT_LUMARO);
    // The type search is restored to 0xFFFF for the tests that follow.
    SetDevTypeSrch(0xFFFF);
}

TEST_F(LuMaroSerial, NoReaderOnTheLine) {
    // A silent reader answers nothing, so ComConnect fails, no device is counted and the port
    // entry is released.
    model->setSilent(true);
    EXPECT_EQ(ComConnect(nullptr), 0);
    EXPECT_EQ(GetDevCnt(), 0);
    EXPECT_EQ(DevDat[0].pPort, nullptr) << "the port of a silent line is given up";
    model->setSilent(false);
}

}  // namespace
