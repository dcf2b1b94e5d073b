// SPDX-License-Identifier: GPL-3.0-or-later
// PluginManager: finds the plug-in scripts in the per-user plug-ins folder,
// runs them in the embedded interpreter, holds the plug-in objects made from
// them with an active flag each, and keeps the enabled list in the
// configuration store.
//
// A plug-in has two identities: its file stem (scan results, the enabled list
// as read) and its display name `name` (loaded objects, toggling, menus).
//
// Every call into Python is a boundary: a Python failure becomes one
// "[PluginManager] ..." line on standard output and the manager goes on.
// Everything runs on the UI thread.
//
// This header deliberately includes no Python headers; Python objects are
// held as python::PyRef.
#pragma once

#include "app/plugins/python_ref.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QObject;

namespace vestrel {

class ConfigManager;

// A small insertion-ordered table keyed by text. Plug-in counts are small, so
// look-up is a linear walk.
template <class T>
class OrderedTable {
public:
    using value_type = std::pair<std::string, T>;

    std::size_t size() const noexcept { return items_.size(); }
    bool empty() const noexcept { return items_.empty(); }
    void clear() noexcept { items_.clear(); }

    T* find(const std::string& key) {
        for (auto& kv : items_)
            if (kv.first == key) return &kv.second;
        return nullptr;
    }
    const T* find(const std::string& key) const {
        for (const auto& kv : items_)
            if (kv.first == key) return &kv.second;
        return nullptr;
    }
    bool contains(const std::string& key) const { return find(key) != nullptr; }

    // Setting a key that exists keeps its place; a new key goes last
    // (a Python dict's behaviour, which the scripts' authors expect).
    void set(const std::string& key, T value) {
        if (T* p = find(key)) *p = std::move(value);
        else items_.emplace_back(key, std::move(value));
    }

    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        out.reserve(items_.size());
        for (const auto& kv : items_) out.push_back(kv.first);
        return out;
    }

    auto begin() noexcept { return items_.begin(); }
    auto end() noexcept { return items_.end(); }
    auto begin() const noexcept { return items_.begin(); }
    auto end() const noexcept { return items_.end(); }

private:
    std::vector<value_type> items_;
};

// One plug-in script found by a scan.
struct ScanRecord {
    python::PyRef cls;  // the script's `plugin_class`
    std::string file;   // folder it was found in joined with its file name
};

// One loaded plug-in object.
struct PluginEntry {
    python::PyRef instance;
    bool active = false;
    // The file stem of the script it was made from: what the enabled list
    // holds. Empty for entries not made from a script.
    std::string stem;
};

using ScanTable = OrderedTable<ScanRecord>;
using PluginTable = OrderedTable<PluginEntry>;

// One row of a plug-in's menu: the function name as the plug-in gives it
// ("/" nests sub-menus) and the callable.
struct PluginFunction {
    std::string name;
    python::PyRef callable;
};

// One hook of a loaded plug-in: the object's method of that name.
struct PluginHook {
    std::string plugin;  // display name
    python::PyRef callable;
};

// What a hook's call came to: its failure's message, or the text it
// returned (a str that is not empty; anything else it returns counts as no
// text).
struct HookResult {
    std::optional<std::string> failure;
    std::optional<std::string> text;
};

class PluginManager {
public:
    // `plugin_path` is accepted for the constructor's documented form but not
    // used: the folder is always get_plugins_dir() (created if missing).
    // With no `config`, the manager makes and owns a store over the default
    // config.cfg. Starts the embedded interpreter if it is not running yet.
    explicit PluginManager(ConfigManager* config = nullptr, const std::string& plugin_path = "plugins");
    ~PluginManager();
    PluginManager(const PluginManager&) = delete;
    PluginManager& operator=(const PluginManager&) = delete;

    // The start-up of the run: available_plugins = scan_plugins(), then the
    // enabled list applied to the (still empty) plugins table.
    void start_up();

    // Runs every candidate script once; returns stem -> record. Changes
    // nothing in the manager.
    ScanTable scan_plugins();

    // Empties `plugins` and rebuilds it from the folder, with a line per
    // script.
    void load_plugins();

    // One step of the loading job run when the editor opens: makes the object
    // of one scanned plug-in and, when it has `name` and `get_functions`,
    // enters it under its display name (replacing an entry of that name),
    // active when `stem` is in the enabled list read now. Failures print
    // "[PluginManager] Error loading {stem}: {e}". Returns true when an entry
    // was made.
    bool load_scanned_plugin(const std::string& stem, const ScanRecord& record);

    // "Reload plug-ins": scans the folder again and makes a new object for
    // every script found, so the next run of a function uses the code now
    // in the file; scripts that are gone leave the table. A script that
    // fails to run or to make its object is reported and left out; the
    // others load. Returns one "{stem}: {message}" line per failure.
    std::vector<std::string> reload_plugins();

    PluginTable& get_plugins() noexcept { return plugins; }
    std::vector<python::PyRef> get_active_plugins() const;

    // By display name; an unknown name changes and saves nothing.
    void toggle_plugin(const std::string& plugin_name, bool state);

    // By display name: calls the object's _open_plugin_config_menu_(parent=...)
    // and returns true, or returns false when there is no such plug-in or
    // operation. A failure inside the call is reported and still returns true.
    bool open_plugin_config(const std::string& plugin_name, const python::PyRef& parent = {});

