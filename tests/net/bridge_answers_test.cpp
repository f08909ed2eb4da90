// The checks that accept discovery and bridge answers, over every answer
// length up to a full Ethernet frame, against answers built from the byte
// tables.
#include "net/bridge_answers.h"

#include <gtest/gtest.h>

#include <vector>

namespace kaveno::net::test {
namespace {

// The two addresses differ only in the last octet; passing kOther as the third argument makes both
// checks refuse.
const uint8_t kHost[4] = {127, 0, 0, 5};
const uint8_t kOther[4] = {127, 0, 0, 6};

// A whole answer is 40 bytes, built inside a buffer of 1500 bytes filled with 0x5A and then cut to
// length. Bytes 9, 28 and 32 to 35 keep the fill, and the host address sits at 36 to 39.
std::vector<uint8_t> discovery(size_t length) {
    std::vector<uint8_t> a(1500, 0x5A);
    const uint8_t head[] = {0x52, 0x46, 0x49, 0x44, 0x44, 0x49, 0x53, 0x43, 0x02};
    const uint8_t name[] = {0xF4, 0xF0, 0xF2, 0xF0, 0x2D, 0x56, 0x65, 0x6C, 0x6F,
                            0x74, 0x72, 0x61, 0x2F, 0x57, 0x65, 0x64, 0x67, 0x65};
    std::copy(std::begin(head), std::end(head), a.begin());
    std::copy(std::begin(name), std::end(name), a.begin() + 10);
    a[29] = 0x68, a[30] = 0xAB, a[31] = 0x8A;
    a[36] = 127, a[37] = 0, a[38] = 0, a[39] = 5;
    a.resize(length);
    return a;
}

// A whole bridge answer is 30 bytes: zeros, 0xF7 at byte 3, a three-byte prefix at 24 to 26 (by
// default 00 20 4A), then 1, 2 and 3.
std::vector<uint8_t> bridge(size_t length, uint8_t p0 = 0x00, uint8_t p1 = 0x20,
                            uint8_t p2 = 0x4A) {
    std::vector<uint8_t> a(1500, 0);
    a[3] = 0xF7;
    a[24] = p0, a[25] = p1, a[26] = p2, a[27] = 1, a[28] = 2, a[29] = 3;
    a.resize(length);
    return a;
}

TEST(BridgeAnswers, EveryLengthFromZeroTo1500IsAcceptedOnlyWhenWhole) {
    // The last bytes checked are 39 and 29, so acceptance begins at lengths 40 and 30.
    for (size_t n = 0; n <= 1500; ++n) {
        const std::vector<uint8_t> d = discovery(n);
        const std::vector<uint8_t> b = bridge(n);
        EXPECT_EQ(isDiscoveryAnswer(d.data(), static_cast<long>(n), kHost, kHost), n >= 40) << n;
        EXPECT_EQ(isBridgeAnswer(b.data(), static_cast<long>(n), kHost, kHost), n >= 30) << n;
        EXPECT_FALSE(isDiscoveryAnswer(d.data(), static_cast<long>(n), kOther, kHost)) << n;
        EXPECT_FALSE(isBridgeAnswer(b.data(), static_cast<long>(n), kOther, kHost)) << n;
    }
    // A null pointer with a whole length is refused.
    EXPECT_FALSE(isDiscoveryAnswer(nullptr, 40, kHost, kHost));
    EXPECT_FALSE(isBridgeAnswer(nullptr, 30, kHost, kHost));
}

TEST(BridgeAnswers, EachCheckedByteMatters) {
    const std::vector<uint8_t> good = discovery(40);
    const std::vector<size_t> checked = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 11, 12,
                                         13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
                                         25, 26, 27, 29, 30, 31, 36, 37, 38, 39};
    for (size_t i : checked) {
        std::vector<uint8_t> bad = good;
        // Flipping only the low bit of a checked byte is enough to refuse the answer.
        bad[i] ^= 0x01;
        EXPECT_FALSE(isDiscoveryAnswer(bad.data(), 40, kHost, kHost)) << "byte " << i;
    }
    // These bytes are left unchecked, so even fully inverted they are accepted.
    for (size_t i : {9u, 28u, 32u, 33u, 34u, 35u}) {
        std::vector<uint8_t> other = good;
        other[i] ^= 0xFF;
        EXPECT_TRUE(isDiscoveryAnswer(other.data(), 40, kHost, kHost)) << "byte " << i;
    }
}

TEST(BridgeAnswers, AcceptsTheTwoBridgePrefixesOnly) {
    EXPECT_TRUE(isBridgeAnswer(bridge(30).data(), 30, kHost, kHost));
    // Only the prefixes 00 20 4A and 00 1D 4B pass; each mix of their bytes fails.
    EXPECT_TRUE(isBridgeAnswer(bridge(30, 0x00, 0x1D, 0x4B).data(), 30, kHost, kHost));
    EXPECT_FALSE(isBridgeAnswer(bridge(30, 0x00, 0x1D, 0x4A).data(), 30, kHost, kHost));
    EXPECT_FALSE(isBridgeAnswer(bridge(30, 0x01, 0x20, 0x4A).data(), 30, kHost, kHost));
    std::vector<uint8_t> wrongCode = bridge(30);
    // 0xF6 is the last byte of the bridge query, not of an answer.
    wrongCode[3] = 0xF6;
    EXPECT_FALSE(isBridgeAnswer(wrongCode.data(), 30, kHost, kHost));
    std::vector<uint8_t> nonZeroHead = bridge(30);
    nonZeroHead[1] = 0x01;
    EXPECT_FALSE(isBridgeAnswer(nonZeroHead.data(), 30, kHost, kHost));
}

TEST(BridgeAnswers, ProbeAndQueryBytesAreThoseOnTheWire) {
    EXPECT_EQ(std::vector<uint8_t>(std::begin(kDiscoveryProbe), std::end(kDiscoveryProbe)),
              (std::vector<uint8_t>{0x52, 0x46, 0x49, 0x44, 0x44, 0x49, 0x53, 0x43, 0x01, 0x00}));
    EXPECT_EQ(std::vector<uint8_t>(std::begin(kBridgeQuery), std::end(kBridgeQuery)),
              (std::vector<uint8_t>{0x00, 0x00, 0x00, 0xF6}));
}

}  // namespace
}  // namespace kaveno::net::test
