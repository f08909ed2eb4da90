#include "KeshTool.h"
#include "privateFolder.h"

#include <csignal>
#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    // Output to a pipe that closed early fails as a write, not by a signal
    // that would end the run before its files are cleaned up.
    std::signal(SIGPIPE, SIG_IGN);
    // SIGINT and SIGTERM remove the tool's temporary files, then end the run
    // as they would have.
    installCleanupOnSignals();
    try {
        return runKeshTool(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "KeshTool: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "KeshTool: unexpected failure\n");
    }
    // Every run ends with status 0, also a failed one.
    return 0;
}
