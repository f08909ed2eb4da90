// The UDP answers of bridge discovery and of the bridge (MAC address) query,
// from the fuzz input: the host tried (4 bytes), one byte whose bit 0 says
// the answer came from that host (else 4 bytes of sender follow), then the
// datagram. The datagram is an exact-size heap copy, so a check that reads
// past its length is reported by the address sanitizer.
//
// Checked: an answer is accepted only at its full length, from the host
// tried, naming that host (discovery) or with an accepted MAC prefix
// (bridge); the MAC address taken from an accepted bridge answer is its
// bytes 24 to 29, and nothing is written outside it or for a refused one.
#include "fuzz_input.h"

#include "net/bridge_answers.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

using kaveno::fuzz::check;
using kaveno::fuzz::Guarded;
namespace net = kaveno::net;

// Written out from the layout of the bridge answer: its first four bytes and
// the MAC prefixes of the bridges whose answers are taken.
constexpr uint8_t kBridgeAnswerHead[4] = {0x00, 0x00, 0x00, 0xF7};
constexpr uint8_t kAcceptedPrefixes[2][3] = {{0x00, 0x20, 0x4A}, {0x00, 0x1D, 0x4B}};
constexpr size_t kDiscoveryHostOffset = 36;
constexpr uint8_t kMacMarker = 0x5A;

bool acceptedPrefix(const uint8_t* mac) {
    for (const auto& prefix : kAcceptedPrefixes)
        if (std::memcmp(mac, prefix, sizeof prefix) == 0) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kaveno::fuzz::Input input(data, size);
    const std::string hostBytes = input.bytes(4);
    if (hostBytes.size() < 4) return 0;
    uint8_t host[4], sender[4];
    std::memcpy(host, hostBytes.data(), 4);
    if (input.byte() & 1) {
        std::memcpy(sender, host, 4);
    } else {
        const std::string senderBytes = input.bytes(4);
        if (senderBytes.size() < 4) return 0;
        std::memcpy(sender, senderBytes.data(), 4);
    }
    const std::string datagram = input.rest();
    const long length = static_cast<long>(datagram.size());
    // Exactly the received bytes; a zero-length datagram still has a buffer.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[datagram.size() ? datagram.size() : 1]);
    std::memcpy(bytes.get(), datagram.data(), datagram.size());
    const bool sameHost = std::memcmp(sender, host, 4) == 0;

    if (net::isDiscoveryAnswer(bytes.get(), length, sender, host)) {
        check(length >= net::kDiscoveryAnswerLength, "short discovery answer accepted");
        check(sameHost, "discovery answer from another host accepted");
        check(std::memcmp(bytes.get() + kDiscoveryHostOffset, host, 4) == 0,
              "discovery answer naming another host accepted");
    }

    const bool bridge = net::isBridgeAnswer(bytes.get(), length, sender, host);
    if (bridge) {
        check(length >= net::kBridgeAnswerLength, "short bridge answer accepted");
        check(sameHost, "bridge answer from another host accepted");
        check(std::memcmp(bytes.get(), kBridgeAnswerHead, sizeof kBridgeAnswerHead) == 0,
              "bridge answer with another head accepted");
        check(acceptedPrefix(bytes.get() + net::kBridgeMacOffset),
              "bridge answer with another MAC prefix accepted");
    }

    Guarded mac(6, kMacMarker);
    const bool taken = net::takeBridgeMac(bytes.get(), length, sender, host, mac.data());
    mac.checkIntact("MAC address written outside its six bytes");
    check(taken == bridge, "MAC address taken other than from an accepted bridge answer");
    if (taken) {
        check(std::memcmp(mac.data(), bytes.get() + net::kBridgeMacOffset, 6) == 0,
              "MAC address is not bytes 24 to 29 of the answer");
    } else {
        for (size_t i = 0; i < 6; ++i)
            check(mac.data()[i] == kMacMarker, "MAC address changed by a refused answer");
    }
    return 0;
}
