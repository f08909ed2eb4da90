// The reader models answer the feature-report protocol from the reader's
// side; these tests drive them through the HID interface only.
#include "sim/legacy_reader.h"
#include "sim/sim_backend.h"
#include "sim/singleband_reader.h"
#include "sim/zarn_reader.h"
#include "wire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>

namespace kaveno::sim {
namespace {

using test::Wire;

// The state query's answer echoes 0x89 0x01, then gives the selected configuration and the count.
// The LUID answer has the LUID in bytes 0 and 1 and the device ID in bytes 2 and 3, both
// little-endian.
constexpr Report kStateQuery = {0x89, 0x01};
constexpr Report kLuidQuery = {0x8A};

// select uses sub-command 0x81 to pick a configuration. Block k is read or written with command
// 0x80 + k. A commit's mask names blocks by bit, e.g. 0x02 for block 1 and 0x08 for block 3; the
// later tests show 0x20 storing extended chunks and hash keys.
Report select(int config) { return {0x89, 0x81, static_cast<uint8_t>(config)}; }
Report blockQuery(int block) { return {static_cast<uint8_t>(0x80 + block)}; }
Report commit(uint8_t mask) { return {0x90, mask}; }

class ZarnTest : public ::testing::Test {
protected:
    // zarn_ is the typed model, used to seed and inspect state directly; wire_ reaches the same
    // model only through HID reports.
    ZarnTest() : backend_("zarn"), zarn_(backend_.model<ZarnReader>(0)), wire_(backend_, 0) {}

