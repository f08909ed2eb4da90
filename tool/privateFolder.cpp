/*
 * Makes private temporary folders and removes them on every exit path, including SIGINT and
 * SIGTERM. Each PrivateFolder claims one of four static slots and, with signals held back, records
 * there the descriptors and names the handler needs. The handler walks the armed slots using only
 * unlinkat on those descriptors and fixed buffers. file() records the latest file name so the
 * handler removes it before the folder, and the destructor disarms the slot after removing the
 * folder.
 */
#include "privateFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif
#if defined(__APPLE__)
#include <stdio.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>

namespace {

// What the signal handler removes: fixed buffers filled before the files
// exist, read by the handler with unlinkat only.
constexpr int kSlots = 4;
constexpr std::size_t kNameSize = 256;

struct CleanupSlot {
    volatile sig_atomic_t armed;
    int parentFd;
    int folderFd;
    char folder[kNameSize];
    char file[kNameSize];
};

CleanupSlot slots[kSlots];

void onSignal(int signalNumber) {
    const int savedErrno = errno;
    for (CleanupSlot& s : slots) {
        if (s.armed == 0) {
            continue;
        }
        // Only the file last given to file() is removed here. If the folder still holds anything
        // else, removing the folder fails.
        if (s.file[0] != '\0') {
            ::unlinkat(s.folderFd, s.file, 0);
        }
        ::unlinkat(s.parentFd, s.folder, AT_REMOVEDIR);
    }
    errno = savedErrno;
    // The handler was reset to the default on entry and the signal is not
    // held back within it: this ends the process as the signal would.
    ::raise(signalNumber);
}

// Signals held back while a slot changes, so the handler never sees half of
// one.
class SlotUpdate {
public:
    SlotUpdate() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set, &previous);
    }
    ~SlotUpdate() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
    SlotUpdate(const SlotUpdate&) = delete;
    SlotUpdate& operator=(const SlotUpdate&) = delete;

private:
    sigset_t previous;
};

// Refuses without writing when the name and its terminating null do not fit: 255 characters fit,
// 256 do not.
bool copyName(char (&to)[kNameSize], const std::string& from) {
    if (from.size() >= kNameSize) {
        return false;
    }
    std::memcpy(to, from.c_str(), from.size() + 1);
    return true;
}

}  // namespace

int renameNoReplace(int fromDir, const char* from, int toDir, const char* to) {
#if defined(__linux__) && defined(SYS_renameat2)
    if (::syscall(SYS_renameat2, fromDir, from, toDir, to, 1 /* RENAME_NOREPLACE */) == 0) {
        return 0;
    }
    // Only the errors meaning the call or flag is unsupported fall through to the link. EEXIST and
    // other failures are returned as they are.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return -1;
    }
#elif defined(__APPLE__) && defined(RENAME_EXCL)
    if (::renameatx_np(fromDir, from, toDir, to, RENAME_EXCL) == 0) {
        return 0;
    }
    if (errno != ENOTSUP && errno != EINVAL) {
        return -1;
    }
#endif
    // No atomic no-replace rename here: a hard link fails when the name
    // exists, and the old name goes afterwards.
    if (::linkat(fromDir, from, toDir, to, 0) != 0) {
        return -1;
    }
    ::unlinkat(fromDir, from, 0);
    return 0;
}

void installCleanupOnSignals() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND restores the default action on entry, and SA_NODEFER lets the raise inside the
    // handler be delivered at once.
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int signalNumber : {SIGINT, SIGTERM}) {
        struct sigaction old {};
        // A signal ignored when the tool started (a background job) stays
        // ignored.
        if (::sigaction(signalNumber, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
            continue;
        }
        ::sigaction(signalNumber, &action, nullptr);
    }
}

DeferredSignals::DeferredSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    blocked = pthread_sigmask(SIG_BLOCK, &set, &previous) == 0;
}

DeferredSignals::~DeferredSignals() {
    if (blocked) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
}

PrivateFolder::PrivateFolder(const std::string& parent, const char* prefix) : parentPath(parent) {
    // An empty parent means the current folder. If the open fails, every descriptor stays -1, so
    // made() is false and the destructor does nothing.
    parentFd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) {
        return;
    }
    SlotUpdate update;
    // When all four slots are taken, the folder is still made but not recorded, so a signal would
    // not remove it.
    for (int i = 0; i < kSlots; ++i) {
        if (slots[i].armed == 0) {
            slot = i;
            break;
        }
    }
    std::random_device random;
    // Each try appends six characters from 0-9 and a-z to the prefix. Up to 32 names are tried,
    // and only EEXIST leads to another try.
    std::mt19937 generator(random() ^ static_cast<unsigned>(::getpid()));
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int attempt = 0; attempt < 32 && folderFd < 0; ++attempt) {
        std::string candidate = prefix;
        for (int i = 0; i < 6; ++i) {
            candidate += digits[generator() % 36];
        }
        if (::mkdirat(parentFd, candidate.c_str(), 0700) != 0) {
            if (errno == EEXIST) {
                continue;
            }
            break;
        }
        // O_NOFOLLOW makes the open fail if the name no longer refers to the folder just made; in
        // that case the name is given up.
        folderFd =
            ::openat(parentFd, candidate.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folderFd < 0) {
            ::unlinkat(parentFd, candidate.c_str(), AT_REMOVEDIR);
            break;
        }
        name = candidate;
    }
    if (folderFd >= 0 && slot >= 0 && copyName(slots[slot].folder, name)) {
        slots[slot].parentFd = parentFd;
        slots[slot].folderFd = folderFd;
        slots[slot].file[0] = '\0';
        slots[slot].armed = 1;
    }
}

PrivateFolder::~PrivateFolder() {
    SlotUpdate update;
    if (folderFd >= 0) {
        removeContents();
        ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
        ::close(folderFd);
    }
    if (slot >= 0) {
        slots[slot].armed = 0;
    }
    if (parentFd >= 0) {
        ::close(parentFd);
    }
}

void PrivateFolder::removeContents() {
    // Whatever the folder holds: the recorded file, and anything a library
    // call left in it.
    const int fd = ::dup(folderFd);
    if (fd < 0) {
        return;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            ::unlinkat(folderFd, entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

std::string PrivateFolder::file(const char* fileName) {
    if (slot >= 0) {
        SlotUpdate update;
        if (!copyName(slots[slot].file, fileName)) {
            slots[slot].file[0] = '\0';
        }
    }
    // Example: parent "out", folder "kt1a2b3c" and file "cfg.bin" give "out/kt1a2b3c/cfg.bin"; an
    // empty parent gives a path relative to the current folder.
    const std::string folder = parentPath.empty() ? name : parentPath + "/" + name;
    return folder + "/" + fileName;
}

int PrivateFolder::moveToParentNoReplace(const char* fileName) {
    if (folderFd < 0) {
        errno = ENOENT;
        return -1;
    }
    return renameNoReplace(folderFd, fileName, parentFd, fileName);
}
