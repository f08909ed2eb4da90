/*
 * Parses the kaveno-sim command line against one static table of option rows. Each row has a name,
 * an argument name, a help line and a lambda that checks a value and stores it into Options.
 * parseOptions matches each argument to a row, accepts both "--name value" and "--name=value", and
 * treats a bare word as the model for --pty. It then checks how the models, addresses and --link
 * fit together. bridgePlans turns the parsed options into one plan per address, and usage prints
 * the same table as help, so a new row is parsed and documented at once.
 */
#include "options.h"

#include "sim/sim_backend.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <functional>

namespace kaveno::simtool {

namespace {

// parseOptions matches name exactly; argument decides whether a value is read (after '=' or from
// the next word) or refused.
struct OptionRow {
    const char* name;
    const char* argument;  // nullptr: the option takes none
    const char* help;
    // Stores the argument; false with error set when it is not acceptable.
    std::function<bool(Options&, const std::string&, std::string&)> apply;
};

// The parts of a comma-separated list; one empty part for an empty text.
std::vector<std::string> splitList(const std::string& text) {
    // Starting with one part makes "a,,b" give three parts with an empty middle, and "a," end with
    // an empty part; "zarn,singleband" gives two.
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == ',')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

std::string joinedModels() {
    std::string names;
    // A separator goes in only before the second and later names, so three names give "a, b, c".
    for (const std::string& name : sim::modelNames()) names += (names.empty() ? "" : ", ") + name;
    return names;
}

const std::vector<OptionRow>& optionRows() {
    // Built once on the first call; the order of the rows is the order of the help text.
    static const std::vector<OptionRow> rows = {
        {"--pty", "MODEL", "serve one simulated reader on a new pseudo-terminal",
         [](Options& o, const std::string& models, std::string& error) {
             for (const std::string& model : splitList(models)) {
                 // Every listed model is checked, an empty part from a stray comma included, but
                 // the list is stored unsplit; parseOptions and bridgePlans split it again.
                 if (!sim::makeModel(model)) {
                     error = "unknown model '" + model + "' (models: " + joinedModels() + ")";
                     return false;
                 }
             }
             o.ptyModel = models;
             return true;
         }},
        {"--link", "PATH", "also make a symbolic link PATH to the terminal (removed at the end)",
         [](Options& o, const std::string& path, std::string& error) {
             if (path.empty()) {
                 error = "--link needs a path";
                 return false;
             }
             o.link = path;
             return true;
         }},
        {"--tcp", "PORT", "serve the reader's serial byte frames to TCP clients, as a bridge does",
         [](Options& o, const std::string& port, std::string& error) {
             char* end = nullptr;
             const long value = std::strtol(port.c_str(), &end, 10);
             // The *end test rejects trailing text such as "80x". The empty text is tested apart
             // because strtol then gives 0 with end at the start, which would pass as port 0.
             if (port.empty() || *end != '\0' || value < 0 || value > 65535) {
                 error = "--tcp needs a port from 0 (any free port) to 65535";
                 return false;
             }
             o.tcpPort = static_cast<int>(value);
             return true;
         }},
        {"--udp", nullptr, "answer the bridge discovery probe (UDP 11000) and query (UDP 30718)",
         [](Options& o, const std::string&, std::string&) {
             o.udp = true;
             return true;
         }},
        {"--bind", "ADDR",
         "IPv4 address of --tcp and --udp (default 127.0.0.1); repeat it\n"
         "                   (or ADDR,ADDR...) for one bridge and reader per address",
         [](Options& o, const std::string& addresses, std::string& error) {
             for (const std::string& address : splitList(addresses)) {
                 in_addr parsed{};
                 if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) {
                     error = "--bind needs an IPv4 address such as 127.0.0.5";
                     return false;
                 }
                 for (const std::string& given : o.bindAddresses) {
                     if (given == address) {
                         error = "--bind " + address + " is given twice";
                         return false;
                     }
                 }
                 // bindAddress takes only the very first address; later ones are only appended.
                 if (o.bindAddresses.empty()) o.bindAddress = address;
                 o.bindAddresses.push_back(address);
             }
             return true;
         }},
        {"--mac", "MAC",
         "the bridge's MAC address in --udp answers (default 00:20:4A:00:00:01);\n"
         "                   further bridges count on in the last byte",
         [](Options& o, const std::string& text, std::string& error) {
             if (!sim::parseMac(text, o.mac)) {
                 error = "--mac needs six hex bytes such as 00:20:4A:12:34:56";
                 return false;
             }
             return true;
         }},
        {"--swipe", "T1|T2|T3", "the three tracks of a card a luMaro reader holds (text)",
         [](Options& o, const std::string& tracks, std::string& error) {
             // Splits on '|' as splitList does on ','. "a|b" and "a|b|c|d" are refused, while "||"
             // counts as three empty tracks.
             std::vector<std::string> parts(1);
             for (char c : tracks) {
                 if (c == '|')
                     parts.emplace_back();
                 else
                     parts.back() += c;
             }
             if (parts.size() != 3) {
                 error = "--swipe needs three tracks separated by '|'";
                 return false;
             }
             o.swipe = parts;
             return true;
         }},
        {"--fast", nullptr, "send each answer at once instead of at the line's speed",
         [](Options& o, const std::string&, std::string&) {
             o.fast = true;
             return true;
         }},
        {"--help", nullptr, "print this help",
         [](Options& o, const std::string&, std::string&) {
             o.help = true;
             return true;
         }},
    };
    return rows;
}

}  // namespace

