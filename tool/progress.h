#ifndef KESHTOOL_PROGRESS_H
#define KESHTOOL_PROGRESS_H

#include <cstdio>

// Tells a person at a terminal what the tool is waiting for while a reader
// operation takes seconds: "KeshTool: <what>..." when it starts and "done"
// when it ends, on standard error, and only when standard error is a
// terminal. Standard output, which scripts read, never changes, and nothing
// is written when standard error goes to a file or a pipe.
class Progress {
public:
    explicit Progress(const char* what) : Progress(what, stderr) {}
    // Writes to `out` when it is a terminal.
    Progress(const char* what, std::FILE* out);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

private:
    std::FILE* out_ = nullptr;  // null when nothing is shown
};

#endif
