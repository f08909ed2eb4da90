#include "platform/file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>

namespace kaveno::files {

RegularFile::RegularFile(const char* path) {
    if (!path || !*path) return;
    // O_NONBLOCK: opening a FIFO without a writer, or a device, must not
    // wait. The kind is checked on what was opened, not on the name.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

RegularFile::~RegularFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool RegularFile::read(std::string& out, std::size_t count) {
    if (fd_ < 0) return false;
    char buf[4096];
    while (count > 0) {
        const ssize_t n = ::read(fd_, buf, std::min(count, sizeof buf));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
        consumed_ += static_cast<std::size_t>(n);
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool RegularFile::readRest(std::string& out, std::size_t limit) {
    if (consumed_ > limit) return false;
    const std::size_t before = consumed_;
    // One byte past the limit tells a file that is too large.
    if (!read(out, limit - consumed_ + 1)) return false;
    if (consumed_ > limit) {
        out.resize(out.size() - (consumed_ - before));
        return false;
    }
    return true;
}

bool readWholeFile(const char* path, std::string& out) {
    out.clear();
    RegularFile file(path);
    return file.isOpen() && file.readRest(out);
}

bool isReadableRegularFile(const char* path) { return RegularFile(path).isOpen(); }

bool ChunkReader::next(std::string& chunk, std::size_t maxBytes) {
    chunk.clear();
    if (atEnd() || maxBytes == 0) return false;
    const std::size_t limit = std::min(text_.size() - pos_, maxBytes);
    // Look for the line feed within this chunk only: searching the whole
    // rest would make a long text without line feeds cost quadratic time.
    const void* nl = std::memchr(text_.data() + pos_, '\n', limit);
    const std::size_t len =
        nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - (text_.data() + pos_)) + 1
           : limit;
    chunk.assign(text_, pos_, len);
    pos_ += len;
    return true;
}

void ChunkReader::skipLine(std::size_t maxBytes) {
    std::string ignored;
    next(ignored, maxBytes);
}

bool writeAll(FILE* f, const std::string& text) {
    if (text.empty()) return true;
    return std::fwrite(text.data(), 1, text.size(), f) == text.size();
}

bool closeChecked(FILE* f) {
    if (!f) return false;
    bool ok = std::fflush(f) == 0 && !std::ferror(f);
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

namespace {

// Symbolic links followed at most, as the system does.
constexpr int kMaxLinkHops = 40;

void splitPath(const std::string& path, std::string& folder, std::string& name) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
    } else {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

// Opens a folder relative to `base` (an open folder or AT_FDCWD) for use as
// the base of later *at calls. Links inside the folder path are followed by
// the system under its own rules.
int openFolder(int base, const std::string& folder) {
    return ::openat(base, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Whether the system would follow the link `link` (its lstat data) found in
// the folder `dirFd`: in a sticky folder that everyone may write, only a
// link owned by the caller or by the folder's owner is followed, so nobody
// can plant a link there that leads a save elsewhere.
bool mayFollowLink(int dirFd, const struct stat& link) {
    struct stat folder;
    if (::fstat(dirFd, &folder) != 0) return false;
    const bool stickyWorldWritable = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    if (!stickyWorldWritable) return true;
    return link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

FILE* openRegularFileForReading(const char* path) {
    if (!path) return nullptr;
    // Non-blocking, so that opening a FIFO without a writer returns at once.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    FILE* f = ::fdopen(fd, "r");
    if (!f) ::close(fd);
    return f;
}

bool ReplacingFile::resolve(const char* target) {
    std::string folder;
    std::string name;
    splitPath(target, folder, name);
    int dir = openFolder(AT_FDCWD, folder);
    for (int hop = 0; dir >= 0; ++hop) {
        if (name.empty() || name == "." || name == "..") break;
        struct stat st;
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) break;
            // A new file.
            dirFd_ = dir;
            name_ = name;
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            // An existing file: only a regular one is ever replaced; it is not
            // opened when it is anything else (a device, a FIFO, a folder).
            if (!S_ISREG(st.st_mode)) break;
            dirFd_ = dir;
            name_ = name;
            existed_ = true;
            return true;
        }
        if (hop >= kMaxLinkHops || !mayFollowLink(dir, st)) break;
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlinkat(dir, name.c_str(), &link[0], link.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) break;
        link.resize(static_cast<std::size_t>(n));
        // The link's text is relative to the folder holding it.
        splitPath(link, folder, name);
        const int next = openFolder(dir, folder);
        closeFd(dir);
        dir = next;
    }
    closeFd(dir);
    return false;
}

mode_t replacementMode(mode_t replaced, mode_t asked) {
    // The group and the others keep their bits only where the save grants
    // them some access itself: an owner-only save (key material) stays
    // owner-only over a file that everyone could read.
    mode_t keep = S_IRWXU;
    if (asked & S_IRWXG) keep |= S_IRWXG;
    if (asked & S_IRWXO) keep |= S_IRWXO;
    return replaced & keep;
}

ReplacingFile::ReplacingFile(const char* target, mode_t mode) {
    if (!target || !*target || !resolve(target)) return;

    if (existed_) {
        // An existing file must be one the caller may write, as fopen would
        // find; it is tried without truncating it, and never through a link
        // that appeared since it was looked at.
        const int fd = ::openat(dirFd_, name_.c_str(),
                                O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return;
        struct stat st;
        const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        ::close(fd);
        if (!regular) return;
        finalMode_ = replacementMode(st.st_mode, mode);
        owner_ = st.st_uid;
        group_ = st.st_gid;
    }

    // A short random name in the same folder; O_EXCL makes sure an existing
    // file is never reused. Until it is complete only the owner may read it.
    std::random_device rd;
    std::mt19937_64 gen((static_cast<uint64_t>(rd()) << 32) ^ rd() ^
                        static_cast<uint64_t>(getpid()));
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int attempt = 0; attempt < 32; ++attempt) {
        std::string candidate = ".kv";
        for (int i = 0; i < 8; ++i) candidate += digits[gen() % 36];
        candidate += ".tmp";
        const int fd =
            ::openat(dirFd_, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     existed_ ? 0600 : mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return;
        }
        tempName_ = candidate;
        if (existed_) {
            // The replacement keeps the owner (where the caller may give it)
            // and the permission bits of the file it replaces.
            if (::fchown(fd, owner_, group_) != 0) {
                // Not the owner's to give: the file stays the caller's.
            }
            if (::fchmod(fd, finalMode_) != 0) {
                ::close(fd);
                discard();
                return;
            }
        }
        stream_ = ::fdopen(fd, "w+");
        if (!stream_) {
            ::close(fd);
            discard();
        }
        return;
    }
}

ReplacingFile::~ReplacingFile() {
    if (!committed_) discard();
    closeFd(dirFd_);
}

void ReplacingFile::discard() {
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!tempName_.empty() && dirFd_ >= 0) {
        ::unlinkat(dirFd_, tempName_.c_str(), 0);
        tempName_.clear();
    }
}

bool ReplacingFile::contents(std::string& out, std::size_t limit) {
    out.clear();
    if (!stream_ || std::fflush(stream_) != 0 || std::ferror(stream_)) return false;
    const int fd = ::fileno(stream_);
    char buf[4096];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        if (out.size() + static_cast<std::size_t>(n) > limit) return false;
        out.append(buf, static_cast<std::size_t>(n));
        at += n;
    }
}

bool ReplacingFile::append(const std::string& text) {
    // The stream's position is the end of what was written: reading back
    // with pread does not move it.
    return stream_ && writeAll(stream_, text);
}

bool ReplacingFile::close() {
    if (!stream_) return !tempName_.empty() && !closeFailed_;
    bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
    // On the disk before it takes the target's name.
    if (ok && ::fsync(::fileno(stream_)) != 0) ok = false;
    if (std::fclose(stream_) != 0) ok = false;
    stream_ = nullptr;
    if (!ok) closeFailed_ = true;
    return ok;
}

bool ReplacingFile::commit() {
    if (tempName_.empty() || committed_) return false;
    if (!close()) {
        discard();
        return false;
    }
    if (::renameat(dirFd_, tempName_.c_str(), dirFd_, name_.c_str()) != 0) {
        discard();
        return false;
    }
    committed_ = true;
    tempName_.clear();
    // The new name on the disk too; a folder that cannot be synced still
    // holds the complete file.
    ::fsync(dirFd_);
    return true;
}

bool saveText(const char* path, const std::string& text, mode_t mode) {
    ReplacingFile file(path, mode);
    if (!file.isOpen()) return false;
    const bool written = writeAll(file.stream(), text);
    return written && file.commit();
}

}  // namespace kaveno::files
