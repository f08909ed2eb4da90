// The library picks the simulated reader through KAVENO_SIM=zarn, as an
// application run would, connects it and loads INI and BLE files into it.
#include "kaVenoAPI.h"
#include "ini_test_files.h"
#include "platform/clock.h"
#include "sim/sim_backend.h"
#include "sim/zarn_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// SetUp fails the test unless KAVENO_SIM is exactly "zarn" and the backend picked by USBConnect is
// a SimBackend, so no later check runs against another backend.
class SimulatedZarn : public ::testing::Test {
protected:
    void SetUp() override {
        const char* models = std::getenv("KAVENO_SIM");
        ASSERT_NE(models, nullptr);
        ASSERT_EQ(std::string(models), "zarn");
        ASSERT_EQ(USBConnect(nullptr), 1);
        auto* sim = dynamic_cast<kaveno::sim::SimBackend*>(&kaveno::usb::backend());
        ASSERT_NE(sim, nullptr);
        // zarn_ points at the backend's first model and does not own it; TearDown disconnects
        // after each test.
        zarn_ = &sim->model<kaveno::sim::ZarnReader>(0);
    }
    void TearDown() override { USBDisconnect(); }

    kaveno::platform::ScopedTestClock clock_;
    kaveno::sim::ZarnReader* zarn_ = nullptr;
    initest::TempDir dir_;
};

TEST_F(SimulatedZarn, ThreeBlobIniFileLoadsAndATamperedCopyIsRefused) {
    const std::string blobs = initest::blob("1", "0A 0B 04 01", "11 12 13 14") +
                              initest::blob("2", "0A 0B 02 02", "21 22") +
                              initest::blob("3", "0A 0C 05 03", "31 32 33 34 35");
    const std::string file = initest::iniFile(blobs);
    ASSERT_EQ(LoadIniFile(dir_.write("three.ini", file).c_str()), 1);
    EXPECT_EQ(zarn_->secureData(0x0A, 0x0B, 1), (Bytes{0x11, 0x12, 0x13, 0x14}));
    EXPECT_EQ(zarn_->secureData(0x0A, 0x0B, 2), (Bytes{0x21, 0x22}));
    EXPECT_EQ(zarn_->secureData(0x0A, 0x0C, 3), (Bytes{0x31, 0x32, 0x33, 0x34, 0x35}));
    // Header bytes are h0, h1, data length and h3: the 5 and the 3 select the third blob and
    // exactly its five bytes.
    const Bytes header{0x0A, 0x0C, 5, 3};
    Bytes back(5, 0);
    ASSERT_TRUE(ReadSecureData(header.data(), back.data()));
    EXPECT_EQ(back, (Bytes{0x31, 0x32, 0x33, 0x34, 0x35}));

    std::string tampered = file;
    // find returns the first "21 22", the second blob's data, so the text becomes "31 22" and no
    // longer matches its checksum line.
    tampered[tampered.find("21 22")] = '3';
    zarn_->clearTraffic();
    EXPECT_EQ(LoadIniFile(dir_.write("tampered.ini", tampered).c_str()), 0);
    EXPECT_EQ(GetLastLibErr(), 0x91000000LL);
    // The cleared traffic stays empty, so the checksum is checked before any report reaches the
    // reader.
    EXPECT_TRUE(zarn_->traffic().empty());
}

TEST_F(SimulatedZarn, BleDataSavedFromTheReaderLoadsBackIntoIt) {
    Bytes data(384);
    // Byte i holds the low 8 bits of i*13+5; for example i=20 gives 265, stored as 9.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13 + 5);
    std::copy(data.begin(), data.end(), zarn_->bleData().begin());
    const std::string path = dir_.file("ble.hwg+");
    ASSERT_EQ(WriteBLEDataToFile(path.c_str()), 1);
    // With the reader's area zeroed, the final equality can only come from the file.
    zarn_->bleData().fill(0);
    ASSERT_EQ(WriteBLEDataToReader(path.c_str()), 1);
    EXPECT_EQ(Bytes(zarn_->bleData().begin(), zarn_->bleData().end()), data);
}

}  // namespace
