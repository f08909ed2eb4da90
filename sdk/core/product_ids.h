// USB product data of the three families, kept in one place: the default
// vendor/product ID pairs, the rows of the built-in USB device list, the
// default device list label and the labels the discovery code recognises.
//
// All IDs live in the F1Ax vendor range, which no USB vendor holds; they are
// the product's own placeholders and are matched exactly.
#pragma once

#include <cstddef>
#include <cstdint>

// Four upper-case hexadecimal digits of each ID, as they appear in the list
// lines and at the start of each label.
#define KAVENO_IDS_KAVENO_VID "F1A0"
#define KAVENO_IDS_KAVENO_PID "0A01"
#define KAVENO_IDS_LUMARO_VID "F1A0"
#define KAVENO_IDS_LUMARO_PID "0B01"
#define KAVENO_IDS_PEKUDO_VID "F1A0"
#define KAVENO_IDS_PEKUDO_PID "0C01"
#define KAVENO_IDS_VANTRO_VID "F1A2"
#define KAVENO_IDS_VANTRO_PID "0201"
#define KAVENO_IDS_ZQ4_VID "F1A3"
#define KAVENO_IDS_ZQ4_PID "0301"
// Vendor name and model of the ZQ4 row; the label is the IDs followed by it.
#define KAVENO_IDS_ZQ4_NAME "Quellin ZQ4 Reader"

// One row line of the device list, in the file syntax.
#define KAVENO_IDS_ROW_LINE(vid, pid, label, mask, compare)                                        \
    "VID=\"" vid "\" PID=\"" pid "\" VENDORNAME=\"" vid ":" pid " " label "\" FILTER1MASK=\"" mask \
    "\" FILTER1COMPARE=\"" compare "\""

namespace kaveno::ids {

// Value of up to four hexadecimal digits, evaluated at compile time so the
// numeric constants and the texts come from the same digits.
constexpr uint16_t hex16(const char* s) {
    uint16_t v = 0;
    for (int i = 0; i < 4 && s[i] != '\0'; ++i) {
        const char c = s[i];
        const int d = (c >= '0' && c <= '9')   ? c - '0'
                      : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                      : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                               : 0;
        v = static_cast<uint16_t>((v << 4) | d);
    }
    return v;
}

// Default vendor/product ID pair of each family: a device with exactly this
// pair belongs to the family without consulting the device list.
inline constexpr uint16_t kKaVenoDefaultVid = hex16(KAVENO_IDS_KAVENO_VID);
inline constexpr uint16_t kKaVenoDefaultPid = hex16(KAVENO_IDS_KAVENO_PID);
inline constexpr uint16_t kLuMaroDefaultVid = hex16(KAVENO_IDS_LUMARO_VID);
inline constexpr uint16_t kLuMaroDefaultPid = hex16(KAVENO_IDS_LUMARO_PID);
// Product ID that interface paths of arriving luMaro readers carry.
inline constexpr uint16_t kLuMaroHotPlugPid = 0x0B02;
inline constexpr uint16_t kPeKudoDefaultVid = hex16(KAVENO_IDS_PEKUDO_VID);
inline constexpr uint16_t kPeKudoDefaultPid = hex16(KAVENO_IDS_PEKUDO_PID);

// The Vantro reader's row: its entry is marked as a Vantro reader.
inline constexpr uint16_t kVantroVid = hex16(KAVENO_IDS_VANTRO_VID);
inline constexpr uint16_t kVantroPid = hex16(KAVENO_IDS_VANTRO_PID);

// The ZQ4 reader's row and the exact label that identifies a ZQ4 reader.
inline constexpr uint16_t kZq4Vid = hex16(KAVENO_IDS_ZQ4_VID);
inline constexpr uint16_t kZq4Pid = hex16(KAVENO_IDS_ZQ4_PID);
inline constexpr char kZq4Label[] =
    KAVENO_IDS_ZQ4_VID ":" KAVENO_IDS_ZQ4_PID " " KAVENO_IDS_ZQ4_NAME;

// Label of a kaVeno reader found by the family's default pair.
inline constexpr char kDefaultLabel[] =
    KAVENO_IDS_KAVENO_VID ":" KAVENO_IDS_KAVENO_PID " Velotra kaVeno Reader";

// The built-in device list, used when no list file is found: the default
// filter pair first, then eight rows.
inline constexpr const char* kBuiltInVidPidList[] = {
    "DEFAULT1MASK=\"8000\" DEFAULT1COMPARE=\"8000\"",
    KAVENO_IDS_ROW_LINE("F1A1", "0101", "Velotra kaVeno Mini", "8000", "8000"),
    KAVENO_IDS_ROW_LINE("F1A1", "0102", "Velotra kaVeno Desk", "8000", "8000"),
    KAVENO_IDS_ROW_LINE(KAVENO_IDS_VANTRO_VID, KAVENO_IDS_VANTRO_PID, "Vantro Desk Reader", "8000",
                        "8000"),
    KAVENO_IDS_ROW_LINE(KAVENO_IDS_ZQ4_VID, KAVENO_IDS_ZQ4_PID, KAVENO_IDS_ZQ4_NAME, "8000",
                        "8000"),
    KAVENO_IDS_ROW_LINE("F1A4", "0401", "Marhold OEM Reader", "8000", "8000"),
    KAVENO_IDS_ROW_LINE("F1A5", "0501", "Istrana Card Reader", "8000", "8000"),
    KAVENO_IDS_ROW_LINE("F1A6", "0601", "Kolbeck Kiosk Reader", "4000", "4000"),
    KAVENO_IDS_ROW_LINE("F1A7", "0701", "Dravin Panel Reader", "2000", "2000"),
};
inline constexpr std::size_t kBuiltInVidPidLines =
    sizeof kBuiltInVidPidList / sizeof kBuiltInVidPidList[0];

}  // namespace kaveno::ids
