// SPDX-License-Identifier: GPL-3.0-or-later
#include <pybind11/embed.h>

#include "app/plugins/interpreter.h"

#include "app/plugins/host_module.h"
#include "app/plugins/python_text.h"
#include "app/plugins/script_time_limit.h"
#include "app/plugins/stdlib_refs.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>

#ifndef VESTREL_PYTHON_EXECUTABLE
#define VESTREL_PYTHON_EXECUTABLE "/usr/bin/python3"
#endif

namespace vestrel::python {

namespace {

std::unique_ptr<py::scoped_interpreter>& interpreter() {
    static std::unique_ptr<py::scoped_interpreter> guard;
    return guard;
}

// The thread that started the interpreter; the host objects belong to it.
std::thread::id host_thread;

PyThreadState* released_state = nullptr;  // the UI thread's, while it does not hold the lock
bool start_failed = false;
// See is_closing().
bool closing = false;
std::string start_error;

// Gives the threads that scripts started, other than daemon threads, up to
// `grace` seconds to end; true when one is still running then.
bool plugin_threads_outlive(double grace) {
    py::dict scope;
    scope["grace"] = grace;
    py::exec(R"(
import threading, time
_deadline = time.monotonic() + grace
_waiting = [t for t in threading.enumerate() if t is not threading.main_thread() and not t.daemon]
for _t in _waiting:
    _t.join(max(0.0, _deadline - time.monotonic()))
left = any(t.is_alive() for t in _waiting)
)",
             scope);
    return scope["left"].cast<bool>();
}

// The user's own site folder (where "pip install --user" puts modules), put
// on sys.path where /usr/bin/python3 has it: before the system's
// site-packages, its .pth files honoured. The isolated start leaves it out
// together with the environment; only the folder comes back.
void add_user_site() {
    py::exec(R"(
import os, site, sys
_user = site.getusersitepackages()
if os.path.isdir(_user) and _user not in sys.path:
    _before = list(sys.path)
    site.addsitedir(_user)
    _added = [p for p in sys.path if p not in _before]
    _rest = [p for p in sys.path if p not in _added]
    _system = set(site.getsitepackages())
    _at = next((i for i, p in enumerate(_rest) if p in _system), len(_rest))
    sys.path[:] = _rest[:_at] + _added + _rest[_at:]
)",
             py::dict());
}

void finalize_at_exit() {
    // Whatever happens below must not keep the process alive.
    end_process_in_time(1);
    auto& guard = interpreter();
    if (guard) {
        closing = true;
        if (released_state) {
            PyEval_RestoreThread(released_state);
            released_state = nullptr;
        }
        bool threads_left = false;
        try {
            threads_left = plugin_threads_outlive(kPluginThreadGraceSeconds);
        } catch (...) {}
        // Flush what scripts printed; finalizing also runs their atexit hooks.
        try {
            stdlib().sys.attr("stdout").attr("flush")();
        } catch (...) {}
        if (threads_left) {
            // Finalizing would wait for those threads for ever, and the
            // program would stay behind its closed window. Leave the
            // interpreter as it is (this thread keeps its lock, so the
            // threads stay stopped) and let the process end.
            std::fputs("[PluginManager] Threads started by plug-ins are still running; they are stopped at exit.\n",
                       stdout);
            std::fflush(stdout);
            guard.release();
            cancel_exit_deadline();
            return;
        }
        guard.reset();
    }
    cancel_exit_deadline();
}

}  // namespace

bool is_running() noexcept { return interpreter() != nullptr; }

bool ensure_started(std::string* error) {
    if (interpreter()) return true;
    if (start_failed) {
        if (error) *error = start_error;
        return false;
    }
    try {
        PyConfig config;
        PyConfig_InitIsolatedConfig(&config);
        // Isolated: no environment variables, no user site, no current folder
        // on sys.path. Signal handlers stay with the toolkit.
        config.install_signal_handlers = 0;
        config.site_import = 1;
        // Scripts run afresh at every scan; cached bytecode would only leave
        // __pycache__ folders in the user's plug-ins folder.
        config.write_bytecode = 0;
        PyStatus status = PyConfig_SetBytesString(&config, &config.program_name, VESTREL_PYTHON_EXECUTABLE);
        if (PyStatus_Exception(status)) {
            PyConfig_Clear(&config);
            throw std::runtime_error(status.err_msg ? status.err_msg : "cannot set the program name");
        }
        // scoped_interpreter clears the configuration itself.
        host_thread = std::this_thread::get_id();
        interpreter() = std::make_unique<py::scoped_interpreter>(&config, 0, nullptr, false);
        stdlib();
        add_user_site();
        import_host_module();
        install_time_limit_handler();
        std::atexit(finalize_at_exit);
        released_state = PyEval_SaveThread();
        return true;
    } catch (const py::error_already_set& e) {
        start_error = error_message(e);
    } catch (const std::exception& e) {
        start_error = e.what();
    }
    start_failed = true;
    // While the interpreter still runs.
    release_host_module();
    release_stdlib();
    interpreter().reset();
    if (error) *error = start_error;
    return false;
}

bool on_host_thread() noexcept { return std::this_thread::get_id() == host_thread; }

bool is_closing() noexcept { return closing; }

}  // namespace vestrel::python
