// The bridge's UDP datagrams written out byte by byte from the bridge's side,
// for the peers of the discovery tests: the discovery probe a host sends and
// the answer a bridge gives to it.
#pragma once

#include "net_peers.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace kaveno::net::test {

inline const Bytes kDiscoveryProbe{'R', 'F', 'I', 'D', 'D', 'I', 'S', 'C', 0x01, 0x00};

// A discovery answer naming 127.0.c.d, cut or padded (with 0xAA) to length.
inline Bytes discoveryAnswer(uint8_t c, uint8_t d, std::size_t length = 40) {
    Bytes a(40, 0);
    const char* head = "RFIDDISC";
    std::copy(head, head + 8, a.begin());
    a[8] = 0x02;
    const uint8_t name[18] = {0xF4, 0xF0, 0xF2, 0xF0, '-', 'V', 'e', 'l', 'o',
                              't',  'r',  'a',  '/',  'W', 'e', 'd', 'g', 'e'};
    std::copy(name, name + 18, a.begin() + 10);
    a[29] = 0x68;
    a[30] = 0xAB;
    a[31] = 0x8A;
    a[36] = 127;
    a[37] = 0;
    a[38] = c;
    a[39] = d;
    a.resize(length, 0xAA);
    return a;
}

}  // namespace kaveno::net::test
