#include "KeshTool.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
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
