#include "options.h"

#include "sim/sim_backend.h"

#include <functional>

namespace kaveno::simtool {

namespace {

struct OptionRow {
    const char* name;
    const char* argument;  // nullptr: the option takes none
    const char* help;
    // Stores the argument; false with error set when it is not acceptable.
    std::function<bool(Options&, const std::string&, std::string&)> apply;
};

std::string joinedModels() {
    std::string names;
    for (const std::string& name : sim::modelNames()) names += (names.empty() ? "" : ", ") + name;
    return names;
}

const std::vector<OptionRow>& optionRows() {
    static const std::vector<OptionRow> rows = {
        {"--pty", "MODEL", "serve one simulated reader on a new pseudo-terminal",
         [](Options& o, const std::string& model, std::string& error) {
             if (!sim::makeModel(model) || model.find(',') != std::string::npos) {
                 error = "unknown model '" + model + "' (models: " + joinedModels() + ")";
                 return false;
             }
             o.ptyModel = model;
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
        {"--swipe", "T1|T2|T3", "the three tracks of a card a luMaro reader holds (text)",
         [](Options& o, const std::string& tracks, std::string& error) {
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
        const size_t equals = name.find('=');
        if (name.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            inlineValue = true;
        }
        if (name == "-h") name = "--help";
        const OptionRow* row = nullptr;
        for (const OptionRow& candidate : optionRows()) {
            if (name == candidate.name) row = &candidate;
        }
        if (!row) {
            error = "unknown option '" + args[i] + "'";
            return ParseResult::Error;
        }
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
        if (!row->apply(options, value, error)) return ParseResult::Error;
    }
    if (options.help) return ParseResult::Help;
    if (options.ptyModel.empty()) {
        error = "nothing to serve: give --pty MODEL";
        return ParseResult::Error;
    }
    return ParseResult::Run;
}

std::string usage() {
    std::string text =
        "Usage: kaveno-sim --pty MODEL [--link PATH]\n"
        "Serves a simulated kaVeno reader until SIGINT or SIGTERM.\n\n";
    for (const OptionRow& row : optionRows()) {
        std::string left = std::string("  ") + row.name;
        if (row.argument) left += std::string(" ") + row.argument;
        if (left.size() < 18) left.resize(18, ' ');
        text += left + " " + row.help + "\n";
    }
    text += "\nModels: " + joinedModels() +
            ".\n"
            "The terminal's path is printed on standard output. KAVENO_SIM_STATE=FILE keeps\n"
            "the reader's stored state in FILE, as the in-process simulated readers do.\n"
            "Exit status: 0 after a clean stop, 1 when serving cannot start, 2 for a bad\n"
            "command line.\n";
    return text;
}

}  // namespace kaveno::simtool
