#include "sim/singleband_reader.h"

#include <algorithm>

namespace kaveno::sim {

namespace {

// Block layouts as in zarn_reader.cpp; this generation has no extended
// output format (ExFeatures01 without 0x40), so block 3 byte 7 stays 0.
const std::array<Block, 4> kFactoryBlocks = {{
    {6, 8, 0x11, 24, 26, ':', 0x0D, 0x1C},
    {0, 15, 30, 40, 3, 3, 0x50, 0x20},
    {0x0C, 0x31, 0x2E, 0x2F, 0x11, 'S', '*', 0x00},
    {0, 0, 0x21, 0x42, 0x07, 0x02, 0x02, 0x00},
}};

// Separator/field data in the two-byte header form (12 blocks are read):
// one field definition and one separator definition.
std::array<uint8_t, kExtendedSize> fieldLayout() {
    std::array<uint8_t, kExtendedSize> sfd{};
    const uint8_t bytes[] = {0x0C, 0x11, 0x01, 0x00, 1, 24, 0x02, 0x00, ';'};
    std::copy(std::begin(bytes), std::end(bytes), sfd.begin());
    return sfd;
}

ReaderProfile singleBandProfile() {
    ReaderProfile profile;
    ConfigData config;
    config.blocks = kFactoryBlocks;
    config.extended = fieldLayout();
    profile.factory.push_back(config);
    profile.luid = 0x0042;
    profile.did = 0x0813;
    profile.partNumber = "KV-SB-1250";
    profile.strings = {
        {device_string::kSerialNumber, "SB12500098"},
        {device_string::kPlatformType, "SingleBand LF"},
        {device_string::kFullFirmwareVersion, "0.8.1.3-0420"},
        {device_string::kBuildDate, "2019-11-05"},
        {device_string::kCopyright, "(c) Velotra"},
        {device_string::kCpuInfo, "LF18"},
    };
    profile.hasBeeperVolume = true;
    profile.beeperVolume = 2;
    profile.hasBtle = false;
    profile.keepsExtendedBlock = true;
    return profile;
}

}  // namespace

SingleBandReader::SingleBandReader() : KaVenoReader("singleband", singleBandProfile()) {}

}  // namespace kaveno::sim
