// The shipped hidapi backend on readers that umockdev fakes: every family's
// operations give the same bytes on the wire, and the same results, as the
// simulated backend of a KAVENO_SIM run gives for the same reader.
#include "device_table.h"
#include "mock_bed.h"

#include "core/state.h"
#include "kaVenoAPI.h"
#include "platform/clock.h"
#include "sim/lumaro_reader.h"
#include "sim/sim_backend.h"
#include "usb/hid_backend.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kaveno::test {
namespace {

// The results an operation gave, as text, for comparing two runs.
using Results = std::vector<std::string>;

// A named sequence of library calls run against one model. run appends one text line per call, so
// the real and simulated runs can be compared line by line.
struct Scenario {
    const char* name;
    const char* model;
    int32_t product;  // the entry's family after the connect
    std::function<void(Results&)> run;
};

std::string text(int64_t value) { return std::to_string(value); }

// Renders each byte in decimal with a trailing space. For example, {1, 255} gives "1 255 ", so
// lines built from it compare exactly, including length.
std::string bytes(const uint8_t* data, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += text(data[i]) + " ";
    return out;
}

// What one run left behind: the operation's results and the reports that
// crossed the wire, connect included.
struct PathRun {
    // results[0] and results[1] always come from the connect step (see connectAndRun); the
    // scenario's own lines follow.
    Results results;
    std::vector<std::string> traffic;
};

// The reports the model saw, one line each: the feature reports in both
// directions, or a luMaro reader's request frames.
std::vector<std::string> wireLog(const sim::SimulatedDevice& model) {
    std::vector<std::string> log;
    // A luMaro reader logs only the frames sent to it, so every line starts with "> ". The other
    // models log both directions from their traffic records.
    if (const auto* lumaro = dynamic_cast<const sim::LuMaroReader*>(&model)) {
        for (const sim::LuMaroReader::Frame& frame : lumaro->frames())
            log.push_back("> " + bytes(frame.data(), frame.size()));
        return log;
    }
    for (const sim::TrafficRecord& record : model.traffic()) {
        std::string line =
            record.direction == sim::TrafficRecord::Direction::ToDevice ? "> " : "< ";
        line += bytes(record.bytes.data(), record.bytes.size());
        // An unsuccessful or data-carrying record gets a suffix after the trailing byte space. For
        // example, a refused to-device record of {3, 7} with data set becomes "> 3 7  refused
        // data".
        log.push_back(line + (record.ok ? "" : " refused") + (record.data ? " data" : ""));
    }
    return log;
}

void connectAndRun(const Scenario& scenario, PathRun& run) {
    // The connect runs first in both runs, so the wire logs include its reports and the test can
    // require "connect 1".
    run.results.push_back("connect " + text(USBConnect(nullptr)));
    run.results.push_back("devices " + text(iDevsFnd));
    scenario.run(run.results);
}

// The order matters. The table is emptied first, and the reader is plugged before USBConnect so
// enumeration finds its node. The ioctl count is read while the bed still exists. The traffic is
// taken from reader.model before the bed is destroyed, because the bed owns the MockReader. The
// node path is written only when path is given.
PathRun realRun(const Scenario& scenario, std::string* path = nullptr) {
    resetTable();
    platform::ScopedTestClock clock;
    MockBed bed;
    MockReader& reader = bed.plug(scenario.model);
    PathRun run;
    connectAndRun(scenario, run);
    if (path) *path = reader.devnode;
    // A non-zero count shows the library really went through the faked hidraw node and not some
    // other path.
    EXPECT_GT(reader.ioctls.load(), 0) << "the reports went through the hidraw node";
    USBDisconnect();
    run.traffic = wireLog(*reader.model);
    resetTable();
    return run;
}

PathRun simulatedRun(const Scenario& scenario) {
    resetTable();
    platform::ScopedTestClock clock;
    // The model comes from simRunModel, so it starts in the same state that the real bed's
    // plug(name) gives.
    sim::SimBackend backend;
    backend.add(simRunModel(scenario.model));
    usb::setBackend(&backend);
    PathRun run;
    connectAndRun(scenario, run);
    USBDisconnect();
    // The backend is cleared before the local SimBackend goes out of scope, so the library is left
    // without a pointer to it.
    usb::setBackend(nullptr);
    // Index 0 is the only model added to this backend.
    run.traffic = wireLog(backend.device(0));
    resetTable();
    return run;
}

// Each entry covers one family or generation: zarn, singleband, lumaro and pekudo.
const Scenario kScenarios[] = {
    {"kaVenoConfigReadWrite", "zarn", KAVENO_PRODUCT_KAVENO,
     [](Results& r) {
         r.push_back("read " + text(ReadCfg()));
         tsTimeParms time{};
         r.push_back("get " + text(GetTimeParms(&time)));
         // The hold timeout is raised by 3, so the write and re-read must carry a changed value.
         // For example, a read of 10 sets 13, and the "hold" line must show 13 in both runs.
         time.iIDHoldTO = static_cast<int16_t>(time.iIDHoldTO + 3);
         r.push_back("set " + text(SetTimeParms(&time)));
         r.push_back("write " + text(WriteCfg()));
         r.push_back("read again " + text(ReadCfg()));
         tsTimeParms back{};
         GetTimeParms(&back);
         r.push_back("hold " + text(back.iIDHoldTO));
         r.push_back("luid " + text(GetLUID()));
     }},
    {"kaVenoCardResetBeep", "zarn", KAVENO_PRODUCT_KAVENO,
     [](Results& r) {
         // The whole zeroed 32-byte buffer is printed, so bytes past the returned bit count must
         // also match.
         uint8_t id[32] = {};
         const int16_t bits = GetActiveID(id, sizeof id);
         r.push_back("id " + text(bits) + ": " + bytes(id, sizeof id));
         r.push_back("beep " + text(BeepNow(2, 0)));
         r.push_back("reset " + text(ResetFactoryDflts()));
         r.push_back("error " + text(GetLastLibErr()));
     }},
    {"kaVenoSingleConfiguration", "singleband", KAVENO_PRODUCT_KAVENO,
     [](Results& r) {
         r.push_back("read " + text(ReadCfg()));
         r.push_back("write " + text(WriteCfg()));
         r.push_back("beep " + text(BeepNow(1, 1)));
     }},
    {"luMaroTracksAndConfig", "lumaro", KAVENO_PRODUCT_LUMARO,
     [](Results& r) {
         r.push_back("available " + text(luMaroIsDataAvailable()));
         for (int16_t track = 1; track <= 3; ++track) {
             const uint8_t* data = luMaroGetTrackData(track, 1);
             r.push_back("track " + text(track) + ": " +
                         (data ? bytes(data, 1 + (data[0] & 0x7F)) : "null"));
         }
         r.push_back("read " + text(ReadCfg()));
         r.push_back("enables " + text(luMaroGetTrackEnables()));
         r.push_back("set enables " + text(luMaroSetTrackEnables(3)));
         r.push_back("write " + text(WriteCfg()));
         r.push_back("beep " + text(BeepNow(1, 0)));
     }},
    {"peKudoPresenceParameters", "pekudo", KAVENO_PRODUCT_PEKUDO,
     [](Results& r) {
         r.push_back("read " + text(ReadCfg()));
         sSonarParms sonar{};
         r.push_back("sonar " + text(GetSonarParms(&sonar)) + " " + text(sonar.MinDistS) + " " +
                     text(sonar.MaxDistS));
         // MaxDistS is lowered by 2, so SetSonarParms and WriteCfg send a changed value over the
         // wire.
         sonar.MaxDistS = static_cast<int16_t>(sonar.MaxDistS - 2);
         r.push_back("set sonar " + text(SetSonarParms(&sonar)));
         sWalkAwayParms away{};
         r.push_back("walk away " + text(GetWalkAwayParms(&away)) + " " + text(away.KeyCountWA));
         r.push_back("write " + text(WriteCfg()));
         sRangeInfo range{};
         r.push_back("range " + text(GetObjRangeInfo(&range)) + " " + text(range.iDistance) + " " +
                     text(range.bInRange));
         r.push_back("halt " + text(HaltKBSends(1)));
     }},
};

class RealPath : public ::testing::TestWithParam<Scenario> {};

TEST_P(RealPath, SameWireBytesAndResultsAsTheSimulatedRun) {
    const Scenario& scenario = GetParam();
    // The simulated run goes first. Each run resets the table at both ends, so neither run sees
    // the other's entries.
    const PathRun simulated = simulatedRun(scenario);
    const PathRun real = realRun(scenario);
    EXPECT_EQ(real.results, simulated.results);
    // This check guards against both runs failing in the same way and still matching each other.
    EXPECT_EQ(real.results.at(0), "connect 1");
    ASSERT_FALSE(real.traffic.empty());
    // The sizes are asserted before the loop, so indexing simulated.traffic cannot go out of
    // range.
    ASSERT_EQ(real.traffic.size(), simulated.traffic.size());
    for (size_t i = 0; i < real.traffic.size(); ++i)
        ASSERT_EQ(real.traffic[i], simulated.traffic[i]) << "report " << i;
}

INSTANTIATE_TEST_SUITE_P(Families, RealPath, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

// The hidapi backend lists the faked node with the reader's IDs, and the
// connect enters it under that path with its family.
TEST(RealPathEnumeration, ConnectEntersEachFamilyUnderItsNodePath) {
    // The guard, clock and bed are created inside the loop, so each model is plugged into a fresh
    // testbed. The testbed is torn down when the iteration ends.
    for (const char* model : {"zarn", "lumaro", "pekudo"}) {
        SCOPED_TRACE(model);
        TableGuard table;
        platform::ScopedTestClock clock;
        MockBed bed;
        MockReader& reader = bed.plug(model);
        bool listed = false;
        // Enumeration may list other nodes, so only the entry whose path is this reader's node is
        // checked.
        for (const usb::HidDeviceInfo& info : usb::backend().enumerate()) {
            if (info.path != reader.devnode) continue;
            listed = true;
            EXPECT_EQ(info.vendorId, reader.model->vendorId());
            EXPECT_EQ(info.productId, reader.model->productId());
        }
        EXPECT_TRUE(listed);
        ASSERT_EQ(USBConnect(nullptr), 1);
        ASSERT_EQ(iDevsFnd, 1);
        EXPECT_STREQ(DevDat[0].szDevName, reader.devnode.c_str());
        // Any model other than zarn or lumaro is expected to be the peKudo family. In this loop
        // that leaves only pekudo.
        const int32_t family = std::string(model) == "zarn"     ? KAVENO_PRODUCT_KAVENO
                               : std::string(model) == "lumaro" ? KAVENO_PRODUCT_LUMARO
                                                                : KAVENO_PRODUCT_PEKUDO;
        EXPECT_EQ(DevDat[0].iProduct, family);
        USBDisconnect();
    }
}

// Two readers of different kaVeno generations are both entered, each
// answering from its own model.
TEST(RealPathEnumeration, TwoReadersAreEnteredAndAnswerApart) {
    TableGuard table;
    platform::ScopedTestClock clock;
    MockBed bed;
    MockReader& first = bed.plug("zarn");
    MockReader& second = bed.plug("legacy");
    ASSERT_EQ(USBConnect(nullptr), 1);
    ASSERT_EQ(iDevsFnd, 2);
    for (int16_t i = 0; i < 2; ++i) {
        ASSERT_EQ(SetActDev(i), 1);
        // The table's order need not follow plug order, so each entry is matched to its reader by
        // node path.
        MockReader& reader = std::string(DevDat[i].szDevName) == first.devnode ? first : second;
        // The count must grow across Ping. This shows that the active entry's calls reach that
        // reader's own node and not the other one.
        const int before = reader.ioctls.load();
        EXPECT_GT(Ping(), 0);
        EXPECT_GT(reader.ioctls.load(), before);
    }
    USBDisconnect();
}

}  // namespace
}  // namespace kaveno::test
