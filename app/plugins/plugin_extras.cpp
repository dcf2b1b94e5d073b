// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/plugins/gil.h"
#include "app/plugins/plugin_extras.h"

#include "app/plugins/host_module.h"
#include "app/plugins/python_text.h"

#include <pybind11/eval.h>

#include "app/document/emw_file_utils.h"
#include "app/settings/paths_module.h"

#include <string>

namespace vestrel::python {

namespace fs = std::filesystem;

// Only names the file and creates nothing. The log handler gets this path once, when kExtras runs,
// and makes the folder at the first record; log_file() works it out again on each call, so both
// agree only while the state folder stays the same.
fs::path plugin_log_file() { return get_state_dir() / "plugins.log"; }

// A store named demo is kept here as demo.json. The folder is made by the store's first write, so
// it may not exist before then.
fs::path plugin_settings_dir() { return get_user_data_dir() / "plugin-settings"; }

namespace {

// The store and the log in Python: json and logging do the work, and a
// store's file is written through the program's atomic save.
constexpr const char* kExtras = R"py(
import json, logging, logging.handlers, os, threading
from collections.abc import MutableMapping

_stores = {}
_stores_lock = threading.Lock()


def _check_name(name):
    if not isinstance(name, str):
        raise TypeError("a settings name must be a str, not " + type(name).__name__)
    if not name or len(name) > 100:
        raise ValueError("a settings name has 1 to 100 characters")
    if name.startswith(".") or any(c in name for c in '/\\:') or any(ord(c) < 32 for c in name):
        raise ValueError("a settings name cannot start with '.' or hold '/', '\\', ':' or control characters: "
                         + repr(name))


class Settings(MutableMapping):
    """A plug-in's own settings: a dict of JSON values kept in its own file.

    Every change (store[key] = value, del, update, clear, pop, setdefault)
    writes the whole file at once, so a crash leaves the old file or the new
    one. A value JSON cannot hold raises TypeError and is not kept. Change a
    nested list or dict in place and call save() to write it."""

    def __init__(self, name, path):
        self._name = name
        self._path = path
        self._lock = threading.RLock()
        self._data = {}
        try:
            with open(path, encoding="utf-8") as f:
                data = json.load(f)
            if not isinstance(data, dict):
                raise ValueError("the file does not hold a JSON object")
            self._data = data
        except FileNotFoundError:
            pass
        except (OSError, ValueError) as e:
            # Kept aside, not overwritten: the user may want it back.
            aside = path + ".damaged"
            try:
                os.replace(path, aside)
            except OSError:
                aside = None
            log.warning("settings %r could not be read (%s)%s; starting empty", name, e,
                        "; the file was moved to " + aside if aside else "")

    @property
    def name(self):
        return self._name

    @property
    def path(self):
        """The file the store is kept in."""
        return self._path

    def _write(self, data):
        text = json.dumps(data, ensure_ascii=False, indent=2, sort_keys=True, allow_nan=False) + "\n"
        os.makedirs(os.path.dirname(self._path), exist_ok=True)
        _save_file(text.encode("utf-8"), self._path)

    def _change(self, change):
        with self._lock:
            data = dict(self._data)
            result = change(data)
            self._write(data)
            self._data = data
            return result

    def save(self):
        """Writes the store as it is now (after changing a nested value in place)."""
        with self._lock:
            self._write(self._data)

    def __getitem__(self, key):
        return self._data[key]

    def __setitem__(self, key, value):
        if not isinstance(key, str):
            raise TypeError("settings keys are str, not " + type(key).__name__)
        self._change(lambda d: d.__setitem__(key, value))

    def __delitem__(self, key):
        with self._lock:
            if key not in self._data:
                raise KeyError(key)
            self._change(lambda d: d.__delitem__(key))

    def __iter__(self):
        return iter(list(self._data))

    def __len__(self):
        return len(self._data)

    def __contains__(self, key):
        return key in self._data

    def update(self, other=(), /, **kwds):
        new = dict(other, **kwds)
        for key in new:
            if not isinstance(key, str):
                raise TypeError("settings keys are str, not " + type(key).__name__)
        self._change(lambda d: d.update(new))

