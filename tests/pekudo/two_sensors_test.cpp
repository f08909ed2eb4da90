// Two peKudo sensors in one table: what the library writes back to one
// sensor comes from what it read from that sensor, never from the other.
#include "pekudo_fixture.h"

namespace kaveno::test {
namespace {

using sim::PekudoSensor;
using sim::Report;

// Working block indexes of the sensor (command 0x80 is index 0).
constexpr int kWalkUpKeys2 = 4;  // 0x84: d2 is Reserved2WU
constexpr int kIdle = 5;         // 0x85: d1 is Reserved1I (low 4 bits)

class TwoPekudoSensors : public ::testing::Test {
protected:
    PekudoSensor& sensor(size_t i) { return env.sim->model<PekudoSensor>(i); }

    void storeReserved(size_t i, uint8_t walkUp, uint8_t idle) {
        Report keys2 = sensor(i).block(kWalkUpKeys2);
        keys2[1] = walkUp;
        sensor(i).setBlock(kWalkUpKeys2, keys2);
        Report idleBlock = sensor(i).block(kIdle);
        idleBlock[0] = idle;
        sensor(i).setBlock(kIdle, idleBlock);
    }

    UsbSimEnv env{"pekudo,pekudo"};
};

TEST_F(TwoPekudoSensors, EachSensorGetsBackItsOwnReservedBytes) {
    storeReserved(0, 0x5A, 0x03);
    storeReserved(1, 0x77, 0x0A);
    ASSERT_EQ(env.connect(), 1);
    ASSERT_EQ(GetDevCnt(), 2);

    // Read sensor 0, then sensor 1 (the last read of the process), then
    // write both records of sensor 0.
    for (int16_t index : {0, 1}) {
        ASSERT_EQ(SetActDev(index), 1);
        ASSERT_EQ(ReadCfg(), 1);
    }
    ASSERT_EQ(SetActDev(0), 1);
    sWalkUpParms wu{};
    ASSERT_EQ(GetWalkUpParms(&wu), 1);
    ASSERT_EQ(SetWalkUpParms(&wu), 1);
    sIdleParms idle{};
    ASSERT_EQ(GetIdleParms(&idle), 1);
    ASSERT_EQ(SetIdleParms(&idle), 1);
    ASSERT_EQ(WriteCfg(), 1);

    EXPECT_EQ(sensor(0).block(kWalkUpKeys2)[1], 0x5A);
    EXPECT_EQ(sensor(0).block(kIdle)[0], 0x03);
    EXPECT_EQ(sensor(1).block(kWalkUpKeys2)[1], 0x77) << "the other sensor is untouched";
    EXPECT_EQ(sensor(1).block(kIdle)[0], 0x0A);
}

}  // namespace
}  // namespace kaveno::test
