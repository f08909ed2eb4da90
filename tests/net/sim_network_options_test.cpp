// kaveno-sim's network options: --tcp PORT, --udp, --bind ADDR, --mac MAC
// and a bare MODEL, and the command lines it refuses.
#include "options.h"

#include <gtest/gtest.h>

namespace kaveno::simtool {
namespace {

// parseOptions fills Options from the argument list. It returns Run, or Error with a message in
// error.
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
    // This is the MAC used when no --mac is given.
    EXPECT_EQ(o.mac, (sim::MacAddress{0x00, 0x20, 0x4A, 0x00, 0x00, 0x01}));
}

TEST(SimNetworkOptions, DefaultsAndInlineValues) {
    Options o;
    std::string error;
    // Values can also be written inline after '='. --tcp=0 is taken as a port, and a MAC can be
    // written with dashes in mixed case.
    ASSERT_EQ(parseOptions({"--pty", "singleband", "--tcp=0", "--mac=00-1d-4b-0A-0b-0C"}, o, error),
              ParseResult::Run)
        << error;
    EXPECT_EQ(o.tcpPort, 0);
    // Without --udp or --bind, udp stays off and the address is 127.0.0.1.
    EXPECT_FALSE(o.udp);
    EXPECT_EQ(o.bindAddress, "127.0.0.1");
    EXPECT_EQ(o.mac, (sim::MacAddress{0x00, 0x1D, 0x4B, 0x0A, 0x0B, 0x0C}));
    Options plain;
    ASSERT_EQ(parseOptions({"legacy"}, plain, error), ParseResult::Run);
    EXPECT_EQ(plain.ptyModel, "legacy");
    // A bare model with no --tcp leaves tcpPort at -1.
    EXPECT_EQ(plain.tcpPort, -1);
}

TEST(SimNetworkOptions, SeveralBridgesInOneProcess) {
    struct Case {
        std::vector<std::string> args;
        std::vector<BridgePlan> plans;
    };
    const sim::MacAddress m{0x00, 0x20, 0x4A, 0x00, 0x00, 0x05};
    const sim::MacAddress m6{0x00, 0x20, 0x4A, 0x00, 0x00, 0x06};
    const sim::MacAddress m7{0x00, 0x20, 0x4A, 0x00, 0x00, 0x07};
    // Case 1: one address gets the model and the given MAC. Case 2: one model serves every
    // address. Case 3: --bind values can repeat and can be lists, and a comma list of models pairs
    // with the addresses in order. In each case the last byte of the MAC goes up by one for each
    // bridge after the first: 05, 06, 07.
    const std::vector<Case> cases = {
        {{"--mac", "00:20:4A:00:00:05", "zarn"}, {{"127.0.0.1", "zarn", m}}},
        {{"--bind", "127.0.0.5", "--bind", "127.0.0.6", "--mac", "00:20:4A:00:00:05", "zarn"},
         {{"127.0.0.5", "zarn", m}, {"127.0.0.6", "zarn", m6}}},
        {{"--bind", "127.0.0.5,127.0.0.6", "--bind=127.0.0.7", "--mac", "00:20:4A:00:00:05",
          "zarn,singleband,legacy"},
         {{"127.0.0.5", "zarn", m}, {"127.0.0.6", "singleband", m6}, {"127.0.0.7", "legacy", m7}}},
    };
    for (const Case& c : cases) {
        Options o;
        std::string error;
        ASSERT_EQ(parseOptions(c.args, o, error), ParseResult::Run) << error;
        const std::vector<BridgePlan> plans = bridgePlans(o);
        ASSERT_EQ(plans.size(), c.plans.size());
        for (size_t i = 0; i < plans.size(); ++i) {
            EXPECT_EQ(plans[i].address, c.plans[i].address);
            EXPECT_EQ(plans[i].model, c.plans[i].model);
            EXPECT_EQ(plans[i].mac, c.plans[i].mac);
        }
        // bindAddress is left as the first bridge's address.
        EXPECT_EQ(o.bindAddress, c.plans[0].address);
    }
}

TEST(SimNetworkOptions, BadValuesAreRefused) {
    // Messages are matched as parts of the error. Out of range, negative and non-numeric ports are
    // all refused, and so are an octet of 256, a host name, and MACs of five or seven bytes or
    // with a non-hex digit. A comma list with an empty item after the comma is refused too, as is
    // an address given twice and a count of models that does not match the count of addresses.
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
        {{"zarn,nosuch"}, "unknown model 'nosuch'"},
        {{"zarn,"}, "unknown model ''"},
        {{"--bind", "127.0.0.5,", "zarn"}, "--bind needs an IPv4 address"},
        {{"--bind", "127.0.0.5", "--bind", "127.0.0.5", "zarn"}, "given twice"},
        {{"--bind", "127.0.0.5,127.0.0.6", "zarn,singleband,legacy"}, "(3 models, 2 addresses)"},
        {{"zarn,singleband"}, "unknown model 'zarn,singleband'"},
        {{"--bind", "127.0.0.5,127.0.0.6", "--link", "/tmp/x", "zarn"},
         "--link makes a link to one"},
    };
    for (const auto& [args, message] : cases) {
        Options o;
        std::string error;
        // Every case must return Error, and the message given with the case must appear within
        // error.
        EXPECT_EQ(parseOptions(args, o, error), ParseResult::Error) << message;
        EXPECT_NE(error.find(message), std::string::npos) << error;
    }
}

TEST(SimNetworkOptions, HelpNamesTheNetworkOptions) {
    const std::string text = usage();
    // Each option is listed with the name of its argument.
    for (const char* option : {"--tcp PORT", "--udp", "--bind ADDR", "--mac MAC"})
        EXPECT_NE(text.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace kaveno::simtool
