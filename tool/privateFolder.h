#ifndef KESHTOOL_PRIVATEFOLDER_H
#define KESHTOOL_PRIVATEFOLDER_H

#include <signal.h>

#include <string>

// A folder (mode 0700) that only this process uses, made inside a given
// folder for the files of one save or display. The parent folder is opened
// once and everything happens relative to it, so the folder and its file
// stay where they were made even when the parent is renamed meanwhile.
// The folder and what it holds are removed when the object goes, on every
// path, and also when SIGINT or SIGTERM ends the run (see
// installCleanupOnSignals).
class PrivateFolder {
public:
    // `parent`: the folder to make it in; `prefix`: the start of its name.
    PrivateFolder(const std::string& parent, const char* prefix);
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    bool made() const { return folderFd >= 0; }
    // The path of a file in the folder, for the library; the name is also
    // recorded so that a signal removes the file before the folder.
    std::string file(const char* name);
    // Moves the file `name` out of the folder to the same name in the
    // parent, never replacing anything there. 0 on success; -1 with errno
    // set (EEXIST when something appeared at that name).
    int moveToParentNoReplace(const char* name);

private:
    void removeContents();

    std::string parentPath;
    std::string name;
    int parentFd = -1;
    int folderFd = -1;
    int slot = -1;
};

// Renames `from` in folder `fromDir` to `to` in folder `toDir` unless
// something exists at `to`. 0 on success, -1 with errno set otherwise
// (EEXIST when something is at `to`). An atomic no-replace rename where the
// system has one, else a hard link then unlink.
int renameNoReplace(int fromDir, const char* from, int toDir, const char* to);

// Installs the handler of SIGINT and SIGTERM: it removes the private folders
// that exist and their files, then ends the process as the signal would.
void installCleanupOnSignals();

// Holds SIGINT and SIGTERM back while it lives (a library call that writes
// files and restores the reader's state runs to its end); a signal that came
// meanwhile takes effect when it goes.
class DeferredSignals {
public:
    DeferredSignals();
    ~DeferredSignals();
    DeferredSignals(const DeferredSignals&) = delete;
    DeferredSignals& operator=(const DeferredSignals&) = delete;

private:
    bool blocked = false;
    sigset_t previous;
};

#endif
