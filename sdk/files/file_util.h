// Small file helpers shared by the configuration file modules: reading a file
// whole, walking text in bounded line chunks, and replacing a file through a
// temporary file in the same folder.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>

namespace kaveno::files {

// Reads the whole file in binary mode. False when it cannot be opened or a
// read fails; `out` then holds nothing useful.
bool readWholeFile(const char* path, std::string& out);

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
inline bool hasLineEnd(const std::string& chunk) {
    return !chunk.empty() && chunk.back() == '\n';
}

// A file that replaces `target` only once it is complete: the text goes to a
// new temporary file in the target's folder, and `commit` renames it into
// place. A temporary file that is not committed is removed, so the target
// never holds a half-written file.
class ReplacingFile {
public:
    // Creates the temporary file with the given permission bits (the process
    // umask applies).
    explicit ReplacingFile(const char* target, mode_t mode = 0666);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    bool isOpen() const { return stream_ != nullptr; }
    FILE* stream() { return stream_; }
    const std::string& tempPath() const { return tempPath_; }

    // Flushes and closes the stream; false when any write or the close failed.
    bool close();
    // Closes the stream if still open, then renames the temporary file onto the
    // target. False (and the temporary file removed) on any failure.
    bool commit();

private:
    void discard();

    std::string target_;
    std::string tempPath_;
    FILE* stream_ = nullptr;
    bool closeFailed_ = false;
    bool committed_ = false;
};

// Writes all bytes; false on a short write.
bool writeAll(FILE* f, const std::string& text);

// Closes the stream and reports whether every earlier write and the close
// itself succeeded.
bool closeChecked(FILE* f);

// Opens a regular file for reading; anything else (a FIFO, a device, a
// folder) is refused without waiting for it, like a file that does not open.
FILE* openRegularFileForReading(const char* path);

}  // namespace kaveno::files
