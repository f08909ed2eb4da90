// Small file helpers of the operating system floor, shared by every module
// that reads or saves files (configuration files, dumps, the simulated
// readers' state): reading a file whole, walking text in bounded line chunks,
// and replacing a file through a temporary file in the same folder.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>

namespace kaveno::files {

// The most of a file any of the configuration file formats can need; a
// larger file is not one of them.
constexpr std::size_t kMaxFileBytes = std::size_t{16} << 20;

// A regular file opened for reading. Any other kind of location (a FIFO, a
// device, a folder) counts as a file that does not open: opening never
// blocks, and the kind is checked on the opened descriptor.
class RegularFile {
public:
    explicit RegularFile(const char* path);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Appends at most `count` more bytes (fewer at the end of the file).
    // False when a read fails.
    bool read(std::string& out, std::size_t count);
    // Appends the rest of the file; false when a read fails or the file holds
    // more than `limit` bytes in all.
    bool readRest(std::string& out, std::size_t limit = kMaxFileBytes);

private:
    int fd_ = -1;
    std::size_t consumed_ = 0;
};

// Reads a whole regular file of at most kMaxFileBytes in binary mode. False
// when it is no such file or a read fails; `out` then holds nothing useful.
bool readWholeFile(const char* path, std::string& out);

// True when `path` names a regular file that can be opened for reading;
// never blocks on a FIFO or device.
bool isReadableRegularFile(const char* path);

// Walks a text held in memory the way a line reader with a fixed buffer
// would: each chunk is at most `maxBytes` bytes and ends after the first line
// feed, so a longer line arrives as several chunks. Byte-level access lets a
// parser match literal text at the current position.
class ChunkReader {
public:
    explicit ChunkReader(const std::string& text) : text_(text) {}

    // Next chunk; false when nothing is left.
    bool next(std::string& chunk, std::size_t maxBytes);
    // Skips at most `maxBytes` bytes up to and including the next line feed.
    void skipLine(std::size_t maxBytes);

    bool atEnd() const { return pos_ >= text_.size(); }
    // Next byte as an unsigned value, or -1 at the end.
    int peek() const { return atEnd() ? -1 : static_cast<unsigned char>(text_[pos_]); }
    void advance() {
        if (!atEnd()) ++pos_;
    }
    std::size_t position() const { return pos_; }

private:
    const std::string& text_;
    std::size_t pos_ = 0;
};

// The chunk ends with a line feed.
inline bool hasLineEnd(const std::string& chunk) { return !chunk.empty() && chunk.back() == '\n'; }

// A save that replaces `target` only once it is complete, and otherwise acts
// like opening the path with fopen(path, "w"): an existing target that the
// caller may not write is refused; a symbolic link is followed and its target
// replaced, but only where the system itself would follow it (in a sticky
// folder that everyone may write, only a link owned by the caller or by the
// folder's owner); an existing file keeps its permission bits (and, where
// allowed, its owner), a new one gets `mode` less the umask. A replacement
// never grants more than `mode` does: where `mode` gives the group or the
// others no access at all (an owner-only file such as one holding key
// material), the replacement gives them none either, whatever the file it
// replaces allowed (see replacementMode).
//
// The folder of the file replaced is opened once, and everything happens
// relative to it: the text goes to a new temporary file with a short name in
// that folder, is read back and extended (the checksum trailer) and synced
// through the one descriptor, and `commit` renames it into place in the same
// folder. So the save lands whole in the folder it started in, even when that
// folder is renamed meanwhile, or leaves nothing. A temporary file that is not
// committed is removed, so the target never holds a half-written file and a
// failed save leaves the previous file as it was. An existing target that is
// not a regular file (a device, a FIFO, a folder) is never replaced.
// The permission bits of a file that replaces one with the bits `replaced`,
// for a save that asks for `asked`: the replaced file's bits, less those of
// the group and of the others where `asked` grants them none.
mode_t replacementMode(mode_t replaced, mode_t asked);

class ReplacingFile {
public:
    explicit ReplacingFile(const char* target, mode_t mode = 0666);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    bool isOpen() const { return stream_ != nullptr; }
    FILE* stream() { return stream_; }

    // Everything written so far, read back through the same descriptor.
    // False when a write or the read failed, or it is larger than `limit`.
    bool contents(std::string& out, std::size_t limit = kMaxFileBytes);
    // Appends text after what was written; false when it failed.
    bool append(const std::string& text);
    // Flushes, syncs and closes; false when any write, the sync or the close
    // failed.
    bool close();
    // Closes the stream if still open, and renames the file onto the target
    // in the folder opened at the start. False (and the temporary file
    // removed) on any failure.
    bool commit();

private:
    void discard();
    bool resolve(const char* target);

    int dirFd_ = -1;    // the folder of the file replaced
    std::string name_;  // its name in that folder
    std::string tempName_;
    FILE* stream_ = nullptr;
    bool closeFailed_ = false;
    bool committed_ = false;
    bool existed_ = false;
    mode_t finalMode_ = 0;
    uid_t owner_ = 0;
    gid_t group_ = 0;
};

// Saves the text at `path` through a ReplacingFile; true when it is in place.
bool saveText(const char* path, const std::string& text, mode_t mode = 0666);

// Writes all bytes; false on a short write.
bool writeAll(FILE* f, const std::string& text);

// Closes the stream and reports whether every earlier write and the close
// itself succeeded.
bool closeChecked(FILE* f);

// Opens a regular file for reading; anything else (a FIFO, a device, a
// folder) is refused without waiting for it, like a file that does not open.
FILE* openRegularFileForReading(const char* path);

}  // namespace kaveno::files
