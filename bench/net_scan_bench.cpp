// Network discovery and the connect scan over a whole /24 of loopback
// addresses, in real time (the system clock).
//
// BM_FindXportSilentSlash24: FindXport(127, 0, 1, 1, 254) with nothing
// answering. Counters: window_ms (the 2.5 s a host gets), ratio (the call's
// time over the window).
//
// BM_ConnectScanSynDroppingSlash24: SetIpPort(127, 0, 2, 0, port) +
// usbConnect over 127.0.2.1-254, where every host drops the SYN (a listener
// with a full accept queue) except two kaveno-sim bridges (a Zarn reader at
// .20, a single-configuration reader at .200, both in one kaveno-sim
// process). Counters: connect_ms (the whole usbConnect), window_ms (the
// 3 s connect window), mandated_ms (the pauses the protocol mandates during
// the connect: the two readers' configuration reads and their probes),
// reads_ratio ((connect_ms - window_ms) / mandated_ms).
//
// Run it in a private network namespace, so nothing else on the machine
// answers: tests/support/netns_run.sh build/bench/net_scan_bench
#include "child_process.h"
#include "pause_counter.h"
#include "syn_droppers.h"
#include "platform/clock.h"

#include "kaVenoAPI.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kDiscoveryWindowMs = 2500;
constexpr double kConnectWindowMs = 3000;

using kaveno::bench::Child;
using kaveno::bench::PauseCounter;
using kaveno::test::SynDroppers;

int countLines(const std::string& file, const std::string& prefix) {
    std::ifstream in(file);
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
}

void BM_FindXportSilentSlash24(benchmark::State& state) {
    double totalMs = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int16_t found = FindXport(127, 0, 1, 1, 254);
        totalMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        ++runs;
        if (found != 0) {
            state.SkipWithError("something answered on the silent range");
            return;
        }
    }
    state.counters["window_ms"] = kDiscoveryWindowMs;
    state.counters["ratio"] = totalMs / static_cast<double>(runs) / kDiscoveryWindowMs;
}

void BM_ConnectScanSynDroppingSlash24(benchmark::State& state) {
    // 254 listeners and their fillers, and the scan's 254 sockets.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 2048 && limit.rlim_max >= 2048) {
        limit.rlim_cur = 2048;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    const int port = 10001;
    std::vector<int> dropping;
    for (int h = 1; h <= 254; ++h)
        if (h != 20 && h != 200) dropping.push_back(h);
    SynDroppers droppers("127.0.2.", dropping, port);
    if (!droppers.ok()) {
        state.SkipWithError("the SYN-dropping listeners could not be set up");
        return;
    }
    char folder[] = "/tmp/kaveno-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string out = std::string(folder) + "/sim.out";
    Child sim({KAVENO_SIM_PROGRAM, "--tcp", std::to_string(port), "--udp", "--bind",
               "127.0.2.20,127.0.2.200", "zarn,singleband"},
              out);
    for (int i = 0; i < 100 && countLines(out, "udp ") < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (countLines(out, "udp ") < 2) {
        state.SkipWithError("kaveno-sim did not start");
        return;
    }
    PauseCounter counter;
    kaveno::platform::setClock(&counter);
    SetIpPort(127, 0, 2, 0, port);
    SetDevTypeSrch(2);
    double totalMs = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int16_t connected = usbConnect();
        totalMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        ++runs;
        if (connected != 1 || GetDevCnt() != 2) {
            state.SkipWithError("the scan did not connect both readers");
            break;
        }
        state.PauseTiming();
        USBDisconnect();
        state.ResumeTiming();
    }
    kaveno::platform::setClock(nullptr);
    std::remove(out.c_str());
    rmdir(folder);
    if (runs == 0) return;
    const double connectMs = totalMs / static_cast<double>(runs);
    const double mandated = static_cast<double>(counter.paused()) / static_cast<double>(runs);
    state.counters["connect_ms"] = connectMs;
    state.counters["window_ms"] = kConnectWindowMs;
    state.counters["mandated_ms"] = mandated;
    if (mandated > 0) state.counters["reads_ratio"] = (connectMs - kConnectWindowMs) / mandated;
}

}  // namespace

BENCHMARK(BM_FindXportSilentSlash24)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ConnectScanSynDroppingSlash24)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_MAIN();
