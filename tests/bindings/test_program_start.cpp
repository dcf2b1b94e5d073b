// SPDX-License-Identifier: GPL-3.0-or-later
// The program itself, started as a user starts it, in the ways that used to
// stop it: standard output a pipe nobody reads, a plug-in script that never
// ends, and the switches that start it with no script run.
#include <gtest/gtest.h>

#include "app/settings/config_manager.h"
#include "app/settings/paths_module.h"
#include "tests/settings/test_home.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace vestrel;
using Clock = std::chrono::steady_clock;

namespace {

using test::read_all;

fs::path fixture_script(const std::string& name) {
    return fs::path(std::getenv("VESTREL_FIXTURES")) / "plugins" / "scripts" / name;
}

void install(const std::vector<std::string>& scripts) {
    const fs::path dir = get_plugins_dir();
    for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
    for (const auto& s : scripts) fs::copy_file(fixture_script(s), dir / s);
}

// One run of the program; killed when the object goes.
class Program {
public:
    // file_limit: the largest file it may write (RLIMIT_FSIZE, "ulimit -f").
    Program(const std::vector<std::string>& args, const std::vector<std::string>& env, bool unread_stdout,
            rlim_t file_limit = RLIM_INFINITY) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        started_ = Clock::now();
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
            // The file-size signal as a shell leaves it, whatever the test runner does.
            std::signal(SIGXFSZ, SIG_DFL);
            if (file_limit != RLIM_INFINITY) {
                const rlimit limit{file_limit, file_limit};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            std::vector<char*> argv{const_cast<char*>(VESTREL_PROGRAM)};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(VESTREL_PROGRAM, argv.data());
            _exit(127);
        }
        close(fds[1]);
        out_fd_ = fds[0];
        if (unread_stdout) {  // the first line written meets a closed pipe
            close(out_fd_);
            out_fd_ = -1;
        } else {
            fcntl(out_fd_, F_SETFL, O_NONBLOCK);
        }
    }
    ~Program() {
        if (pid_ > 0 && running()) kill(pid_, SIGKILL);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        if (out_fd_ >= 0) close(out_fd_);
    }

