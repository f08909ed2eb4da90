// CPU per feature-report exchange in-process: configuration reads of a
// simulated Zarn reader (four configurations) in a loop, with library
// logging off and on (to /dev/null). The time per exchange is the time per
// read divided by the exchanges one read makes.
#include "usb_sim_env.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

size_t requestsSent(kaveno::sim::SimulatedDevice& device) {
    size_t n = 0;
    for (const kaveno::sim::TrafficRecord& r : device.traffic())
        if (r.direction == kaveno::sim::TrafficRecord::Direction::ToDevice) ++n;
    return n;
}

void readConfigurations(benchmark::State& state, bool logging) {
    kaveno::test::UsbSimEnv env("zarn");
    if (env.connectAndForget() != 1) {
        state.SkipWithError("connect failed");
        return;
    }
    // Library logging goes to standard error: send it to /dev/null.
    const int savedStderr = dup(STDERR_FILENO);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDERR_FILENO);
    if (logging) setenv("KAVENOAPI_LOGGING", "1", 1);

    kaveno::sim::SimulatedDevice& device = env.sim->device(0);
    if (ReadCfg() != 1) state.SkipWithError("configuration read failed");
    const size_t exchangesPerRead = requestsSent(device);
    device.clearTraffic();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReadCfg());
        // Keep the simulator's traffic log and the pause record from growing.
        device.clearTraffic();
        env.clock->clearPauses();
    }
    state.counters["exchanges/read"] = static_cast<double>(exchangesPerRead);
    state.counters["per_exchange"] =
        benchmark::Counter(static_cast<double>(state.iterations() * exchangesPerRead),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);

    unsetenv("KAVENOAPI_LOGGING");
    dup2(savedStderr, STDERR_FILENO);
    close(savedStderr);
    close(devNull);
}

void BM_ConfigurationRead(benchmark::State& state) { readConfigurations(state, false); }
void BM_ConfigurationReadLogged(benchmark::State& state) { readConfigurations(state, true); }

BENCHMARK(BM_ConfigurationRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConfigurationReadLogged)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
