// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/plugins/pybind.h"

#include "app/plugins/script_time_limit.h"

#include "app/plugins/interpreter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#if !defined(_WIN32)
#include <pthread.h>
#include <unistd.h>
#endif

namespace vestrel::python {

namespace {

// One watchdog thread keeps the limits and the exit deadline. Its state is
// never freed: the thread may still wait on it while static objects are
// destroyed at exit.

using Clock = std::chrono::steady_clock;

// Time after end_process_in_time() for the windows to close and the
// interpreter to shut down, beyond the plug-in threads' grace.
constexpr double kExitSlackSeconds = 3.0;

struct Watchdog {
    std::mutex m;
    std::condition_variable cv;
    bool thread_started = false;

    bool armed = false;
    std::uint64_t generation = 0;
    Clock::time_point deadline;
    bool by_signal = false;
    unsigned long target_ident = 0;
#if !defined(_WIN32)
    pthread_t target{};
#endif

    bool exit_armed = false;
    Clock::time_point exit_deadline;
    int exit_status = 1;

    // The way out of a script that keeps the limit's thread waiting for ever
    // (ScriptTimeLimit with a script): the line is made when the limit is
    // set, so that ending the process needs no allocation.
    bool stuck_armed = false;
    Clock::time_point stuck_deadline;
    std::string stuck_line;
};

Watchdog& watchdog() {
    static Watchdog* w = new Watchdog;
    return *w;
}

// Set by the watchdog when a limit has passed, taken by the Python handler
// that raises TimeoutError; cleared when the limited code ends by itself.
std::atomic<bool> limit_passed{false};
std::atomic<double> limit_seconds{0};
// Python's main thread handles the time-limit signal.
bool signal_ready = false;
unsigned long main_ident = 0;
#if !defined(_WIN32)
constexpr int kTimeLimitSignal = SIGUSR2;
#endif

std::string limit_message() {
    const double s = limit_seconds.load();
    char text[64];
    std::snprintf(text, sizeof text, "%g", s);
    return std::string("the script took longer than ") + text + (s == 1 ? " second" : " seconds");
}

void fire(Watchdog& w) {
    limit_passed = true;
#if !defined(_WIN32)
    if (w.by_signal) {
        // Python's own handler marks the signal; the limit handler then runs
        // on the main thread at once, or when the interrupted sleep returns
        // with EINTR.
        pthread_kill(w.target, kTimeLimitSignal);
        return;
    }
#endif
    // The asynchronous way needs the interpreter lock, which Python code
    // hands over on request; the limited code may end meanwhile. A thread of
    // its own waits for the lock, which C code may never hand over: the
    // watchdog must stay free for the deadlines that follow.
    const std::uint64_t gen = w.generation;
    const unsigned long ident = w.target_ident;
    std::thread([&w, gen, ident] {
        PyGILState_STATE st = PyGILState_Ensure();
        {
            std::lock_guard<std::mutex> again(w.m);
            if (w.generation == gen && limit_passed.exchange(false))
                PyThreadState_SetAsyncExc(ident, PyExc_TimeoutError);
        }
        PyGILState_Release(st);
    }).detach();
}

// Only async-signal-safe calls: the stuck thread may hold the stdio locks
// or Python's, and Python's buffered output cannot be flushed without the
// latter. What the program printed itself went out line by line.
[[noreturn]] void end_stuck(const Watchdog& w) {
    write_to_stdout(w.stuck_line);
#if defined(_WIN32)
    std::_Exit(kStuckScriptStatus);
#else
    ::_exit(kStuckScriptStatus);
#endif
}

[[noreturn]] void end_now(int status) {
    std::fputs("[PluginManager] A thread started by a plug-in keeps Python busy; the program ends without it.\n",
               stdout);
    std::cout.flush();
    std::fflush(stdout);
    std::_Exit(status);
}

void watchdog_loop() {
    Watchdog& w = watchdog();
    std::unique_lock<std::mutex> lk(w.m);
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (w.exit_armed && now >= w.exit_deadline) end_now(w.exit_status);
        if (w.stuck_armed && now >= w.stuck_deadline) end_stuck(w);
        if (w.armed && now >= w.deadline) {
            w.armed = false;  // once per limit
            fire(w);
            continue;
        }
        Clock::time_point next = Clock::time_point::max();
        if (w.armed) next = std::min(next, w.deadline);
        if (w.exit_armed) next = std::min(next, w.exit_deadline);
        if (w.stuck_armed) next = std::min(next, w.stuck_deadline);
        if (next == Clock::time_point::max()) w.cv.wait(lk);
        else w.cv.wait_until(lk, next);
    }
}

void start_watchdog(Watchdog& w) {
    if (w.thread_started) return;
    std::thread(watchdog_loop).detach();
    w.thread_started = true;
}

}  // namespace

