#include "sim/legacy_reader.h"

namespace kaveno::sim {

namespace {

// Block layouts as in zarn_reader.cpp. The extended block reads as zeros, so
// a reader of the library stops after its first chunk.
const std::array<Block, 4> kFactoryBlocks = {{
    {5, 9, 0x11, 16, 26, 0x2E, 0x0D, 0x0D},
    {0, 10, 16, 24, 4, 4, 0x00, 0x00},
    {0x03, 0x10, 0x21, 0x23, 0x01, 'L', 0x00, 0x00},
    {0, 0, 0x05, 0x0A, 0x0F, 0x00, 0x00, 0x00},
}};

ReaderProfile legacyProfile() {
    ReaderProfile profile;
    ConfigData config;
    config.blocks = kFactoryBlocks;
    profile.factory.push_back(config);
    profile.luid = 0x0007;
    profile.did = 0x0812;
    profile.partNumber = "KV-LG-0812";
    profile.strings = {
        {device_string::kSerialNumber, "LG0900012"},
        {device_string::kBuildDate, "2014-06-30"},
    };
    profile.hasBeeperVolume = false;
    profile.hasBtle = false;
    profile.keepsExtendedBlock = false;
    return profile;
}

}  // namespace

LegacyReader::LegacyReader() : KaVenoReader("legacy", legacyProfile()) {}

}  // namespace kaveno::sim
