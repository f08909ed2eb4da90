// kaveno-sim's network options: --tcp PORT, --udp, --bind ADDR, --mac MAC
// and a bare MODEL, and the command lines it refuses.
#include "options.h"

#include <gtest/gtest.h>

namespace kaveno::simtool {
namespace {

TEST(SimNetworkOptions, TheDocumentedCommandLine) {
    Options o;
    std::string error;
    ASSERT_EQ(parseOptions({"--tcp", "10001", "--udp", "--bind", "127.0.0.5", "zarn"}, o, error),
              ParseResult::Run)
        << error;
    EXPECT_EQ(o.ptyModel, "zarn");
    EXPECT_EQ(o.tcpPort, 10001);
    EXPECT_TRUE(o.udp);
    EXPECT_EQ(o.bindAddress, "127.0.0.5");
    EXPECT_EQ(o.mac, (sim::MacAddress{0x00, 0x20, 0x4A, 0x00, 0x00, 0x01}));
}

TEST(SimNetworkOptions, DefaultsAndInlineValues) {
    Options o;
    std::string error;
    ASSERT_EQ(parseOptions({"--pty", "singleband", "--tcp=0", "--mac=00-1d-4b-0A-0b-0C"}, o, error),
              ParseResult::Run)
        << error;
    EXPECT_EQ(o.tcpPort, 0);
    EXPECT_FALSE(o.udp);
    EXPECT_EQ(o.bindAddress, "127.0.0.1");
    EXPECT_EQ(o.mac, (sim::MacAddress{0x00, 0x1D, 0x4B, 0x0A, 0x0B, 0x0C}));
    Options plain;
    ASSERT_EQ(parseOptions({"legacy"}, plain, error), ParseResult::Run);
    EXPECT_EQ(plain.ptyModel, "legacy");
    EXPECT_EQ(plain.tcpPort, -1);
}

TEST(SimNetworkOptions, BadValuesAreRefused) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--tcp", "70000", "zarn"}, "--tcp needs a port"},
        {{"--tcp", "-1", "zarn"}, "--tcp needs a port"},
        {{"--tcp", "10x", "zarn"}, "--tcp needs a port"},
        {{"--tcp"}, "--tcp needs PORT"},
        {{"--bind", "127.0.0.256", "zarn"}, "--bind needs an IPv4 address"},
        {{"--bind", "localhost", "zarn"}, "--bind needs an IPv4 address"},
        {{"--mac", "00:20:4A:00:00", "zarn"}, "--mac needs six hex bytes"},
        {{"--mac", "00:20:4A:00:00:0G", "zarn"}, "--mac needs six hex bytes"},
        {{"--mac", "00:20:4A:00:00:01:02", "zarn"}, "--mac needs six hex bytes"},
        {{"--udp=1", "zarn"}, "takes no value"},
        {{"--tcp", "10001", "--udp"}, "nothing to serve"},
        {{"nosuch"}, "unknown model 'nosuch'"},
    };
    for (const auto& [args, message] : cases) {
        Options o;
        std::string error;
        EXPECT_EQ(parseOptions(args, o, error), ParseResult::Error) << message;
        EXPECT_NE(error.find(message), std::string::npos) << error;
    }
}

TEST(SimNetworkOptions, HelpNamesTheNetworkOptions) {
    const std::string text = usage();
    for (const char* option : {"--tcp PORT", "--udp", "--bind ADDR", "--mac MAC"})
        EXPECT_NE(text.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace kaveno::simtool
