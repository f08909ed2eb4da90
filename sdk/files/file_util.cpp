#include "files/file_util.h"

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

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a save to `path` writes: the path itself, or the final target of
// the symbolic links it names. False when the links go round.
bool followLinks(const std::string& path, std::string& file) {
    file = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat st;
        if (::lstat(file.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(file.c_str(), &link[0], link.size());
        if (n < 0 || static_cast<std::size_t>(n) >= link.size()) return false;
        link.resize(static_cast<std::size_t>(n));
        file = link.front() == '/' ? link : folderOf(file) + "/" + link;
    }
    return false;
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

ReplacingFile::ReplacingFile(const char* target, mode_t mode) {
    if (!target || !*target) return;
    if (!followLinks(target, target_)) return;

    // An existing file must be one the caller may write, as fopen would
    // find; it is tried without truncating it.
    const int existing = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (existing >= 0) {
        struct stat st;
        const bool regular = ::fstat(existing, &st) == 0 && S_ISREG(st.st_mode);
        ::close(existing);
        if (!regular) return;
        existed_ = true;
        finalMode_ = st.st_mode & 0777;
        owner_ = st.st_uid;
        group_ = st.st_gid;
    } else if (errno != ENOENT) {
        return;
    }

    // A short random name in the same folder; O_EXCL makes sure an existing
    // file is never reused. Until it is complete only the owner may read it.
    std::random_device rd;
    std::mt19937_64 gen((static_cast<uint64_t>(rd()) << 32) ^ rd() ^
                        static_cast<uint64_t>(getpid()));
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    const std::string folder = folderOf(target_);
    for (int attempt = 0; attempt < 32; ++attempt) {
        std::string candidate = folder + "/.kv";
        for (int i = 0; i < 8; ++i) candidate += digits[gen() % 36];
        candidate += ".tmp";
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                              existed_ ? 0600 : mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return;
        }
        if (existed_) {
            // The replacement keeps the owner (where the caller may give it)
            // and the permission bits of the file it replaces.
            if (::fchown(fd, owner_, group_) != 0) {
                // Not the owner's to give: the file stays the caller's.
            }
            if (::fchmod(fd, finalMode_) != 0) {
                ::close(fd);
                ::unlink(candidate.c_str());
                return;
            }
        }
        stream_ = ::fdopen(fd, "w");
        if (!stream_) {
            ::close(fd);
            ::unlink(candidate.c_str());
            return;
        }
        tempPath_ = candidate;
        return;
    }
}

ReplacingFile::~ReplacingFile() {
    if (!committed_) discard();
}

void ReplacingFile::discard() {
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
}

bool ReplacingFile::close() {
    if (!stream_) return !tempPath_.empty() && !closeFailed_;
    if (!closeChecked(stream_)) closeFailed_ = true;
    stream_ = nullptr;
    return !closeFailed_;
}

bool ReplacingFile::commit() {
    if (tempPath_.empty() || committed_) return false;
    if (!close() || std::rename(tempPath_.c_str(), target_.c_str()) != 0) {
        discard();
        return false;
    }
    committed_ = true;
    return true;
}

}  // namespace kaveno::files
