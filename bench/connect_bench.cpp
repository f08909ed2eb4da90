// Connect of 1, 8, 32 and 127 simulated Zarn readers: USBConnect (which reads
// every reader's configurations and firmware words) and USBDisconnect. The
// per_reader counter must stay flat as the table fills.
#include "usb_sim_env.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void BM_ConnectReaders(benchmark::State& state) {
    const int readers = static_cast<int>(state.range(0));
    std::string models = "zarn";
    for (int i = 1; i < readers; ++i) models += ",zarn";
    kaveno::test::UsbSimEnv env(models);
    for (auto _ : state) {
        if (USBConnect(nullptr) != 1 || GetDevCnt() != readers) {
            state.SkipWithError("connect failed");
            break;
        }
        USBDisconnect();
        for (size_t i = 0; i < env.sim->size(); ++i) env.sim->device(i).clearTraffic();
        env.clock->clearPauses();
    }
    state.counters["per_reader"] =
        benchmark::Counter(static_cast<double>(state.iterations() * readers),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_ConnectReaders)->Arg(1)->Arg(8)->Arg(32)->Arg(127)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
