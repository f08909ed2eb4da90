// kaveno-sim: serves a simulated reader to other programs, so the library
// and people can use it like a reader on a serial line.
#include "network_bridge.h"
#include "options.h"

#include "platform/environment.h"
#include "sim/lumaro_reader.h"
#include "sim/pty_server.h"
#include "sim/sim_backend.h"
#include "usb/hid_backend.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>

#include <pthread.h>
#include <unistd.h>

namespace {

constexpr int kExitStopped = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void fail(const std::string& message) { std::fprintf(stderr, "kaveno-sim: %s\n", message.c_str()); }

// Removes the link only while it still points at our terminal: a link that
// someone replaced meanwhile is not ours to remove.
void removeLink(const std::string& link, const std::string& target) {
    std::vector<char> buffer(target.size() + 2);
    const ssize_t length = readlink(link.c_str(), buffer.data(), buffer.size());
    if (length >= 0 && std::string(buffer.data(), static_cast<size_t>(length)) == target) {
        unlink(link.c_str());
    }
}

int serve(const kaveno::simtool::Options& options) {
    // The stop signals are taken by sigwait below; every thread, the server's
    // included, starts with them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    // The same models and state file as KAVENO_SIM runs use, so one state
    // file serves a reader over USB in one run and over serial in the next.
    // Several bridges are several devices of one backend, in --bind order.
    const std::vector<kaveno::simtool::BridgePlan> plans = kaveno::simtool::bridgePlans(options);
    std::string models;
    for (const auto& plan : plans) models += (models.empty() ? "" : ",") + plan.model;
    const std::optional<std::string> state = kaveno::platform::getEnv("KAVENO_SIM_STATE");
    std::unique_ptr<kaveno::usb::HidBackend> hid =
        kaveno::usb::makeSimBackend(models, state ? state->c_str() : nullptr);
    auto* backend = dynamic_cast<kaveno::sim::SimBackend*>(hid.get());
    if (!backend || backend->size() != plans.size()) {
        fail("unknown model '" + options.ptyModel + "'");
        return kExitUsage;
    }

    if (!options.swipe.empty()) {
        for (size_t i = 0; i < backend->size(); ++i) {
            auto* lumaro = dynamic_cast<kaveno::sim::LuMaroReader*>(&backend->device(i));
            if (!lumaro) {
                fail("--swipe needs a luMaro reader (--pty lumaro)");
                return kExitUsage;
            }
            try {
                lumaro->presentSwipe(options.swipe[0], options.swipe[1], options.swipe[2]);
            } catch (const std::invalid_argument& error) {
                fail(std::string("--swipe: ") + error.what());
                return kExitUsage;
            }
        }
    }

    // Each reader on a terminal of its own, with its bridge in front of it.
    std::vector<std::unique_ptr<kaveno::sim::PtyServer>> servers;
    std::vector<std::unique_ptr<kaveno::simtool::NetworkBridge>> bridges;
    const auto stopAll = [&] {
        for (auto& bridge : bridges) bridge->stop();
        for (auto& server : servers) server->stop();
    };
    for (size_t i = 0; i < plans.size(); ++i) {
        try {
            servers.push_back(std::make_unique<kaveno::sim::PtyServer>(
                backend->share(i),
                options.fast ? kaveno::sim::LineSpeed::Fast : kaveno::sim::LineSpeed::Paced));
        } catch (const std::exception& error) {
            fail(error.what());
            stopAll();
            return kExitFailed;
        }
    }
    const std::string& path = servers.front()->path();
    if (!options.link.empty() && symlink(path.c_str(), options.link.c_str()) != 0) {
        const int error = errno;
        fail("cannot make the link " + options.link + ": " +
             (error == EEXIST ? std::string("something already exists there, not replaced")
                              : std::string(std::strerror(error))));
        stopAll();
        return kExitFailed;
    }
    for (size_t i = 0; i < plans.size(); ++i) {
        bridges.push_back(std::make_unique<kaveno::simtool::NetworkBridge>());
        std::string bridgeError;
        if (!bridges.back()->start(options, plans[i], servers[i]->path(), bridgeError)) {
            fail(bridgeError);
            stopAll();
            if (!options.link.empty()) removeLink(options.link, path);
            return kExitFailed;
        }
    }
    for (size_t i = 0; i < plans.size(); ++i) {
        std::printf("%s\n", servers[i]->path().c_str());
        for (const std::string& line : bridges[i]->announcements())
            std::printf("%s\n", line.c_str());
    }
    std::fflush(stdout);

    int received = 0;
    while (sigwait(&stopSignals, &received) != 0) {
    }
    stopAll();
    if (!options.link.empty()) removeLink(options.link, path);
    return kExitStopped;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    kaveno::simtool::Options options;
    std::string error;
    switch (kaveno::simtool::parseOptions(args, options, error)) {
        case kaveno::simtool::ParseResult::Help:
            std::fputs(kaveno::simtool::usage().c_str(), stdout);
            return kExitStopped;
        case kaveno::simtool::ParseResult::Error: fail(error + " (see --help)"); return kExitUsage;
        case kaveno::simtool::ParseResult::Run: break;
    }
    try {
        return serve(options);
    } catch (const std::exception& failure) {
        fail(failure.what());
        return kExitFailed;
    }
}