    def clear(self):
        self._change(lambda d: d.clear())

    def __repr__(self):
        return "vestrel.Settings(%r, %r)" % (self._name, self._data)


def settings(name):
    """The settings store called name (usually the plug-in's own name).

    The same name gives the same store for the whole run."""
    _check_name(name)
    with _stores_lock:
        store = _stores.get(name)
        if store is None:
            store = Settings(name, os.path.join(_settings_dir(), name + ".json"))
            _stores[name] = store
        return store


class _StateFileHandler(logging.handlers.RotatingFileHandler):
    # The folder is made at the first record, not at start-up.
    def _open(self):
        os.makedirs(os.path.dirname(self.baseFilename), exist_ok=True)
        return super()._open()


def _make_log(path):
    logger = logging.getLogger("vestrel")
    logger.setLevel(logging.INFO)
    logger.propagate = False
    if not any(isinstance(h, _StateFileHandler) for h in logger.handlers):
        handler = _StateFileHandler(path, maxBytes=1_000_000, backupCount=3, encoding="utf-8", delay=True)
        handler.setFormatter(logging.Formatter("%(asctime)s %(levelname)s %(name)s: %(message)s"))
        logger.addHandler(handler)
    return logger


log = _make_log(_log_file())
)py";

}  // namespace

// Fills a scope with the C++ helpers, runs kExtras in it and copies the public names to the
// module. Each call would start with an empty _stores, so the promise of one store per name holds
// only if this runs once per interpreter.
void bind_plugin_extras(py::module_& m) {
    py::dict scope;
    scope["__builtins__"] = py::module_::import("builtins");
    // Class statements take their __module__ from this name, so Settings presents itself as
    // vestrel.Settings.
    scope["__name__"] = "vestrel";
    scope["_save_file"] = py::cpp_function([](py::bytes data, const std::string& path) {
        // Copied while Python's lock is still held, because the write below runs without it and
        // must not touch the bytes object.
        const std::string bytes = data;
        try {
            // Lets other Python threads run during the disk write. Writes to one store still
            // happen one at a time, since Settings holds its own lock around this call.
            py::gil_scoped_release release;
            save_bytes(bytes, path);
        } catch (const std::exception& e) {
            // The release object lived inside the try block, so its destructor has taken Python's
            // lock back before this handler runs, as setting an error requires. Scripts see an
            // OSError, and Settings._change then never reaches the line that adopts the new data:
            // if store["a"] = 2 fails over a stored 1, the store still reads 1.
            PyErr_SetString(PyExc_OSError, e.what());
            throw py::error_already_set();
        }
    });
    scope["_settings_dir"] = py::cpp_function([] { return plugin_settings_dir().string(); });
    scope["_log_file"] = py::cpp_function([] { return plugin_log_file().string(); });
    // The three helpers must be in the scope by now, because the last line of the text calls
    // _log_file() at once. The handler is made with delay=True, so this opens no log file yet.
    py::exec(kExtras, scope);
    for (const char* name : {"Settings", "settings"}) m.attr(name) = scope[name];
    // log_plugin_line looks the logger up under this name on the module, so the two have to match.
    m.attr("log") = scope["log"];
    // Gives the path even before the first record, when the file may not exist.
    m.def(
        "log_file", [] { return plugin_log_file().string(); },
        "The file vestrel.log writes (older parts beside it end in .1, .2, .3).");
}

// The running check comes first because the lock can only be taken while there is an interpreter.
// The Gil object stands outside the try block, so the lock is still held while a caught Python
// exception is cleared and destroyed.
void log_plugin_line(const std::string& text, bool error) {
    if (!is_running()) return;
    Gil gil;
    try {
        // The text is passed as an argument and not as the format, so a line such as "50% done" is
        // logged as it is instead of being read as a format directive.
        host_module().attr("log").attr(error ? "error" : "info")("%s", text);
    } catch (py::error_already_set&) {
        // Logging is best effort here: a Python error ends in this handler, and the caller carries
        // on without its record.
        PyErr_Clear();
    } catch (...) {}
}

}  // namespace vestrel::python
