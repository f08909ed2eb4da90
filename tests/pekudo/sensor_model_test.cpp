// The simulated sensor on its own, driven report by report: commit with the
// mask, the read-only cycle count, the stored state that KAVENO_SIM_STATE
// keeps between runs.
#include "../sim/wire.h"

#include "sim/pekudo_sensor.h"
#include "sim/sim_backend.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace kaveno::sim::test {
namespace {

// The report carries the command code and one further byte; the remaining six bytes are zero.
Report cmd(uint8_t code, uint8_t second = 0) { return Report{code, second, 0, 0, 0, 0, 0, 0}; }

TEST(PekudoSensorModel, KeepsWrittenBlocksOnlyWhenTheCommitMaskNamesThem) {
    SimBackend backend("pekudo");
    auto& sensor = backend.model<PekudoSensor>(0);
    Wire wire(backend, 0);
    const Report walkUp{0x03, 0x02, 1, 2, 3, 4, 5, 6};
    const Report idle{0x01, 0x05, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(wire.write(cmd(0x83), walkUp));
    ASSERT_TRUE(wire.write(cmd(0x85), idle));
    // The mask 0x08 is bit 3 alone, so only block 3 is kept; keeping block 5 as well would need
    // bit 5, 0x20.
    ASSERT_TRUE(wire.send(cmd(0x90, 0x08)));
    EXPECT_EQ(sensor.block(3), walkUp);
    EXPECT_EQ(sensor.block(5), PekudoSensor::factoryDefaults()[5]) << "not in the mask";
    EXPECT_EQ(wire.query(cmd(0x83)), walkUp);
    EXPECT_FALSE(sensor.pendingBlock(5)) << "a commit ends every pending write";
}

TEST(PekudoSensorModel, TheCycleCountIsReadOnly) {
    SimBackend backend("pekudo");
    Wire wire(backend, 0);
    // Byte 2 is written as 0x77, but the query returns 0x10 there, the model's own cycle count,
    // while the other seven bytes come back as written.
    ASSERT_TRUE(wire.write(cmd(0x80), Report{1, 2, 0x77, 4, 5, 6, 7, 8}));
    ASSERT_TRUE(wire.send(cmd(0x90, 0x01)));
    EXPECT_EQ(wire.query(cmd(0x80)), (Report{1, 2, 0x10, 4, 5, 6, 7, 8}));
}

TEST(PekudoSensorModel, RefusesUnknownCommandsAndDataWithoutAWrite) {
    SimBackend backend("pekudo");
    Wire wire(backend, 0);
    EXPECT_FALSE(wire.send(cmd(0x8C)));
    // A report starting with 0x01 is data; without a write command before it, the model refuses
    // it.
    EXPECT_FALSE(wire.send(Report{0x01, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(wire.send(cmd(0x90)) && wire.receive()) << "a commit has no answer";
}

TEST(PekudoSensorModel, StateFileKeepsBlocksLuidAndTheMeasurement) {
    char templ[] = "pekudo-state-XXXXXX";
    // mkstemp creates the file, reserving its name, and closing the descriptor leaves an empty
    // file for the backend to use as its state.
    const int fd = mkstemp(templ);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string path = templ;
    {
        // The inner scope destroys this backend before the file is appended to, so whatever the
        // second backend reads must be in the file by the time the scope ends.
        SimBackend backend("pekudo", path);
        Wire wire(backend, 0);
        ASSERT_TRUE(wire.write(cmd(0x81), Report{4, 3, 0, 0, 0, 0, 0, 0}));
        ASSERT_TRUE(wire.send(cmd(0x90, 0x02)));
        // This 0x8A write is followed by no commit, yet the second backend still answers with it.
        ASSERT_TRUE(wire.write(cmd(0x8A), Report{0, 0x34, 0x12, 0, 0, 0, 0, 0}));
    }
    {
        // A measurement given in the state file by hand.
        std::ofstream out(path, std::ios::app);
        // The values are read as hex bytes: distance=32 returns as 0x32 and status=05 as 0x05 in
        // the 0x8F answer.
        out << "dev0.distance=32\ndev0.status=05\n";
    }
    SimBackend backend("pekudo", path);
    Wire wire(backend, 0);
    EXPECT_EQ(wire.query(cmd(0x81)), (Report{4, 3, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(wire.query(cmd(0x8A)), (Report{0x34, 0x12, 0x12, 0x04, 1, 0, 0, 7}));
    EXPECT_EQ(wire.query(cmd(0x8F)), (Report{0x05, 0x32, 0, 0, 0, 0, 0, 0}));
    std::remove(path.c_str());
}

}  // namespace
}  // namespace kaveno::sim::test
