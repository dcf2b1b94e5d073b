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
// The configuration is isolated: PYTHONPATH, PYTHONHOME and the user's site
// folder are ignored, the current folder is not put on sys.path, and
// program_name is Debian's interpreter so that its standard library and the
// system site packages (python3-* modules) are found. The host module
// `vestrel` is imported right after start-up so its types exist before
// anything is converted; the host module extensions (python_api.h) run on it
// there too, so the types that layers above add (the editor window's) exist
// before the first script runs.
#pragma once

#include <string>

namespace vestrel::python {

// Starts the interpreter if needed. Returns false (and fills *error) when it
// cannot be started; plug-ins are then unavailable for the run.
bool ensure_started(std::string* error = nullptr);
bool is_running() noexcept;

}  // namespace vestrel::python
