// The serial search over pseudo-terminals: which ports it opens, what it
// enters into the table, the one-port search's refusals, and that no
// descriptor stays open behind a port that has no reader.
#include "pty_peer.h"
#include "lumaro/lumaro.h"
#include "protocol/connect.h"

#include <array>
#include <memory>

namespace {

using namespace kaveno::serial::test;

// The presence probe as the reader sees it, and its answer.
const Bytes kProbe{0xFA, 0x04, 0xED, 0xED, 0x04};
// The echoed 04, four bytes and 90 00; kRefused is the two-byte refusal.
const Bytes kPresent{0x04, 0x01, 0x00, 0x34, 0x12, 0x90, 0x00};
const Bytes kRefused{0x6D, 0x00};

using Search = SerialTest;

// Only ports 2 and 5 get paths. Port 2 refuses both probes, port 5 answers the first, so one entry
// is made, named after port 5.
TEST_F(Search, OpensOnlyPortsWithPathsAndNamesTheReaderByItsPort) {
    Pty two, five;
    ASSERT_EQ(SetComLinux(2, two.path().c_str()), 1);
    ASSERT_EQ(SetComLinux(5, five.path().c_str()), 1);
    ScriptedPeer notReader(two, {{5, kRefused}, {5, kRefused}});
    ScriptedPeer reader(five, {{5, kPresent}});
    int64_t deviceId = -1;
    EXPECT_EQ(kaveno_ComConnect(&deviceId), 1);
    EXPECT_EQ(iDevsFnd, 1);
    EXPECT_EQ(iActDev, 0);
    EXPECT_EQ(deviceId, DevDat[0].iDID);
    EXPECT_STREQ(DevDat[0].szDevName, "COM5:");
    EXPECT_EQ(DevDat[0].iDevType, 1);
    EXPECT_EQ(DevDat[0].iProduct, KAVENO_PRODUCT_KAVENO);
    EXPECT_EQ(DevDat[0].bInUse, 1);
    ASSERT_NE(DevDat[0].pPort, nullptr);
    EXPECT_EQ(DevDat[0].pPort->IsConn(), 1);
    EXPECT_EQ(IsComPortInUse(5), 1);
    EXPECT_EQ(IsComPortInUse(2), 0);
    char name[KAVENO_DEV_NAME_SIZE];
    // For a serial entry GetDevName returns the port number, 5 here.
    EXPECT_EQ(GetDevName(name), 5) << "a serial entry answers its port number";
    EXPECT_EQ(notReader.received(),
              (Bytes{0xFA, 0x04, 0xED, 0xED, 0x04, 0xFA, 0x04, 0xED, 0xED, 0x04}))
        << "probed twice";
    EXPECT_EQ(reader.received(), kProbe);
    // Disconnecting closes the port but keeps the entry in the table.
    EXPECT_EQ(ComDisconnect(), 1);
    EXPECT_EQ(DevDat[0].pPort->IsConn(), 0);
    EXPECT_EQ(iDevsFnd, 1) << "the entry stays";
}

TEST_F(Search, EightPortsWithoutReadersLeaveNoDescriptorOpen) {
    std::array<std::unique_ptr<Pty>, 8> ptys;
    std::array<std::unique_ptr<ScriptedPeer>, 8> peers;
    for (int i = 0; i < 8; ++i) {
        ptys[i] = std::make_unique<Pty>();
        ASSERT_EQ(SetComLinux(static_cast<uint16_t>(i + 1), ptys[i]->path().c_str()), 1);
        peers[i] = std::make_unique<ScriptedPeer>(*ptys[i],
                                                  std::vector<Step>{{5, kRefused}, {5, kRefused}});
    }
    // Counted after every terminal and peer thread exists, so only descriptors the search opens
    // and leaves open change the count.
    const int before = openDescriptors();
    EXPECT_EQ(kaveno_ComConnect(nullptr), 0);
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(iDevsFnd, 0);
    for (int i = 0; i < 8; ++i) {
        // Ten bytes are two five-byte probes per port, and no port object stays in the table.
        EXPECT_EQ(peers[i]->received().size(), 10u) << "port " << i + 1;
        EXPECT_EQ(DevDat[i].pPort, nullptr);
    }
}

TEST_F(Search, RangeLimitsThePortsTried) {
    Pty three, four;
    ASSERT_EQ(SetComLinux(3, three.path().c_str()), 1);
    ASSERT_EQ(SetComLinux(4, four.path().c_str()), 1);
    ScriptedPeer outside(three, {{5, kPresent}});
    ScriptedPeer inside(four, {{5, kPresent}});
    // Port 3 would answer, but the range 4 to 8 keeps it out: no byte reaches it, and the entry is
    // COM4.
    ASSERT_EQ(SetComSrchRange(4, 8), 1);
    EXPECT_EQ(kaveno_ComConnect(nullptr), 1);
    EXPECT_STREQ(DevDat[0].szDevName, "COM4:");
    EXPECT_TRUE(outside.received().empty());
}

TEST_F(Search, OnePortSearchRefusals) {
    // Port 0 is refused outright and sets the connect error word.
    EXPECT_EQ(kaveno_ComConnectPort(0, nullptr), 0);
    EXPECT_EQ(lLastCnctErr, KV_CNCT_ERR_NOT_FOUND_OR_READ);
    lLastCnctErr = 0;
    EXPECT_EQ(kaveno_ComConnectPort(7, nullptr), 0) << "no path for port 7";
    EXPECT_EQ(lLastCnctErr, KV_CNCT_ERR_NOT_FOUND_OR_READ);
    // After the one-port search the range reads 1 to 8 again.
    EXPECT_EQ(iComPortMin, 1) << "the range is restored";
    EXPECT_EQ(iComPortMax, 8);

    Pty pty;
    serialEntry(pty, 2);
    lLastCnctErr = 0;
    // With an entry already in the table the one-port search refuses, and comConnectPort refuses
    // too, leaving iDevsFnd at 1.
    EXPECT_EQ(kaveno_ComConnectPort(2, nullptr), 0) << "the table is not empty";
    EXPECT_EQ(lLastCnctErr, KV_CNCT_ERR_NOT_FOUND_OR_READ);
    EXPECT_EQ(comConnectPort(2), 0);
    EXPECT_EQ(iDevsFnd, 1);
}

// The one-port search is one for both families: each refuses port 0 and a
// table that is not empty, and says so in the connect error word.
TEST_F(Search, OnePortSearchRefusesAlikeForBothFamilies) {
    const struct {
        const char* family;
        // Both functions share one signature, so one loop checks both.
        int16_t (*search)(uint16_t, int64_t*);
    } families[] = {{"kaVeno", kaveno_ComConnectPort}, {"luMaro", lumaro_ComConnectPort}};
    Pty pty;
    for (const auto& f : families) {
        kaveno::test::resetTable();
        EXPECT_EQ(f.search(0, nullptr), 0) << f.family;
        EXPECT_EQ(lLastCnctErr, KV_CNCT_ERR_NOT_FOUND_OR_READ) << f.family << ", port 0";
        serialEntry(pty, 2);
        lLastCnctErr = 0;
        EXPECT_EQ(f.search(2, nullptr), 0) << f.family;
        EXPECT_EQ(lLastCnctErr, KV_CNCT_ERR_NOT_FOUND_OR_READ) << f.family << ", table not empty";
        EXPECT_EQ(iDevsFnd, 1) << f.family;
        // The port is deleted so the next family's serialEntry starts without a port in entry 0.
        CPort_Delete(DevDat[0].pPort);
        DevDat[0].pPort = nullptr;
    }
}

TEST_F(Search, OnePortSearchFindsTheReader) {
    Pty six;
    ASSERT_EQ(SetComLinux(6, six.path().c_str()), 1);
    ScriptedPeer reader(six, {{5, kPresent}});
    int64_t deviceId = -1;
    EXPECT_EQ(kaveno_ComConnectPort(6, &deviceId), 1);
    // The first entry found gets device ID 0.
    EXPECT_EQ(deviceId, 0);
    EXPECT_STREQ(DevDat[0].szDevName, "COM6:");
    EXPECT_EQ(iComPortMin, 1);
    EXPECT_EQ(iComPortMax, 8);
}

TEST_F(Search, ExportedConnectsWithoutReaders) {
    int64_t deviceId = 55;
    lLastCnctErr = 0;
    // No port has a path, so nothing is found and the ID is left at 55.
    EXPECT_EQ(ComConnect(&deviceId), 0);
    EXPECT_EQ(deviceId, 55);
    EXPECT_EQ(lLastCnctErr, KV_CNCT_ERR_NOT_FOUND_OR_READ) << "no reader over the whole range";
    lLastCnctErr = 0;
    EXPECT_EQ(ComConnectPort(3, &deviceId), 0);
    // Only the not-found bit is checked; other bits of the word are not checked.
    EXPECT_EQ(lLastCnctErr & KV_CNCT_ERR_NOT_FOUND_OR_READ, KV_CNCT_ERR_NOT_FOUND_OR_READ);
    // Without a valid active entry, disconnecting returns iUnsupportedProductErr.
    EXPECT_EQ(ComDisconnect(), iUnsupportedProductErr) << "no valid active entry";
    EXPECT_EQ(comConnect(), iUnsupportedProductErr);
}

TEST_F(Search, ProbeAnswerWithoutConfigurationFailsTheConnect) {
    Pty five;
    ASSERT_EQ(SetComLinux(5, five.path().c_str()), 1);
    // The reader answers the probe and then nothing: the configuration read
    // of the connect fails.
    ScriptedPeer reader(five, {{5, kPresent}});
    // Limits usbConnect's search to type 1, the value a serial entry carries as iDevType; it is
    // set back to 0xFFFF at the end.
    ASSERT_EQ(SetDevTypeSrch(1), 1);
    EXPECT_EQ(usbConnect(), 0);
    EXPECT_EQ(lLastCnctErr & KV_CNCT_ERR_NOT_FOUND_OR_READ, KV_CNCT_ERR_NOT_FOUND_OR_READ);
    const Bytes sent = reader.received();
    ASSERT_GE(sent.size(), 5u);
    // The first five bytes must be the probe; what the library sends after it is left unchecked.
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 5), kProbe);
    SetDevTypeSrch(0xFFFF);
}

}  // namespace