    SimBackend backend_;
    ZarnReader& zarn_;
    Wire wire_;
};

TEST_F(ZarnTest, ReportsFourConfigurationsAndSelectsEach) {
    // Before any selection, configuration 0 of 4 is reported.
    EXPECT_EQ(wire_.query(kStateQuery), (Report{0x89, 0x01, 0, 4}));
    for (int c = 0; c < 4; ++c) {
        ASSERT_EQ(wire_.query(select(c)), (Report{0x89, 0x81, static_cast<uint8_t>(c)}));
        EXPECT_EQ(zarn_.selectedConfig(), c);
        EXPECT_EQ(wire_.query(kStateQuery), (Report{0x89, 0x01, static_cast<uint8_t>(c), 4}));
        for (int k = 0; k < 4; ++k) {
            // Block reads return the working blocks of whichever configuration is selected.
            EXPECT_EQ(wire_.query(blockQuery(k)), zarn_.config(StoredSet::Working, c).blocks[k]);
        }
        const ConfigData& config = zarn_.config(StoredSet::Working, c);
        // 0x84 answers with the card type, low byte first, followed by the card priority.
        EXPECT_EQ(wire_.query({0x84}),
                  (Report{0x84, static_cast<uint8_t>(config.cardType),
                          static_cast<uint8_t>(config.cardType >> 8), config.cardPriority}));
    }
    // A configuration the reader does not have is not selected.
    const std::optional<Report> refused = wire_.query(select(4));
    // Configuration 4 still gets an answer, but byte 1 is not the 0x81 echo, and the selection
    // stays at 3, the last one the loop chose.
    ASSERT_TRUE(refused);
    EXPECT_NE((*refused)[1], 0x81);
    EXPECT_EQ(zarn_.selectedConfig(), 3);
}

// Every pair of factory configurations differs in each block, in the extended area and in the card
// type, so any test that stores into the wrong configuration can see it.
TEST_F(ZarnTest, FactoryConfigurationsAreDistinct) {
    const std::vector<ConfigData>& factory = zarn_.set(StoredSet::FactoryDefaults);
    for (size_t a = 0; a < factory.size(); ++a) {
        for (size_t b = a + 1; b < factory.size(); ++b) {
            for (int k = 0; k < 4; ++k) {
                EXPECT_NE(factory[a].blocks[k], factory[b].blocks[k])
                    << a << "/" << b << " block " << k;
            }
            EXPECT_NE(factory[a].extended, factory[b].extended);
            EXPECT_NE(factory[a].cardType, factory[b].cardType);
        }
    }
}

// A block write is held as pending for the selected configuration, and reads keep showing the
// stored block. Only a commit whose mask has the block's bit stores it. Each commit mask is
// recorded in order, including one that stored nothing.
TEST_F(ZarnTest, WrittenBlockIsStoredOnlyByACommitThatNamesIt) {
    ASSERT_TRUE(wire_.query(select(2)));
    const Block before = zarn_.block(2, 1);
    const Block written = {0, 40, 30, 20, 5, 5, 0x10, 0xC0};
    ASSERT_TRUE(wire_.write(blockQuery(1), written));

    EXPECT_EQ(zarn_.block(2, 1), before);
    EXPECT_EQ(zarn_.pendingBlock(2, 1), written);
    EXPECT_EQ(wire_.query(blockQuery(1)), before) << "a read shows the stored block";

    ASSERT_TRUE(wire_.send(commit(0x01)));  // names block 0 only
    EXPECT_EQ(zarn_.block(2, 1), before);

    ASSERT_TRUE(wire_.send(commit(0x02)));
    EXPECT_EQ(zarn_.block(2, 1), written);
    EXPECT_FALSE(zarn_.pendingBlock(2, 1));
    EXPECT_EQ(wire_.query(blockQuery(1)), written);
    EXPECT_EQ(zarn_.block(1, 1), zarn_.config(StoredSet::FactoryDefaults, 1).blocks[1])
        << "other configurations keep their blocks";
    EXPECT_EQ(zarn_.commitMasks(), (std::vector<uint8_t>{0x01, 0x02}));
}

// A pending write belongs to the configuration it was written to. A commit while 0 is selected
// leaves configuration 0 alone and keeps the write pending; committing again after reselecting 3
// stores it there.
TEST_F(ZarnTest, CommitStoresIntoTheConfigurationThatWasWritten) {
    ASSERT_TRUE(wire_.query(select(3)));
    const Block written = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(wire_.write(blockQuery(0), written));
    ASSERT_TRUE(wire_.query(select(0)));
    ASSERT_TRUE(wire_.send(commit(0x01)));
    EXPECT_NE(zarn_.block(0, 0), written);
    ASSERT_TRUE(wire_.query(select(3)));
    ASSERT_TRUE(wire_.send(commit(0x01)));
    EXPECT_EQ(zarn_.block(3, 0), written);
}

TEST_F(ZarnTest, DataReportWithoutWriteRequestIsRefused) {
    // A data report is accepted only right after a write request. Here it is refused at the start,
    // after a query, and as a second data report for a single write.
    EXPECT_FALSE(wire_.send({0x01, 0x02}));
    ASSERT_TRUE(wire_.query({0x8C, 0x01, 0}));
    EXPECT_FALSE(wire_.send({0x01, 0x02})) << "a query announces no data";
    ASSERT_TRUE(wire_.write(blockQuery(0), {1}));
    EXPECT_FALSE(wire_.send({0x02})) << "one data report per write request";
}

TEST_F(ZarnTest, ExtendedBlockHashKeysAndLuidAreStoredOnCommit) {
    ASSERT_TRUE(wire_.query(select(1)));
    const std::array<uint8_t, kExtendedSize> before = zarn_.config(StoredSet::Working, 1).extended;
    // Sixteen extended chunks of eight bytes each; chunk i lands at extended[8 * i].
    for (int i = 0; i < 16; ++i) {
        ASSERT_TRUE(wire_.write({0x85, static_cast<uint8_t>(i), 0x00, 0x10},
                                {static_cast<uint8_t>(i), 0x55, 0, 0, 0, 0, 0, 0x7F}));
    }
    ASSERT_TRUE(wire_.write({0x85, 0, 1}, {'k', 'e', 'y', '1'}));
    ASSERT_TRUE(wire_.write({0x85, 1, 17}, {'k', 'e', 'y', '2'}));
    // The new LUID is sent little-endian (0xCD 0xAB). Until the commit, both it and the extended
    // chunks stay pending: the extended area is unchanged and the LUID is still the default
    // 0x1234.
    ASSERT_TRUE(wire_.write(kLuidQuery, {0x00, 0xCD, 0xAB}));
    EXPECT_EQ(zarn_.config(StoredSet::Working, 1).extended, before);
    EXPECT_EQ(zarn_.luid(), 0x1234);

    ASSERT_TRUE(wire_.send(commit(0x20 | 0x80)));
    const ConfigData& stored = zarn_.config(StoredSet::Working, 1);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(stored.extended[8 * i], i);
        EXPECT_EQ(stored.extended[8 * i + 7], 0x7F);
        EXPECT_EQ(wire_.query({0x85, static_cast<uint8_t>(i), 0x00, 0x10}),
                  (Report{static_cast<uint8_t>(i), 0x55, 0, 0, 0, 0, 0, 0x7F}));
    }
    EXPECT_EQ(stored.hashKeys[0], 'k');
    EXPECT_EQ(stored.hashKeys[3], '1');
    EXPECT_EQ(stored.hashKeys[24 + 3], '2') << "slot 17 chunk 1";
    EXPECT_EQ(zarn_.luid(), 0xABCD);
    // The LUID answer carries the new LUID and keeps the device ID bytes 0x20 0x09.
    EXPECT_EQ(wire_.query(kLuidQuery), (Report{0xCD, 0xAB, 0x20, 0x09}));
}

// The report after an announced write is data whatever its first byte: an
// extended chunk or a hash key that begins with a command code is stored,
// never run as that command.
TEST_F(ZarnTest, DataReportBeginningWithACommandCodeIsStoredAsData) {
    // A copy, not a reference, so the snapshot keeps configuration 0's factory blocks while the
    // loop writes into it.
    const ConfigData factory = zarn_.config(StoredSet::Working, 0);
    ASSERT_TRUE(wire_.query(select(0)));
    // The first bytes include a block-write code (0x80), the commit (0x90) and the factory reset
    // (0xA0), each of which would change state if it were run as a request.
    const uint8_t firsts[] = {0x80, 0x90, 0xA0, 0xFF};
    for (int i = 0; i < 4; ++i) {
        const uint8_t first = firsts[i];
        SCOPED_TRACE(static_cast<int>(first));
        const Report chunk = {first, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, static_cast<uint8_t>(i)};
        // Each round writes a different chunk (i + 1) and overwrites the same hash key slot, so
        // only this round's key is compared.
        ASSERT_TRUE(wire_.write({0x85, static_cast<uint8_t>(i + 1), 0x00, 0x10}, chunk));
        const Report key = {first, 'k', 'e', 'y', 0, 0, 0, static_cast<uint8_t>(i)};
        ASSERT_TRUE(wire_.write({0x85, 0, 1}, key));
        ASSERT_TRUE(wire_.send(commit(0x20)));
        const ConfigData& stored = zarn_.config(StoredSet::Working, 0);
        EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), stored.extended.begin() + 8 * (i + 1)));
        EXPECT_TRUE(std::equal(key.begin(), key.end(), stored.hashKeys.begin()));
        // Nothing ran: no factory reset, no commit, no second request.
        EXPECT_EQ(stored.blocks, factory.blocks);
        // Only the test's own commits are recorded, one per round; the 0x90 data bytes add none.
        EXPECT_EQ(zarn_.commitMasks().size(), static_cast<size_t>(i + 1));
    }
    // The data reports are not counted as requests.
    EXPECT_TRUE(zarn_.requests(0xA0).empty());
    EXPECT_TRUE(zarn_.requests(0xFF).empty());
}