ParseResult parseOptions(const std::vector<std::string>& args, Options& options,
                         std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool inlineValue = false;
        // Only arguments starting with "--" are split, at the first '=', so "--tcp=0" gives name
        // "--tcp" and value "0"; "-h=x" is not split and ends as an unknown option.
        const size_t equals = name.find('=');
        if (name.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            inlineValue = true;
        }
        if (name == "-h") name = "--help";
        // A bare MODEL names the reader as --pty MODEL does.
        if (!name.empty() && name[0] != '-') {
            // Marking the value as inline keeps the next argument from being taken as the model.
            name = "--pty";
            value = args[i];
            inlineValue = true;
        }
        const OptionRow* row = nullptr;
        // Row names are distinct, so at most one row matches.
        for (const OptionRow& candidate : optionRows()) {
            if (name == candidate.name) row = &candidate;
        }
        if (!row) {
            error = "unknown option '" + args[i] + "'";
            return ParseResult::Error;
        }
        // An option with an argument takes the next word even if it starts with "--"; one without
        // an argument refuses "--udp=1". "--link=" passes an empty inline value on to the row,
        // which refuses it.
        if (row->argument && !inlineValue) {
            if (i + 1 >= args.size()) {
                error = std::string(row->name) + " needs " + row->argument;
                return ParseResult::Error;
            }
            value = args[++i];
        } else if (!row->argument && inlineValue) {
            error = std::string(row->name) + " takes no value";
            return ParseResult::Error;
        }
        // Rows apply in command-line order, so a repeated --tcp or --pty keeps its last value,
        // while --bind accumulates.
        if (!row->apply(options, value, error)) return ParseResult::Error;
    }
    // Help is answered before the checks below, so "--help" alone needs no model.
    if (options.help) return ParseResult::Help;
    if (options.ptyModel.empty()) {
        error = "nothing to serve: give --pty MODEL or MODEL";
        return ParseResult::Error;
    }
    // For example, "zarn,singleband" with two --bind addresses passes; without --bind it is 2
    // models for 1 bridge and fails. A single model serves any number of addresses.
    const size_t models = splitList(options.ptyModel).size();
    const size_t bridges = options.bindAddresses.empty() ? 1 : options.bindAddresses.size();
    if (models != 1 && models != bridges) {
        // A list of models is no model of one reader: it names one per address.
        error = "unknown model '" + options.ptyModel +
                "': a list names one model per --bind address (" + std::to_string(models) +
                " models, " + std::to_string(bridges) + " addresses)";
        return ParseResult::Error;
    }
    // Checked after all arguments, so --link before or after --bind is treated alike.
    if (bridges > 1 && !options.link.empty()) {
        error =
            "--link makes a link to one reader's terminal; several --bind addresses serve several";
        return ParseResult::Error;
    }
    return ParseResult::Run;
}

std::vector<BridgePlan> bridgePlans(const Options& options) {
    std::vector<std::string> addresses = options.bindAddresses;
    // Without --bind, the default bindAddress makes the single plan.
    if (addresses.empty()) addresses.push_back(options.bindAddress);
    const std::vector<std::string> models = splitList(options.ptyModel);
    std::vector<BridgePlan> plans;
    for (size_t i = 0; i < addresses.size(); ++i) {
        // models.at(i) depends on the counts parseOptions accepts: one model for all addresses, or
        // one per address.
        BridgePlan plan{addresses[i], models.size() == 1 ? models[0] : models.at(i), options.mac};
        // Adds i to the last MAC byte modulo 256. With the default last byte 0x01, bridge 2 gets
        // 0x03; a last byte of 0xFF gives 0x00 for bridge 1.
        plan.mac[5] = static_cast<uint8_t>(plan.mac[5] + i);
        plans.push_back(plan);
    }
    return plans;
}

std::string usage() {
    std::string text =
        "Usage: kaveno-sim --pty MODEL [--link PATH] [--fast]\n"
        "       kaveno-sim [--tcp PORT] [--udp] [--bind ADDR]... [--mac MAC] [--fast] "
        "MODEL[,MODEL...]\n"
        "Serves a simulated kaVeno reader until SIGINT or SIGTERM.\n\n";
    for (const OptionRow& row : optionRows()) {
        std::string left = std::string("  ") + row.name;
        if (row.argument) left += std::string(" ") + row.argument;
        // Pads to 18 columns so the help texts line up: "  --pty MODEL" is 13 characters and gets
        // 5 spaces. A longer left part is not cut and pushes its help right. The continuation
        // lines in the --bind and --mac help are indented to match.
        if (left.size() < 18) left.resize(18, ' ');
        text += left + " " + row.help + "\n";
    }
    text += "\nModels: " + joinedModels() +
            ".\n"
            "The terminal's path is printed on standard output, then \"tcp ADDR:PORT\" and\n"
            "\"udp ADDR\" for the network bridge; with several --bind addresses, these lines\n"
            "for each bridge in turn (each reader has a terminal of its own; give one\n"
            "model for all, or one per address). KAVENO_SIM_STATE=FILE keeps\n"
            "the readers' stored state in FILE, as the in-process simulated readers do.\n"
            "A reader answers at the line's speed, as a real one does: one byte per\n"
            "10 bit times of the speed set on the terminal (9600 baud, about 1.04 ms a\n"
            "byte, until a program sets another); the bridge passes the bytes on as the\n"
            "line delivers them. --fast sends every answer at once.\n"
            "Exit status: 0 after a clean stop, 1 when serving cannot start, 2 for a bad\n"
            "command line.\n";
    return text;
}

}  // namespace kaveno::simtool
