// Helpers of the configuration file tests: a private temporary folder, whole
// file reads and writes, and zlib's CRC-32 as the independent checksum.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace filestest {

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline bool fileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

inline std::string dataFile(const char* name) {
    return std::string(KAVENO_FILES_TEST_DATA) + "/" + name;
}

// CRC-32 by zlib, formatted as the trailers show it.
inline unsigned long zlibCrc(const std::string& text) {
    return crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(text.data()),
                 static_cast<uInt>(text.size()));
}

inline std::string hex8(unsigned long value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(value));
    return buf;
}

// A protected configuration file made from `text` with the independent CRC.
inline std::string withHwgTrailer(const std::string& text) {
    return text + "/--- iEndOfHwgFile \niEndOfHwgFile = " + hex8(zlibCrc(text));
}

// A private folder that is removed with everything in it.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/kaveno-files-XXXXXX";
        const char* made = ::mkdtemp(tmpl);
        if (made) path_ = made;
    }
    ~TempDir() {
        if (path_.empty()) return;
        if (DIR* d = ::opendir(path_.c_str())) {
            while (dirent* e = ::readdir(d)) {
                const std::string name = e->d_name;
                if (name != "." && name != "..") ::unlink((path_ + "/" + name).c_str());
            }
            ::closedir(d);
        }
        ::rmdir(path_.c_str());
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }
    // Names of the entries in the folder.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        if (DIR* d = ::opendir(path_.c_str())) {
            while (dirent* e = ::readdir(d)) {
                const std::string name = e->d_name;
                if (name != "." && name != "..") names.push_back(name);
            }
            ::closedir(d);
        }
        return names;
    }

private:
    std::string path_;
};

}  // namespace filestest
