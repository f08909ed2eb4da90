// The UDP messages of bridge discovery: the discovery probe (port 11000) and
// the bridge query (port 30718), and the checks that accept their answers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kaveno::net {

inline constexpr int kDiscoveryPort = 11000;
inline constexpr int kBridgePort = 30718;

inline constexpr uint8_t kDiscoveryProbe[10] = {'R', 'F', 'I', 'D', 'D', 'I', 'S', 'C', 0x01, 0x00};
inline constexpr uint8_t kBridgeQuery[4] = {0x00, 0x00, 0x00, 0xF6};

// An answer must reach the last byte that is checked.
inline constexpr long kDiscoveryAnswerLength = 40;
inline constexpr long kBridgeAnswerLength = 30;
// Where the bridge answer carries the bridge's MAC address.
inline constexpr size_t kBridgeMacOffset = 24;

// The MAC address a bridge query starts from, and the prefixes of the bridges
// whose answers are accepted.
inline constexpr uint8_t kPresetMac[6] = {0x00, 0x20, 0x4A, 0x00, 0x00, 0x00};

// A discovery answer of full length, sent from host (a.b.c.h) and naming
// that host in bytes 36 to 39.
bool isDiscoveryAnswer(const uint8_t* data, long length, const uint8_t sender[4],
                       const uint8_t host[4]);
// A bridge answer of full length, sent from host, with an accepted MAC prefix.
bool isBridgeAnswer(const uint8_t* data, long length, const uint8_t sender[4],
                    const uint8_t host[4]);
// The MAC address that an accepted bridge answer (isBridgeAnswer) carries
// into mac; false, with mac left as it was, for any other datagram.
bool takeBridgeMac(const uint8_t* data, long length, const uint8_t sender[4], const uint8_t host[4],
                   uint8_t mac[6]);

}  // namespace kaveno::net
