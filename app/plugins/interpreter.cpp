#include <pybind11/embed.h>

#include "app/plugins/interpreter.h"
#include "app/plugins/python_api.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#ifndef VESTREL_PYTHON_EXECUTABLE
#define VESTREL_PYTHON_EXECUTABLE "/usr/bin/python3"
#endif

namespace py = pybind11;

PYBIND11_EMBEDDED_MODULE(vestrel, m) {
    m.doc() = "Objects the Vestrel playlist editor hands to plug-in scripts.";
    vestrel::python::bind_tree(m);
    vestrel::python::bind_host(m);
}

namespace vestrel::python {

namespace {

std::unique_ptr<py::scoped_interpreter>& interpreter() {
    static std::unique_ptr<py::scoped_interpreter> guard;
    return guard;
}

// The thread that started the interpreter; the host objects belong to it.
std::thread::id host_thread;

// See add_host_module_extension(); in the order they were added.
std::vector<HostModuleExtension>& extensions() {
    static std::vector<HostModuleExtension> list;
    return list;
}

Stdlib*& stdlib_refs() {
    static Stdlib* refs = nullptr;
    return refs;
}
PyThreadState* released_state = nullptr;  // the UI thread's, while it does not hold the lock
bool start_failed = false;
// Set when the interpreter is being finalized at exit: the program's own
// objects (the store, the manager) are gone by then, while plug-in objects
// kept alive until the end may still try to use them from __del__.
bool closing = false;
std::string start_error;

// How long the exit waits for threads that plug-ins started (not daemons)
// to end by themselves.
constexpr double kThreadGraceSeconds = 1.0;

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

void finalize_at_exit() {
    auto& guard = interpreter();
    if (guard) {
        closing = true;
        if (released_state) {
            PyEval_RestoreThread(released_state);
            released_state = nullptr;
        }
        bool threads_left = false;
        try {
            threads_left = plugin_threads_outlive(kThreadGraceSeconds);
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
            return;
        }
        guard.reset();
    }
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
        stdlib_refs()->host = py::module_::import("vestrel");
        for (HostModuleExtension extend : extensions()) extend(stdlib_refs()->host);
        std::atexit(finalize_at_exit);
        released_state = PyEval_SaveThread();
        return true;
    } catch (const py::error_already_set& e) {
        start_error = error_message(e);
    } catch (const std::exception& e) {
        start_error = e.what();
    }
    start_failed = true;
    delete stdlib_refs();  // while the interpreter still runs
    stdlib_refs() = nullptr;
    interpreter().reset();
    if (error) *error = start_error;
    return false;
}

HostThreadGuard::HostThreadGuard() {
    if (closing) throw std::runtime_error("Vestrel has closed: its objects can no longer be used");
    if (std::this_thread::get_id() != host_thread)
        throw std::runtime_error("Vestrel's objects can only be used on the program's main thread");
}

py::module_ host_module() {
    const Stdlib& s = stdlib();
    if (s.host) return s.host;
    return py::module_::import("vestrel");
}

void add_host_module_extension(HostModuleExtension extend) {
    std::vector<HostModuleExtension>& list = extensions();
    if (!extend || std::find(list.begin(), list.end(), extend) != list.end()) return;
    if (is_running()) {
        Gil gil;
        py::module_ host = host_module();
        extend(host);
    }
    // Entered only once it has run: a failed one may be added again.
    list.push_back(extend);
}

const Stdlib& stdlib() {
    Stdlib*& s = stdlib_refs();
    if (!s) {
        auto fresh = std::make_unique<Stdlib>();
        fresh->sys = py::module_::import("sys");
        py::object util = py::module_::import("importlib.util");
        fresh->spec_from_file_location = util.attr("spec_from_file_location");
        fresh->module_from_spec = util.attr("module_from_spec");
        py::object abc = py::module_::import("collections.abc");
        fresh->mapping = abc.attr("Mapping");
        fresh->sequence = abc.attr("Sequence");
        fresh->mutable_mapping = abc.attr("MutableMapping");
        fresh->mutable_sequence = abc.attr("MutableSequence");
        fresh->sorted = py::module_::import("builtins").attr("sorted");
        fresh->itemgetter = py::module_::import("operator").attr("itemgetter");
        fresh->get_int_max_str_digits = fresh->sys.attr("get_int_max_str_digits");
        fresh->set_int_max_str_digits = fresh->sys.attr("set_int_max_str_digits");
        fresh->decimal = py::module_::import("decimal").attr("Decimal");
        s = fresh.release();  // kept for the run: dropping it after finalization would touch freed objects
    }
    return *s;
}

std::string error_message(const py::error_already_set& e) {
    try {
        py::object value = e.value();
        if (value) {
            std::string msg = py::str(value);
            if (!msg.empty()) return msg;
        }
        if (e.type()) return py::str(e.type().attr("__name__"));
    } catch (...) {}
    return e.what();
}

std::string utf8_text(py::handle text) {
    if (!PyUnicode_Check(text.ptr()))
        throw py::type_error("expected text, not " + std::string(Py_TYPE(text.ptr())->tp_name));
    Py_ssize_t n = 0;
    const char* p = PyUnicode_AsUTF8AndSize(text.ptr(), &n);
    if (!p) throw py::error_already_set();
    return std::string(p, static_cast<std::size_t>(n));
}

py::object as_object(const PyRef& r) {
    if (!r) return py::none();
    return py::reinterpret_borrow<py::object>(r.get());
}

PyRef as_ref(py::handle h) { return PyRef::borrow(h.ptr()); }

// ---- PyRef ----

PyRef PyRef::steal(_object* p) noexcept {
    PyRef r;
    r.p_ = p;
    return r;
}

PyRef PyRef::borrow(_object* p) noexcept {
    PyRef r;
    if (p && Py_IsInitialized()) {
        PyGILState_STATE s = PyGILState_Ensure();
        Py_INCREF(p);
        PyGILState_Release(s);
        r.p_ = p;
    }
    return r;
}

PyRef::PyRef(const PyRef& o) noexcept : PyRef(borrow(o.p_)) {}

PyRef& PyRef::operator=(const PyRef& o) noexcept {
    if (this != &o) {
        PyRef tmp(o);
        *this = std::move(tmp);
    }
    return *this;
}

PyRef& PyRef::operator=(PyRef&& o) noexcept {
    if (this != &o) {
        reset();
        p_ = o.p_;
        o.p_ = nullptr;
    }
    return *this;
}

PyRef::~PyRef() { reset(); }

void PyRef::reset() noexcept {
    _object* p = p_;
    p_ = nullptr;
    if (!p || !Py_IsInitialized()) return;  // after finalization: let go
    PyGILState_STATE s = PyGILState_Ensure();
    Py_DECREF(p);
    PyGILState_Release(s);
}

}  // namespace vestrel::python
