// A configuration read (ReadCfg) of a Zarn reader over TCP, against the
// pauses the serial protocol mandates on a network line. The reader is
// "kaveno-sim --tcp" on loopback, or "kaveno-sim --pty" behind ser2net.
// Counters: mandated_ms (the fixed pauses of one read), read_ms (the time of
// one read), ratio (read_ms over mandated_ms).
#include "child_process.h"
#include "pause_counter.h"
#include "ser2net_bridge.h"
#include "platform/clock.h"

#include "kaVenoAPI.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using kaveno::bench::Child;
using kaveno::bench::PauseCounter;

// Waits until the file has a line beginning with prefix; that line.
std::string awaitLine(const std::string& file, const std::string& prefix) {
    // Polls up to 100 times, 100 ms apart (about 10 s), reopening the file from the start each
    // time because the child may still be writing it; an empty string means no such line appeared.
    for (int i = 0; i < 100; ++i) {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line))
            if (line.compare(0, prefix.size(), prefix) == 0) return line;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

void readConfigurations(benchmark::State& state, int port) {
    PauseCounter counter;
    SetIpPort(127, 0, 0, 1, port);
    SetDevTypeSrch(2);
    if (usbConnect() != 1) {
        state.SkipWithError("no reader behind the bridge");
        return;
    }
    // The counter is installed only after the connect, so the pauses of the connect are not summed
    // into the mandated pauses of the reads.
    kaveno::platform::setClock(&counter);
    uint64_t reads = 0;
    double spentMs = 0;
    for (auto _ : state) {
        // Each read is timed with its own steady clock, separately from the benchmark's timer, to
        // give read_ms.
        const auto start = std::chrono::steady_clock::now();
        const int16_t result = ReadCfg();
        spentMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        if (result != 1) {
            state.SkipWithError("configuration read failed");
            break;
        }
        ++reads;
    }
    kaveno::platform::setClock(nullptr);
    USBDisconnect();
    // With no reads or no counted pauses there are no counters, which also keeps mandated from
    // being a zero divisor; for example, 5 reads, 2000 ms paused and 2400 ms spent give
    // mandated_ms 400, read_ms 480 and ratio 1.2.
    if (reads == 0 || counter.paused() == 0) return;
    const double mandated = static_cast<double>(counter.paused()) / static_cast<double>(reads);
    state.counters["mandated_ms"] = mandated;
    state.counters["read_ms"] = spentMs / static_cast<double>(reads);
    state.counters["ratio"] = spentMs / static_cast<double>(reads) / mandated;
}

void BM_ConfigReadThroughSimulatedBridge(benchmark::State& state) {
    char folder[] = "/tmp/kaveno-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string out = std::string(folder) + "/sim.out";
    const int port = kaveno::test::freeLoopbackPort();
    std::vector<std::string> args = {KAVENO_SIM_PROGRAM, "--tcp", std::to_string(port), "zarn"};
    if (state.range(0) == 1) args.push_back("--fast");
    Child sim(args, out);
    // The simulator announces its listener with a line beginning "tcp "; on the early return, the
    // Child destructor stops it with SIGTERM.
    if (awaitLine(out, "tcp ").empty()) {
        state.SkipWithError("kaveno-sim did not start");
        return;
    }
    readConfigurations(state, port);
    // The output file is removed before the folder, because rmdir removes only an empty directory.
    std::remove(out.c_str());
    rmdir(folder);
}

void BM_ConfigReadThroughSer2net(benchmark::State& state) {
    const std::string ser2net = kaveno::test::ser2netProgram();
    if (ser2net.empty()) {
        state.SkipWithError("ser2net is not installed");
        return;
    }
    char folder[] = "/tmp/kaveno-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string dir = folder;
    std::vector<std::string> args = {KAVENO_SIM_PROGRAM, "--pty", "zarn"};
    if (state.range(0) == 1) args.push_back("--fast");
    Child sim(args, dir + "/sim.out");
    // The simulator's line beginning with /dev/ is passed whole to the ser2net configuration as
    // the serial device to bridge.
    const std::string line = awaitLine(dir + "/sim.out", "/dev/");
    const int port = kaveno::test::freeLoopbackPort();
    kaveno::test::writeSer2netConfig(dir + "/ser2net.yaml", port, line);
    // The bridge is declared after the simulator, so its destructor runs first and ser2net is
    // stopped before the simulator it reads.
    Child bridge({ser2net, "-n", "-c", dir + "/ser2net.yaml"}, dir + "/ser2net.out");
    // The connect waits for ser2net's listener, so usbConnect does not scan before the port
    // accepts.
    kaveno::test::awaitLoopbackListener(port);
    readConfigurations(state, port);
    for (const char* f : {"/sim.out", "/ser2net.out", "/ser2net.yaml"})
        std::remove((dir + f).c_str());
    rmdir(folder);
}

}  // namespace

// Argument 0: the reader answers at 9600 baud (kaveno-sim's default);
// 1: with --fast, every answer at once.
BENCHMARK(BM_ConfigReadThroughSimulatedBridge)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Arg(0)
    ->Arg(1);
// A fixed count of five reads per argument, because each read is paced in milliseconds by the
// serial protocol's pauses.
BENCHMARK(BM_ConfigReadThroughSer2net)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Arg(0)
    ->Arg(1);
BENCHMARK_MAIN();
