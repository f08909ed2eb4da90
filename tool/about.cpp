/*
 * Builds the values of the -about report from facade calls and turns packed version words into
 * dotted text. aboutReportRows pairs each printed label with a lambda that calls one getter on an
 * About object. It also flags whether that row may be empty. An empty string means the row is
 * absent, and all-zero versions are blanked the same way. The filename, the full firmware version
 * and the ESN are shown only when isZarnFissReader holds.
 */
#include "about.h"

#include "IKaVenoSDK.h"

#include <cstdio>
#include <sstream>

namespace {

// Image kinds of a processor's version words.
constexpr int16_t kApplication = 0;
constexpr int16_t kBootLoader = 1;
constexpr int16_t kRfModem = 2;

// Highest configuration index of a four-configuration Zarn/Fiss reader.
constexpr uint16_t kZarnFissMaxConfig = 3;

std::string textOrEmpty(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

About::About(IKaVenoSDK* sdk) : sdk(sdk) {}

// Compares the highest configuration index with 3. Such a reader reports 4 configurations through
// getMaximumConfiguartion.
bool About::isZarnFissReader() { return sdk->kvGetMaxConfig() == kZarnFissMaxConfig; }

// Splits with getline, so "1.2-345" on '-' gives {"1.2", "345"}. Empty text gives no parts, and a
// trailing delimiter adds no empty last part.
std::vector<std::string> About::splitString(const std::string& text, char delimiter) {
    std::vector<std::string> parts;
    std::istringstream stream(text);
    std::string part;
    while (std::getline(stream, part, delimiter)) {
        parts.push_back(part);
    }
    return parts;
}

std::string About::makeNullIfNoVersion(const std::string& text) {
    if (text == "0.0.0.0" || text == "0.0.0") {
        return std::string();
    }
    return text;
}

std::string About::addSvnNumber(const std::string& fullVersion) {
    if (fullVersion.empty()) {
        return std::string();
    }
    std::vector<std::string> parts = splitString(fullVersion, '-');
    // "version-build": the build number; any other shape: the whole text.
    if (parts.size() == 2) {
        return parts[1];
    }
    return fullVersion;
}

std::string About::getCorrectVersion(const std::string& version, const std::string& fullVersion) {
    // A blanked version stays blank even when a full version exists, so the row is dropped.
    if (version.empty()) {
        return std::string();
    }
    return version + " " + addSvnNumber(fullVersion);
}

std::string About::getSdkVersion() {
    int16_t major = 0;
    int16_t minor = 0;
    int16_t build = 0;
    // The beta text is appended directly after the build number, and a null beta text adds
    // nothing.
    sdk->kvGetLibVersion(&major, &minor, &build);
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build) +
           textOrEmpty(sdk->kvgetLibraryVersion_Beta());
}

std::string About::getPartNumber() { return textOrEmpty(sdk->kvGetPartNumberString()); }

std::string About::getFirmwareFileName() {
    const char* name = sdk->kvGetFWFilename();
    // A null name or a reader other than Zarn/Fiss gives an empty value, which drops this optional
    // row.
    if (name == nullptr || !isZarnFissReader()) {
        return std::string();
    }
    return name;
}

std::string About::getUSBFirmware() {
    const uint16_t word = static_cast<uint16_t>(sdk->kvGetDeviceID());
    if (word == 0) {
        return std::string();
    }
    // Four 4-bit groups, most significant first, each in decimal.
    return std::to_string((word >> 12) & 0xF) + "." + std::to_string((word >> 8) & 0xF) + "." +
           std::to_string((word >> 4) & 0xF) + "." + std::to_string(word & 0xF);
}

// Index to count: a highest index of 3 gives 4.
int About::getMaximumConfiguartion() { return static_cast<int>(sdk->kvGetMaxConfig()) + 1; }

std::string About::getFirmwareVersionAsString(int16_t cpu, int16_t kind) {
    const uint32_t word = static_cast<uint32_t>(sdk->kvGetFirmwareVersion(cpu, kind));
    return std::to_string((word >> 24) & 0xFF) + "." + std::to_string((word >> 16) & 0xFF) + "." +
           std::to_string((word >> 8) & 0xFF) + "." + std::to_string(word & 0xFF);
}

std::string About::getBleFWVersionAsString(int16_t cpu, int16_t kind) {
    // The BLE processor's words read as major.minor.build (build in the low
    // 16 bits) once it has a boot loader, else as four bytes like the others.
    const uint32_t word = static_cast<uint32_t>(sdk->kvGetFirmwareVersion(cpu, kind));
    // The boot loader of cpu 2 is read whatever cpu was passed. A nonzero word there switches
    // every BLE image to the three-part form.
    const int64_t bootLoader = sdk->kvGetFirmwareVersion(2, kBootLoader);
    std::string result =
        std::to_string((word >> 24) & 0xFF) + "." + std::to_string((word >> 16) & 0xFF);
    if (kind == kBootLoader || bootLoader != 0) {
        return result + "." + std::to_string(word & 0xFFFF);
    }
    return result + "." + std::to_string((word >> 8) & 0xFF) + "." + std::to_string(word & 0xFF);
}

std::string About::getFullFirmwareVersion() {
    const char* version = sdk->kvGetFullFWVersion();
    if (version == nullptr || !isZarnFissReader()) {
        return std::string();
    }
    return version;
}

std::string About::getCpu0Application() {
    // Only the CPU0 application row gets the build number from the full firmware text appended.
    return getCorrectVersion(makeNullIfNoVersion(getFirmwareVersionAsString(0, kApplication)),
                             getFullFirmwareVersion());
}

std::string About::getCpu0Bootloader() {
    return makeNullIfNoVersion(getFirmwareVersionAsString(0, kBootLoader));
}

std::string About::getCpu0RfModem() {
    return makeNullIfNoVersion(getFirmwareVersionAsString(0, kRfModem));
}

std::string About::getCpu1Application() {
    return makeNullIfNoVersion(getFirmwareVersionAsString(1, kApplication));
}

std::string About::getCpu1Bootloader() {
    return makeNullIfNoVersion(getFirmwareVersionAsString(1, kBootLoader));
}

std::string About::getCpu1RfModem() {
    return makeNullIfNoVersion(getFirmwareVersionAsString(1, kRfModem));
}

std::string About::getCpu2Application() {
    return makeNullIfNoVersion(getBleFWVersionAsString(2, kApplication));
}

std::string About::getCpu2Bootloader() {
    return makeNullIfNoVersion(getBleFWVersionAsString(2, kBootLoader));
}

std::string About::getCpu2RfModem() {
    return makeNullIfNoVersion(getBleFWVersionAsString(2, kRfModem));
}

std::string About::getVendorName() { return textOrEmpty(sdk->kvGetVidPidVendorName()); }

std::string About::getESN() {
    const char* esn = sdk->kvGetESN();
    if (esn == nullptr || !isZarnFissReader()) {
        return std::string();
    }
    return esn;
}

std::string About::getLUID() {
    // The cast wraps negative results into 0 to 65535, so -1 gives "65535/0xFFFF" and 4660 gives
    // "4660/0x1234". Eight bytes hold the four hex digits and the terminator.
    const unsigned luid = static_cast<uint16_t>(sdk->kvGetLUID());
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", luid);
    return std::to_string(luid) + "/0x" + hex;
}

// The table is built once, on the first call. Part-Number, USB-Firmware and Vendor Name are the
// required rows. Maximum Configuration and LUID always produce text.
const std::vector<AboutRow>& aboutReportRows() {
    static const std::vector<AboutRow> rows = {
        {"Part-Number          :- ", [](About& a) { return a.getPartNumber(); }, true},
        {"SDK-Version          :- ", [](About& a) { return a.getSdkVersion(); }, false},
        {"Firmware Filename    :- ", [](About& a) { return a.getFirmwareFileName(); }, false},
        {"USB-Firmware         :- ", [](About& a) { return a.getUSBFirmware(); }, true},
        {"Maximum Configuration:- ",
         [](About& a) { return std::to_string(a.getMaximumConfiguartion()); }, false},
        {"CPU0-Application     :- ", [](About& a) { return a.getCpu0Application(); }, false},
        {"CPU0-Boot Loader     :- ", [](About& a) { return a.getCpu0Bootloader(); }, false},
        {"CPU0-RF Modem        :- ", [](About& a) { return a.getCpu0RfModem(); }, false},
        {"CPU1-Application     :- ", [](About& a) { return a.getCpu1Application(); }, false},
        {"CPU1-Boot Loader     :- ", [](About& a) { return a.getCpu1Bootloader(); }, false},
        {"CPU1-RF Modem        :- ", [](About& a) { return a.getCpu1RfModem(); }, false},
        {"CPU2-Application     :- ", [](About& a) { return a.getCpu2Application(); }, false},
        {"CPU2-Boot Loader     :- ", [](About& a) { return a.getCpu2Bootloader(); }, false},
        {"CPU2-RF Modem        :- ", [](About& a) { return a.getCpu2RfModem(); }, false},
        {"Full Firmware Version:- ", [](About& a) { return a.getFullFirmwareVersion(); }, false},
        {"Vendor Name          :- ", [](About& a) { return a.getVendorName(); }, true},
        {"ESN                  :- ", [](About& a) { return a.getESN(); }, false},
        {"LUID                 :- ", [](About& a) { return a.getLUID(); }, false},
    };
    return rows;
}
