// Card ID reading against the simulated reader: with and without a card,
// the buffer sizes, the module buffers and their byte-wise access, the
// queued ID and the card data.
#include "write_sim_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

using kaveno::sim::Card;
using kaveno::sim::Match;

// The ID bytes run from 0xA0 and the data bytes from 0x40, so each expected byte follows from its
// index. 37 is the bit count that successful reads return.
Card testCard() {
    Card card;
    card.bitCount = 37;
    for (int i = 0; i < 32; ++i) card.id[i] = static_cast<uint8_t>(0xA0 + i);
    for (int i = 0; i < 40; ++i) card.data[i] = static_cast<uint8_t>(0x40 + i);
    return card;
}

// The module buffers start filled with 0xEE, so bytes a call leaves alone can be told apart from
// bytes it clears.
class CardId : public kaveno::test::SimReaderTest {
protected:
    void SetUp() override {
        std::memset(activeIDBuf, 0xEE, sizeof activeIDBuf);
        std::memset(QueuedID, 0xEE, sizeof QueuedID);
        std::memset(activeCardDataBuf, 0xEE, sizeof activeCardDataBuf);
    }
};

TEST_F(CardId, ActiveIdOfAPresentedCard) {
    connect("zarn");
    reader().presentCard(testCard());
    std::array<uint8_t, 12> buf;
    buf.fill(0x55);
    // In the 8-byte form, 8 ID bytes are copied, the rest of the 10-byte size is cleared, bytes 10
    // and 11 stay 0x55, and the bit count 37 is returned.
    EXPECT_EQ(GetActiveID(buf.data(), 10), 37);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(buf[i], 0xA0 + i) << i;
    EXPECT_EQ(buf[8], 0);      // cleared: within the size, past the 8-byte form
    EXPECT_EQ(buf[10], 0x55);  // past the size: untouched
    EXPECT_EQ(device().lLastLibErr, 0);
    // The module buffer keeps the caller's first bytes.
    EXPECT_EQ(std::memcmp(activeIDBuf, buf.data(), 10), 0);
    EXPECT_EQ(activeIDBuf[10], 0);
    // Reading the 8-byte form takes one 0x8F and one 0x8E request.
    EXPECT_EQ(requests(0x8F).size(), 1u);
    EXPECT_EQ(requests(0x8E).size(), 1u);
}

TEST_F(CardId, NoCardGivesZeroWithoutError) {
    connect("zarn");
    std::array<uint8_t, 8> buf;
    buf.fill(0x55);
    EXPECT_EQ(GetActiveID(buf.data(), 8), 0);
    // Even without a card, the whole given size is cleared.
    EXPECT_EQ(buf, (std::array<uint8_t, 8>{}));
    EXPECT_EQ(device().lLastLibErr, 0);
    std::array<uint8_t, 32> buf32;
    EXPECT_EQ(GetActiveID32(buf32.data(), 32), 0);
    EXPECT_EQ(device().lLastLibErr, 0);
}

TEST_F(CardId, EveryCallAsksTheReader) {
    connect("zarn");
    reader().presentCard(testCard());
    std::array<uint8_t, 8> buf;
    ASSERT_EQ(GetActiveID(buf.data(), 8), 37);
    reader().removeCard();
    EXPECT_EQ(GetActiveID(buf.data(), 8), 0);
    // Nothing is cached: the second call asks the reader again and sees that the card was removed.
    EXPECT_EQ(requests(0x8F).size(), 2u);
}

TEST_F(CardId, ThirtyTwoByteForm) {
    connect("zarn");
    reader().presentCard(testCard());
    std::array<uint8_t, 40> buf;
    buf.fill(0x55);
    EXPECT_EQ(GetActiveID32(buf.data(), 40), 37);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(buf[i], 0xA0 + i) << i;
    EXPECT_EQ(buf[32], 0);
    // The 32-byte form is fetched with four 0x8D requests.
    EXPECT_EQ(requests(0x8D).size(), 4u);

    // A short buffer receives the first bytes only.
    buf.fill(0x55);
    EXPECT_EQ(GetActiveID32(buf.data(), 5), 37);
    EXPECT_EQ(buf[4], 0xA4);
    EXPECT_EQ(buf[5], 0x55);
}

