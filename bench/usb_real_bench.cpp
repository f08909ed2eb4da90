// The real USB path (hidapi on a /dev/hidrawN that umockdev fakes, answered
// by a simulated reader) next to the simulated backend: the cost of one
// feature-report exchange, and the time from a plug event to a provisioned
// reader (arrival delivered, held configuration read, protected file loaded,
// read back) next to the pauses that the write must make. Run it with
// LD_PRELOAD=libumockdev-preload.so.0.
#include "mock_bed.h"
#include "usb_sim_env.h"

#include "usb/device_monitor.h"

#include <benchmark/benchmark.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <numeric>
#include <string>

namespace {

using kaveno::test::MockBed;
using kaveno::test::MockReader;

void readLoop(benchmark::State& state, const std::function<size_t()>& reportsSoFar) {
    size_t before = reportsSoFar();
    size_t exchanges = 0;
    for (auto _ : state) {
        if (ReadCfg() != 1) state.SkipWithError("configuration read failed");
        const size_t now = reportsSoFar();
        exchanges += now - before;
        before = now;
    }
    // A send and a receive make one exchange; the rate is over wall time.
    state.counters["exchanges/read"] =
        static_cast<double>(exchanges) / 2 / static_cast<double>(state.iterations());
    state.counters["per_exchange"] =
        benchmark::Counter(static_cast<double>(exchanges) / 2,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SimulatedPathRead(benchmark::State& state) {
    kaveno::test::UsbSimEnv env("zarn");
    if (env.connectAndForget() != 1) return state.SkipWithError("connect failed");
    kaveno::sim::SimulatedDevice& device = env.sim->device(0);
    // The simulator's log of one read gives the reports per read; the log
    // is emptied after every read so it never grows.
    size_t reports = 0;
    readLoop(state, [&] {
        reports += device.traffic().size();
        device.clearTraffic();
        env.clock->clearPauses();
        return reports;
    });
}

void BM_RealPathRead(benchmark::State& state) {
    kaveno::test::TableGuard table;
    kaveno::platform::ScopedTestClock clock;
    MockBed bed;
    MockReader& reader = bed.plug("zarn");
    if (USBConnect(nullptr) != 1) return state.SkipWithError("connect failed");
    readLoop(state, [&] { return static_cast<size_t>(reader.ioctls.load()); });
    USBDisconnect();
}

// A protected file of a zarn reader whose ID hold time is not the factory's.
std::string makeFile() {
    static std::string path;
    if (!path.empty()) return path;
    char folder[] = "/tmp/kaveno-bench-XXXXXX";
    path = std::string(mkdtemp(folder)) + "/bench.hwg+";
    kaveno::test::UsbSimEnv env("zarn");
    env.connect();
    tsTimeParms time{};
    GetTimeParms(&time);
    time.iIDHoldTO = static_cast<int16_t>(time.iIDHoldTO + 50);
    SetTimeParms(&time);
    WriteCfg();
    WriteDevCfgToSecureFile(path.c_str());
    return path;
}

// Plug, deliver the arrival, read what the reader holds, load the file,
// read it back: what python3 -m kaveno provision does per reader.
bool provisionOne(MockBed& bed, const std::string& file, int n) {
    bed.plug("zarn");
    pollfd p{GetDevNoticeFd(), POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1 || ChkDevNotices() != 1) return false;
    const std::string held = file + ".held" + std::to_string(n);
    const std::string back = file + ".back" + std::to_string(n);
    const bool ok = WriteDevCfgToSecureFile(held.c_str()) == 1 &&
                    ReadDevCfgFromSecureFile(file.c_str()) == 1 &&
                    WriteDevCfgToSecureFile(back.c_str()) == 1;
    unlink(held.c_str());
    unlink(back.c_str());
    USBDisconnect();
    return ok;
}

void BM_PlugToProvisioned(benchmark::State& state) {
    const std::string file = makeFile();
    // The pauses the write makes, recorded once on the test clock.
    double pausesMs = 0;
    {
        kaveno::test::TableGuard table;
        kaveno::platform::ScopedTestClock clock;
        kaveno::usb::closeDeviceMonitor();
        MockBed bed;
        GetDevNoticeFd();
        bed.plug("zarn");
        pollfd p{GetDevNoticeFd(), POLLIN, 0};
        ::poll(&p, 1, 10000);
        ChkDevNotices();
        clock->clearPauses();
        ReadDevCfgFromSecureFile(file.c_str());
        pausesMs = std::accumulate(clock->pauses().begin(), clock->pauses().end(), 0.0);
        USBDisconnect();
        kaveno::usb::closeDeviceMonitor();
    }
    kaveno::test::TableGuard table;
    std::unique_ptr<MockBed> bed;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (n % 10 == 0) {
            // One testbed at a time: the old one goes before the next is made.
            kaveno::usb::closeDeviceMonitor();
            bed.reset();
            bed = std::make_unique<MockBed>();
            GetDevNoticeFd();
        }
        state.ResumeTiming();
        if (!provisionOne(*bed, file, n++)) {
            state.SkipWithError("provisioning failed");
            break;
        }
    }
    kaveno::usb::closeDeviceMonitor();
    state.counters["write_pauses_ms"] = pausesMs;
}

BENCHMARK(BM_SimulatedPathRead)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RealPathRead)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PlugToProvisioned)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