// A query ends the announcement: its answer read, the next report is a
// request again.
TEST_F(ZarnTest, AnsweredQueryAnnouncesNoData) {
    // If the first query had announced data, the 0x81 query would have been taken as data; exactly
    // one 0x81 request shows it was run as a request.
    ASSERT_TRUE(wire_.query(blockQuery(0)));
    ASSERT_TRUE(wire_.query(blockQuery(1)));
    EXPECT_EQ(zarn_.requests(0x81).size(), 1u);
}

TEST(BlockMove, CopiesBetweenStoredSetsAndNeverIntoFactorySet) {
    struct Case {
        uint8_t from, to;
        bool accepted;
    };
    // Set numbers are int(StoredSet). Moves between 1 and 2, and from 3 into either, are accepted.
    // Moves into 3, which the test name makes the factory set, are refused, as are numbers outside
    // 1 to 3.
    const Case cases[] = {{1, 2, true},  {2, 1, true},  {3, 1, true}, {3, 2, true},
                          {1, 3, false}, {0, 1, false}, {1, 4, false}};
    const StoredSet sets[] = {StoredSet::Working, StoredSet::UserDefaults,
                              StoredSet::FactoryDefaults};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.from) << " -> " << int(c.to));
        SimBackend backend("zarn");
        ZarnReader& zarn = backend.model<ZarnReader>(0);
        Wire wire(backend, 0);
        // Make the three sets tell apart.
        for (StoredSet set : {StoredSet::Working, StoredSet::UserDefaults}) {
            for (int cfg = 0; cfg < 4; ++cfg) {
                // Tags byte 7 of block 0 in each configuration with 0x40 * set + config, e.g. set
                // 2, configuration 3 gives 0x83, so the two writable sets differ from each other
                // and from the untouched factory set.
                zarn.config(set, cfg).blocks[0][7] = static_cast<uint8_t>(0x40 * int(set) + cfg);
            }
        }
        std::map<StoredSet, std::vector<ConfigData>> before;
        for (StoredSet set : sets) before[set] = zarn.set(set);

        // The move is 0x89 0x82, then source, target, 0x00 and the required 0xFF; a refused move
        // gets no answer at all.
        const std::optional<Report> answer = wire.query({0x89, 0x82, c.from, c.to, 0x00, 0xFF});
        ASSERT_EQ(answer.has_value(), c.accepted);
        for (StoredSet set : sets) {
            // Only an accepted move changes a set, namely the one numbered c.to, which must then
            // equal the pre-move copy of set c.from; every other set keeps its snapshot.
            const bool target = c.accepted && int(set) == c.to;
            EXPECT_EQ(zarn.set(set), target ? before[static_cast<StoredSet>(c.from)] : before[set])
                << "set " << int(set);
        }
    }
    SimBackend backend("zarn");
    Wire wire(backend, 0);
    EXPECT_FALSE(wire.query({0x89, 0x82, 1, 2, 0x00, 0x00})) << "the move needs its 0xFF";
}

