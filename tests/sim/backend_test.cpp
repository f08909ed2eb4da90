// The simulator backend: model lists, paths, report framing, installation.
#include "sim/sim_backend.h"
#include "wire.h"

#include <gtest/gtest.h>

#include "core/product_ids.h"

namespace kaveno::sim {
namespace {

// Collects the path of each enumerated device, in enumeration order.
std::vector<std::string> paths(SimBackend& backend) {
    std::vector<std::string> out;
    for (const usb::HidDeviceInfo& info : backend.enumerate()) out.push_back(info.path);
    return out;
}

TEST(ModelList, NamesOneDevicePerKnownModelInOrder) {
    struct Case {
        const char* list;
        std::vector<std::string> paths;
    };
    // Names are trimmed and case-folded, and a repeated name gets its own index. Empty and unknown
    // names are skipped without using an index, so in "zarn,,bogus,singleband" singleband gets @1.
    // ';' is not a separator, so ";zarn;" is an unknown name and the whole list yields nothing.
    const Case cases[] = {
        {"zarn,singleband", {"sim:zarn@0", "sim:singleband@1"}},
        {"zarn,zarn", {"sim:zarn@0", "sim:zarn@1"}},
        {"legacy", {"sim:legacy@0"}},
        {" Zarn , LEGACY ", {"sim:zarn@0", "sim:legacy@1"}},
        {"zarn,,bogus,singleband", {"sim:zarn@0", "sim:singleband@1"}},
        {"", {}},
        {"junk", {}},
        {",;zarn;", {}},
    };
    for (const Case& c : cases) {
        SimBackend backend(c.list);
        EXPECT_EQ(paths(backend), c.paths) << "\"" << c.list << "\"";
    }
}

TEST(ModelList, DevicesCarryTheKaVenoDefaultPair) {
    SimBackend backend("zarn,singleband,legacy");
    for (const usb::HidDeviceInfo& info : backend.enumerate()) {
        EXPECT_EQ(info.vendorId, ids::kKaVenoDefaultVid) << info.path;
        EXPECT_EQ(info.productId, ids::kKaVenoDefaultPid) << info.path;
    }
}

TEST(ModelList, EachPathOpensItsOwnDevice) {
    SimBackend backend("zarn,zarn");
    // Only the second device gets this LUID, so the answer read through "sim:zarn@1" shows that
    // the path selects device 1.
    backend.reader(1).setLuid(0x0BB8);
    test::Wire second(backend.open("sim:zarn@1"));
    ASSERT_TRUE(second.open());
    const std::optional<Report> luid = second.query({0x8A});
    ASSERT_TRUE(luid);
    // The LUID comes back little-endian in the first two answer bytes: 0xB8 | 0x0B << 8 = 0x0BB8.
    EXPECT_EQ((*luid)[0] | (*luid)[1] << 8, 0x0BB8);
    // Two devices only have indices 0 and 1, so @2 opens nothing, and neither does an empty path.
    EXPECT_FALSE(backend.open("sim:zarn@2"));
    EXPECT_FALSE(backend.open(""));
}

TEST(ReportFraming, OnlyReportIdZeroWithEightDataBytes) {
    SimBackend backend("zarn");
    std::unique_ptr<usb::HidDevice> device = backend.open(backend.path(0));
    // A report is report ID 0 followed by eight data bytes (nine in all); this one carries the
    // LUID query 0x8A.
    uint8_t report[10] = {0, 0x8A};
    EXPECT_FALSE(device->sendFeatureReport(report, 8)) << "short report";
    EXPECT_FALSE(device->sendFeatureReport(report, 10)) << "long report";
    report[0] = 1;
    EXPECT_FALSE(device->sendFeatureReport(report, 9)) << "report ID 1";
    report[0] = 0;
    ASSERT_TRUE(device->sendFeatureReport(report, 9));
    uint8_t answer[9] = {0};
    // A read buffer of 8 bytes is refused. With 9 bytes, byte 0 is the report ID and byte 1 is the
    // low byte of the default LUID 0x1234.
    EXPECT_FALSE(device->getFeatureReport(answer, 8));
    ASSERT_TRUE(device->getFeatureReport(answer, 9));
    EXPECT_EQ(answer[0], 0);
    EXPECT_EQ(answer[1], 0x34);
}

TEST(ScopedSimBackend, InstallsForItsLifetime) {
    usb::HidBackend* inside = nullptr;
    {
        ScopedSimBackend scope("zarn");
        inside = &usb::backend();
        // While the scope lives, the global backend is the scope's SimBackend, and it lists the
        // single zarn.
        EXPECT_EQ(inside, &*scope);
        EXPECT_EQ(usb::backend().enumerate().size(), 1u);
    }
    EXPECT_NE(&usb::backend(), inside);
}

TEST(MakeSimBackend, PresentsTheDemoCardOnZarnReaders) {
    // Of the two readers, only the zarn gets the demo card; the singleband reader has none.
    std::unique_ptr<usb::HidBackend> backend = usb::makeSimBackend("zarn,singleband", nullptr);
    SimBackend& sim = dynamic_cast<SimBackend&>(*backend);
    ASSERT_EQ(sim.size(), 2u);
    ASSERT_TRUE(sim.reader(0).card());
    EXPECT_EQ(sim.reader(0).card()->bitCount, KaVenoReader::demoCard().bitCount);
    EXPECT_FALSE(sim.reader(1).card());
}

}  // namespace
}  // namespace kaveno::sim
