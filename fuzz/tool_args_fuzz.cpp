// KeshTool's command line: the arguments come from the input (separated by
// NUL bytes), the library facade is a substitute whose answers also come
// from the input, and logging goes to a sink that keeps nothing. The run
// happens in a private working folder in which no log file can be created
// (a plain file stands where the log folder would be), and standard output
// goes to /dev/null, so the harness never grows a file.
#include "fuzz_input.h"

#include "IKaVenoSDK.h"
#include "KeshTool.h"
#include "Logger.h"
#include "utility.h"

#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Answers of the substitute facade: each call takes the next input byte.
class InputSdk : public IKaVenoSDK {
public:
    explicit InputSdk(kaveno::fuzz::Input& input) : input_(input) {}

    int16_t kvUsbConnect() override { return small(); }
    int16_t kvUsbDisconnect() override { return small(); }
    int16_t kvReadDevCfgFromSecureFile(const char*) override { return small(); }
    int16_t kvWriteBLEKeyToReader(const char*) override { return small(); }
    int16_t kvWriteBLEDataToReader(const char*) override { return small(); }
    int64_t kvGetLastLibErr() override { return input_.byte() & 1 ? 0x91000000LL : input_.byte(); }
    int16_t kvBeepNow(uint8_t, int16_t) override { return small(); }
    int16_t kvGetLibVersion(int16_t* major, int16_t* minor, int16_t* build) override {
        if (major) *major = input_.byte();
        if (minor) *minor = input_.byte();
        if (build) *build = input_.byte();
        return small();
    }
    const char* kvGetVidPidVendorName() override { return text(); }
    const char* kvGetFullFWVersion() override { return text(); }
    int16_t kvLoadIniFile(const char*) override { return small(); }
    int16_t kvSetDevTypeSrch(int16_t) override { return small(); }
    const char* kvgetLibraryVersion_Beta() override { return text(); }
    int16_t kvGetDevCnt() override { return small(); }
    bool kvResetFactoryDefaults() override { return input_.byte() & 1; }
    bool kaVenoPlusDflts() override { return input_.byte() & 1; }
    int16_t kvWriteCfg() override { return small(); }
    int16_t kvReadCfg() override { return small(); }
    int16_t kvGetLUID() override { return static_cast<int16_t>(input_.u16()); }
    const char* kvGetESN() override { return text(); }
    int16_t kvWriteDevCfgToSecureFile(const char*) override { return small(); }
    int16_t kvWriteDevCfgToFile(const char*) override { return small(); }
    int16_t kvGetDeviceID() override { return static_cast<int16_t>(input_.u16()); }
    uint16_t kvGetMaxConfig() override { return input_.byte() % 12; }
    int16_t kvGetDevType() override { return small(); }
    const char* kvGetFWFilename() override { return text(); }
    int64_t kvGetFirmwareVersion(int16_t, int16_t) override { return input_.u16(); }
    const char* kvGetPartNumberString() override { return text(); }

private:
    // -1, 0, 1, 2 and a few other values.
    int16_t small() { return static_cast<int16_t>(static_cast<int8_t>(input_.byte()) % 4); }
    // A text of up to 31 bytes, or none.
    const char* text() {
        const uint8_t n = input_.byte();
        if (n == 0xFF) return nullptr;
        texts_.push_back(input_.bytes(n % 32));
        return texts_.back().c_str();
    }
    kaveno::fuzz::Input& input_;
    std::vector<std::string> texts_;
};

std::string workFolder;

void removeWorkFolder() {
    if (workFolder.empty()) return;
    unlink((workFolder + "/logs").c_str());
    rmdir(workFolder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char name[] = "/tmp/kaveno-tool-fuzz-XXXXXX";
    if (!mkdtemp(name) || chdir(name) != 0) std::abort();
    workFolder = name;
    std::atexit(removeWorkFolder);
    // A file where the log folder would go: no log file can be opened.
    if (std::FILE* f = std::fopen("logs", "w")) std::fclose(f);
    spdlog::set_default_logger(
        std::make_shared<spdlog::logger>("null", std::make_shared<spdlog::sinks::null_sink_mt>()));
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    Logger::getLoggerInstance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kaveno::fuzz::Input input(data, size);
    // The argument count first, then the arguments up to NUL bytes; paths
    // stay inside the working folder (no '/'), since the tool opens them.
    const int count = 1 + input.byte() % 6;
    std::vector<std::string> args{"KeshTool"};
    for (int i = 0; i < count && !input.empty(); ++i) {
        std::string arg;
        while (!input.empty()) {
            const char c = static_cast<char>(input.byte());
            if (c == '\0') break;
            arg += c;
        }
        if (arg.find('/') != std::string::npos) return -1;
        args.push_back(arg);
    }
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    InputSdk sdk(input);
    ILogger* logger = Logger::getLoggerInstance();
    while (!logger->errorQueue.empty()) logger->errorQueue.pop();
    Utility* utility = Utility::getUtilityInstance(logger);
    {
        KeshTool tool(logger, utility, &sdk);
        tool.executingCommand(static_cast<int>(args.size()) - 1, argv.data() + 1);
    }
    if (!logger->errorQueue.empty()) utility->getErrorMessage(logger->errorQueue.front());
    return 0;
}