TEST_F(ZarnTest, FactoryResetRestoresWorkingSetAndDropsPendingWrites) {
    // Both the working set and the user defaults are changed directly, and a block 3 write is left
    // pending before the reset 0xA0.
    zarn_.setBlock(0, 2, {9, 9, 9, 9, 9, 9, 9, 9});
    zarn_.config(StoredSet::UserDefaults, 0).blocks[2] = {7, 7, 7, 7, 7, 7, 7, 7};
    ASSERT_TRUE(wire_.write(blockQuery(3), {1, 1, 1, 1, 1, 1, 1, 1}));
    ASSERT_TRUE(wire_.send({0xA0}));
    EXPECT_EQ(zarn_.set(StoredSet::Working), zarn_.set(StoredSet::FactoryDefaults));
    // The reset restores the working set from the factory set and leaves the user defaults alone.
    EXPECT_EQ(zarn_.config(StoredSet::UserDefaults, 0).blocks[2], (Block{7, 7, 7, 7, 7, 7, 7, 7}));
    // The pending block 3 write was dropped by the reset, so committing its bit stores nothing.
    ASSERT_TRUE(wire_.send(commit(0x08)));
    EXPECT_EQ(zarn_.set(StoredSet::Working), zarn_.set(StoredSet::FactoryDefaults));
}

