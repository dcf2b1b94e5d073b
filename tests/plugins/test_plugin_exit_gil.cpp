// SPDX-License-Identifier: GPL-3.0-or-later
// A plug-in's thread holds Python's lock in a C-level loop, which nothing
// can interrupt, while the program closes: every later touch of Python
// would wait for the lock for ever. The process must still end, soon after
// the exit's grace second, with the status the program exits with and one
// line saying why.
// The closing program runs in a child process; this one watches it.
#include <pybind11/embed.h>

#include "tests/plugins/plugin_test_support.h"

#include "app/plugins/gil.h"
#include "app/plugins/script_time_limit.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace py = pybind11;
using namespace vestrel;

namespace {

constexpr int kStatus = 3;

[[noreturn]] void closing_program(int out_fd) {
    dup2(out_fd, STDOUT_FILENO);
    close(out_fd);
    if (int status = test::start_exit_test()) _exit(status);
    {
        python::Gil gil;
        py::eval_file(test::fixture("spins_in_c.py").string());
    }
    // The thread has the lock by now; what follows is the program's close.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::printf("closing\n");
    python::end_process_in_time(kStatus);
    python::Gil gil;  // as a PyRef released by a closing window would
    std::exit(0);
}

}  // namespace

int main() {
    int fds[2];
    if (pipe(fds) != 0) return 2;
    const pid_t child = fork();
    if (child < 0) return 2;
    if (child == 0) {
        close(fds[0]);
        closing_program(fds[1]);
    }
    close(fds[1]);
    std::string out;
    char buf[512];
    const auto started = std::chrono::steady_clock::now();
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
    int status = 0;
    waitpid(child, &status, 0);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%s", out.c_str());
    const bool ended_right = WIFEXITED(status) && WEXITSTATUS(status) == kStatus;
    const bool said_why =
        out.find("closing\n[PluginManager] A thread started by a plug-in keeps Python busy") != std::string::npos;
    std::printf("child ended with %s %d after %.1f s\n", WIFEXITED(status) ? "status" : "signal",
                WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status), took);
    return ended_right && said_why && took < 15 ? 0 : 1;
}
