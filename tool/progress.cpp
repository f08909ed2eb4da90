/*
 * Prints the start text at once and " done" from the destructor, flushing both so they appear
 * during the wait.
 */
#include "progress.h"

#include <unistd.h>

Progress::Progress(const char* what, std::FILE* out) {
    if (out == nullptr || what == nullptr || isatty(fileno(out)) != 1) return;
    out_ = out;
    std::fprintf(out_, "KeshTool: %s...", what);
    std::fflush(out_);
}

Progress::~Progress() {
    if (out_ == nullptr) return;
    std::fprintf(out_, " done\n");
    std::fflush(out_);
}