TEST_F(ZarnTest, FirmwareWordsEchoTheRequest) {
    // The answer echoes the four request bytes and appends the word big-endian; after setting
    // processor 2, word 4 to 0x01020304, the bytes read 1, 2, 3, 4.
    EXPECT_EQ(wire_.query({0x89, 0x03, 0, 0}), (Report{0x89, 0x03, 0, 0, 0x02, 0x05, 0x01, 0x00}));
    zarn_.setFirmwareWord(2, 4, 0x01020304);
    EXPECT_EQ(wire_.query({0x89, 0x03, 2, 4}), (Report{0x89, 0x03, 2, 4, 1, 2, 3, 4}));
    EXPECT_EQ(wire_.query({0x89, 0x03, 3, 0}), (Report{0x89, 0x03, 3, 0})) << "no processor 3";
}

TEST_F(ZarnTest, CardTypeListPagesEndWithZero) {
    // Card types go out low byte first, four per eight-byte page. Five types fill page 0, page 1
    // holds only 0x0801 as 0x01 0x08, and page 2 comes back empty.
    zarn_.setCardTypes({0x0101, 0x0A02, 0x0C01, 0x0305, 0x0801});
    EXPECT_EQ(wire_.query({0x89, 0x04, 0}),
              (Report{0x01, 0x01, 0x02, 0x0A, 0x01, 0x0C, 0x05, 0x03}));
    EXPECT_EQ(wire_.query({0x89, 0x04, 1}), (Report{0x01, 0x08}));
    EXPECT_EQ(wire_.query({0x89, 0x04, 2}), (Report{}));
}

