// Test files for the INI and BLE tests: a private folder, and INI and BLE
// texts with checksum trailers computed with zlib's CRC-32 (independent of the
// library's own table).
#pragma once

#include <zlib.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

namespace initest {

inline uint32_t zcrc(const std::string& text) {
    return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0),
                                       reinterpret_cast<const Bytef*>(text.data()),
                                       static_cast<uInt>(text.size())));
}

inline std::string hex8(uint32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", value);
    return buf;
}

// An INI file: the blob text, the end line and the checksum line.
inline std::string iniFile(const std::string& blobs) {
    const uint32_t crc = zcrc(blobs);
    return blobs + "[EOF]\r\n" + "iEndOfIniFile=" + (crc == 0 ? std::string("0") : hex8(crc)) +
           "\r\n";
}

// One blob in INI form.
inline std::string blob(const std::string& number, const std::string& hdr,
                        const std::string& data) {
    return "[Blob" + number + "]\r\n" + "hdr=" + hdr + "\r\n" + "data=" + data + "\r\n";
}

// Hexadecimal byte list "0A 1B ..." of the given bytes.
inline std::string byteList(const std::vector<uint8_t>& bytes) {
    std::string out;
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
        if (i) out += ' ';
        out += buf;
    }
    return out;
}

// BLE-style trailer on a text that ends with the marker line.
inline std::string withBleTrailer(const std::string& text) {
    return text + "iEndOfHwgFile=" + hex8(zcrc(text));
}

// A private folder under /tmp, removed with everything in it.
class TempDir {
public:
    TempDir() {
        char name[] = "/tmp/kaveno-ini-XXXXXX";
        if (!mkdtemp(name)) throw std::runtime_error("mkdtemp");
        path_ = name;
    }
    ~TempDir() {
        if (DIR* dir = opendir(path_.c_str())) {
            while (dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") unlink((path_ + "/" + name).c_str());
            }
            closedir(dir);
        }
        rmdir(path_.c_str());
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::string write(const std::string& name, const std::string& content) const {
        const std::string p = file(name);
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    // Names of the entries in the folder.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        if (DIR* dir = opendir(path_.c_str())) {
            while (dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") names.push_back(name);
            }
            closedir(dir);
        }
        return names;
    }

private:
    std::string path_;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace initest
