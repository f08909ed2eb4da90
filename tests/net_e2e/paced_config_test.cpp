// End to end on paced lines: kaveno-sim serves a Zarn reader that answers at
// 9600 baud (about one byte a millisecond, as a real reader's UART sends),
// and the library reads every configuration over the pseudo-terminal, and
// through ser2net (a real bridge) over TCP. Each configuration is compared,
// byte by byte, with the reader's factory bytes written out below; the
// expected record values are worked out here from those bytes, field by
// field, not with the library's own unpacking.
#include "core/state.h"
#include "serial/acp.h"
#include "ser2net_bridge.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Block = std::array<uint8_t, 8>;

// The four configurations of the simulated Zarn reader as it stores them:
// blocks 0 to 3, then its separator/field data (the rest of the 128 bytes
// are 0).
struct Configuration {
    // Four 8-byte blocks. expectConfiguration reads each one for its own purpose. Block 0 gives
    // display lengths, bit counts, delimiters and the first flags byte. Block 1 gives the scaled
    // times. Block 2 gives the LED/relay/beeper bits, a second flags byte and the lead/trail
    // characters. Block 3 adds to the parity counts and gives the extended output byte.
    Block blocks[4];
    // Only the leading bytes of the 128-byte separator/field area. expectConfiguration pads the
    // rest with zeros before comparing, so each entry here holds 15 bytes and the other 113 must
    // read back as 0.
    std::vector<uint8_t> fieldData;
};

// Indexed by configuration number, so kZarn[i] is compared with DevDat[0].sCfg[i]. Configuration
// 0's last block 0 byte, 0x1D, is the same flags byte the C network program checks.
const Configuration kZarn[4] = {
    {{{5, 10, 0x11, 16, 26, ':', 0x0D, 0x1D},
      {0, 25, 20, 30, 2, 2, 0x40, 0xE0},
      {0x09, 0x11, 0x1B, 0x7E, 0x21, 'K', '#', 0x0D},
      {0, 0, 0x11, 0x22, 0x33, 0x02, 0x00, 0x01}},
     {0x24, 0x42, 0x21, 0x10, 0x01, 0x00, 0x01, 0x08, 0x02, 0x00, 0x09, 0x10, 0x03, 0x00, ':'}},
    {{{4, 8, 0x11, 20, 35, '-', 0x0D, 0x1F},
      {0, 30, 24, 20, 3, 3, 0x70, 0xC0},
      {0x0A, 0x15, 0x2A, 0x2B, 0x12, 'P', 'X', '!'},
      {0, 0, 0x12, 0x24, 0x36, 0x00, 0x02, 0x00}},
     {0x24, 0x42, 0x21, 0x10, 0x01, 0x00, 0x01, 0x0C, 0x02, 0x00, 0x0D, 0x14, 0x03, 0x00, '-'}},
    {{{3, 14, 0x00, 32, 32, ',', 0x09, 0x41},
      {0, 20, 40, 36, 4, 2, 0x06, 0xE0},
      {0x0B, 0x54, 0x3C, 0x3E, 0x30, 'a', 'b', 'c'},
      {0, 0, 0x13, 0x26, 0x39, 0x03, 0x01, 0x01}},
     {0x24, 0x42, 0x21, 0x10, 0x01, 0x00, 0x01, 0x08, 0x02, 0x00, 0x09, 0x20, 0x03, 0x00, ','}},
    {{{8, 16, 0x11, 24, 37, '/', 0x0D, 0x9D},
      {0, 50, 10, 60, 2, 4, 0x80, 0xC2},
      {0x19, 0x13, 0x5B, 0x5D, 0x03, '<', '>', '|'},
      {0, 0, 0x14, 0x28, 0x3C, 0x00, 0x00, 0x01}},
     {0x24, 0x42, 0x21, 0x10, 0x01, 0x00, 0x01, 0x0C, 0x02, 0x00, 0x0D, 0x18, 0x03, 0x00, '/'}},
};

// Packs the flags into a byte: the first flag goes into bit 0, the next into bit 1, and so on. Any
// nonzero value counts as set. Example: {1,0,1,1,1,0,0,0} gives 1+4+8+16 = 0x1D, configuration 0's
// flags byte.
uint8_t bits(std::initializer_list<int16_t> flags) {
    uint8_t byte = 0;
    int n = 0;
    for (int16_t f : flags) byte = static_cast<uint8_t>(byte | (f ? 1u << n : 0u)), ++n;
    return byte;
}

