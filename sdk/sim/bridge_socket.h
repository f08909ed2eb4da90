// Socket helpers of the simulated bridge: bound IPv4 sockets on an address
// given as text, and a wake-up pipe for the bridge's threads.
#pragma once

#include <cstdint>
#include <string>

namespace kaveno::sim::bridge {

// A socket of the type bound to address:port (IPv4 text), close-on-exec,
// with SO_REUSEADDR for streams; -1 with a message in error when it fails.
int bindSocket(int type, const std::string& address, int port, uint8_t boundAddress[4],
               std::string& error);
// A pipe whose read end wakes a poll loop; false when it cannot be made.
bool makeWakePipe(int fds[2]);
void closeFd(int& fd);

}  // namespace kaveno::sim::bridge
