// The connect scan (SetIpPort(a,b,c,0,port) + usbConnect) over whole host
// ranges of loopback addresses: most hosts drop the SYN (listeners whose
// accept queue is full), a few are simulated bridges, in this process and in
// kaveno-sim processes (several bridges in one process, and one process per
// bridge). The scan enters exactly the readers, in host order, in one connect
// window; every entry then works with its own reader; a full table, a low
// open-file limit and a table that fills mid-scan leave no descriptor behind.
#include "protocol/connect.h"
#include "net/connect_scan.h"
#include "net/ip_connect.h"
#include "net/net_socket.h"
#include "net_clock.h"
#include "network_reader.h"
#include "syn_droppers.h"

#include "core/state.h"
#include "device_table.h"
#include "serial/cport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kaveno::net::test {
namespace {

constexpr uint16_t kLuidBase = 0x4100;

std::string address(int third, int host) {
    return "127.0." + std::to_string(third) + "." + std::to_string(host);
}

// Open descriptors of this process; -1 where the system does not list them.
int openDescriptors() {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    int count = 0;
    while (readdir(dir)) ++count;
    closedir(dir);
    return count;
}

// The process's descriptors are back to count: the library's at once, the
// in-process simulated bridges' once they have seen their clients go (they
// close a client's socket on their own thread), so this gives them a moment.
void expectDescriptorsBackTo(int count) {
    if (count < 0) return;
    int now = openDescriptors();
    for (int i = 0; i < 100 && now != count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        now = openDescriptors();
    }
    EXPECT_EQ(now, count);
}

// A TCP port that is free on every host given of 127.0.third.x.
int freePortOn(int third, const std::vector<int>& hosts) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int probe = boundSocket(SOCK_STREAM, address(third, hosts.front()), 0);
        const int port = boundPort(probe);
        close(probe);
        bool free = true;
        for (int h : hosts) {
            const int fd = boundSocket(SOCK_STREAM, address(third, h), port);
            if (fd < 0)
                free = false;
            else
                close(fd);
            if (!free) break;
        }
        if (free) return port;
    }
    return 0;
}

std::vector<int> allHostsBut(const std::set<int>& bridges) {
    std::vector<int> hosts;
    for (int h = 1; h <= 254; ++h)
        if (!bridges.count(h)) hosts.push_back(h);
    return hosts;
}

