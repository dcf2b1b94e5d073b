// The one embedded Python interpreter of the run.
//
// Lifetime: started by the first call of ensure_started() (the plug-in
// manager's constructor makes it, before the first scan), on the UI thread.
// After start-up the UI thread lets go of the interpreter lock, so threads
// that scripts start can run between calls; every entry point into Python
// takes the lock (python::Gil in python_api.h). The interpreter is finalized
// once at process exit (an atexit handler registered at start). Python
// objects still held by C++ at that point are dropped without being touched
// (see PyRef); Python objects that live until then (kept in builtins, say)
// and call the program's objects from __del__ get RuntimeError, since those
// objects have been destroyed with the windows. Threads that scripts
// started (not daemons) get a second to end; when one still runs then, the
// interpreter is left unfinalized, since finalizing would wait for it for
// ever and keep the program alive after its window has closed.
//
// The configuration is isolated: PYTHONPATH and PYTHONHOME are ignored, the
// current folder is not put on sys.path, and program_name is Debian's
// interpreter so that its standard library and the system site packages
// (python3-* modules) are found. The user's own site folder (pip install
// --user) is added back, before the system's, as python3 has it. The host module
// `vestrel` is imported right after start-up so its types exist before
// anything is converted; the host module extensions (python_api.h) run on it
// there too, so the types that layers above add (the editor window's) exist
// before the first script runs.
#pragma once

#include <string>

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
// status 1 when this was not called.
void end_process_in_time(int status);

// Starts the interpreter if needed. Returns false (and fills *error) when it
// cannot be started; plug-ins are then unavailable for the run.
bool ensure_started(std::string* error = nullptr);
bool is_running() noexcept;

}  // namespace vestrel::python
