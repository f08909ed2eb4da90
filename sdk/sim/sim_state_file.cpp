#include "sim/sim_state_file.h"

#include "core/portable.h"
#include "platform/file_util.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <unistd.h>

namespace kaveno::sim {

namespace {

constexpr char kHeaderLine[] = "# kaVeno simulator state 1";

// Far more than every stored item of a few dozen simulated devices.
constexpr std::size_t kMaxStateFileBytes = std::size_t{4} << 20;

bool validName(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

std::string toHex(const uint8_t* bytes, size_t count) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(2 * count);
    for (size_t i = 0; i < count; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

bool fromHex(const std::string& text, std::vector<uint8_t>& bytes) {
    if (text.size() % 2 != 0) return false;
    std::vector<uint8_t> out;
    out.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = kaveno::hexDigit(text[i]);
        const int low = kaveno::hexDigit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        out.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    bytes = std::move(out);
    return true;
}

void putBytes(StateItems& items, const std::string& name, const uint8_t* bytes, size_t count) {
    items[name] = toHex(bytes, count);
}

bool getBytes(const StateItems& items, const std::string& name, uint8_t* bytes, size_t count) {
    const auto it = items.find(name);
    if (it == items.end()) return false;
    std::vector<uint8_t> value;
    if (!fromHex(it->second, value) || value.size() != count) return false;
    for (size_t i = 0; i < count; ++i) bytes[i] = value[i];
    return true;
}

void putU16(StateItems& items, const std::string& name, uint16_t value) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    putBytes(items, name, bytes, 2);
}

bool getU16(const StateItems& items, const std::string& name, uint16_t& value) {
    uint8_t bytes[2];
    if (!getBytes(items, name, bytes, 2)) return false;
    value = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
    return true;
}

StateItems parseStateText(const std::string& text) {
    StateItems items;
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kHeaderLine) return items;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string name = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        std::vector<uint8_t> bytes;
        if (!validName(name) || !fromHex(value, bytes)) continue;
        items[std::move(name)] = std::move(value);
    }
    return items;
}

StateItems readStateFile(const std::string& path) {
    // Read like every other file: only a regular file, opened without
    // waiting (a FIFO or a device never blocks or floods the process), and
    // no larger than any state the simulated devices store.
    std::string text;
    files::RegularFile in(path.c_str());
    if (!in.isOpen() || !in.readRest(text, kMaxStateFileBytes)) return {};
    return parseStateText(text);
}

bool writeStateFile(const std::string& path, const StateItems& items) {
    // A private file beside the target (mode 0600, a name nobody can guess
    // in advance), renamed into place once complete: a reader of the path
    // never sees half a file, and the file holds key material.
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return false;
    FILE* out = fdopen(fd, "wb");
    if (!out) {
        close(fd);
        std::remove(temporary.c_str());
        return false;
    }
    bool ok = std::fprintf(out, "%s\n", kHeaderLine) > 0;
    for (const auto& [name, value] : items) {
        if (!ok) break;
        ok = std::fprintf(out, "%s=%s\n", name.c_str(), value.c_str()) > 0;
    }
    ok = !std::ferror(out) && ok;
    ok = std::fclose(out) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace kaveno::sim