// kaveno-sim as a process, serving the bridges of its command line; stopped
// with SIGTERM.
class SimProcess {
public:
    explicit SimProcess(const std::vector<std::string>& args) {
        char name[] = "/tmp/kaveno-scan-sim-XXXXXX";
        const int fd = mkstemp(name);
        output_ = name;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fd, 1);
            std::vector<std::string> all = {KAVENO_SIM_PROGRAM};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fd);
    }
    ~SimProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        std::remove(output_.c_str());
    }
    // Waits until it announced n UDP responders (it is then serving).
    bool awaitBridges(int n) {
        for (int i = 0; i < 100; ++i) {
            std::ifstream in(output_);
            std::string line;
            int seen = 0;
            while (std::getline(in, line))
                if (line.rfind("udp ", 0) == 0) ++seen;
            if (seen == n) return true;
            if (waitpid(pid_, nullptr, WNOHANG) != 0) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

private:
    pid_t pid_ = -1;
    std::string output_;
};

// Network connects only, on an empty table, with a test clock: a wait for a
// peer that stays silent costs 200 ms of real time and its whole length on
// the clock, so the connect window runs out at once for SYN-dropping hosts.
class ConnectScan : public ::testing::Test {
protected:
    void SetUp() override {
        clock_->capPeerWaits(200);
        iCnctDevType = 2;
        iConnectProduct = -1;
        tcpipUSBmode = 0;
        scanWindows();
    }
    void TearDown() override {
        USBDisconnect();
        socket_Close();
        iCnctDevType = 0xFFFF;
        SetIpPort(0, 0, 0, 0, 0);
    }
    // Every entry made active in turn reads its own reader's configuration:
    // the LUID each simulated reader was given.
    void expectEachEntryReadsItsOwnReader(const std::vector<uint16_t>& luids) {
        ASSERT_EQ(GetDevCnt(), static_cast<int16_t>(luids.size()));
        // Backwards, so each entry's connection has been taken over before.
        for (int i = static_cast<int>(luids.size()) - 1; i >= 0; --i) {
            ASSERT_EQ(SetActDev(static_cast<int16_t>(i)), 1);
            EXPECT_EQ(DevDat[i].pPort->IsConn(), 1) << "entry " << i;
            EXPECT_EQ(ReadCfg(), 1) << "entry " << i;
            EXPECT_EQ(GetLUID(), luids[i]) << "entry " << i;
            // The connection follows the active entry: one at a time.
            for (int j = 0; j < GetDevCnt(); ++j) {
                if (j != i) {
                    EXPECT_EQ(DevDat[j].pPort->IsConn(), 0) << "entry " << j;
                }
            }
        }
    }
    kaveno::test::TableGuard table_;
    ScopedNetClock clock_;
};

TEST_F(ConnectScan, EntersExactlyTheReadersOfARangeOfSynDroppersInHostOrder) {
    const std::set<int> readerHosts = {20, 90, 201};
    const std::vector<int> dropping = allHostsBut(readerHosts);
    std::vector<int> all = dropping;
    all.insert(all.end(), readerHosts.begin(), readerHosts.end());
    const int port = freePortOn(1, all);
    ASSERT_GT(port, 0);
    kaveno::test::SynDroppers droppers("127.0.1.", dropping, port);
    ASSERT_TRUE(droppers.ok()) << "the SYN-dropping listeners could not be set up";
    NetworkReader r20(address(1, 20), port, {0x00, 0x20, 0x4A, 0, 0, 0x20}, "zarn");
    NetworkReader r90(address(1, 90), port, {0x00, 0x20, 0x4A, 0, 0, 0x90}, "singleband");
    NetworkReader r201(address(1, 201), port, {0x00, 0x1D, 0x4B, 0, 0x02, 0x01}, "zarn");
    ASSERT_TRUE(r20.started() && r90.started() && r201.started())
        << r20.error() << r90.error() << r201.error();
    r20.reader().setLuid(kLuidBase + 20);
    r90.reader().setLuid(kLuidBase + 90);
    r201.reader().setLuid(kLuidBase + 201);
    const int descriptorsBefore = openDescriptors();

    SetIpPort(127, 0, 1, 0, port);
    ASSERT_EQ(usbConnect(), 1);
    EXPECT_EQ(lLastCnctErr & KV_CNCT_ERR_NOT_FOUND_OR_READ, 0);
    // One connect window for the whole range.
    EXPECT_EQ(scanWindows(), 1u);
    ASSERT_EQ(GetDevCnt(), 3);
    const std::string p = std::to_string(port);
    EXPECT_EQ(std::string(DevDat[0].szDevName), "MAC:00:20:4A:00:00:20 TCP/IP:127.0.1.0;Port:" + p);
    EXPECT_EQ(std::string(DevDat[1].szDevName), "MAC:00:20:4A:00:00:90 TCP/IP:127.0.1.0;Port:" + p);
    EXPECT_EQ(std::string(DevDat[2].szDevName), "MAC:00:1D:4B:00:02:01 TCP/IP:127.0.1.0;Port:" + p);
    EXPECT_EQ(DevDat[0].ucIPAddr[3], 20);
    EXPECT_EQ(DevDat[1].ucIPAddr[3], 90);
    EXPECT_EQ(DevDat[2].ucIPAddr[3], 201);
    // The connect leaves entry 0 active and connected.
    EXPECT_EQ(GetActDev(), 0);
    EXPECT_EQ(DevDat[0].pPort->IsConn(), 1);
    EXPECT_EQ(GetMaxConfig(), 3);
    expectEachEntryReadsItsOwnReader({kLuidBase + 20, kLuidBase + 90, kLuidBase + 201});
    SetActDev(1);
    EXPECT_EQ(GetMaxConfig(), 0) << "entry 1 is the single-configuration reader";

    EXPECT_EQ(USBDisconnect(), 1);
    EXPECT_EQ(socket_IsOpen(), 0);
    expectDescriptorsBackTo(descriptorsBefore);
}

TEST_F(ConnectScan, BridgesOfKavenoSimProcessesOneWithTwoBridgesOneWithOne) {
    const int port = freePortOn(0, {5, 6, 7});
    ASSERT_GT(port, 0);
    const std::string p = std::to_string(port);
    SimProcess two({"--tcp", p, "--udp", "--bind", "127.0.0.5", "--bind", "127.0.0.6", "--mac",
                    "00:20:4A:00:00:05", "zarn,singleband"});
    SimProcess one(
        {"--tcp", p, "--udp", "--bind", "127.0.0.7", "--mac", "00:20:4A:00:00:07", "zarn"});
    ASSERT_TRUE(two.awaitBridges(2));
    ASSERT_TRUE(one.awaitBridges(1));

    SetIpPort(127, 0, 0, 0, port);
    ASSERT_EQ(usbConnect(), 1);
    ASSERT_EQ(GetDevCnt(), 3);
    // --mac is the first bridge's; the next one of the process counts on.
    EXPECT_EQ(std::string(DevDat[0].szDevName), "MAC:00:20:4A:00:00:05 TCP/IP:127.0.0.0;Port:" + p);
    EXPECT_EQ(std::string(DevDat[1].szDevName), "MAC:00:20:4A:00:00:06 TCP/IP:127.0.0.0;Port:" + p);
    EXPECT_EQ(std::string(DevDat[2].szDevName), "MAC:00:20:4A:00:00:07 TCP/IP:127.0.0.0;Port:" + p);
    const uint16_t expectedMax[3] = {3, 0, 3};
    for (int16_t i : {2, 0, 1, 0}) {
        ASSERT_EQ(SetActDev(i), 1);
        EXPECT_EQ(ReadCfg(), 1) << "entry " << i;
        EXPECT_EQ(GetMaxConfig(), expectedMax[i]) << "entry " << i;
        EXPECT_EQ(DevDat[i].ucIPAddr[3], 5 + i);
    }
}

TEST_F(ConnectScan, AFullTableMidScanEntersWhatFitsAndLeavesNothingOpen) {
    const int port = freePortOn(1, {3, 4, 5});
    ASSERT_GT(port, 0);
    NetworkReader three(address(1, 3), port, {0x00, 0x20, 0x4A, 0, 0, 3}, "zarn");
    NetworkReader four(address(1, 4), port, {0x00, 0x20, 0x4A, 0, 0, 4}, "zarn");
    NetworkReader five(address(1, 5), port, {0x00, 0x20, 0x4A, 0, 0, 5}, "zarn");
    ASSERT_TRUE(three.started() && four.started() && five.started());
    const int descriptorsBefore = openDescriptors();
    iDevsFnd = KAVENO_MAX_DEVICES - 2;
    EXPECT_EQ(connectSerialHosts(127, 0, 1, 0, 1, 254, static_cast<uint16_t>(port),
                                 kaveno_IsDevicePresent),
              1);
    EXPECT_EQ(iDevsFnd, KAVENO_MAX_DEVICES);
    EXPECT_EQ(DevDat[KAVENO_MAX_DEVICES - 2].ucIPAddr[3], 3);
    EXPECT_EQ(DevDat[KAVENO_MAX_DEVICES - 1].ucIPAddr[3], 4);
    // The connect window reached host 5 too (its simulated bridge accepts on
    // a thread of its own).
    for (int i = 0; i < 100 && five.connections() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(five.connections(), 1);
    EXPECT_EQ(five.macQueries(), 0) << "host 5 found the table full and was not taken";
    USBDisconnect();
    expectDescriptorsBackTo(descriptorsBefore);
}

// An open-file limit far below the range: the scan runs in batches that fit
// and still enters both readers, in order, and leaks nothing.
TEST_F(ConnectScan, AnOpenFileLimitBelowTheRangeRunsInBatches) {
    const int port = freePortOn(3, {40, 250});
    ASSERT_GT(port, 0);
    const std::string p = std::to_string(port);
    SimProcess sims({"--tcp", p, "--udp", "--bind", "127.0.3.40,127.0.3.250", "--mac",
                     "00:20:4A:00:03:40", "zarn"});
    ASSERT_TRUE(sims.awaitBridges(2));
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int descriptorsBefore = openDescriptors();
    rlimit low = saved;
    low.rlim_cur = 32;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    SetIpPort(127, 0, 3, 0, port);
    const int16_t connected = usbConnect();
    const uint64_t windows = scanWindows();
    const int16_t count = GetDevCnt();
    const int lastHost = count == 2 ? DevDat[1].ucIPAddr[3] : -1;
    USBDisconnect();
    const int descriptorsAfter = openDescriptors();
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(lastHost, 250);
    EXPECT_GT(windows, 1u) << "254 hosts do not fit under 32 descriptors at once";
    if (descriptorsBefore >= 0) {
        EXPECT_EQ(descriptorsAfter, descriptorsBefore);
    }
}

// Scans that cannot try any host: no window, nothing entered, nothing open.
TEST_F(ConnectScan, PortZeroOrAFullTableTriesNothing) {
    const int descriptorsBefore = openDescriptors();
    SetIpPort(127, 0, 1, 0, 0);
    EXPECT_EQ(usbConnect(), 0);
    EXPECT_EQ(GetDevCnt(), 0);
    iDevsFnd = KAVENO_MAX_DEVICES;
    EXPECT_EQ(connectSerialHosts(127, 0, 1, 0, 1, 254, 10001, kaveno_IsDevicePresent), 0);
    EXPECT_EQ(iDevsFnd, KAVENO_MAX_DEVICES);
    iDevsFnd = 0;
    EXPECT_EQ(scanWindows(), 0u);
    expectDescriptorsBackTo(descriptorsBefore);
}

}  // namespace
}  // namespace kaveno::net::test
