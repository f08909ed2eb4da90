// The USB device list: rows of vendor ID, product ID, label and filter pair,
// read from a list file or the built-in list, and the queries on the active
// device's row.
#include "core/device_list.h"

#include "core/portable.h"
#include "core/product_ids.h"
#include "core/state.h"

#include <unistd.h>

#include <cctype>
#include <cstring>

tsVidPidList kaVenoVidPid;
int32_t listIndex = 0;
char VidPidVersion[33];
char path[1024];

namespace {

constexpr char kListFileName[] = "kaVenoVIDPID.txt";
constexpr char kFallbackListPath[] = "/home/velotra/kaVenoVidPid.txt";
// Characters of a label that are kept.
constexpr std::size_t kLabelChars = 45;
// Room for a hexadecimal value and some excess; only four digits are read.
constexpr std::size_t kHexValueSize = 8;
constexpr int kHexDigits = 4;

// Copies src into dst of the given size, truncating; dst stays terminated.
void copyBounded(char* dst, std::size_t size, const char* src) {
    if (size == 0) return;
    const std::size_t n = strnlen(src, size - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// Appends src to the terminated text in dst, truncating.
void appendBounded(char* dst, std::size_t size, const char* src) {
    const std::size_t used = strnlen(dst, size);
    if (used + 1 >= size) return;
    copyBounded(dst + used, size - used, src);
}

// Reads up to four leading hexadecimal digits; false when there is none.
bool readHex(const char* text, uint64_t& value) {
    uint64_t v = 0;
    int n = 0;
    for (; n < kHexDigits; ++n) {
        const int d = kaveno::hexDigit(text[n]);
        if (d < 0) break;
        v = (v << 4) | static_cast<uint64_t>(d);
    }
    if (n == 0) return false;
    value = v;
    return true;
}

// The hexadecimal value of key in line; a missing or unreadable value leaves
// value unchanged.
bool keyHex(const char* line, const char* key, uint64_t& value) {
    char text[kHexValueSize];
    parseStrValue(line, key, text, sizeof text);
    return readHex(text, value);
}

bool rowIndexValid(int32_t index) { return index >= 0 && index < KAVENO_VIDPID_ROWS; }

// Row of the USB device list through which the active device was found, or
// null when it was found by the default pair.
const tsVidPidRow* activeRow() {
    const int32_t index = kaveno::activeEntry().iVidPidIndex;
    return rowIndexValid(index) ? &kaVenoVidPid.row[index] : nullptr;
}

bool networkSocketOpen() { return (tcpipUSBmode & 1) != 0; }

uint64_t filterValue(int16_t filter, bool mask) {
    if (kaveno::hasActiveDevice() && kaveno::activeEntry().iProduct == KAVENO_PRODUCT_KAVENO &&
        filter == 1) {
        if (const tsVidPidRow* row = activeRow())
            return mask ? row->FILTER1MASK : row->FILTER1COMPARE;
    }
    if (filter == 1) return mask ? kaVenoVidPid.DEFAULT1MASK : kaVenoVidPid.DEFAULT1COMPARE;
    return 0;
}

}  // namespace

void parseStrValue(const char* line, const char* key, char* buf, std::size_t size) {
    if (buf == nullptr || size == 0) return;
    std::memset(buf, 0, size);
    if (line == nullptr || key == nullptr) return;
    const char* found = std::strstr(line, key);
    if (found == nullptr) return;
    const char* open = found + std::strlen(key);
    if (*open != '"') return;
    const char* start = open + 1;
    const char* close = std::strchr(start, '"');
    if (close == nullptr) return;
    const std::size_t n = static_cast<std::size_t>(close - start);
    std::memcpy(buf, start, n < size - 1 ? n : size - 1);
}

void fillvidpidList(const char* line) {
    if (line == nullptr || !rowIndexValid(listIndex)) return;

    uint64_t value = 0;
    if (keyHex(line, "DEFAULT1MASK=", value)) kaVenoVidPid.DEFAULT1MASK = value;
    if (keyHex(line, "DEFAULT1COMPARE=", value)) kaVenoVidPid.DEFAULT1COMPARE = value;

    uint64_t vid = 0;
    uint64_t pid = 0;
    keyHex(line, "VID=", vid);
    keyHex(line, "PID=", pid);

    // The filter pair goes to the next free row even when this line defines
    // no row; the next row line may give its own.
    tsVidPidRow& row = kaVenoVidPid.row[listIndex];
    if (keyHex(line, "FILTER1MASK=", value)) row.FILTER1MASK = value;
    if (keyHex(line, "FILTER1COMPARE=", value)) row.FILTER1COMPARE = value;

    char label[kLabelChars + 1];
    parseStrValue(line, "VENDORNAME=", label, sizeof label);

    if (vid != 0 && pid != 0 && label[0] != '\0') {
        row.VID = static_cast<uint16_t>(vid);
        row.PID = static_cast<uint16_t>(pid);
        copyBounded(row.VENDORNAME, sizeof row.VENDORNAME, label);
        ++listIndex;
    }
}

void LoadkaVenoVidPidListFile() {
    std::memset(kaVenoVidPid.row, 0, sizeof kaVenoVidPid.row);

    FILE* file = nullptr;
    if (kaveno::fopen_s(&file, kListFileName, "r") == 0) {
        char cwd[sizeof path];
        if (getcwd(cwd, sizeof cwd) == nullptr) cwd[0] = '\0';
        copyBounded(path, sizeof path, cwd);
        appendBounded(path, sizeof path, kListFileName);
    } else {
        kaveno::fopen_s(&file, kFallbackListPath, "r");
    }

    if (file != nullptr) {
        std::memset(VidPidVersion, 0, sizeof VidPidVersion);
        char line[kVidPidLineChars + 1];
        while (std::fgets(line, sizeof line, file) != nullptr) fillvidpidList(line);
        std::fclose(file);
        return;
    }
    for (const char* line : kaveno::ids::kBuiltInVidPidList) fillvidpidList(line);
}

extern "C" {

KAVENO_API const char* GetVidPidVendorName(void) {
    static char label[KAVENO_VIDPID_LABEL_SIZE];
    return kaveno::guarded<const char*>("", [] {
        const char* chosen = kaveno::ids::kDefaultLabel;
        if (kaveno::hasActiveDevice()) {
            const tsDevDat& entry = kaveno::activeEntry();
            if (!networkSocketOpen() && entry.iDevType != 1 && entry.iDevType != 2) {
                if (const tsVidPidRow* row = activeRow()) chosen = row->VENDORNAME;
            } else {
                chosen = "";
            }
            if (entry.iProduct != KAVENO_PRODUCT_KAVENO) chosen = "";
        }
        // A row's label lives in exported data; the copy is always terminated.
        copyBounded(label, sizeof label, chosen);
        return static_cast<const char*>(label);
    });
}

KAVENO_API char getVidPidVendorName_char(int16_t index) {
    return kaveno::guarded<char>(0, [&]() -> char {
        const char* text = GetVidPidVendorName();
        if (index < 0 || static_cast<std::size_t>(index) >= std::strlen(text)) return 0;
        return text[index];
    });
}

KAVENO_API uint64_t GetVidPidFilterMask(int16_t filter) {
    return kaveno::guarded<uint64_t>(0, [&] { return filterValue(filter, true); });
}

KAVENO_API uint64_t GetVidPidFilterCompare(int16_t filter) {
    return kaveno::guarded<uint64_t>(0, [&] { return filterValue(filter, false); });
}

}  // extern "C"

int16_t isZQ4Reader() {
    const char* label = GetVidPidVendorName();
    return label && std::strcmp(label, kaveno::ids::kZq4Label) == 0 ? 1 : 0;
}