// Every byte of the configuration against the record it was read into.
void expectConfiguration(const tsProxCfg& c, const Configuration& want, int index) {
    // A failure inside this helper then names which of the four configurations it came from.
    SCOPED_TRACE("configuration " + std::to_string(index));
    const Block& b0 = want.blocks[0];
    const Block& b1 = want.blocks[1];
    const Block& b2 = want.blocks[2];
    const Block& b3 = want.blocks[3];
    EXPECT_EQ(c.bCfgValid, 1);

    EXPECT_EQ(c.IDDispParms.iFACDispLen, b0[0]);
    EXPECT_EQ(c.IDDispParms.iIDDispLen, b0[1]);
    // The lead parity count is the low nibble of block 0 byte 2 plus block 3 byte 0. For
    // configuration 0 that is (0x11 & 0x0F) + 0 = 1.
    EXPECT_EQ(c.IDBitCnts.iLeadParityBitCnt, (b0[2] & 0x0F) + b3[0]);
    // The trailing count is the high nibble of the same byte plus block 3 byte 1. For
    // configuration 0 that is 0x11 >> 4 = 1, plus 0.
    EXPECT_EQ(c.IDBitCnts.iTrailParityBitCnt, (b0[2] >> 4) + b3[1]);
    EXPECT_EQ(c.IDBitCnts.iIDBitCnt, b0[3]);
    EXPECT_EQ(c.IDBitCnts.iTotalBitCnt, b0[4]);
    EXPECT_EQ(c.IDDispParms.iFACIDDelim, b0[5]);
    EXPECT_EQ(c.IDDispParms.iELDelim, b0[6]);
    const tsCfgFlags& f = c.CfgFlags;
    // Bit order runs from bFixLenDsp in bit 0 to bHaltKBSnd in bit 7. Configuration 3's 0x9D sets
    // bits 0, 2, 3, 4 and 7, so its bHaltKBSnd must be 1.
    EXPECT_EQ(bits({f.bFixLenDsp, f.bFrcBitCntEx, f.bStripFac, f.bSndFac, f.bUseDelFac2Id,
                    f.bNoUseELChar, f.bSndOnRx, f.bHaltKBSnd}),
              b0[7]);

    // Block 1 byte 0 is not compared. Bytes 1, 4 and 5 are in units of 4 and bytes 2 and 3 in
    // units of 50. Configuration 0's byte 1 of 25 expects 100, and its byte 2 of 20 expects 1000.
    EXPECT_EQ(c.TimeParms.iBitStrmTO, b1[1] * 4);
    EXPECT_EQ(c.TimeParms.iIDHoldTO, b1[2] * 50);
    EXPECT_EQ(c.TimeParms.iIDLockOutTm, b1[3] * 50);
    EXPECT_EQ(c.TimeParms.iUSBKeyPrsTm, b1[4] * 4);
    EXPECT_EQ(c.TimeParms.iUSBKeyRlsTm, b1[5] * 4);
    EXPECT_EQ(c.TimeParms.iTPCfgFlg3, b1[6]);
    EXPECT_EQ(c.TimeParms.ExFeatures01, b1[7]);

    // Only the low nibble of block 2 byte 0 carries red LED, green LED, relay and beeper.
    // Configuration 0's 0x09 sets red and beeper.
    EXPECT_EQ(bits({c.LEDCtrl.iRedLEDState, c.LEDCtrl.iGrnLEDState, c.BprRlyCtrl.iRelayState,
                    c.BprRlyCtrl.iBeeperState}),
              b2[0] & 0x0F);
    const tsCfgFlags2& f2 = c.CfgFlags2;
    // Bit 1 of this byte belongs to the LED record (bAppCtrlsLED), even though the other seven
    // bits are in CfgFlags2.
    EXPECT_EQ(bits({f2.bUseLeadChrs, c.LEDCtrl.bAppCtrlsLED, f2.bDspHex, f2.bWiegInvData,
                    f2.bBeepID, f2.bRevWiegBits, f2.bRevBytes, f2.bUseInvDataF}),
              b2[1]);
    EXPECT_EQ(c.IDDispParms2.iCrdGnChr0, b2[2]);
    EXPECT_EQ(c.IDDispParms2.iCrdGnChr1, b2[3]);
    // Byte 4 of block 2 holds the lead count in bits 0–1 and the trailing count in bits 4–5.
    // Configuration 0's 0x21 gives 1 lead and 2 trailing characters.
    const int lead = b2[4] & 0x03;
    EXPECT_EQ(c.IDDispParms2.iLeadChrCnt, lead);
    EXPECT_EQ(c.IDDispParms3.iTrailChrCnt, (b2[4] >> 4) & 0x03);
    const int16_t leadChars[3] = {c.IDDispParms2.iLeadChr0, c.IDDispParms2.iLeadChr1,
                                  c.IDDispParms2.iLeadChr2};
    const int16_t trailChars[3] = {c.IDDispParms3.iTrailChr0, c.IDDispParms3.iTrailChr1,
                                   c.IDDispParms3.iTrailChr2};
    // Bytes 5 to 7 are shared. The first `lead` of them are lead characters and the rest are
    // trailing characters counted from 0. In configuration 0, 'K' is lead character 0, while '#'
    // and 0x0D are trailing characters 0 and 1.
    for (int i = 0; i < 3; ++i) {
        if (i < lead)
            EXPECT_EQ(leadChars[i], b2[5 + i]) << "character " << i;
        else
            EXPECT_EQ(trailChars[i - lead], b2[5 + i]) << "character " << i;
    }

    // Bytes 0 and 1 are also checked raw here, although they were added into the parity counts
    // above. Byte 7 appears only as iExOutputFormat.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(c.iBlk3Data[i], b3[i]) << "block 3 byte " << i;
    EXPECT_EQ(c.IDDispParms.iExOutputFormat, b3[7]) << "extended output: block 3 byte 7";

    // Value-initialised, so every byte past the listed field data is expected to be 0.
    std::array<uint8_t, 128> fieldData{};
    std::copy(want.fieldData.begin(), want.fieldData.end(), fieldData.begin());
    for (size_t i = 0; i < fieldData.size(); ++i)
        EXPECT_EQ(c.SFD.ucBytes[i], fieldData[i]) << "separator/field data byte " << i;
}

