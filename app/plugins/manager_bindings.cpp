// SPDX-License-Identifier: GPL-3.0-or-later
// ConfigManager and PluginManager as scripts see them. Both are owned by C++
// (the start screen); Python only ever holds references to them.
#include "app/plugins/manager_bindings.h"

#include "app/plugins/host_thread_guard.h"
#include "app/plugins/python_ref_cast.h"
#include "app/plugins/python_text.h"

#include <pybind11/eval.h>
#include <pybind11/stl.h>

#include "app/plugins/plugin_manager.h"
#include "app/settings/config_manager.h"

namespace vestrel::python {

namespace {

// Stands for "no such key": no INI value can hold these control characters.
const std::string kMissing = "\x01\x02missing\x02\x01";

// Builds a new dict on every call, one inner dict per stem: a table with the single stem demo
// gives {"demo": {"class": ..., "file": ...}}. A script that adds, drops or replaces entries
// changes its own copy, and the manager's table stays as it was.
py::dict scan_to_python(const ScanTable& table) {
    py::dict out;
    for (const auto& [stem, rec] : table) {
        // Made anew for each entry, because the outer dict stores a reference: one dict shared by
        // the whole loop would sit under every key and show the last entry's values.
        py::dict r;
        r["class"] = as_object(rec.cls);
        r["file"] = rec.file;
        out[py::str(stem)] = r;
    }
    return out;
}

// Gives the same kind of detached copy as scan_to_python, here for the loaded plug-ins. The dicts
// show the table at the moment of the call, so a script that wants later changes has to ask again.
py::dict plugins_to_python(const PluginTable& table) {
    py::dict out;
    for (const auto& [name, entry] : table) {
        py::dict r;
        r["instance"] = as_object(entry.instance);
        // The flag is copied as a Python bool. Setting "active" in the returned dict switches
        // nothing on or off; scripts go through toggle_plugin for that.
        r["active"] = entry.active;
        out[py::str(name)] = r;
    }
    return out;
}

// config_manager.config: config.cfg as configparser's ConfigParser shows it,
// read and written through the store (every write saves at once, as set()
// does). Sections and keys cannot be removed from here.
py::object config_view_class() {
    // A plain pointer has no destructor to run at exit. A static py::object would drop its
    // reference while static objects are destroyed, when the interpreter may already be gone.
    static py::object* cls = nullptr;  // kept for the run, as the host module
    if (!cls) {
        // Serves as both globals and locals of the text below. The methods keep this dict as their
        // globals, so they still find _UNSET, _BOOLEAN, configparser and ConfigSection after this
        // function has returned.
        py::dict scope;
        // The class and import statements, and names such as isinstance and KeyError, are resolved
        // through this entry.
        scope["__builtins__"] = py::module_::import("builtins");
        py::exec(R"(
import collections.abc as abc
import configparser

_UNSET = object()
_BOOLEAN = {"1": True, "yes": True, "true": True, "on": True, "0": False, "no": False, "false": False, "off": False}


class ConfigSection(abc.MutableMapping):
    """One section of config.cfg, live: keys are matched in lower case."""
    __slots__ = ("_store", "name")

    def __init__(self, store, name):
        self._store, self.name = store, name

    def __getitem__(self, key):
        value = self._store.get(key, _UNSET, self.name) if isinstance(key, str) else _UNSET
        if value is _UNSET:
            raise KeyError(key)
        return value

    def __setitem__(self, key, value):
        self._store.set(key, value, self.name)

    def __delitem__(self, key):
        raise TypeError("keys of config.cfg cannot be removed by a plug-in")

    def __iter__(self):
        return iter(self._store.keys(self.name))

    def __len__(self):
        return len(self._store.keys(self.name))

    def __repr__(self):
        return f"<Section: {self.name}>"


class ConfigView(abc.Mapping):
    """config.cfg as configparser.ConfigParser reads it, live."""
    __slots__ = ("_store",)

    def __init__(self, store):
        self._store = store

    def __getitem__(self, section):
        if not isinstance(section, str) or not self._store.has_section(section):
            raise KeyError(section)
        return ConfigSection(self._store, section)

    def __iter__(self):
        return iter(self._store.sections())

    def __len__(self):
        return len(self._store.sections())

    def __contains__(self, section):
        return isinstance(section, str) and self._store.has_section(section)

    def sections(self):
        return self._store.sections()

    def has_section(self, section):
        return self._store.has_section(section)

    def options(self, section):
        if section not in self:
            raise configparser.NoSectionError(section)
        return self._store.keys(section)

    def has_option(self, section, option):
        return section in self and self._store.get(option, _UNSET, section) is not _UNSET

    def get(self, section, option, *, raw=False, vars=None, fallback=_UNSET):
        value = self._store.get(option, _UNSET, section) if section in self else _UNSET
        if value is _UNSET:
            if fallback is not _UNSET:
                return fallback
            if section not in self:
                raise configparser.NoSectionError(section)
            raise configparser.NoOptionError(option, section)
        return value

    def _convert(self, section, option, convert, fallback):
        if fallback is not _UNSET and not self.has_option(section, option):
            return fallback
        return convert(self.get(section, option))

    def getint(self, section, option, *, fallback=_UNSET, **kwargs):
        return self._convert(section, option, int, fallback)

    def getfloat(self, section, option, *, fallback=_UNSET, **kwargs):
        return self._convert(section, option, float, fallback)

    def getboolean(self, section, option, *, fallback=_UNSET, **kwargs):
        def boolean(value):
            if value.lower() not in _BOOLEAN:
                raise ValueError(f"Not a boolean: {value}")
            return _BOOLEAN[value.lower()]
        return self._convert(section, option, boolean, fallback)

    def set(self, section, option, value=None):
        self._store.set(option, "" if value is None else value, section)

    def items(self, section=_UNSET):
        if section is _UNSET:
            return [(name, self[name]) for name in self]
        return [(key, self[section][key]) for key in self[section]]

    def __repr__(self):
        return f"<config.cfg: {self._store.config_file}>"
)",
                 scope);
        // Set only after the text has run and the class was found. If either throws, cls stays
        // null and the next call starts over.
        cls = new py::object(scope["ConfigView"]);
    }
    return *cls;
}

}  // namespace

