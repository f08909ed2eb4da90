// The fault switches and the traffic log of a simulated device.
#include "sim/sim_backend.h"
#include "sim/zarn_reader.h"
#include "wire.h"

#include <gtest/gtest.h>

namespace kaveno::sim {
namespace {

using test::Wire;

class FaultTest : public ::testing::Test {
protected:
    // backend_ is declared first, so it is built before zarn_ and wire_, which both refer into it.
    // Device 0 is a zarn and device 1 a singleband reader.
    FaultTest() : backend_("zarn,singleband"), zarn_(backend_.device(0)), wire_(backend_, 0) {}

    SimBackend backend_;
    SimulatedDevice& zarn_;
    Wire wire_;
};

TEST_F(FaultTest, RefusesTheNextRequestsOfTheGivenCommandOnly) {
    // A count of 2 with a match on 0x8A: other commands pass, the first two 0x8A sends fail, and
    // the third passes once the count is spent.
    zarn_.refuseRequests(2, Match::request(0x8A));
    EXPECT_TRUE(wire_.query({0x80}));
    EXPECT_FALSE(wire_.send({0x8A}));
    EXPECT_TRUE(wire_.query({0x81}));
    EXPECT_FALSE(wire_.send({0x8A}));
    EXPECT_TRUE(wire_.query({0x8A}));
}

TEST_F(FaultTest, RefusedRequestDoesNotReachTheModel) {
    // The commit 0x90 is refused, so the block written just before stays unstored and no commit
    // mask is recorded at all.
    zarn_.refuseRequests(1, Match::request(0x90));
    ASSERT_TRUE(wire_.write({0x80}, {1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_FALSE(wire_.send({0x90, 0x01}));
    EXPECT_NE(backend_.reader(0).block(0, 0), (Block{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(backend_.reader(0).commitMasks().empty());
}

TEST_F(FaultTest, SubCommandAndDataReportMatches) {
    // This match also checks the sub-command, so 0x89 0x01 passes while 0x89 0x81 is refused.
    zarn_.refuseRequests(1, Match::request(0x89, 0x81));
    EXPECT_TRUE(wire_.query({0x89, 0x01}));
    EXPECT_FALSE(wire_.send({0x89, 0x81, 1}));

    // dataOf(0x85) lets the 0x85 write request through and refuses the data report that follows
    // it. The data of the later 0x80 write still passes.
    zarn_.refuseRequests(1, Match::dataOf(0x85));
    EXPECT_TRUE(wire_.send({0x85, 0, 0x00, 0x10})) << "the request passes";
    EXPECT_FALSE(wire_.send({0x01})) << "its data report is refused";
    EXPECT_TRUE(wire_.write({0x80}, {0x01})) << "data of other writes pass";
}

TEST_F(FaultTest, RefusesAnswersToTheMatchingRequest) {
    // The request itself gets through; only the answer that follows it fails. The 0x8F answer is
    // untouched, and once the single refusal is used up, 0x8E answers again.
    zarn_.refuseAnswers(1, Match::request(0x8E));
    ASSERT_TRUE(wire_.send({0x8F}));
    EXPECT_TRUE(wire_.receive());
    ASSERT_TRUE(wire_.send({0x8E}));
    EXPECT_FALSE(wire_.receive());
    EXPECT_TRUE(wire_.query({0x8E}));
}

TEST_F(FaultTest, UnlimitedFaultLastsUntilCleared) {
    // A count of -1 sets no limit: all ten sends fail, and only clearFaults lets the request
    // through.
    zarn_.refuseRequests(-1, Match::request(0x8C));
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(wire_.send({0x8C, 0x01, 0}));
    zarn_.clearFaults();
    EXPECT_TRUE(wire_.send({0x8C, 0x01, 0}));
}

TEST_F(FaultTest, CorruptAndBrokenEchoAnswers) {
    const Report request = {0x89, 0x03, 0, 0};
    const std::optional<Report> good = wire_.query(request);
    ASSERT_TRUE(good);

    zarn_.corruptAnswers(1);
    const std::optional<Report> corrupt = wire_.query(request);
    ASSERT_TRUE(corrupt);
    // Corruption inverts every byte of one answer, so each of the eight bytes equals ~good.
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ((*corrupt)[i], static_cast<uint8_t>(~(*good)[i]));

    // A broken echo alters the first four bytes, which echo the request, and keeps bytes 4 to 7 as
    // in the good answer.
    zarn_.breakEchoes(1, Match::request(0x89, 0x03));
    const std::optional<Report> broken = wire_.query(request);
    ASSERT_TRUE(broken);
    for (size_t i = 0; i < 4; ++i) EXPECT_NE((*broken)[i], request[i]);
    for (size_t i = 4; i < 8; ++i) EXPECT_EQ((*broken)[i], (*good)[i]);

    // Each fault had a count of 1, so the fourth query again gives the good answer.
    EXPECT_EQ(wire_.query(request), good) << "faults used up";
}

TEST_F(FaultTest, ArbitraryAnswerEvenToARequestTheModelRefuses) {
    SimulatedDevice& single = backend_.device(1);
    Wire wire(backend_, 1);
    const Report bytes = {0x89, 0x00, 0x42};
    // Device 1 is a singleband reader, which refuses every 0x89 request. answerWith still supplies
    // these bytes for one matching request, after which the model's own refusal returns.
    single.answerWith(bytes, 1, Match::request(0x89));
    EXPECT_EQ(wire.query({0x89}), bytes);
    EXPECT_FALSE(wire.send({0x89})) << "the model refuses again";
}

TEST_F(FaultTest, SilentDeviceFailsEveryExchangeButStaysListed) {
    // A silent device fails every send and receive, yet it is still enumerated and can still be
    // opened.
    zarn_.setSilent(true);
    EXPECT_FALSE(wire_.send({0x8A}));
    EXPECT_FALSE(wire_.receive());
    EXPECT_EQ(backend_.enumerate().size(), 2u);
    EXPECT_TRUE(backend_.open(backend_.path(0)));
    zarn_.setSilent(false);
    EXPECT_TRUE(wire_.query({0x8A}));
}

TEST_F(FaultTest, UnpluggedDeviceIsGoneFromEnumerationOpenAndExchanges) {
    // An unplugged device drops out of enumeration, leaving only device 1's path. Opening it
    // fails, and so does wire_, which was opened earlier, until it is plugged in again.
    zarn_.setUnplugged(true);
    const std::vector<usb::HidDeviceInfo> listed = backend_.enumerate();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].path, backend_.path(1));
    EXPECT_FALSE(backend_.open(backend_.path(0)));
    EXPECT_FALSE(wire_.query({0x8A})) << "a handle opened before fails";
    zarn_.setUnplugged(false);
    EXPECT_TRUE(wire_.query({0x8A}));
}

TEST_F(FaultTest, TrafficLogHoldsEveryReportWithItsOutcome) {
    zarn_.clearTraffic();
    // One refusal of 0x8B, so the log gets a failed record between successful ones.
    zarn_.refuseRequests(1, Match::request(0x8B));
    ASSERT_TRUE(wire_.query({0x8A}));
    EXPECT_FALSE(wire_.send({0x8B}));
    ASSERT_TRUE(wire_.write({0x80}, {0x05}));
    ASSERT_TRUE(wire_.send({0x90, 0x01}));

    using D = TrafficRecord::Direction;
    const std::vector<TrafficRecord>& log = zarn_.traffic();
    // Six records: the 0x8A query (to and from), the refused 0x8B (to, not ok), the 0x80 write as
    // request and data (two to), and the commit 0x90 (to). No answer is read for the write or the
    // commit, so neither adds a from-device record.
    ASSERT_EQ(log.size(), 6u);
    const D directions[] = {D::ToDevice, D::FromDevice, D::ToDevice,
                            D::ToDevice, D::ToDevice,   D::ToDevice};
    const bool outcomes[] = {true, true, false, true, true, true};
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].direction, directions[i]) << i;
        EXPECT_EQ(log[i].ok, outcomes[i]) << i;
    }
    // The LUID answer: 0x1234 little-endian, then the zarn's device ID 0x0920 little-endian.
    EXPECT_EQ(log[1].bytes, (Report{0x34, 0x12, 0x20, 0x09}));
    EXPECT_EQ(log[3].bytes, (Report{0x80}));
    EXPECT_EQ(log[4].bytes, (Report{0x05}));
    // The one successful commit records its mask; the refused 0x8B is logged but not counted among
    // the requests sent.
    EXPECT_EQ(backend_.reader(0).commitMasks(), (std::vector<uint8_t>{0x01}));
    EXPECT_EQ(zarn_.requests(0x8B).size(), 0u) << "refused requests are not counted as sent";
}

}  // namespace
}  // namespace kaveno::sim
