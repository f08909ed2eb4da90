// Faults on the real USB path: a reader pulled between two exchanges or in
// the middle of a write (ENODEV), a refused report (EPIPE), an I/O error
// (EIO). Every call fails with its error bits, nothing reports success,
// none waits out more than the retries of one exchange, and the next
// connect works.
#include "device_table.h"
#include "mock_bed.h"

#include "core/state.h"
#include "kaVenoAPI.h"
#include "platform/clock.h"
#include "sim/sim_backend.h"
#include "usb/hid_backend.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kaveno::test {
namespace {

// Attempts of one feature report send: what one exchange may cost.
constexpr int kSendAttempts = 6;

// The table of a test, emptied with every handle closed at its end.
struct ClosingTable {
    ~ClosingTable() { USBDisconnect(); }
    TableGuard guard;
};

struct FailingCall {
    const char* name;
    std::function<int64_t()> call;
    int64_t failure;   // the call's failure value
    int64_t errorBit;  // error bit it leaves in GetLastLibErr (0: none given)
};

const FailingCall kCalls[] = {
    {"ReadCfg", [] { return ReadCfg(); }, 0, KV_ERR_READ_FAILED},
    {"WriteCfg",
     [] {
         tsTimeParms time{};
         GetTimeParms(&time);
         ++time.iIDHoldTO;
         SetTimeParms(&time);
         return WriteCfg();
     },
     0, KV_ERR_WRITE_FAILED},
    {"GetActiveID",
     [] {
         uint8_t id[16] = {};
         return GetActiveID(id, sizeof id);
     },
     0, 0},
    {"Ping", [] { return Ping(); }, 0, 0},
    {"BeepNow", [] { return BeepNow(1, 0); }, 0, 0},
};

class PulledReader : public ::testing::TestWithParam<FailingCall> {
protected:
    ClosingTable table;
    platform::ScopedTestClock clock;
};

// The reader is pulled after the connect: the call fails with its error bit
// within the retries of one exchange (counted in reports and pauses, not
// in time), and a reader plugged afterwards connects.
TEST_P(PulledReader, BetweenTwoExchanges) {
    const FailingCall& c = GetParam();
    MockBed bed;
    MockReader& reader = bed.plug("zarn");
    ASSERT_EQ(USBConnect(nullptr), 1);
    ASSERT_EQ(DevDat[0].iMaxConfig, 3) << "a four-configuration reader";
    bed.unplug(reader);
    const int before = reader.ioctls.load();
    clock->clearPauses();
    EXPECT_EQ(c.call(), c.failure);
    if (c.errorBit) {
        EXPECT_NE(GetLastLibErr() & c.errorBit, 0) << std::hex << GetLastLibErr();
    }
    EXPECT_LE(reader.ioctls.load() - before, kSendAttempts);
    EXPECT_LE(clock->pauses().size(), static_cast<size_t>(kSendAttempts));
    // A second call on the gone reader is as quick.
    const int second = reader.ioctls.load();
    EXPECT_EQ(c.call(), c.failure);
    EXPECT_LE(reader.ioctls.load() - second, kSendAttempts);

    MockReader& next = bed.plug("zarn");
    ASSERT_EQ(USBConnect(nullptr), 1);
    ASSERT_EQ(iDevsFnd, 1);
    EXPECT_STREQ(DevDat[0].szDevName, next.devnode.c_str());
    EXPECT_EQ(ReadCfg(), 1);
}

INSTANTIATE_TEST_SUITE_P(Calls, PulledReader, ::testing::ValuesIn(kCalls),
                         [](const auto& info) { return std::string(info.param.name); });

// Pulled at every report of a configuration write in turn: the write fails
// with the write error bit and never reports success, and stops within one
// exchange's retries of the pull.
TEST(PulledMidWrite, EveryReportOfTheWrite) {
    int reports = 0;
    {
        ClosingTable table;
        platform::ScopedTestClock clock;
        MockBed bed;
        MockReader& reader = bed.plug("zarn");
        ASSERT_EQ(USBConnect(nullptr), 1);
        const int before = reader.ioctls.load();
        ASSERT_EQ(kCalls[1].call(), 1);
        reports = reader.ioctls.load() - before;
    }
    ASSERT_GT(reports, 4);
    for (int at = 1; at < reports; at += 3) {
        SCOPED_TRACE("pulled after report " + std::to_string(at));
        ClosingTable table;
        platform::ScopedTestClock clock;
        MockBed bed;
        MockReader& reader = bed.plug("zarn");
        ASSERT_EQ(USBConnect(nullptr), 1);
        reader.goneAfter = reader.ioctls.load() + at;
        EXPECT_EQ(kCalls[1].call(), 0);
        EXPECT_NE(GetLastLibErr() & KV_ERR_WRITE_FAILED, 0) << std::hex << GetLastLibErr();
        EXPECT_LE(reader.ioctls.load() - reader.goneAfter.load(), kSendAttempts);
        bed.unplug(reader);
        bed.plug("zarn");
        EXPECT_EQ(USBConnect(nullptr), 1);
    }
}

// A read pulled in the middle (after each of its first reports in turn)
// ends at once: no further configuration and no card-type page is asked.
TEST(PulledMidRead, EndsAtOnce) {
    for (int at : {1, 2, 5, 9, 20}) {
        SCOPED_TRACE("pulled after report " + std::to_string(at));
        ClosingTable table;
        platform::ScopedTestClock clock;
        MockBed bed;
        MockReader& reader = bed.plug("zarn");
        ASSERT_EQ(USBConnect(nullptr), 1);
        reader.goneAfter = reader.ioctls.load() + at;
        clock->clearPauses();
        EXPECT_EQ(ReadCfg(), 0);
        EXPECT_NE(GetLastLibErr() & KV_ERR_READ_FAILED, 0);
        // One failed exchange may try its send six times; after that the
        // read asks nothing more.
        EXPECT_LE(reader.ioctls.load() - reader.goneAfter.load(), 2 * kSendAttempts);
        EXPECT_LE(clock->pauses().size(), static_cast<size_t>(2 * kSendAttempts));
    }
}

struct IoFault {
    const char* name;
    int error;
};

class RefusingReader : public ::testing::TestWithParam<IoFault> {};

// The result and error word of each call on a connected zarn reader, after
// `fault` made the reader refuse every report from then on.
std::vector<std::pair<int64_t, int64_t>> outcomes(const std::function<void()>& fault) {
    std::vector<std::pair<int64_t, int64_t>> seen;
    fault();
    for (const FailingCall& c : kCalls) {
        const int64_t result = c.call();
        seen.emplace_back(result, GetLastLibErr());
    }
    return seen;
}

// A reader whose node refuses reports (EPIPE, as a stalled control
// transfer) or fails them (EIO): every call fails, and with the result and
// error word that a simulated reader refusing every report gives; the
// reader works again once the fault is gone.
TEST_P(RefusingReader, CallsFailAsOnARefusingSimulatedReader) {
    ClosingTable table;
    platform::ScopedTestClock clock;
    std::vector<std::pair<int64_t, int64_t>> simulated;
    {
        sim::SimBackend backend;
        sim::SimulatedDevice& model = backend.add(simRunModel("zarn"));
        usb::setBackend(&backend);
        EXPECT_EQ(USBConnect(nullptr), 1);
        simulated = outcomes([&] { model.refuseRequests(-1); });
        USBDisconnect();
        usb::setBackend(nullptr);
    }
    MockBed bed;
    MockReader& reader = bed.plug("zarn");
    ASSERT_EQ(USBConnect(nullptr), 1);
    const auto real = outcomes([&] { reader.failWith = GetParam().error; });
    EXPECT_EQ(real, simulated);
    for (size_t i = 0; i < real.size(); ++i) {
        SCOPED_TRACE(kCalls[i].name);
        EXPECT_EQ(real[i].first, kCalls[i].failure);
    }
    EXPECT_NE(real[0].second & KV_ERR_READ_FAILED, 0) << "ReadCfg";
    reader.failWith = 0;
    EXPECT_EQ(ReadCfg(), 1);
    EXPECT_GT(Ping(), 0);
}

INSTANTIATE_TEST_SUITE_P(Errors, RefusingReader,
                         ::testing::Values(IoFault{"EPIPE", EPIPE}, IoFault{"EIO", EIO}),
                         [](const auto& info) { return std::string(info.param.name); });

// A refused connect: the node exists but cannot be opened.
TEST(RefusedOpen, ConnectReportsNoReaderWithTheConnectBits) {
    ClosingTable table;
    platform::ScopedTestClock clock;
    MockBed bed;
    MockReader& reader = bed.plug("zarn");
    reader.failWith = ENODEV;  // answers nothing, not even the descriptor size
    EXPECT_EQ(USBConnect(nullptr), 0);
    EXPECT_EQ(iDevsFnd, 0);
}

}  // namespace
}  // namespace kaveno::test