TEST_F(CardId, NegativeSizeWritesNothingAndSendsNothing) {
    connect("zarn");
    reader().presentCard(testCard());
    std::array<uint8_t, 8> buf;
    buf.fill(0x55);
    // Negative sizes and a null buffer return 0 before any request is sent.
    EXPECT_EQ(GetActiveID(buf.data(), -1), 0);
    EXPECT_EQ(GetActiveID32(buf.data(), -32768), 0);
    EXPECT_EQ(buf, (std::array<uint8_t, 8>{0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}));
    EXPECT_EQ(GetActiveID(nullptr, 8), 0);
    EXPECT_TRUE(sent().empty());
}

TEST_F(CardId, FailedQuerySetsTheCommandBit) {
    connect("zarn");
    reader().presentCard(testCard());
    std::array<uint8_t, 32> buf;
    // A refused answer to 0x8E or 0x8D fails the 8-byte or the 32-byte read with the command bit.
    reader().refuseAnswers(1, Match::request(0x8E));
    EXPECT_EQ(GetActiveID(buf.data(), 8), 0);
    EXPECT_EQ(device().lLastLibErr, KV_ERR_COMMAND_FAILED);
    reader().refuseAnswers(1, Match::request(0x8D));
    EXPECT_EQ(GetActiveID32(buf.data(), 32), 0);
    EXPECT_EQ(device().lLastLibErr, KV_ERR_COMMAND_FAILED);
}

TEST_F(CardId, ByteWiseActiveIdFollowsTheSizeUsed) {
    connect("zarn");
    reader().presentCard(testCard());
    EXPECT_EQ(getActiveID(40), 37);
    // A size of 40 is stored as 32, yet the 8-byte read fills only indexes 0 to 7.
    EXPECT_EQ(activeIDBufSz, 32);
    EXPECT_EQ(getActiveID_byte(7), 0xA7);
    EXPECT_EQ(getActiveID_byte(8), 0);  // the 8-byte form fills 8 bytes

    EXPECT_EQ(getActiveID32(40), 37);
    EXPECT_EQ(getActiveID_byte(31), 0xBF);
    EXPECT_EQ(getActiveID_byte(32), 0);
    EXPECT_EQ(getActiveID_byte(-1), 0);

    // Size 4 is kept as it is. Index 4 still reads the cleared activeIDBuf[4], while index 5 is
    // out of range.
    EXPECT_EQ(getActiveID32(4), 37);
    EXPECT_EQ(activeIDBufSz, 4);
    EXPECT_EQ(getActiveID_byte(3), 0xA3);
    EXPECT_EQ(getActiveID_byte(4), 0);  // read 4 bytes; index 4 still allowed
    EXPECT_EQ(activeIDBuf[4], 0);
    EXPECT_EQ(getActiveID_byte(5), 0);

    EXPECT_EQ(getActiveID(-3), 37);  // any other size means 32
    EXPECT_EQ(activeIDBufSz, 32);
}

TEST_F(CardId, QueuedIdRecord) {
    connect("zarn");
    reader().presentCard(testCard());
    // Byte 3 of each chunk request carries the two flags: (1, 1) gives 3, and (0, 1) below gives
    // 2. Five chunks go out, numbered 0 to 4 in byte 2.
    ASSERT_EQ(GetQueuedID(1, 1), 1);
    const auto queued = requests(0x8C, 0x02);
    ASSERT_EQ(queued.size(), 5u);
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(queued[c][2], c);
        EXPECT_EQ(queued[c][3], 3);  // both flags
    }
    // Indexes 0 to 31 return the ID bytes.
    for (int i = 0; i < 32; ++i) EXPECT_EQ(GetQueuedID_index(static_cast<int16_t>(i)), 0xA0 + i);
    // Chunk 4 as the simulated reader answers it: 37, 0, 1, 0, 0, 0, 0, flags.
    EXPECT_EQ(GetQueuedID_index(33), 37);  // bytes 0-1
    EXPECT_EQ(GetQueuedID_index(32), 0);   // bytes 3-4
    EXPECT_EQ(GetQueuedID_index(34), 1);   // byte 2
    EXPECT_EQ(GetQueuedID_index(35), 3);   // byte 7
    EXPECT_EQ(GetQueuedID_index(36), 0);
    EXPECT_EQ(GetQueuedID_index(-1), 0);
    EXPECT_EQ(std::vector<uint8_t>(QueuedID + 44, QueuedID + 48), std::vector<uint8_t>(4, 0));
    // Before the last chunk was stored, the first 32 ID bytes went to activeIDBuf.
    EXPECT_EQ(activeIDBuf[31], 0xBF);
}

