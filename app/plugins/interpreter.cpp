#include <pybind11/embed.h>

#include "app/plugins/interpreter.h"
#include "app/plugins/python_api.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <pthread.h>
#include <unistd.h>
#endif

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

// ---- Time limits and the exit deadline ----
// One watchdog thread for both. Its state is never freed: the thread may
// still wait on it while static objects are destroyed at exit.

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
#if defined(_WIN32)
    std::fputs(w.stuck_line.c_str(), stdout);
    std::fflush(stdout);
    std::_Exit(kStuckScriptStatus);
#else
    const char* p = w.stuck_line.data();
    std::size_t left = w.stuck_line.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= std::size_t(n);
    }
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

void arm_exit_deadline(int status) {
    Watchdog& w = watchdog();
    std::lock_guard<std::mutex> lk(w.m);
    if (w.exit_armed) return;
    w.exit_armed = true;
    w.exit_status = status;
    w.exit_deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(kThreadGraceSeconds + kExitSlackSeconds));
    start_watchdog(w);
    w.cv.notify_all();
}

void disarm_exit_deadline() {
    Watchdog& w = watchdog();
    std::lock_guard<std::mutex> lk(w.m);
    w.exit_armed = false;
    w.cv.notify_all();
}

// The Python side of the time limit: the handler of kTimeLimitSignal.
void install_limit_handler() {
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
    arm_exit_deadline(1);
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
            disarm_exit_deadline();
            return;
        }
        guard.reset();
    }
    disarm_exit_deadline();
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
        stdlib_refs()->host = py::module_::import("vestrel");
        for (HostModuleExtension extend : extensions()) extend(stdlib_refs()->host);
        main_ident = PyThread_get_thread_ident();
        install_limit_handler();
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

void end_process_in_time(int status) { arm_exit_deadline(status); }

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
        fresh->get_int_max_str_digits = fresh->sys.attr("get_int_max_str_digits");
        fresh->set_int_max_str_digits = fresh->sys.attr("set_int_max_str_digits");
        fresh->decimal = py::module_::import("decimal").attr("Decimal");
        s = fresh.release();  // kept for the run: dropping it after finalization would touch freed objects
    }
    return *s;
}

std::string error_message(const py::error_already_set& e) {
    try {
        // str() of the exception, as Python prints it: an exception raised
        // without a message gives an empty message.
        py::object value = e.value();
        if (value) return py::str(value);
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
