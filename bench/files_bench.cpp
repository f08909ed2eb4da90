// Configuration files: the template file write and read of a simulated
// four-configuration Zarn reader, and the trailer check of a 1 MB protected
// file.
#include "usb_sim_env.h"

#include "files/crc.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// A private folder for the files, removed with its contents at the end.
struct ScratchDir {
    // mkdtemp fills in the XXXXXX in place; when it fails, path stays empty and the destructor
    // skips rmdir.
    ScratchDir() {
        char name[] = "/tmp/kaveno-bench-XXXXXX";
        if (mkdtemp(name)) path = name;
    }
    // The files go first because rmdir removes only an empty directory.
    ~ScratchDir() {
        for (const std::string& f : files) std::remove(f.c_str());
        if (!path.empty()) rmdir(path.c_str());
    }
    // The full path is recorded so the destructor deletes it, and a copy is returned to the
    // caller.
    std::string file(const char* name) {
        files.push_back(path + "/" + name);
        return files.back();
    }
    std::string path;
    std::vector<std::string> files;
};

void BM_TemplateWrite(benchmark::State& state) {
    ScratchDir dir;
    const std::string path = dir.file("reader.hwg");
    kaveno::test::UsbSimEnv env("zarn");
    if (env.connectAndForget() != 1) {
        state.SkipWithError("connect failed");
        return;
    }
    // The old file is removed at the start of each iteration, so every write creates the file anew
    // and never writes over the previous one.
    for (auto _ : state) {
        std::remove(path.c_str());
        if (WriteDevCfgToFile(path.c_str()) != 1) {
            state.SkipWithError("template write failed");
            break;
        }
        // Emptying the simulator's traffic log and the test clock's pause record after each
        // iteration keeps both from growing over thousands of iterations.
        env.sim->device(0).clearTraffic();
        env.clock->clearPauses();
    }
}

void BM_TemplateRead(benchmark::State& state) {
    ScratchDir dir;
    const std::string path = dir.file("reader.hwg");
    kaveno::test::UsbSimEnv env("zarn");
    // The read needs a file, so one is written once from the connected reader before timing
    // starts.
    if (env.connectAndForget() != 1 || WriteDevCfgToFile(path.c_str()) != 1) {
        state.SkipWithError("connect or template write failed");
        return;
    }
    for (auto _ : state) {
        // Only 0 counts as a failed template read here, while the write is checked against 1.
        if (ReadDevCfgFmFile(path.c_str()) == 0) {
            state.SkipWithError("template read failed");
            break;
        }
        env.sim->device(0).clearTraffic();
        env.clock->clearPauses();
    }
}

void BM_TrailerCheck1MB(benchmark::State& state) {
    ScratchDir dir;
    const std::string path = dir.file("large.hwg+");
    {
        std::FILE* f = std::fopen(path.c_str(), "w");
        if (!f) {
            state.SkipWithError("cannot create the file");
            return;
        }
        const std::string line = "; padding line of a large protected configuration file ....\n";
        // Whole 60-byte lines are written while the total stays within 1 MiB less 64 bytes
        // (1048512): 17475 lines, 1048500 bytes, before the trailer is appended.
        for (size_t written = 0; written + line.size() <= (1u << 20) - 64; written += line.size())
            std::fputs(line.c_str(), f);
        std::fclose(f);
    }
    CRC crc;
    // A zero result from generateAppendCRC is success here, and the check runs once untimed so
    // that a rejected file stops the benchmark instead of timing a failing path.
    if (crc.generateAppendCRC(path.c_str()) != 0 || !CheckTamperedFile(path.c_str(), 0)) {
        state.SkipWithError("trailer not appended or not accepted");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(CheckTamperedFile(path.c_str(), 0));
    // Each iteration counts a flat 1 MiB, whatever the file's exact size with its trailer.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1 << 20));
}

BENCHMARK(BM_TemplateWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TemplateRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrailerCheck1MB)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
