// Raw feature report dump: the reader's answers to the configuration read
// commands, for every configuration, recorded in a text file.
#include "core/state.h"
#include "platform/file_util.h"
#include "protocol/config_read.h"
#include "protocol/exchange.h"

#include <cstdio>

namespace {

using kaveno::protocol::Report;

// The commands whose answers the dump records (0x86 is not among them).
constexpr uint8_t kDumpCommands[] = {0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x87, 0x88,
                                     0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F};

bool writeBytes(FILE* file, const Report& bytes) {
    for (uint8_t b : bytes)
        if (std::fprintf(file, "%02X ", b) < 0) return false;
    return true;
}

// One configuration's fifteen exchanges. false when an exchange or a write
// of the file failed.
bool dumpConfiguration(FILE* file) {
    for (uint8_t command : kDumpCommands) {
        Report request{};
        request[0] = command;
        if (!kaveno::protocol::usbSend(request)) return false;
        if (std::fputs("Tx: ", file) < 0 || !writeBytes(file, request)) return false;
        Report answer{};
        if (!kaveno::protocol::usbReceive(answer)) return false;
        if (std::fputs("\nRx: ", file) < 0 || !writeBytes(file, answer) ||
            std::fputs("\n", file) < 0)
            return false;
    }
    return true;
}

void selectConfiguration(uint8_t config) {
    kaveno_SendSelectActConfig(config);
    SetActConfig(config);
}

int16_t dump(const char* fileName) {
    if (fileName == nullptr || !kaveno::activeIsKaVeno()) return 0;
    const uint16_t maxConfig = GetMaxConfig();
    // Saved like every other file: complete or not at all, and a failed dump
    // leaves the path as it was.
    kaveno::files::ReplacingFile out(fileName);
    if (!out.isOpen()) return 0;
    FILE* file = out.stream();

    const uint8_t remembered = maxConfig > 0 ? kaveno::activeEntry().iActConfig : 0;
    bool ok = std::fputs("# 8 byte USB Feature Reports\n", file) >= 0 &&
              std::fputs(maxConfig > 0 ? "# Reader Type KaVenoPlus\n" : "# Reader Type KaVeno\n",
                         file) >= 0;
    for (int c = 0; ok && c <= maxConfig; ++c) {
        selectConfiguration(static_cast<uint8_t>(c));
        if (maxConfig > 0) ok = std::fprintf(file, "# Configuration %d\n", c + 1) >= 0;
        if (ok) ok = dumpConfiguration(file);
    }
    selectConfiguration(remembered);
    if (ok) ok = std::fputs("# End", file) >= 0;
    return ok && out.commit() ? 1 : 0;
}

}  // namespace

extern "C" KAVENO_API int16_t DumpRawFeatureReports(const char* fileName) {
    return kaveno::guarded<int16_t>(0, [&] { return dump(fileName); });
}
