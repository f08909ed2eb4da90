#ifndef KESHTOOL_ABOUT_H
#define KESHTOOL_ABOUT_H

#include <cstdint>
#include <string>
#include <vector>

class IKaVenoSDK;

// Values of the "-about" reader report, fetched through the facade and
// formatted as the report prints them. An empty value means "no row".
class About {
public:
    explicit About(IKaVenoSDK* sdk);

    bool isZarnFissReader();
    std::vector<std::string> splitString(const std::string& text, char delimiter);
    std::string makeNullIfNoVersion(const std::string& text);
    std::string addSvnNumber(const std::string& fullVersion);
    std::string getCorrectVersion(const std::string& version, const std::string& fullVersion);

    std::string getSdkVersion();
    std::string getPartNumber();
    std::string getFirmwareFileName();
    std::string getUSBFirmware();
    int getMaximumConfiguartion();
    std::string getFirmwareVersionAsString(int16_t cpu, int16_t kind);
    std::string getBleFWVersionAsString(int16_t cpu, int16_t kind);
    std::string getFullFirmwareVersion();
    std::string getCpu0Application();
    std::string getCpu0Bootloader();
    std::string getCpu0RfModem();
    std::string getCpu1Application();
    std::string getCpu1Bootloader();
    std::string getCpu1RfModem();
    std::string getCpu2Application();
    std::string getCpu2Bootloader();
    std::string getCpu2RfModem();
    std::string getVendorName();
    std::string getESN();
    std::string getLUID();

private:
    IKaVenoSDK* sdk;
};

// One row of the report: its 24-character label, how to get its value, and
// whether an empty value is a failure (code 500) rather than a missing row.
struct AboutRow {
    const char* label;
    std::string (*value)(About& about);
    bool required;
};

// The report rows in print order.
const std::vector<AboutRow>& aboutReportRows();

#endif
