// SPDX-License-Identifier: GPL-3.0-or-later
// The one embedded Python interpreter of the run.
//
// Lifetime: started by the first call of ensure_started() (the plug-in
// manager's constructor makes it, before the first scan), on the UI thread.
// After start-up the UI thread lets go of the interpreter lock, so threads
// that scripts start can run between calls; every entry point into Python
// takes the lock (python::Gil in gil.h). The interpreter is finalized once
// at process exit (an atexit handler registered at start). Python objects
// still held by C++ at that point are dropped without being touched (see
// PyRef in python_ref.h); Python objects that live until then (kept in
// builtins, say) and call the program's objects from __del__ get
// RuntimeError (HostThreadGuard in host_thread_guard.h), since those
// objects have been destroyed with the windows. Threads that scripts
// started (not daemons) get kPluginThreadGraceSeconds to end; when one
// still runs then, the interpreter is left unfinalized, since finalizing
// would wait for it for ever and keep the program alive after its window
// has closed. Whatever happens in the exit handler, the exit deadline
// (script_time_limit.h) ends the process in time.
//
// The configuration is isolated: PYTHONPATH and PYTHONHOME are ignored, the
// current folder is not put on sys.path, and program_name is Debian's
// interpreter so that its standard library and the system site packages
// (python3-* modules) are found. The user's own site folder (pip install
// --user) is added back, before the system's, as python3 has it. What the
// host takes from the standard library is looked up first (stdlib_refs.h).
// The host module `vestrel` is imported right after start-up so its types
// exist before anything is converted; the host module extensions
// (host_module.h) run on it there too, so the types that layers above add
// (the editor window's) exist before the first script runs. Last, the
// handler of the script time limits is installed (script_time_limit.h).
//
// Includes no Python headers.
#pragma once

#include <string>

namespace vestrel::python {

// How long the exit waits for threads that plug-ins started (not daemons)
// to end by themselves.
inline constexpr double kPluginThreadGraceSeconds = 1.0;

// Starts the interpreter if needed. Returns false (and fills *error) when it
// cannot be started; plug-ins are then unavailable for the run.
bool ensure_started(std::string* error = nullptr);
bool is_running() noexcept;

// True on the thread that started the interpreter (the UI thread), which
// the host objects belong to.
bool on_host_thread() noexcept;
// True once the interpreter is being finalized at exit: the program's own
// objects (the store, the manager) are gone by then, while plug-in objects
// kept alive until the end may still try to use them from __del__.
bool is_closing() noexcept;

}  // namespace vestrel::python