    // For the settings screen: a throw-away object made with
    // config_manager=store (the manager's own when null) and check_init=True.
    // Returns it when it has _open_plugin_config_menu_, an empty reference
    // when it has not or when making or examining it fails (nothing is
    // reported then).
    python::PyRef make_settings_object(const ScanRecord& record, ConfigManager* store = nullptr);
    // Calls object._open_plugin_config_menu_(parent=parent) at a Python
    // boundary; a failure prints "[PluginManager] Error in {label} settings: {e}"
    // and its message is returned.
    std::optional<std::string> open_settings_object(const std::string& label, const python::PyRef& object,
                                                    const python::PyRef& parent = {});

    // Writes the file stems of the active entries as the enabled list (the
    // display name for an entry that has no stem). Loads match the list by
    // stem, so a plug-in whose display name differs from its stem stays
    // enabled after it is toggled.
    void _save_enabled_plugins();

    // ---- Installation (plugin_install.cpp) ----

    // Caps on what one archive may unpack: a member bigger than
    // kMaxMemberBytes, more than kMaxArchiveBytes in all, or more than
    // kMaxMembers members fail the installation (an archive bomb).
    static constexpr std::uint64_t kMaxMemberBytes = std::uint64_t{64} << 20;
    static constexpr std::uint64_t kMaxArchiveBytes = std::uint64_t{256} << 20;
    static constexpr std::size_t kMaxMembers = 10000;

    // Installs one ".py", ".zip", ".tar", ".gz" or ".tgz" file into the
    // plug-ins folder and returns the installed names (file stems, in the
    // order found). Throws std::runtime_error with the failure's message.
    // Archive members whose path is absolute or climbs out with "..", whose
    // name holds control characters, links whose target, followed through
    // the links already there, leads out of the folder, hard links to
    // anything but a file of the same archive, members that would be written
    // through a link, and devices, FIFOs and sockets are not written: each is
    // skipped with a "Skipped" line, and the rest of the archive installs.
    // An archive is unpacked beside the folder and moved in only when all of
    // it passed: one that fails (damaged, past a cap, links that together
    // lead out) leaves nothing behind. A script is copied without its
    // set-user-id and set-group-id bits.
    std::vector<std::string> _install_plugin_file(const std::string& filepath);

    // What import_plugins does with the file the user chose: installs it,
    // rescans, prints the new scan, adds the installed names to the enabled
    // list and runs on_complete; a failure prints "Error importing" and
    // skips the remaining steps. Returns true when it got through.
    bool install_chosen_file(const std::string& path, const std::function<void()>& on_complete = {});

    // The (function name, callable) pairs of a loaded plug-in, read afresh.
    // A failing get_functions(), or one that gives anything but pairs of a
    // name and a callable, is reported and gives no rows; its message goes
    // to *failure when asked for.
    std::vector<PluginFunction> get_functions(const std::string& plugin_name, std::string* failure = nullptr);

    // Calls fn(argument) at a Python boundary, ignoring the result. On a
    // failure prints "[PluginManager] Error in {label}: {e}", keeps the
    // Python traceback in last_traceback and returns the failure's message;
    // returns nothing on success.
    std::optional<std::string> call_function(const std::string& label, const python::PyRef& fn,
                                             const python::PyRef& argument);
    // The same with no argument at all.
    std::optional<std::string> call_function(const std::string& label, const python::PyRef& fn);
    // The same with a host object of a layer above (the editor window) as the
    // argument, made by the installed wrapper (host_objects.h). A failure to
    // make it is reported and returned like a failure of the call.
    std::optional<std::string> call_function(const std::string& label, const python::PyRef& fn, QObject* argument);

    // The hook_name methods of the active plug-ins (ticked in the settings),
    // in table order. One whose attribute cannot be read is reported and
    // left out; an attribute that cannot be called is left out.
    std::vector<PluginHook> hooks(const std::string& hook_name);
    // Calls a hook as fn(window) or fn(window, path) at a Python boundary,
    // as call_function does, under script_time_limit (a hook runs by itself,
    // unasked, so it must not hold the program up).
    HookResult call_hook(const std::string& label, const python::PyRef& fn, QObject* window,
                         const std::string* path = nullptr);

    // The time each script's top level (at a scan and a load) and each
    // plug-in constructor may take before TimeoutError is raised in it; the
    // script is then reported like any failing one. One that cannot be
    // stopped (C code holding Python's lock) ends the process a few seconds
    // later, naming the script (ScriptTimeLimit). 10 seconds, or the
    // number of seconds in VESTREL_SCRIPT_TIME_LIMIT; 0 means no limit.
    double script_time_limit = default_script_time_limit();
    static double default_script_time_limit();

    // Off for the whole run (--no-plugins, or VESTREL_NO_PLUGINS set to
    // anything but "" or "0"): scans and loads run no script and find none.
    static void switch_scripts_off();
    static bool scripts_off();

    // The traceback of the last call_function, empty when it succeeded or
    // failed outside Python: the menu prints it after an "Error".
    std::string last_traceback;

    std::string plugin_path;
    ConfigManager* config = nullptr;
    ScanTable available_plugins;
    PluginTable plugins;

private:
    ScanTable scan_plugins_noting(std::vector<std::string>* failures);
    std::unique_ptr<ConfigManager> owned_config_;
};

// Writes one diagnostic line on standard output (after flushing what Python
// scripts printed, so the lines come out in the order they happened).
void plugin_log(const std::string& line);

// Flushes what scripts printed through Python's sys.stdout.
void flush_script_output();

}  // namespace vestrel