TEST_F(CardId, QueuedIdFieldsFromChunkFour) {
    connect("zarn");
    // Chunks 0 to 3 answer zeros, chunk 4 chosen bytes.
    for (int c = 0; c < 4; ++c) reader().answerWith({}, 1, Match::request(0x8C, 0x02));
    // For the answer 34 12 56 CD AB 00 00 78, index 33 takes bytes 0-1 low byte first (0x1234) and
    // index 32 takes bytes 3-4 (0xABCD, negative as int16). Index 34 takes byte 2 and index 35
    // takes byte 7.
    reader().answerWith({0x34, 0x12, 0x56, 0xCD, 0xAB, 0, 0, 0x78}, 1, Match::request(0x8C, 0x02));
    ASSERT_EQ(GetQueuedID(0, 0), 1);
    EXPECT_EQ(GetQueuedID_index(33), 0x1234);
    EXPECT_EQ(GetQueuedID_index(32), static_cast<int16_t>(0xABCD));
    EXPECT_EQ(GetQueuedID_index(34), 0x56);
    EXPECT_EQ(GetQueuedID_index(35), 0x78);
}

TEST_F(CardId, QueuedIdFailsAsAWhole) {
    connect("zarn");
    reader().presentCard(testCard());
    // One refused chunk fails the whole queued read.
    reader().refuseAnswers(1, Match::request(0x8C, 0x02));
    EXPECT_EQ(GetQueuedID(0, 1), 0);
    EXPECT_EQ(device().lLastLibErr, KV_ERR_COMMAND_FAILED);
    EXPECT_EQ(requests(0x8C, 0x02).at(0)[3], 2);
}

TEST_F(CardId, CardData) {
    connect("zarn");
    reader().presentCard(testCard());
    ASSERT_EQ(getActiveCardData(), 1);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(getActiveCardData_byte(static_cast<int16_t>(i)), 0x40 + i);
    // Index 40 is in range but unwritten, so SetUp's 0xEE shows, while 256 and -1 are out of range
    // and give 0.
    EXPECT_EQ(getActiveCardData_byte(40), 0xEE);  // past the 40 bytes read
    EXPECT_EQ(getActiveCardData_byte(256), 0);
    EXPECT_EQ(getActiveCardData_byte(-1), 0);

    reader().refuseAnswers(1, Match::request(0x88));
    EXPECT_EQ(getActiveCardData(), 0);
    EXPECT_EQ(device().lLastLibErr, KV_ERR_COMMAND_FAILED);
}

TEST_F(CardId, CallsWithoutDeviceOrOutsideTheFamily) {
    // Before connect, every ID and card-data call returns the unsupported-product code.
    SetUnsupportedProductErrorCode(-7);
    std::array<uint8_t, 8> buf{};
    EXPECT_EQ(GetActiveID(buf.data(), 8), -7);
    EXPECT_EQ(GetActiveID32(buf.data(), 8), -7);
    EXPECT_EQ(getActiveID(8), -7);
    EXPECT_EQ(GetQueuedID(0, 0), -7);
    EXPECT_EQ(GetQueuedID_index(0), -7);
    EXPECT_EQ(getActiveCardData(), -7);
    EXPECT_EQ(getActiveCardData_byte(0), -7);

    connect("zarn");
    // Product code 8 gives the same code, and nothing is sent.
    DevDat[0].iProduct = 8;  // a product code no family has
    EXPECT_EQ(GetActiveID(buf.data(), 8), -7);
    EXPECT_EQ(getActiveCardData_byte(0), -7);
    DevDat[0].iProduct = KAVENO_PRODUCT_KAVENO;
    EXPECT_TRUE(sent().empty());
    SetUnsupportedProductErrorCode(0);
}

}  // namespace