// The secure data write and read sequences with the echoes the library checks.
TEST_F(ZarnTest, SecureDataIsStoredOnSaveAndReadBackUnderItsHeader) {
    // Header bytes 4, 5 and 7 match secureData's arguments, and byte 6 is the length, 6. Each
    // block carries four data bytes, so the six bytes need two blocks, the second padded with
    // zeros.
    const Report header = {0x89, 0x90, 0x00, 0x00, 0x21, 0x03, 6, 0x02};
    EXPECT_EQ(wire_.query(header), header);
    const Report block1 = {0x89, 0x90, 0x00, 1, 'a', 'b', 'c', 'd'};
    const Report block2 = {0x89, 0x90, 0x00, 2, 'e', 'f', 0, 0};
    EXPECT_EQ(wire_.query(block1), block1);
    EXPECT_EQ(wire_.query(block2), block2);
    EXPECT_FALSE(zarn_.secureData(0x21, 0x03, 0x02)) << "nothing stored before the save";
    // Block number 0xFF is the save: only then is the data stored.
    const Report save = {0x89, 0x90, 0x00, 0xFF};
    EXPECT_EQ(wire_.query(save), save);
    EXPECT_EQ(zarn_.secureData(0x21, 0x03, 0x02),
              (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f'}));

    // Reading with sub-command 0x10 under the same header returns the stored bytes block by block
    // in the echoed format.
    const Report readHeader = {0x89, 0x10, 0x00, 0x00, 0x21, 0x03, 6, 0x02};
    EXPECT_EQ(wire_.query(readHeader), readHeader);
    EXPECT_EQ(wire_.query({0x89, 0x10, 0x00, 1}),
              (Report{0x89, 0x10, 0x00, 1, 'a', 'b', 'c', 'd'}));
    EXPECT_EQ(wire_.query({0x89, 0x10, 0x00, 2}), (Report{0x89, 0x10, 0x00, 2, 'e', 'f', 0, 0}));
}

TEST(SecureSequence, BlocksOutOfOrderAreNotEchoed) {
    SimBackend backend("zarn");
    Wire wire(backend, 0);
    const Report block = {0x89, 0x90, 0x00, 1, 1, 2, 3, 4};
    // With no header first, neither a write block nor a read block is echoed.
    const std::optional<Report> noHeader = wire.query(block);
    ASSERT_TRUE(noHeader);
    EXPECT_NE(*noHeader, block);
    const std::optional<Report> readNoHeader = wire.query({0x89, 0x10, 0x00, 1});
    ASSERT_TRUE(readNoHeader);
    EXPECT_NE((*readNoHeader)[1], 0x10);
}

TEST_F(ZarnTest, BlePagesAndKeyTravelThroughTheirHeaders) {
    // Write page 1 as the BLE loader does: header, 32 blocks, two saves.
    ASSERT_TRUE(wire_.query({0x89, 0x90, 0x00, 0x00, 0x11, 0x01, 0x80, 1}));
    for (int k = 1; k <= 32; ++k) {
        const uint8_t v = static_cast<uint8_t>(k);
        ASSERT_TRUE(wire_.query({0x89, 0x90, 0x00, v, v, 0xB1, 0xB2, 0xB3}));
    }
    ASSERT_TRUE(wire_.query({0x89, 0x90, 0x00, 0xFF, 0, 0, 0, 1}));
    ASSERT_TRUE(wire_.query({0x89, 0x90, 0x00, 0xFF, 0, 0, 0, 0x81}));
    // Pages are 128 bytes, 32 blocks of four, so page 1 starts at 128. Block k's four bytes are k,
    // 0xB1, 0xB2, 0xB3, so offset 128 + 4 (block 2's first byte) is 2 and the page's last byte is
    // 0xB3.
    EXPECT_EQ(zarn_.bleData()[128 + 4], 2);
    EXPECT_EQ(zarn_.bleData()[128 + 127], 0xB3);
    EXPECT_EQ(zarn_.bleData()[0], 0) << "page 0 untouched";

    zarn_.bleKey()[5] = 0x5A;
    ASSERT_TRUE(wire_.query({0x89, 0x10, 0x00, 0x00, 0x10, 0x01, 0x00, 0x10}));
    ASSERT_TRUE(wire_.query({0x89, 0x10, 0x00, 0x00, 0x10, 0x01, 0x00, 0x90}));
    // Block 2 carries key bytes 4 to 7, so the 0x5A set in byte 5 is the second of its four data
    // bytes.
    EXPECT_EQ(wire_.query({0x89, 0x10, 0x00, 2}), (Report{0x89, 0x10, 0x00, 2, 0, 0x5A, 0, 0}));

    // Data pages are read as the BLE saver does: the page's header, then the
    // confirming header 0x80 whatever the page.
    ASSERT_TRUE(wire_.query({0x89, 0x10, 0x00, 0x00, 0x10, 0x01, 0x00, 1}));
    ASSERT_TRUE(wire_.query({0x89, 0x10, 0x00, 0x00, 0x10, 0x01, 0x00, 0x80}));
    EXPECT_EQ(wire_.query({0x89, 0x10, 0x00, 32}),
              (Report{0x89, 0x10, 0x00, 32, 32, 0xB1, 0xB2, 0xB3}));
    // Distinct first bytes on pages 0 and 2 (offsets 0 and 256) show that the page header, not the
    // 0x80 confirmation, selects the page.
    zarn_.bleData()[0] = 0xD0;
    zarn_.bleData()[256] = 0xD2;
    for (uint8_t page : {0, 2}) {
        ASSERT_TRUE(wire_.query({0x89, 0x10, 0x00, 0x00, 0x10, 0x01, 0x00, page}));
        ASSERT_TRUE(wire_.query({0x89, 0x10, 0x00, 0x00, 0x10, 0x01, 0x00, 0x80}));
        EXPECT_EQ(wire_.query({0x89, 0x10, 0x00, 1}),
                  (Report{0x89, 0x10, 0x00, 1, static_cast<uint8_t>(page ? 0xD2 : 0xD0)}))
            << "page " << int(page);
    }
}

TEST_F(ZarnTest, CardIdsFollowTheCardInFront) {
    // With no card in front, the bit count and ID queries both answer empty.
    EXPECT_EQ(wire_.query({0x8E}), (Report{}));
    EXPECT_EQ(wire_.query({0x8F}), (Report{}));
    Card card;
    card.bitCount = 40;
    for (int i = 0; i < 32; ++i) card.id[i] = static_cast<uint8_t>(0xA0 + i);
    for (int i = 0; i < 40; ++i) card.data[i] = static_cast<uint8_t>(i + 1);
    zarn_.presentCard(card);
    EXPECT_EQ(wire_.query({0x8E}), (Report{40}));
    EXPECT_EQ(wire_.query({0x8F}), (Report{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}));
    // 0x8D n returns ID bytes 8n to 8n + 7: n = 3 gives bytes 24 to 31, i.e. 0xA0 + 24 = 0xB8
    // onward.
    EXPECT_EQ(wire_.query({0x8D, 3}), (Report{0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF}));
    // Data chunk 4 is data bytes 32 to 39, whose values are i + 1, so 33 to 40.
    EXPECT_EQ(wire_.query({0x88, 0x01, 4}), (Report{33, 34, 35, 36, 37, 38, 39, 40}));
    zarn_.removeCard();
    EXPECT_EQ(wire_.query({0x8E}), (Report{}));
    EXPECT_EQ(wire_.query({0x8C, 0x02, 0, 3}),
              (Report{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}))
        << "the queued ID outlives the card";
    EXPECT_EQ(wire_.query({0x8C, 0x02, 4, 3}), (Report{40, 0, 1, 0, 0, 0, 0, 3}));
}

TEST_F(ZarnTest, BeepsVolumeAndBtle) {
    // The beep request is recorded with its byte, here 0x82.
    ASSERT_TRUE(wire_.query({0x8C, 0x03, 0x82}));
    EXPECT_EQ(zarn_.beeps(), (std::vector<uint8_t>{0x82}));
    EXPECT_EQ(wire_.query({0x8C, 0x86, 5}), (Report{0x8C, 0x86, 5}));
    EXPECT_EQ(wire_.query({0x8C, 0x06}), (Report{0x8C, 0x06, 5}));
    // The 0x8C 0x07 value starts as 0x81 and reads 0x82 after 0x8C 0x87 2 sets it.
    EXPECT_EQ(wire_.query({0x8C, 0x07}), (Report{0x8C, 0x07, 0x81}));
    ASSERT_TRUE(wire_.query({0x8C, 0x87, 2}));
    EXPECT_EQ(wire_.query({0x8C, 0x07}), (Report{0x8C, 0x07, 0x82}));
}

// What the tool looks at to accept a reader and print its report.
TEST(ReaderIdentity, EachModelPresentsItsGeneration) {
    // For each model: the device ID in the LUID answer, the configuration count, whether it
    // reports a file name (and with it a full name and ESN), and whether it answers volume
    // requests.
    struct Case {
        const char* model;
        uint16_t did;
        int configurations;
        bool fileName;
        bool volume;
    };
    const Case cases[] = {
        {"zarn", 0x0920, 4, true, true},
        {"singleband", 0x0813, 1, false, true},
        {"legacy", 0x0812, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        SimBackend backend(c.model);
        ASSERT_EQ(backend.size(), 1u);
        Wire wire(backend, 0);
        const std::optional<Report> luid = wire.query(kLuidQuery);
        ASSERT_TRUE(luid);
        // The device ID sits little-endian in LUID answer bytes 2 and 3: 0x0920 arrives as 0x20
        // 0x09.
        EXPECT_EQ((*luid)[2] | (*luid)[3] << 8, c.did);
        EXPECT_EQ(backend.reader(0).configurations(), c.configurations);
        // Only a reader with more than one configuration answers the state query.
        EXPECT_EQ(wire.query(kStateQuery).has_value(), c.configurations > 1);

        const std::string fileName = wire.text({0x8C, 0x04, 0x07}, 3, 8);
        if (c.fileName) {
            ASSERT_GE(fileName.size(), 2u);
            EXPECT_EQ(fileName[0], 'Z');
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(fileName[1])));
            // The full name must contain exactly one '-'; the string is printed if it does not.
            const std::string full = wire.text({0x8C, 0x04, 0x04}, 3, 3);
            EXPECT_EQ(std::count(full.begin(), full.end(), '-'), 1) << full;
            EXPECT_FALSE(wire.text({0x8C, 0x05}, 2, 4).empty()) << "ESN";
        } else {
            EXPECT_EQ(fileName, "");
        }
        EXPECT_FALSE(wire.text({0x8C, 0x01}, 2, 3).empty()) << "part number";
        EXPECT_EQ(wire.query({0x8C, 0x06}).has_value(), c.volume);
        EXPECT_EQ(wire.query({0x8C, 0x86, 1}).has_value(), c.volume);
    }
}

TEST(SingleConfigurationReaders, RefuseEvery0x89Request) {
    for (const char* model : {"singleband", "legacy"}) {
        SimBackend backend(model);
        Wire wire(backend, 0);
        // Every sub-command tried on 0x89 is refused, while a plain block read still works, so the
        // refusal is specific to 0x89.
        for (uint8_t sub : {0x01, 0x81, 0x82, 0x03, 0x04, 0x10, 0x90, 0x00}) {
            EXPECT_FALSE(wire.send({0x89, sub})) << model << " sub " << int(sub);
        }
        EXPECT_TRUE(wire.query(blockQuery(0))) << model;
    }
}

// Factory blocks stay inside the ranges a configuration read accepts, so a
// read and a write give the same bytes back.
TEST(FactoryValues, BlocksAreValidConfigurations) {
    for (const char* model : {"zarn", "singleband", "legacy"}) {
        SimBackend backend(model);
        const KaVenoReader& reader = backend.reader(0);
        // Every factory configuration of every model is checked.
        for (int c = 0; c < reader.configurations(); ++c) {
            SCOPED_TRACE(::testing::Message() << model << " configuration " << c);
            const ConfigData& config = reader.config(StoredSet::FactoryDefaults, c);
            const Block& b0 = config.blocks[0];
            const Block& b1 = config.blocks[1];
            const Block& b2 = config.blocks[2];
            const Block& b3 = config.blocks[3];
            EXPECT_LE(b0[0], 25);
            EXPECT_LE(b0[1], 25);
            EXPECT_GE(b0[3], 1);
            EXPECT_GE(b0[4], 26);
            EXPECT_EQ(b1[0], 0);
            EXPECT_EQ(b1[6] & 0x01, 0);
            // Byte 4 of block 2: the low two bits plus the high nibble may not exceed 3, and bits
            // 0xCC must be clear. For example, 0x21 gives 1 + 2 = 3 and passes, while 0x31 gives 4
            // and fails.
            EXPECT_LE((b2[4] & 0x03) + (b2[4] >> 4), 3);
            EXPECT_EQ(b2[4] & 0xCC, 0);
            // Bit 0x40 of block 1 byte 7 is set only on the zarn; on the other models block 3 byte
            // 7 must be zero.
            const bool extendedOutput = b1[7] & 0x40;
            EXPECT_EQ(extendedOutput, std::string(model) == "zarn");
            if (!extendedOutput) {
                EXPECT_EQ(b3[7], 0);
            }
            EXPECT_EQ(b3[0], 0);
            EXPECT_EQ(b3[1], 0);
        }
    }
}

}  // namespace
}  // namespace kaveno::sim