ScriptTimeLimit::ScriptTimeLimit(double seconds, const std::string& script) {
    if (!is_running() || !(seconds > 0)) return;
    std::string line;
    if (!script.empty()) {
        // One line whatever the file's name holds.
        std::string name = script;
        for (char& c : name)
            if (c == '\n' || c == '\r') c = ' ';
        line = "[PluginManager] The plug-in script " + name +
               " went past its time limit and cannot be stopped; Vestrel ends. Start Vestrel with "
               "--no-plugins, or remove the file from the plug-ins folder.\n";
    }
    Watchdog& w = watchdog();
    std::lock_guard<std::mutex> lk(w.m);
    w.armed = true;
    ++w.generation;
    w.deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    w.stuck_armed = !line.empty();
    if (w.stuck_armed) {
        w.stuck_line = std::move(line);
        w.stuck_deadline = w.deadline + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(kStuckScriptGraceSeconds));
    }
    w.target_ident = PyThread_get_thread_ident();
    w.by_signal = signal_ready && w.target_ident == main_ident;
#if !defined(_WIN32)
    w.target = pthread_self();
#endif
    limit_seconds = seconds;
    limit_passed = false;
    start_watchdog(w);
    w.cv.notify_all();
}

ScriptTimeLimit::~ScriptTimeLimit() {
    Watchdog& w = watchdog();
    std::lock_guard<std::mutex> lk(w.m);
    w.armed = false;
    w.stuck_armed = false;
    ++w.generation;
    limit_passed = false;
}

void end_process_in_time(int status) {
    Watchdog& w = watchdog();
    std::lock_guard<std::mutex> lk(w.m);
    if (w.exit_armed) return;
    w.exit_armed = true;
    w.exit_status = status;
    w.exit_deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(kPluginThreadGraceSeconds + kExitSlackSeconds));
    start_watchdog(w);
    w.cv.notify_all();
}

void cancel_exit_deadline() {
    Watchdog& w = watchdog();
    std::lock_guard<std::mutex> lk(w.m);
    w.exit_armed = false;
    w.cv.notify_all();
}

void write_to_stdout(std::string_view line) {
#if defined(_WIN32)
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
#else
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= std::size_t(n);
    }
#endif
}

// The Python side of the time limit: the handler of kTimeLimitSignal.
void install_time_limit_handler() {
    main_ident = PyThread_get_thread_ident();
#if !defined(_WIN32)
    try {
        py::cpp_function handler([](py::object, py::object) {
            if (!limit_passed.exchange(false)) return;  // a limit that ended meanwhile
            PyErr_SetString(PyExc_TimeoutError, limit_message().c_str());
            throw py::error_already_set();
        });
        py::module_::import("signal").attr("signal")(kTimeLimitSignal, handler);
        signal_ready = true;
    } catch (const py::error_already_set&) {
        // Not Python's main thread: only the asynchronous way is left.
    }
#endif
}

}  // namespace vestrel::python