    bool running() {
        if (ended_) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            ended_ = true;
            status_ = status;
            pid_ = -1;
            return false;
        }
        return true;
    }
    // The wait status once it has ended.
    int status() const { return status_; }

    // Waits until done() or `seconds` have passed; false on the time out.
    bool wait_for(const std::function<bool()>& done, double seconds) {
        const auto deadline =
            started_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        while (Clock::now() < deadline) {
            read_output();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    const std::string& output() {
        read_output();
        return out_;
    }
    double seconds() const { return std::chrono::duration<double>(Clock::now() - started_).count(); }

private:
    void read_output() {
        char buf[4096];
        if (out_fd_ < 0) return;
        for (ssize_t n; (n = read(out_fd_, buf, sizeof buf)) > 0;) out_.append(buf, std::size_t(n));
    }

    pid_t pid_ = -1;
    int out_fd_ = -1;
    bool ended_ = false;
    int status_ = 0;
    std::string out_;
    Clock::time_point started_;
};

class ProgramStart : public ::testing::Test {
protected:
    void SetUp() override {
        const char* home = std::getenv("HOME");
        if (!home || std::string(home).find("test-home") == std::string::npos) GTEST_SKIP() << "run through ctest";
        fs::remove_all(get_user_data_dir());
        fs::create_directories(get_user_data_dir());
        install({});
    }
};

// It used to die of SIGPIPE at its first line, between moving the broken
// config.cfg aside and writing the defaults.
TEST_F(ProgramStart, GoesOnWhenStandardOutputIsAClosedPipe) {
    const fs::path cfg = get_config_file();
    std::ofstream(cfg) << "not ini\n";
    Program program({}, {}, true);
    const bool rewritten = program.wait_for(
        [&] { return fs::exists(cfg.string() + ".broken") && read_all(cfg).find("[PLUGINS]") != std::string::npos; },
        20);
    EXPECT_TRUE(rewritten);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(program.running());
}

// A script spinning at its top level costs the start its time limit, is
// reported, and the scripts after it still run.
TEST_F(ProgramStart, AHangingScriptDelaysTheStartByItsTimeLimit) {
    install({"spins.py", "marks_start.py"});
    Program program({}, {"VESTREL_SCRIPT_TIME_LIMIT=1"}, false);
    const std::string line = "[PluginManager] Error scanning spins: the script took longer than 1 second\n";
    EXPECT_TRUE(program.wait_for([&] { return program.output().find(line) != std::string::npos; }, 15))
        << program.output();
    EXPECT_LT(program.seconds(), 10.0);
    EXPECT_TRUE(program.wait_for([&] { return fs::exists(get_plugins_dir() / "ran.mark"); }, 15));
    EXPECT_TRUE(program.running());
}

// Code that holds Python's lock in a C loop cannot be stopped by the time
// limit, and the start would wait for it for ever: after the limit and a
// grace of 5 seconds the program ends, naming the script, whether the loop
// is the script's own or a thread's the script waits for.
TEST_F(ProgramStart, AScriptThatHoldsPythonEndsTheProgramNamingIt) {
    for (const char* script : {"spins_in_c_at_import.py", "thread_spins_in_c_at_import.py"}) {
        SCOPED_TRACE(script);
        install({script});
        Program program({}, {"VESTREL_SCRIPT_TIME_LIMIT=1"}, false);
        EXPECT_TRUE(program.wait_for([&] { return !program.running(); }, 1 + 5 + 6)) << program.output();
        EXPECT_GE(program.seconds(), 1 + 5);
        EXPECT_TRUE(WIFEXITED(program.status()) && WEXITSTATUS(program.status()) == 3) << program.status();
        const std::string line = "[PluginManager] The plug-in script " + (get_plugins_dir() / script).string() +
                                 " went past its time limit and cannot be stopped; Vestrel ends. Start "
                                 "Vestrel with --no-plugins, or remove the file from the plug-ins folder.\n";
        EXPECT_NE(program.output().find(line), std::string::npos) << program.output();
    }
}

// Scripts that pass the limit but give control back (a sleep the limit
// interrupts, a script that catches the TimeoutError and ends a little
// later) are not taken for stuck ones: the program starts and stays up past
// the limit and its grace.
TEST_F(ProgramStart, ScriptsThatEndLateStartNormally) {
    install({"sleeps_two_seconds.py", "outlasts_limit.py", "marks_start.py"});
    Program program({}, {"VESTREL_SCRIPT_TIME_LIMIT=1"}, false);
    const std::string line =
        "[PluginManager] Error scanning sleeps_two_seconds: the script took longer than 1 second\n";
    EXPECT_TRUE(program.wait_for(
        [&] { return program.output().find(line) != std::string::npos && fs::exists(get_plugins_dir() / "ran.mark"); },
        15))
        << program.output();
    // The scan begins within 3 s and the late script at most 1 s after it; its
    // limit and grace end 6 s later.
    program.wait_for([] { return false; }, 3 + 1 + 6 + 1);
    EXPECT_TRUE(program.running()) << program.output();
    EXPECT_EQ(program.output().find("cannot be stopped"), std::string::npos) << program.output();
}

TEST_F(ProgramStart, NoPluginsRunsNoScript) {
    struct Case {
        const char* label;
        std::vector<std::string> args, env;
    };
    const std::vector<Case> cases = {
        {"--no-plugins", {"--no-plugins"}, {}},
        {"VESTREL_NO_PLUGINS=1", {}, {"VESTREL_NO_PLUGINS=1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        install({"spins.py", "marks_start.py"});
        Program program(c.args, c.env, false);
        const std::string line = "[PluginManager] Plug-ins are switched off for this run";
        EXPECT_TRUE(program.wait_for([&] { return program.output().find(line) != std::string::npos; }, 10))
            << program.output();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_TRUE(program.running());
        EXPECT_FALSE(fs::exists(get_plugins_dir() / "ran.mark"));
        EXPECT_EQ(program.output().find("Error scanning"), std::string::npos) << program.output();
    }
}

// Under a file-size limit ("ulimit -f") a write past it fails with an
// error the program reports; SIGXFSZ used to end it there. The first run's
// copy of the shipped scripts is the first such write.
TEST_F(ProgramStart, AFileSizeLimitIsAnErrorNotTheEnd) {
    const fs::path plugins = get_plugins_dir();
    fs::remove_all(plugins);
    fs::remove(plugins.parent_path() / "shipped_plugins.json");
    Program program({"--no-plugins"}, {}, false, 1024);
    const std::string line = "[PluginManager] Shipped plug-ins: cannot copy ";
    EXPECT_TRUE(program.wait_for([&] { return program.output().find(line) != std::string::npos; }, 20))
        << program.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(program.running()) << "ended with wait status " << program.status();
}

// The first run makes the plug-ins folder and copies the scripts that come
// with the program into it (from the source tree, as this program runs from
// the build tree), all of them switched off; the program goes on to its
// start screen with them scanned.
TEST_F(ProgramStart, TheFirstRunCopiesTheShippedPlugInsSwitchedOff) {
    const fs::path plugins = get_plugins_dir();
    fs::remove_all(plugins);
    fs::remove(plugins.parent_path() / "shipped_plugins.json");
    const fs::path shipped = fs::path(std::getenv("VESTREL_SOURCE_DIR")) / "plugins";
    const std::vector<std::string> scripts = {"sort_channels.py", "duplicates.py", "find_replace.py", "renumber.py"};
    Program program({}, {}, false);
    const bool copied = program.wait_for(
        [&] {
            for (const std::string& s : scripts)
                if (!fs::exists(plugins / s)) return false;
            return read_all(get_config_file()).find("[PLUGINS]") != std::string::npos &&
                   fs::exists(plugins.parent_path() / "shipped_plugins.json");
        },
        20);
    ASSERT_TRUE(copied) << program.output();
    for (const std::string& s : scripts) EXPECT_EQ(read_all(plugins / s), read_all(shipped / s)) << s;
    EXPECT_TRUE(ConfigManager(get_config_file().string()).get_enabled_plugins().empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(program.running());
    EXPECT_EQ(program.output().find("shipped"), std::string::npos) << "a copy that went well is not reported";
    EXPECT_EQ(program.output().find("Error scanning"), std::string::npos) << program.output();
}

}  // namespace
