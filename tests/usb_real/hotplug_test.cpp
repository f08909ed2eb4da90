// Hot-plug through the library's udev monitor on umockdev's uevents: the
// descriptor becomes readable when a reader is plugged or pulled, and one
// delivery enters the reader as a connect would, or removes it.
#include "device_table.h"
#include "mock_bed.h"

#include "core/state.h"
#include "kaVenoAPI.h"
#include "platform/clock.h"
#include "usb/device_monitor.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <cstring>
#include <string>

namespace kaveno::test {
namespace {

// Waits until the notice descriptor is readable: a notice is pending. The
// bound only keeps a broken monitor from hanging the suite.
bool noticePending() {
    pollfd p{GetDevNoticeFd(), POLLIN, 0};
    return p.fd >= 0 && ::poll(&p, 1, 10000) == 1 && (p.revents & POLLIN);
}

// Plugs or pulls, waits for the notice and delivers it: the delivery's result.
int16_t deliverAfter(const std::function<void()>& change) {
    change();
    if (!noticePending()) return -1;
    return ChkDevNotices();
}

struct HotPlug : ::testing::Test {
    HotPlug() {
        // A monitor opened for an earlier testbed listens to that one.
        usb::closeDeviceMonitor();
        bed = std::make_unique<MockBed>();
        EXPECT_GE(GetDevNoticeFd(), 0);
    }
    ~HotPlug() override {
        USBDisconnect();
        bed.reset();
        usb::closeDeviceMonitor();
    }
    TableGuard table;
    platform::ScopedTestClock clock;
    std::unique_ptr<MockBed> bed;
};

TEST_F(HotPlug, DescriptorStaysTheSameAndIsQuietWithoutNotices) {
    const int fd = GetDevNoticeFd();
    EXPECT_EQ(GetDevNoticeFd(), fd);
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0);
    EXPECT_EQ(ChkDevNotices(), 0);
}

// What a connect leaves in an entry, for comparing with an arrival's.
struct EntryView {
    std::string name;
    int32_t product, vidPidIndex, plusState;
    uint16_t maxConfig, luid, did;
    int valid;
    std::string firmware;
    std::string familyBlock;  // the luMaro or peKudo block as read
    bool operator==(const EntryView& o) const {
        return name == o.name && product == o.product && vidPidIndex == o.vidPidIndex &&
               plusState == o.plusState && maxConfig == o.maxConfig && luid == o.luid &&
               did == o.did && valid == o.valid && firmware == o.firmware &&
               familyBlock == o.familyBlock;
    }
};

// Whether the family's configuration was read into the entry.
int configurationRead(const tsDevDat& d) {
    switch (d.iProduct) {
        case KAVENO_PRODUCT_KAVENO: return d.sCfg[0].bCfgValid;
        case KAVENO_PRODUCT_PEKUDO: return d.sPeKudoBlk.bValid;
        default: return 1;
    }
}

EntryView view(const tsDevDat& d) {
    std::string block;
    if (d.iProduct == KAVENO_PRODUCT_LUMARO)
        block.assign(reinterpret_cast<const char*>(&d.sLuMaroBlk), sizeof d.sLuMaroBlk);
    if (d.iProduct == KAVENO_PRODUCT_PEKUDO)
        block.assign(reinterpret_cast<const char*>(&d.sPeKudoBlk), sizeof d.sPeKudoBlk);
    return {d.szDevName, d.iProduct, d.iVidPidIndex,       d.iPlusState,      d.iMaxConfig,
            d.iLUID,     d.iDID,     configurationRead(d), d.szFullFWVersion, block};
}

std::ostream& operator<<(std::ostream& os, const EntryView& v) {
    return os << v.name << " product " << v.product << " row " << v.vidPidIndex << " plus "
              << v.plusState << " max " << v.maxConfig << " luid " << v.luid << " did " << v.did
              << " valid " << v.valid << " fw " << v.firmware;
}

class ArrivalInEmptyTable : public HotPlug, public ::testing::WithParamInterface<const char*> {};

// Plugged into an empty table, one delivery enters the reader as the
// connect enters it, and it is the active device, ready for use.
TEST_P(ArrivalInEmptyTable, EntersTheReaderAsAConnectDoes) {
    MockReader* reader = nullptr;
    ASSERT_EQ(deliverAfter([&] { reader = &bed->plug(GetParam()); }), 1);
    ASSERT_EQ(iDevsFnd, 1);
    EXPECT_EQ(iActDev, 0);
    const EntryView arrived = view(DevDat[0]);
    EXPECT_EQ(arrived.name, reader->devnode);
    EXPECT_EQ(arrived.valid, 1);
    EXPECT_EQ(ReadCfg(), 1);

    ASSERT_EQ(USBConnect(nullptr), 1);
    EXPECT_EQ(arrived, view(DevDat[0]));
}

INSTANTIATE_TEST_SUITE_P(Families, ArrivalInEmptyTable,
                         ::testing::Values("zarn", "singleband", "lumaro", "pekudo"));

// The table place that a pulled reader left is entered as fresh as a
// connect enters it.
TEST_F(HotPlug, ArrivalAfterARemovalIsEnteredAsAConnectDoes) {
    MockReader* first = nullptr;
    ASSERT_EQ(deliverAfter([&] { first = &bed->plug("zarn"); }), 1);
    ASSERT_EQ(deliverAfter([&] { bed->unplug(*first); }), 1);
    ASSERT_EQ(iDevsFnd, 0);
    ASSERT_EQ(deliverAfter([&] { bed->plug("zarn"); }), 1);
    const EntryView arrived = view(DevDat[0]);
    const std::string extended(reinterpret_cast<const char*>(DevDat[0].sCfg[0].SFD.ucBytes),
                               sizeof DevDat[0].sCfg[0].SFD.ucBytes);
    ASSERT_EQ(USBConnect(nullptr), 1);
    EXPECT_EQ(arrived, view(DevDat[0]));
    EXPECT_EQ(extended, std::string(reinterpret_cast<const char*>(DevDat[0].sCfg[0].SFD.ucBytes),
                                    sizeof DevDat[0].sCfg[0].SFD.ucBytes));
}

TEST_F(HotPlug, ArrivalBesideOtherReadersKeepsTheActiveOne) {
    bed->plug("zarn", false);
    ASSERT_EQ(USBConnect(nullptr), 1);
    ASSERT_EQ(iDevsFnd, 1);
    MockReader* sensor = nullptr;
    ASSERT_EQ(deliverAfter([&] { sensor = &bed->plug("pekudo"); }), 1);
    ASSERT_EQ(iDevsFnd, 2);
    EXPECT_EQ(iActDev, 0);
    EXPECT_EQ(DevDat[0].iProduct, KAVENO_PRODUCT_KAVENO);
    EXPECT_EQ(DevDat[1].iProduct, KAVENO_PRODUCT_PEKUDO);
    EXPECT_STREQ(DevDat[1].szDevName, sensor->devnode.c_str());
    EXPECT_EQ(DevDat[1].sPeKudoBlk.bValid, 1);
}

TEST_F(HotPlug, RemovalRemovesTheEntryAndClosesIt) {
    MockReader* first = nullptr;
    MockReader* second = nullptr;
    ASSERT_EQ(deliverAfter([&] { first = &bed->plug("zarn"); }), 1);
    ASSERT_EQ(deliverAfter([&] { second = &bed->plug("lumaro"); }), 1);
    ASSERT_EQ(iDevsFnd, 2);
    ASSERT_EQ(SetActDev(1), 1);
    ASSERT_EQ(deliverAfter([&] { bed->unplug(*first); }), 1);
    ASSERT_EQ(iDevsFnd, 1);
    EXPECT_STREQ(DevDat[0].szDevName, second->devnode.c_str());
    EXPECT_EQ(iActDev, 0) << "the active reader stays active";
    EXPECT_EQ(DevDat[1].hHidDev, KAVENO_HID_NONE);
    EXPECT_GT(Ping(), 0);
    ASSERT_EQ(deliverAfter([&] { bed->unplug(*second); }), 1);
    EXPECT_EQ(iDevsFnd, 0);
}

TEST_F(HotPlug, ForeignDevicesAndKnownReadersAddNothing) {
    // A device of another vendor.
    struct Relabelled : sim::SimulatedDevice {
        Relabelled() : SimulatedDevice("other", 0x1234, 0x5678) {}
        void saveState(sim::StateItems&) const override {}
        void loadState(const sim::StateItems&) override {}
        bool handleReport(const sim::Report&) override { return false; }
        bool answer(sim::Report&) override { return false; }
    };
    EXPECT_EQ(deliverAfter([&] { bed->plug(std::make_shared<Relabelled>()); }), 0);
    EXPECT_EQ(iDevsFnd, 0);
    // A reader that a connect entered before its notice was delivered.
    bed->plug("zarn");
    ASSERT_TRUE(noticePending());
    ASSERT_EQ(USBConnect(nullptr), 1);
    EXPECT_EQ(ChkDevNotices(), 0);
    EXPECT_EQ(iDevsFnd, 1);
}

}  // namespace
}  // namespace kaveno::test
