/*
 * Implements the file helpers used by the loaders and savers. readWholeFile reads a file once, and
 * ChunkReader then walks that text in bounded chunks. writeAll and closeChecked report write and
 * close failures. A ReplacingFile's constructor creates a uniquely named temporary file beside the
 * target; close reports whether writing succeeded, commit closes it and renames it over the
 * target, and the destructor removes it unless commit succeeded.
 */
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

bool readWholeFile(const char* path, std::string& out) {
    out.clear();
    if (!path) return false;
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    // One allocation for a regular file of known size (up to 16 MB); the
    // loop below still reads whatever the file holds.
    constexpr std::size_t kReserveLimit = std::size_t{16} << 20;
    struct stat info {};
    if (fstat(fileno(f), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        out.reserve(std::min(static_cast<std::size_t>(info.st_size), kReserveLimit));
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    // fread returns 0 both at end of file and on error, so ferror tells them apart.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool ChunkReader::next(std::string& chunk, std::size_t maxBytes) {
    chunk.clear();
    if (atEnd() || maxBytes == 0) return false;
    // limit is at least 1 here because atEnd was false and maxBytes is nonzero.
    const std::size_t limit = std::min(text_.size() - pos_, maxBytes);
    // Look for the line feed within this chunk only: searching the whole
    // rest would make a long text without line feeds cost quadratic time.
    const void* nl = std::memchr(text_.data() + pos_, '\n', limit);
    // Example: text "ab\ncd" at pos 0 gives len 3 (line feed included) with maxBytes 127, but len
    // 2 with maxBytes 2, leaving "\ncd".
    const std::size_t len =
        nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - (text_.data() + pos_)) + 1
           : limit;
    chunk.assign(text_, pos_, len);
    pos_ += len;
    return true;
}

void ChunkReader::skipLine(std::size_t maxBytes) {
    std::string ignored;
    // Discards one chunk, so a line longer than maxBytes is skipped only in part.
    next(ignored, maxBytes);
}

bool writeAll(FILE* f, const std::string& text) {
    // Empty text succeeds without touching f.
    if (text.empty()) return true;
    return std::fwrite(text.data(), 1, text.size(), f) == text.size();
}

bool closeChecked(FILE* f) {
    if (!f) return false;
    // The flush pushes buffered bytes out so a late write error shows up here; fclose still runs
    // and is checked after a failed flush.
    bool ok = std::fflush(f) == 0 && !std::ferror(f);
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

ReplacingFile::ReplacingFile(const char* target, mode_t mode) {
    // A null or empty target leaves no stream and an empty tempPath_, so isOpen, close and commit
    // all report failure.
    if (!target || !*target) return;
    target_ = target;
    // A random suffix; O_EXCL makes sure an existing file is never reused.
    std::random_device rd;
    std::mt19937_64 gen((static_cast<uint64_t>(rd()) << 32) ^ rd() ^
                        static_cast<uint64_t>(getpid()));
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int attempt = 0; attempt < 32; ++attempt) {
        std::string candidate = target_ + ".tmp-";
        // Eight characters from 36 symbols; EEXIST tries a new name, up to 32 names, and any other
        // open error gives up.
        for (int i = 0; i < 8; ++i) candidate += digits[gen() % 36];
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return;
        }
        stream_ = ::fdopen(fd, "w");
        // On fdopen failure the descriptor is closed and the created file unlinked, so nothing is
        // left behind.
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
    // When already closed, the result is true only if a temporary file exists and the earlier
    // close succeeded; closeFailed_ keeps the first failure across repeated calls.
    if (!stream_) return !tempPath_.empty() && !closeFailed_;
    if (!closeChecked(stream_)) closeFailed_ = true;
    stream_ = nullptr;
    return !closeFailed_;
}

bool ReplacingFile::commit() {
    if (tempPath_.empty() || committed_) return false;
    // The rename happens within the target's folder; on any failure discard removes the temporary
    // file and the target is left untouched.
    if (!close() || std::rename(tempPath_.c_str(), target_.c_str()) != 0) {
        discard();
        return false;
    }
    // committed_ keeps the destructor from running discard and makes a second commit return false.
    committed_ = true;
    return true;
}

}  // namespace kaveno::files
