// A program the benchmarks start beside them (kaveno-sim, ser2net), with
// its standard output and error in a file; stopped with SIGTERM.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace kaveno::bench {

class Child {
public:
    Child(const std::vector<std::string>& argv, const std::string& output) {
        pid_ = fork();
        if (pid_ == 0) {
            if (!std::freopen(output.c_str(), "w", stdout)) _exit(127);
            dup2(fileno(stdout), fileno(stderr));
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
    }
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

}  // namespace kaveno::bench
