// A configuration read of a simulated zarn reader over a pseudo-terminal,
// against the pauses the protocol mandates for it. The mandated pauses are
// counted first on the test clock (which records them instead of sleeping);
// the benchmark then reads on the system clock. The counter "ratio" is the
// measured time over the mandated pauses.
#include "kaVenoAPI.h"
#include "platform/clock.h"
#include "sim/pty_server.h"
#include "sim/sim_backend.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <numeric>

namespace {

std::unique_ptr<kaveno::sim::PtyServer> server;
kaveno::sim::LineSpeed serving = kaveno::sim::LineSpeed::Paced;
double mandatedMs = 0;

bool connectOnce(kaveno::sim::LineSpeed speed) {
    if (server && serving == speed) return true;
    USBDisconnect();
    server.reset();
    serving = speed;
    server = std::make_unique<kaveno::sim::PtyServer>(kaveno::sim::makeModel("zarn"), speed);
    SetComLinux(1, server->path().c_str());
    kaveno::platform::ScopedTestClock clock;
    if (ComConnect(nullptr) != 1) return false;
    clock->clearPauses();
    if (ReadCfg() != 1) return false;
    const std::vector<uint32_t>& pauses = clock->pauses();
    mandatedMs = std::accumulate(pauses.begin(), pauses.end(), 0.0);
    return true;
}

void SerialConfigRead(benchmark::State& state) {
    // Argument 0: the reader answers at 9600 baud, as a real one does;
    // 1: every answer at once.
    if (!connectOnce(state.range(0) == 0 ? kaveno::sim::LineSpeed::Paced
                                         : kaveno::sim::LineSpeed::Fast)) {
        state.SkipWithError("no simulated serial reader");
        return;
    }
    double totalMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (ReadCfg() != 1) {
            state.SkipWithError("configuration read failed");
            return;
        }
        totalMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
    }
    const double perRead = totalMs / static_cast<double>(state.iterations());
    state.counters["mandated_ms"] = mandatedMs;
    state.counters["measured_ms"] = perRead;
    state.counters["ratio"] = mandatedMs > 0 ? perRead / mandatedMs : 0;
}

BENCHMARK(SerialConfigRead)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime()
    ->Arg(0)
    ->Arg(1);

}  // namespace

BENCHMARK_MAIN();
