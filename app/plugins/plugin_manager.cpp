// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/plugins/gil.h"
#include "app/plugins/python_ref_cast.h"
#include "app/plugins/python_text.h"
#include "app/plugins/stdlib_refs.h"

#include "app/plugins/plugin_manager.h"

#include "app/plugins/host_objects.h"
#include "app/plugins/interpreter.h"
#include "app/plugins/plugin_extras.h"
#include "app/plugins/script_time_limit.h"
#include "app/settings/config_manager.h"
#include "app/settings/paths_module.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace vestrel {

using python::PyRef;
namespace py = pybind11;

// Python keeps its own stdout buffer, separate from std::cout, so text printed by a script would
// otherwise appear after host lines written later. Does nothing while the interpreter is not
// running.
void flush_script_output() {
    if (!python::is_running()) return;
    // The scan and load methods reach this through plugin_log while they already hold the lock, so
    // Gil must allow nested use on one thread.
    python::Gil gil;
    try {
        // A script can replace sys.stdout with None or with an object that has no flush; a failure
        // here is dropped so that logging itself cannot fail.
        python::stdlib().sys.attr("stdout").attr("flush")();
    } catch (...) {}
}

// Script output is flushed first, so that whatever a plug-in printed before this message also
// shows before it.
void plugin_log(const std::string& line) {
    flush_script_output();
    std::cout << line << std::endl;
    // The same line in the plug-in log, which a desktop user can open.
    std::string text = line;
    // 16 is the length of the prefix including its trailing space. It has to change together with
    // kPrefix, which is declared further down.
    if (text.rfind("[PluginManager] ", 0) == 0) text.erase(0, 16);
    // The severity is read from the wording, case-sensitively: "Error loading blur: ..." is logged
    // as an error, "Loaded plugin: Blur (ACTIVE)" is not. New failure messages need one of these
    // words to be marked.
    const bool error = text.find("Error") != std::string::npos || text.find("Traceback") != std::string::npos;
    python::log_plugin_line(text, error);
}

namespace {

const std::string kPrefix = "[PluginManager] ";

// One script found on disk. The stem is the file name without ".py"; it serves as module name, as
// key of the scan table and as the name under which a script plug-in is stored as enabled.
struct Candidate {
    std::string stem;
    std::string file;
};

// The length test comes first because compare() throws when its start position lies beyond the
// end. Names such as "__init__.py" are refused, and the suffix is case-sensitive, so "Tool.PY" is
// not taken.
bool is_candidate_name(const std::string& name) {
    return name.size() >= 3 && name.compare(name.size() - 3, 3, ".py") == 0 && name.rfind("__", 0) != 0;
}

// Depth first, each folder's own files before its sub-folders, in the order
// the file system lists them. Links to folders are not followed; folders
// that cannot be listed are passed over.
void walk(const fs::path& dir, std::vector<Candidate>& out) {
    // The error_code overloads report trouble here instead of throwing, so one unreadable folder
    // does not end the whole search.
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    if (ec) return;
    std::vector<fs::path> subdirs;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& e = *it;
        std::error_code sec;
        fs::file_status link = e.symlink_status(sec);
        if (sec) continue;
        // A link is resolved to see what it points at, so a linked script file counts like a plain
        // one. A link that leads nowhere is passed over.
        fs::file_status target = fs::is_symlink(link) ? e.status(sec) : link;
        if (sec) continue;
        if (fs::is_directory(target)) {
            // A link back to a parent folder would otherwise make the recursion endless.
            if (!fs::is_symlink(link)) subdirs.push_back(e.path());
            continue;
        }
        if (!fs::is_regular_file(target)) continue;
        std::string name = e.path().filename().string();
        if (!is_candidate_name(name)) continue;
        // A file blur.py in the folder tools gives the stem "blur" and the path "tools/blur.py".
        // The folder is not part of the stem, so two folders can yield candidates with the same
        // stem.
        out.push_back({name.substr(0, name.size() - 3), (dir / e.path().filename()).string()});
    }
    for (const auto& sub : subdirs) walk(sub, out);
}

std::vector<Candidate> candidates(const std::string& root) {
    std::vector<Candidate> out;
    std::error_code ec;
    // A plug-in folder that does not exist yet gives an empty list, not an error.
    if (!fs::is_directory(root, ec)) return out;
    walk(root, out);
    return out;
}

