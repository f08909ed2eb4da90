// Command line of kaveno-sim. Each option is one row of a table: its name,
// the name of its argument (if it takes one), a line of help, and what it
// stores. A new transport adds its fields here and its rows in options.cpp.
#pragma once

#include "sim/bridge_udp.h"

#include <string>
#include <vector>

namespace kaveno::simtool {

struct Options {
    bool help = false;
    std::string ptyModel;  // --pty MODEL (or MODEL,MODEL... one per --bind address)
    std::string link;      // --link PATH
    // The reader behind a simulated network bridge.
    int tcpPort = -1;                       // --tcp PORT; -1 none, 0 a free port
    bool udp = false;                       // --udp
    std::string bindAddress = "127.0.0.1";  // --bind ADDR: the first address given
    // Every address given with --bind (repeated, or ADDR,ADDR...), in order:
    // one simulated bridge with a reader of its own at each.
    std::vector<std::string> bindAddresses;
    sim::MacAddress mac{0x00, 0x20, 0x4A, 0x00, 0x00, 0x01};  // --mac MAC
    // --swipe TRACK1|TRACK2|TRACK3: the card a luMaro reader holds.
    std::vector<std::string> swipe;
    // --fast: answers go out at once, not at the line's speed.
    bool fast = false;
};

// One simulated bridge: its address, the model of the reader behind it and
// the MAC address it answers with.
struct BridgePlan {
    std::string address;
    std::string model;
    sim::MacAddress mac;
};
// The bridges the options ask for, in --bind order: one at 127.0.0.1 when no
// --bind was given. Bridge i answers with --mac plus i in its last byte.
std::vector<BridgePlan> bridgePlans(const Options& options);

enum class ParseResult { Run, Help, Error };

// Parses the arguments after the program name. On Error, error holds a
// one-line message.
ParseResult parseOptions(const std::vector<std::string>& args, Options& options,
                         std::string& error);
// The text of --help.
std::string usage();

}  // namespace kaveno::simtool