// An ASSERT failure here returns from this helper only. The calling test carries on, with the
// failure already recorded.
void expectEveryConfiguration() {
    ASSERT_EQ(GetDevCnt(), 1);
    ASSERT_EQ(GetMaxConfig(), 3);
    EXPECT_EQ(DevDat[0].lLastLibErr, 0);
    for (int i = 0; i < 4; ++i) expectConfiguration(DevDat[0].sCfg[i], kZarn[i], i);
}

// A program run for the test: its first line of output, stopped with
// SIGTERM at the end.
class Child {
public:
    // Pipes the child's stdout back to the parent and discards its stderr. If pipe fails, pid_ and
    // out_ stay -1, so firstLine returns "" and the destructor does nothing. execv does not search
    // PATH, so argv[0] must be a path. A failed exec exits with 127.
    explicit Child(const std::vector<std::string>& argv) {
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            const int quiet = open("/dev/null", O_WRONLY);
            if (quiet >= 0) dup2(quiet, STDERR_FILENO);
            // After dup2 only the child's stdout holds the write end. This lets the parent's read
            // see end of file once the child exits.
            close(out[0]);
            close(out[1]);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        // The parent drops its write end for the same reason. Otherwise a read would block rather
        // than end after the child exits.
        close(out[1]);
        out_ = out[0];
    }
    // Runs on every exit from the test, including a failed ASSERT, so the simulator or bridge is
    // stopped with SIGTERM and reaped with waitpid.
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        if (out_ >= 0) close(out_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The first line the program printed ("" when none came in 10 s).
    std::string firstLine() {
        std::string line;
        // Reads one byte at a time so nothing past the first newline is consumed. The 10 s poll
        // limit applies to each byte, not to the whole line.
        while (out_ >= 0) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) break;
            char c = 0;
            if (read(out_, &c, 1) != 1 || c == '\n') break;
            line += c;
        }
        return line;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

// Each test starts disconnected, with the serial port table reinitialised and the product set to
// kaVeno. TearDown disconnects again and sets the search type back to 0xFFFF.
class PacedLine : public ::testing::Test {
protected:
    void SetUp() override {
        USBDisconnect();
        CPort_Init();
        iConnectProduct = KAVENO_PRODUCT_KAVENO;
    }
    void TearDown() override {
        USBDisconnect();
        SetDevTypeSrch(0xFFFF);
    }
};

TEST_F(PacedLine, EveryConfigurationOverAPacedPseudoTerminal) {
    // The simulator's first output line is the pseudo-terminal path. rfind(prefix, 0) == 0 checks
    // that it starts with /dev/.
    Child sim({KAVENO_SIM_PROGRAM, "--pty", "zarn"});
    const std::string path = sim.firstLine();
    ASSERT_EQ(path.rfind("/dev/", 0), 0u) << path;
    // Port 1 is pointed at the pseudo-terminal and the search is limited to port 1 alone, so the
    // connect can only find this simulated reader.
    ASSERT_EQ(SetComLinux(1, path.c_str()), 1);
    ASSERT_EQ(SetComSrchRange(1, 1), 1);
    ASSERT_EQ(SetDevTypeSrch(1), 1);
    // Cleared first, so the check after the connect sees only errors from this connect.
    lLastCnctErr = 0;
    ASSERT_EQ(usbConnect(), 1);
    EXPECT_EQ(lLastCnctErr, 0);
    expectEveryConfiguration();
    // Restores the search range 1 to 8 that other tests use.
    SetComSrchRange(1, 8);
}

// The text protocol's variable listing (about 950 bytes) takes about a
// second on the line: more than one read window.
TEST_F(PacedLine, TextProtocolListingOverAPacedPseudoTerminal) {
    Child sim({KAVENO_SIM_PROGRAM, "--pty", "zarn"});
    const std::string path = sim.firstLine();
    ASSERT_EQ(path.rfind("/dev/", 0), 0u) << path;
    ASSERT_EQ(SetComLinux(1, path.c_str()), 1);
    ASSERT_EQ(SetComSrchRange(1, 1), 1);
    ASSERT_EQ(SetDevTypeSrch(1), 1);
    ASSERT_EQ(usbConnect(), 1);
    SetComSrchRange(1, 8);
    // iActConfig picks both the record overwritten below and the matching kZarn entry, so the two
    // always describe the same configuration.
    tsDevDat& d = DevDat[0];
    tsProxCfg& c = d.sCfg[d.iActConfig];
    const Configuration& want = kZarn[d.iActConfig];
    // What the listing must bring back.
    c.TimeParms.iIDHoldTO = c.TimeParms.iIDLockOutTm = 0;
    c.IDBitCnts.iIDBitCnt = c.IDBitCnts.iTotalBitCnt = 0;
    c.IDDispParms.iIDDispLen = c.IDDispParms.iFACDispLen = 0;
    c.IDDispParms2.iCrdGnChr0 = c.IDDispParms2.iCrdGnChr1 = 0;
    d.iLUID = 0;
    // The text protocol is switched on only around this one call and off again before any ASSERT,
    // so a failure cannot leave it on for later tests.
    useACPMode = 1;
    const int16_t result = acp_ReadCfg();
    useACPMode = 0;
    ASSERT_EQ(result, 1);
    EXPECT_EQ(d.lLastLibErr, 0);
    EXPECT_EQ(d.iLUID, 0x1234);
    EXPECT_EQ(c.TimeParms.iIDHoldTO, want.blocks[1][2] * 50);
    EXPECT_EQ(c.TimeParms.iIDLockOutTm, want.blocks[1][3] * 50);
    EXPECT_EQ(c.IDBitCnts.iIDBitCnt, want.blocks[0][3]);
    EXPECT_EQ(c.IDBitCnts.iTotalBitCnt, want.blocks[0][4]);
    EXPECT_EQ(c.IDDispParms.iFACDispLen, want.blocks[0][0]);
    EXPECT_EQ(c.IDDispParms.iIDDispLen, want.blocks[0][1]);
    EXPECT_EQ(c.IDDispParms2.iCrdGnChr0, want.blocks[2][2]);
    EXPECT_EQ(c.IDDispParms2.iCrdGnChr1, want.blocks[2][3]);
}

// ser2net passes the paced line at its default settings; the library's
// network reads must take the bytes as they trickle in.
TEST_F(PacedLine, EveryConfigurationThroughSer2net) {
    // An empty path means no ser2net program was found, and the test is skipped rather than
    // failed.
    const std::string ser2net = kaveno::test::ser2netProgram();
    if (ser2net.empty()) GTEST_SKIP() << "ser2net is not installed";
    Child sim({KAVENO_SIM_PROGRAM, "--pty", "zarn"});
    const std::string path = sim.firstLine();
    ASSERT_EQ(path.rfind("/dev/", 0), 0u) << path;
    const int port = kaveno::test::freeLoopbackPort();
    ASSERT_GT(port, 0);
    // mkdtemp replaces the XXXXXX with a unique name and creates the directory that holds the
    // generated configuration file.
    char dir[] = "/tmp/kaveno-ser2net-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string config = std::string(dir) + "/ser2net.yaml";
    ASSERT_TRUE(kaveno::test::writeSer2netConfig(config, port, path));
    {
        Child bridge({ser2net, "-n", "-c", config});
        ASSERT_TRUE(kaveno::test::awaitLoopbackListener(port)) << "ser2net did not start";
        // The connect goes to the bridge on loopback, with search type 2 as in the C network
        // programs.
        ASSERT_EQ(SetIpPort(127, 0, 0, 1, port), 1);
        ASSERT_EQ(SetDevTypeSrch(2), 1);
        ASSERT_EQ(usbConnect(), 1);
        expectEveryConfiguration();
        USBDisconnect();
    }
    std::remove(config.c_str());
    rmdir(dir);
}

}  // namespace
