// SPDX-License-Identifier: GPL-3.0-or-later
// Time limits on plug-in code and the deadline of the program's exit, both
// kept by one watchdog thread. Includes no Python headers: main.cpp sets the
// exit deadline.
#pragma once

#include <string>
#include <string_view>

namespace vestrel::python {

inline constexpr double kStuckScriptGraceSeconds = 5.0;
inline constexpr int kStuckScriptStatus = 3;

// A time limit on the Python code run while it is alive (one plug-in
// script's top level, one constructor), on the thread that made it: past
// `seconds`, TimeoutError is raised in that code. On POSIX systems the
// interpreter's main thread is woken with a signal (SIGUSR2, handled by
// Python), so a script asleep in time.sleep() ends as well as one spinning
// in Python code; elsewhere the exception is set asynchronously, which ends
// Python code but waits for a sleep to return. Code that holds the
// interpreter lock in a C-level loop cannot be stopped this way: nothing
// can stop it, and the thread that waits for the code waits for ever. So
// when `script` is given (a plug-in script's file, run while the program
// starts or scans) and the code has not ended kStuckScriptGraceSeconds
// after the limit, one line naming the script goes to standard output and
// the process ends with kStuckScriptStatus. The watchdog does that with
// write(2) and _exit alone: the stuck thread may hold any lock, Python's
// included.
class ScriptTimeLimit {
public:
    explicit ScriptTimeLimit(double seconds, const std::string& script = {});
    ~ScriptTimeLimit();
    ScriptTimeLimit(const ScriptTimeLimit&) = delete;
    ScriptTimeLimit& operator=(const ScriptTimeLimit&) = delete;
};

// Called as the program leaves its event loop, with the status it exits
// with: a thread that a plug-in started and that holds the interpreter lock
// in a C-level loop would otherwise keep the process alive for ever (every
// later touch of Python waits for the lock). When the process has not ended
// a few seconds after this call (the exit's grace second for plug-in
// threads included), standard output is flushed and the process ends with
// that status. The interpreter's exit handler makes the same promise with
// status 1 when this was not called. Calls made while a deadline is set
// change nothing.
void end_process_in_time(int status);

// For the interpreter's exit handler, once the interpreter has been left
// behind or finalized: the process may end in its own time again.
void cancel_exit_deadline();

// For the interpreter's start, on the thread that starts it, with the lock
// held: makes Python's handler of the time-limit signal, so that limits on
// that thread end sleeping code too. Without it (not Python's main thread)
// limits fall back on the asynchronous exception.
void install_time_limit_handler();

// Writes line to standard output with write(2) alone (stdio on Windows), for
// the lines written while a stuck thread may hold any lock, stdio's
// included. Allocates nothing.
void write_to_stdout(std::string_view line);

}  // namespace vestrel::python