// Runs the script as a fresh module named by its stem (not entered in
// sys.modules) and returns its plugin_class, or None.
py::object run_script(const Candidate& c) {
    // The caller must hold the GIL and catch what is thrown here; the scanning and loading methods
    // do this with guarded().
    const python::Stdlib& lib = python::stdlib();
    py::object spec = lib.spec_from_file_location(c.stem, c.file);
    if (spec.is_none()) throw py::value_error("cannot load " + c.file);
    py::object module = lib.module_from_spec(spec);
    // This executes the script's whole top level, so it can raise anything or run for long. The
    // callers therefore put a ScriptTimeLimit around run_script.
    spec.attr("loader").attr("exec_module")(module);
    // Absent counts as None; any other failure to read it (a module-level
    // __getattr__ that raises) is the script's failure.
    PyObject* pc = PyObject_GetAttrString(module.ptr(), "plugin_class");
    // PyObject_GetAttrString returns a new reference, so it is taken over without another
    // increment; borrowing it would leak the object.
    if (pc) return py::reinterpret_steal<py::object>(pc);
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
    // The AttributeError is still pending in the interpreter and would disturb the next Python
    // call if it stayed set.
    PyErr_Clear();
    return py::none();
}

// Testing truth can run a script's own __bool__ or __len__, so a negative result means that a
// Python error is pending. It is passed on as an exception.
bool truthy(const py::object& o) {
    int r = PyObject_IsTrue(o.ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

// hasattr() as Python 3 has it: only AttributeError means "absent".
bool has_attr(const py::object& o, const char* name) {
    PyObject* v = PyObject_GetAttrString(o.ptr(), name);
    if (v) {
        // Only the presence matters, so the new reference from the lookup is given back at once.
        Py_DECREF(v);
        return true;
    }
    if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
        PyErr_Clear();
        return false;
    }
    throw py::error_already_set();
}

// str() accepts a name of any type: a plug-in whose name is the number 5 is shown as "5". Both the
// lookup and the conversion can run script code and throw.
std::string display_name(const py::object& instance) { return python::utf8_text(py::str(instance.attr("name"))); }

// A plug-in offers a menu, not an endless stream: past this many functions
// get_functions() counts as failing.
constexpr std::size_t kMaxFunctions = 10000;

// The reference policy means that Python does not own the ConfigManager, which must therefore
// outlive each plug-in object made here. The class must accept the keyword config_manager.
py::object make_instance(const py::object& cls, ConfigManager* config) {
    return cls(py::arg("config_manager") = py::cast(config, py::return_value_policy::reference));
}

// Runs fn at a Python boundary; on failure returns the failure's message.
template <class Fn>
std::optional<std::string> guarded(Fn&& fn) {
    // An empty optional means success. The GIL must be held by the caller, as the lambdas touch
    // Python objects and so does reading the error message.
    try {
        fn();
        return std::nullopt;
    } catch (py::error_already_set& e) {
        // This handler has to stand before the one for std::exception, which would also match and
        // take the message by the general route.
        return python::error_message(e);
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

// A function's run: a Python failure gives its line and keeps the
// traceback in *trace_out.
template <class Fn>
std::optional<std::string> call_guarded(const std::string& label, std::string* trace_out, Fn&& fn) {
    // Both strings start empty and the trace is stored on every run, so a successful call also
    // clears the traceback left by an earlier one.
    std::optional<std::string> failure;
    std::string trace;
    try {
        fn();
    } catch (py::error_already_set& e) {
        failure = python::error_message(e);
        // Formatting needs the live exception, so it happens inside the handler. If it fails in
        // turn, the short message in failure is still reported.
        try {
            py::object format = py::module_::import("traceback").attr("format_exception");
            for (py::handle line : format(e.type(), e.value(), e.trace())) trace += python::utf8_text(line);
        } catch (...) {}
    } catch (const std::exception& e) {
        failure = std::string(e.what());
    }
    if (failure) plugin_log(kPrefix + "Error in " + label + ": " + *failure);
    // format_exception ends its last line with a newline; one is removed so that the stored text
    // ends with the message.
    if (!trace.empty() && trace.back() == '\n') trace.pop_back();
    *trace_out = std::move(trace);
    flush_script_output();
    return failure;
}

}  // namespace

namespace {

// Returns a reference to one process-wide flag. The environment is read once, on first use: unset,
// empty or "0" leaves scripts on, while "1" or other text switches them off.
bool& scripts_switched_off() {
    static bool off = [] {
        const char* v = std::getenv("VESTREL_NO_PLUGINS");
        return v && *v && std::string(v) != "0";
    }();
    return off;
}

}  // namespace

// Gives the limit in seconds, 10 unless the environment supplies a usable number.
double PluginManager::default_script_time_limit() {
    if (const char* v = std::getenv("VESTREL_SCRIPT_TIME_LIMIT"); v && *v) {
        char* end = nullptr;
        const double seconds = std::strtod(v, &end);
        // The whole text must be a number that is not negative: "2.5" gives 2.5, while "5s" stops
        // at the "s" and "-1" fails the range test, so both fall back to 10.
        if (end && *end == '\0' && seconds >= 0) return seconds;
    }
    return 10.0;
}

// Overrides the environment for the rest of the process, since nothing here sets the flag back.
// Entries already in the table stay, so it has to come before scanning or loading to keep scripts
// from running.
void PluginManager::switch_scripts_off() { scripts_switched_off() = true; }

bool PluginManager::scripts_off() { return scripts_switched_off(); }

PluginManager::PluginManager(ConfigManager* cfg, const std::string& /*plugin_path*/) {
    plugin_path = get_plugins_dir("Vestrel").string();
    // A store that is passed in is only borrowed and must outlive the manager; with null the
    // manager makes and owns one. Either way config is set before a plug-in can be built.
    if (cfg) {
        config = cfg;
    } else {
        owned_config_ = std::make_unique<ConfigManager>();
        config = owned_config_.get();
    }
    std::string error;
    // A missing Python is not fatal: the manager stays usable, and the methods that need the
    // interpreter test is_running() themselves.
    if (!python::ensure_started(&error))
        plugin_log(kPrefix + "Python is not available, plug-ins are disabled: " + error);
}

PluginManager::~PluginManager() {
    // Plug-in objects may still use the store while they go.
    plugins.clear();
    available_plugins.clear();
}

void PluginManager::start_up() {
    if (scripts_off())
        plugin_log(kPrefix +
                   "Plug-ins are switched off for this run (--no-plugins or VESTREL_NO_PLUGINS); "
                   "no script is run.");
    available_plugins = scan_plugins();
    // The stored list is read before the loop because toggle_plugin writes the list back on each
    // call; reading it inside the loop would pick up half-applied states.
    std::vector<std::string> enabled = config->get_enabled_plugins();
    std::set<std::string> enabled_set(enabled.begin(), enabled.end());
    for (const std::string& name : plugins.keys()) toggle_plugin(name, enabled_set.count(name) > 0);
}

ScanTable PluginManager::scan_plugins() { return scan_plugins_noting(nullptr); }

// Runs each candidate script and keeps its class without making an object of it. A non-null
// failures receives lines of the form "blur: message"; the log gets them in any case.
ScanTable PluginManager::scan_plugins_noting(std::vector<std::string>* failures) {
    ScanTable out;
    if (!python::is_running() || scripts_off()) return out;
    python::Gil gil;
    for (const Candidate& c : candidates(plugin_path)) {
        PyRef cls;
        auto failure = guarded([&] {
            py::object pc;
            {
                // The inner braces end the time limit once the script has run, so it does not
                // extend over the work that follows.
                python::ScriptTimeLimit limit(script_time_limit, c.file);
                pc = run_script(c);
            }
            // A script with no plugin_class, or a false one, leaves cls empty. It is then left out
            // of the table without counting as a failure.
            if (truthy(pc)) cls = python::as_ref(pc);
        });
        if (failure) {
            plugin_log(kPrefix + "Error scanning " + c.stem + ": " + *failure);
            if (failures) failures->push_back(c.stem + ": " + *failure);
            continue;
        }
        if (cls) out.set(c.stem, ScanRecord{std::move(cls), c.file});
    }
    flush_script_output();  // what scripts printed shows now, not at exit
    return out;
}

void PluginManager::load_plugins() {
    // The table is emptied before the checks, so with Python missing or scripts switched off the
    // result is an empty table, not the previous one.
    plugins.clear();
    if (!python::is_running() || scripts_off()) return;
    python::Gil gil;
    std::error_code ec;
    if (!fs::is_directory(plugin_path, ec)) return;
    std::vector<std::string> enabled = config->get_enabled_plugins();
    std::set<std::string> enabled_set(enabled.begin(), enabled.end());
    for (const Candidate& c : candidates(plugin_path)) {
        // Each candidate has its own guard, so a script that fails is logged and the next one is
        // still tried.
        auto failure = guarded([&] {
            py::object cls;
            {
                python::ScriptTimeLimit limit(script_time_limit, c.file);
                cls = run_script(c);
            }
            if (!truthy(cls)) {
                plugin_log(kPrefix + c.stem + " does not define plugin_class, ignored.");
                return;
            }
            py::object instance;
            bool valid = false;
            std::string name;
            {
                // Construction gets a limit of its own, apart from the script run. The attribute
                // checks and the name are inside it because properties can run script code too.
                python::ScriptTimeLimit limit(script_time_limit, c.file);
                instance = make_instance(cls, config);
                valid = has_attr(instance, "name") && has_attr(instance, "get_functions");
                if (valid) name = display_name(instance);
            }
            if (!valid) {
                plugin_log(kPrefix + c.stem + " invalid (missing name or get_functions), ignored.");
                return;
            }
            // Whether a plug-in is active is decided by its file stem, not by the name it shows,
            // so changing the displayed name does not switch it off.
            bool active = enabled_set.count(c.stem) > 0;
            // The table key is the displayed name, while the stem is kept in the entry so that
            // _save_enabled_plugins can write it back.
            plugins.set(name, PluginEntry{python::as_ref(instance), active, c.stem});
            plugin_log(kPrefix + "Loaded plugin: " + name + " (" + (active ? "ACTIVE" : "INACTIVE") + ")");
        });
        if (failure) plugin_log(kPrefix + "Error loading " + c.stem + ": " + *failure);
    }
    flush_script_output();
}

// Makes an object from a class found by an earlier scan, without running the script file again.
// Returns true only if an entry was put in the table.
bool PluginManager::load_scanned_plugin(const std::string& stem, const ScanRecord& record) {
    if (!python::is_running() || !record.cls || scripts_off()) return false;
    python::Gil gil;
    // Needed besides failure, because an object without name or get_functions leaves the lambda
    // early without an exception.
    bool entered = false;
    auto failure = guarded([&] {
        py::object instance;
        std::string name;
        {
            python::ScriptTimeLimit limit(script_time_limit, record.file);
            instance = make_instance(python::as_object(record.cls), config);
            if (!has_attr(instance, "name") || !has_attr(instance, "get_functions")) return;
            name = display_name(instance);
        }
        std::vector<std::string> enabled = config->get_enabled_plugins();
        bool active = std::find(enabled.begin(), enabled.end(), stem) != enabled.end();
        plugins.set(name, PluginEntry{python::as_ref(instance), active, stem});
        entered = true;
    });
    if (failure) plugin_log(kPrefix + "Error loading " + stem + ": " + *failure);
    flush_script_output();
    return entered && !failure;
}

// Scans first and replaces the tables afterwards. The returned list joins scripts that failed to
// run with those whose object could not be made; an empty list can also mean that nothing was run.
std::vector<std::string> PluginManager::reload_plugins() {
    std::vector<std::string> failures;
    if (!python::is_running() || scripts_off()) return failures;
    ScanTable scan = scan_plugins_noting(&failures);
    // Entries not made from a script stay; those of scripts are made anew.
    PluginTable kept;
    for (auto& [name, entry] : plugins)
        if (entry.stem.empty()) kept.set(name, std::move(entry));
    // From here the old script objects are no longer in the table. A plug-in that fails below is
    // therefore absent, not kept in its earlier form.
    plugins = std::move(kept);
    available_plugins = std::move(scan);
    python::Gil gil;
    // Named references rather than a structured binding: the lambda below
    // captures them, which clang before 16 refuses for bindings.
    for (const auto& available : available_plugins) {
        const auto& stem = available.first;
        const auto& record = available.second;
        // This separate reference keeps the class alive while its constructor runs.
        PyRef cls = record.cls;
        auto failure = guarded([&] {
            py::object instance;
            {
                python::ScriptTimeLimit limit(script_time_limit, record.file);
                instance = make_instance(python::as_object(cls), config);
                // Unlike in load_scanned_plugin, a missing attribute is thrown here, so that it
                // reaches the failures list the caller gets.
                if (!has_attr(instance, "name") || !has_attr(instance, "get_functions"))
                    throw py::value_error("its object has no name or no get_functions");
            }
            std::vector<std::string> enabled = config->get_enabled_plugins();
            const bool active = std::find(enabled.begin(), enabled.end(), stem) != enabled.end();
            plugins.set(display_name(instance), PluginEntry{python::as_ref(instance), active, stem});
        });
        if (failure) {
            plugin_log(kPrefix + "Error loading " + stem + ": " + *failure);
            failures.push_back(stem + ": " + *failure);
        }
    }
    flush_script_output();
    return failures;
}

std::vector<PyRef> PluginManager::get_active_plugins() const {
    std::vector<PyRef> out;
    for (const auto& [name, entry] : plugins)
        if (entry.active) out.push_back(entry.instance);
    return out;
}

// A name that is not in the table is ignored and nothing is saved. Otherwise the list is stored at
// once, even if the state did not change.
void PluginManager::toggle_plugin(const std::string& plugin_name, bool state) {
    PluginEntry* e = plugins.find(plugin_name);
    if (!e) return;
    e->active = state;
    _save_enabled_plugins();
}

// Returns true when the plug-in has a settings menu and opening it was tried, even if that failed
// and was logged. False means no such entry, no Python or no menu.
bool PluginManager::open_plugin_config(const std::string& plugin_name, const PyRef& parent) {
    const PluginEntry* e = plugins.find(plugin_name);
    if (!e || !python::is_running()) return false;
    python::Gil gil;
    // Holds the object for the whole call, so it stays alive even if the table changes while the
    // menu is open.
    py::object instance = python::as_object(e->instance);
    bool has = false;
    auto failure = guarded([&] { has = has_attr(instance, "_open_plugin_config_menu_"); });
    if (failure || !has) return false;
    failure =
        guarded([&] { instance.attr("_open_plugin_config_menu_")(py::arg("parent") = python::as_object(parent)); });
    if (failure) plugin_log(kPrefix + "Error in " + plugin_name + " settings: " + *failure);
    return true;
}

// Builds a separate object for settings only; it does not enter the plug-in table. A null store
// means the manager's own one, and the store used must outlive the returned object.
python::PyRef PluginManager::make_settings_object(const ScanRecord& record, ConfigManager* store) {
    if (!python::is_running() || !record.cls) return {};
    python::Gil gil;
    PyRef out;
    // The failure message is dropped here: a class that cannot be built with these arguments, or
    // has no settings menu, simply gives an empty reference.
    guarded([&] {
        py::object instance = python::as_object(record.cls)(
            py::arg("config_manager") = py::cast(store ? store : config, py::return_value_policy::reference),
            py::arg("check_init") = true);
        if (has_attr(instance, "_open_plugin_config_menu_")) out = python::as_ref(instance);
    });
    return out;
}

// Unlike open_plugin_config, this hands the failure text to the caller; an empty optional means
// the menu call returned normally.
std::optional<std::string> PluginManager::open_settings_object(const std::string& label, const PyRef& object,
                                                               const PyRef& parent) {
    if (!python::is_running() || !object) return std::string("no settings to open");
    python::Gil gil;
    auto failure = guarded([&] {
        python::as_object(object).attr("_open_plugin_config_menu_")(py::arg("parent") = python::as_object(parent));
    });
    if (failure) plugin_log(kPrefix + "Error in " + label + " settings: " + *failure);
    return failure;
}

// Replaces the stored list with the entries now active. A plug-in shown as "Blur Tool" from
// blur.py is stored as "blur", the form load_plugins compares with; an entry without a stem is
// stored under its table name.
void PluginManager::_save_enabled_plugins() {
    std::vector<std::string> names;
    for (const auto& [name, entry] : plugins)
        if (entry.active) names.push_back(entry.stem.empty() ? name : entry.stem);
    config->set_enabled_plugins(names);
}

std::vector<PluginFunction> PluginManager::get_functions(const std::string& plugin_name, std::string* failure_out) {
    std::vector<PluginFunction> out;
    const PluginEntry* e = plugins.find(plugin_name);
    if (!e || !python::is_running()) return out;
    python::Gil gil;
    auto failure = guarded([&] {
        py::object fns = python::as_object(e->instance).attr("get_functions")();
        for (py::handle pair : fns) {
            // Tested before adding, so exactly 10000 functions are accepted and the next one
            // fails. This also stops a generator that never ends.
            if (out.size() == kMaxFunctions)
                throw py::value_error("get_functions() gave more than " + std::to_string(kMaxFunctions) + " functions");
            // The cast does not check the type. An item that is no sequence is caught by size(),
            // which throws the Python error into the guard.
            py::sequence p = py::reinterpret_borrow<py::sequence>(pair);
            if (p.size() != 2) throw py::value_error("get_functions() must give (name, function) pairs");
            py::object fn = p[1];
            // Checked while the list is read, so an entry that cannot be called is reported here
            // and not when it is chosen.
            if (!PyCallable_Check(fn.ptr()))
                throw py::type_error("get_functions() gave " + python::utf8_text(py::repr(fn)) +
                                     ", which cannot be called");
            out.push_back({python::utf8_text(py::str(p[0])), python::as_ref(fn)});
        }
    });
    if (failure) {
        plugin_log(kPrefix + "Error reading the functions of " + plugin_name + ": " + *failure);
        if (failure_out) *failure_out = *failure;
        // The result is all or nothing: entries gathered before the bad one are discarded too. On
        // success *failure_out is left untouched.
        out.clear();
    }
    return out;
}

std::optional<std::string> PluginManager::call_function(const std::string& label, const PyRef& fn,
                                                        const PyRef& argument) {
    if (!python::is_running()) return std::string("Python is not available");
    python::Gil gil;
    // Converting the references inside the lambda puts errors from that step under the same guard
    // as the call. No time limit is set for the run.
    return call_guarded(label, &last_traceback, [&] { python::as_object(fn)(python::as_object(argument)); });
}

std::optional<std::string> PluginManager::call_function(const std::string& label, const PyRef& fn) {
    if (!python::is_running()) return std::string("Python is not available");
    python::Gil gil;
    return call_guarded(label, &last_traceback, [&] { python::as_object(fn)(); });
}

std::optional<std::string> PluginManager::call_function(const std::string& label, const PyRef& fn, QObject* argument) {
    if (!python::is_running()) return std::string("Python is not available");
    python::Gil gil;
    PyRef wrapped;
    // The QObject needs a Python wrapper before a script can receive it. If wrapping fails, the
    // function is not called and the message is returned.
    auto failure = guarded([&] { wrapped = python::wrap_host_object(argument); });
    if (failure) {
        plugin_log(kPrefix + "Error in " + label + ": " + *failure);
        return failure;
    }
    return call_function(label, fn, wrapped);
}

// Collects the named method from each active plug-in in table order without calling it. A plug-in
// that lacks the hook is passed over silently.
std::vector<PluginHook> PluginManager::hooks(const std::string& hook_name) {
    std::vector<PluginHook> out;
    if (!python::is_running()) return out;
    python::Gil gil;
    for (const auto& [name, entry] : plugins) {
        if (!entry.active) continue;
        PyRef fn;
        auto failure = guarded([&] {
            py::object instance = python::as_object(entry.instance);
            if (!has_attr(instance, hook_name.c_str())) return;
            py::object attr = instance.attr(hook_name.c_str());
            // An attribute that has the hook's name but cannot be called leaves fn empty and is
            // skipped without a log line.
            if (PyCallable_Check(attr.ptr())) fn = python::as_ref(attr);
        });
        if (failure) plugin_log(kPrefix + "Error reading " + name + "." + hook_name + ": " + *failure);
        else if (fn) out.push_back({name, std::move(fn)});
    }
    return out;
}

// Calls one hook with the window, and with the path as second argument only if path is not null.
// The result carries a failure, a text, or neither.
HookResult PluginManager::call_hook(const std::string& label, const PyRef& fn, QObject* window,
                                    const std::string* path) {
    HookResult result;
    if (!python::is_running()) {
        result.failure = "Python is not available";
        return result;
    }
    python::Gil gil;
    PyRef wrapped;
    if (auto failure = guarded([&] { wrapped = python::wrap_host_object(window); })) {
        plugin_log(kPrefix + "Error in " + label + ": " + *failure);
        result.failure = failure;
        return result;
    }
    result.failure = call_guarded(label, &last_traceback, [&] {
        py::object returned;
        {
            // No file is passed for this limit, as only the function is known here. The braces end
            // it before the returned value is examined.
            python::ScriptTimeLimit limit(script_time_limit);
            returned = path ? python::as_object(fn)(python::as_object(wrapped), py::str(*path))
                            : python::as_object(fn)(python::as_object(wrapped));
        }
        // Only a non-empty str counts as an answer. None, a number or "" leaves result.text unset
        // and is not an error.
        if (PyUnicode_Check(returned.ptr())) {
            std::string text = python::utf8_text(returned);
            if (!text.empty()) result.text = std::move(text);
        }
    });
    return result;
}

}  // namespace vestrel
