// SPDX-License-Identifier: GPL-3.0-or-later
// Running a piece of a test as the unprivileged user "nobody".
//
// Tests of refused writes run as root in CI and in fresh machines, and root
// may write anywhere: such a test forks a child that drops to nobody. The
// child must be able to reach the folders it works in (a clone under root's
// 0700 home folder is out of its reach), and it must end where the piece ends:
// a child that returned into the test framework would go on running the
// rest of the test binary a second time.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>

namespace vestrel::test {

inline constexpr uid_t kNobody = 65534;

// True when a user other than the owner may pass through every folder on the
// way to dir (the search bit for others on each; ACLs aside). Always true
// when the tests do not run as root, since no child drops privileges then.
inline bool nobody_can_reach(const std::filesystem::path& dir) {
    if (geteuid() != 0) return true;
    std::filesystem::path p = std::filesystem::absolute(dir);
    for (;;) {
        struct stat st {};
        if (::stat(p.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
        if (!p.has_relative_path()) return true;
        p = p.parent_path();
    }
}

// Runs body in a child process, as nobody when the tests run as root; the
// child's exit status (body's result), 100 + the signal when it was killed,
// 3 when it could not drop privileges and 2 when body threw.
inline int run_as_nobody(const std::function<int()>& body) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child == 0) {
        int code = 2;
        if (getuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(3);
        try {
            code = body();
        } catch (...) {}
        std::fflush(stdout);
        _exit(code);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

}  // namespace vestrel::test
