/*
 * Recognizes answers to the two discovery datagrams by comparing fixed byte patterns at fixed
 * offsets. Each check needs a non-null buffer, enough length for the last byte it reads, and a
 * sender equal to the expected host; takeBridgeMac runs isBridgeAnswer before copying anything.
 */
#include "net/bridge_answers.h"

#include <cstring>

namespace kaveno::net {

namespace {

constexpr uint8_t kDiscoveryAnswerHead[9] = {'R', 'F', 'I', 'D', 'D', 'I', 'S', 'C', 0x02};
constexpr size_t kDiscoveryNameOffset = 10;
constexpr uint8_t kDiscoveryName[18] = {0xF4, 0xF0, 0xF2, 0xF0, '-', 'V', 'e', 'l', 'o',
                                        't',  'r',  'a',  '/',  'W', 'e', 'd', 'g', 'e'};
constexpr size_t kDiscoveryMarkOffset = 29;
constexpr uint8_t kDiscoveryMark[3] = {0x68, 0xAB, 0x8A};
constexpr size_t kDiscoveryHostOffset = 36;

constexpr uint8_t kBridgeAnswerHead[4] = {0x00, 0x00, 0x00, 0xF7};
constexpr uint8_t kMacPrefixes[2][3] = {{0x00, 0x20, 0x4A}, {0x00, 0x1D, 0x4B}};

bool sameHost(const uint8_t a[4], const uint8_t b[4]) { return std::memcmp(a, b, 4) == 0; }

}  // namespace

bool isDiscoveryAnswer(const uint8_t* data, long length, const uint8_t sender[4],
                       const uint8_t host[4]) {
    // The length is checked before any memcmp, so every comparison stays inside data; a matching
    // datagram from another sender is refused.
    if (!data || length < kDiscoveryAnswerLength || !sameHost(sender, host)) return false;
    // The host's own octets must sit at bytes 36 to 39, the last the 40-byte minimum covers.
    return std::memcmp(data, kDiscoveryAnswerHead, sizeof kDiscoveryAnswerHead) == 0 &&
           std::memcmp(data + kDiscoveryNameOffset, kDiscoveryName, sizeof kDiscoveryName) == 0 &&
           std::memcmp(data + kDiscoveryMarkOffset, kDiscoveryMark, sizeof kDiscoveryMark) == 0 &&
           sameHost(data + kDiscoveryHostOffset, host);
}

bool isBridgeAnswer(const uint8_t* data, long length, const uint8_t sender[4],
                    const uint8_t host[4]) {
    if (!data || length < kBridgeAnswerLength || !sameHost(sender, host)) return false;
    if (std::memcmp(data, kBridgeAnswerHead, sizeof kBridgeAnswerHead) != 0) return false;
    // Either prefix at bytes 24 to 26 accepts.
    for (const auto& prefix : kMacPrefixes)
        if (std::memcmp(data + kBridgeMacOffset, prefix, sizeof prefix) == 0) return true;
    return false;
}

bool takeBridgeMac(const uint8_t* data, long length, const uint8_t sender[4], const uint8_t host[4],
                   uint8_t mac[6]) {
    if (!isBridgeAnswer(data, length, sender, host)) return false;
    // Six bytes from offset 24 end at byte 29, inside the 30-byte minimum.
    std::memcpy(mac, data + kBridgeMacOffset, 6);
    return true;
}

}  // namespace kaveno::net