// Both classes use a nodelete holder, so when Python drops its last reference only the wrapper
// goes, not the manager. The reverse holds too: a wrapper kept by a script does not keep the
// manager alive, so the C++ object must outlive every use from Python. ConfigManager has to be
// registered before a script reads PluginManager's config property, which hands one out.
void bind_managers(py::module_& m) {
    host_class<ConfigManager, std::unique_ptr<ConfigManager, py::nodelete>>(
        m, "ConfigManager", "The run's configuration store (config.cfg). Every set() writes the file at once.")
        // A missing key gives the caller's default as it is (None included),
        // as scripts written against configparser expect.
        .def(
            "get",
            [](const ConfigManager& c, const std::string& key, py::object fallback, const std::string& section) {
                // Presence is decided by comparing with the sentinel alone. Any other text, an
                // empty one included, counts as a stored value and is returned as a str.
                std::string v = c.get(key, kMissing, section);
                // The fallback goes back as the very object passed in. ConfigView and
                // ConfigSection depend on this, since they test the result with "is _UNSET"; a
                // converted or copied default would make missing keys look present.
                return v == kMissing ? fallback : py::str(v);
            },
            py::arg("key"), py::arg("default") = "", py::arg("section") = kGeneralSection)
        .def(
            "get_bool",
            [](const ConfigManager& c, const std::string& key, py::object fallback, const std::string& section) {
                // The first lookup only settles whether the key exists. If it does not, the
                // caller's default is returned without conversion, so get_bool("x", None) gives
                // None and not False.
                if (c.get(key, kMissing, section) == kMissing) return fallback;
                // The key was found just above, so the true passed here does not stand for the
                // script's default. The py::object wrapper gives both returns one type, which the
                // lambda's deduced return type requires.
                return py::object(py::bool_(c.get_bool(key, true, section)));
            },
            py::arg("key"), py::arg("default") = true, py::arg("section") = kGeneralSection)
        .def(
            "set",
            [](ConfigManager& c, const std::string& key, py::handle value, const std::string& section) {
                // Flags are stored as "True"/"False", anything else by its text form.
                if (PyBool_Check(value.ptr())) c.set(key, value.ptr() == Py_True, section);
                else c.set(key, utf8_text(py::str(value)), section);
            },
            py::arg("key"), py::arg("value"), py::arg("section") = kGeneralSection)
        .def("get_enabled_plugins", &ConfigManager::get_enabled_plugins)
        .def("set_enabled_plugins", &ConfigManager::set_enabled_plugins, py::arg("plugin_list"))
        .def("save", &ConfigManager::save)
        .def("has_section", &ConfigManager::has_section, py::arg("section"))
        .def("sections", &ConfigManager::sections)
        .def("keys", &ConfigManager::keys, py::arg("section"))
        .def_property_readonly("config_file", &ConfigManager::config_file)
        .def_property_readonly("config", [](py::object self) { return config_view_class()(self); });

    // The available_plugins and plugins properties convert the tables as they stand, while
    // scan_plugins() and get_plugins() call the manager's method first and convert its result. The
    // config property uses the reference policy, so Python does not take ownership of the store.
    host_class<PluginManager, std::unique_ptr<PluginManager, py::nodelete>>(m, "PluginManager",
                                                                            "The run's plug-in manager.")
        .def_property_readonly("plugin_path", [](const PluginManager& pm) { return pm.plugin_path; })
        .def_property_readonly(
            "config", [](const PluginManager& pm) { return pm.config; }, py::return_value_policy::reference)
        .def_property_readonly("available_plugins",
                               [](const PluginManager& pm) { return scan_to_python(pm.available_plugins); })
        .def_property_readonly("plugins", [](const PluginManager& pm) { return plugins_to_python(pm.plugins); })
        .def("get_plugins", [](PluginManager& pm) { return plugins_to_python(pm.get_plugins()); })
        .def("get_active_plugins",
             [](const PluginManager& pm) {
                 // The list is the script's own and holds its own references: changing it does not
                 // change which plug-ins are active, and an instance in it stays alive as long as
                 // the list does.
                 py::list out;
                 for (const PyRef& r : pm.get_active_plugins()) out.append(as_object(r));
                 return out;
             })
        .def("scan_plugins", [](PluginManager& pm) { return scan_to_python(pm.scan_plugins()); })
        .def("load_plugins", &PluginManager::load_plugins)
        .def("toggle_plugin", &PluginManager::toggle_plugin, py::arg("plugin_name"), py::arg("state"))
        .def(
            "open_plugin_config",
            [](PluginManager& pm, const std::string& name, py::object parent) {
                // The parent is taken as a plain object, so its type is not checked here, and the
                // default None passes through as_ref like any other value.
                return pm.open_plugin_config(name, as_ref(parent));
            },
            py::arg("plugin_name"), py::arg("parent") = py::none());
}

}  // namespace vestrel::python
