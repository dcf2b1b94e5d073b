// ConfigManager and PluginManager as scripts see them. Both are owned by C++
// (the start screen); Python only ever holds references to them.
#include "app/plugins/python_api.h"

#include <pybind11/stl.h>

#include "app/plugins/plugin_manager.h"
#include "app/settings/config_manager.h"

namespace vestrel::python {

namespace {

// Stands for "no such key": no INI value can hold these control characters.
const std::string kMissing = "\x01\x02missing\x02\x01";

py::dict scan_to_python(const ScanTable& table) {
    py::dict out;
    for (const auto& [stem, rec] : table) {
        py::dict r;
        r["class"] = as_object(rec.cls);
        r["file"] = rec.file;
        out[py::str(stem)] = r;
    }
    return out;
}

py::dict plugins_to_python(const PluginTable& table) {
    py::dict out;
    for (const auto& [name, entry] : table) {
        py::dict r;
        r["instance"] = as_object(entry.instance);
        r["active"] = entry.active;
        out[py::str(name)] = r;
    }
    return out;
}

}  // namespace

void bind_host(py::module_& m) {
    host_class<ConfigManager, std::unique_ptr<ConfigManager, py::nodelete>>(
        m, "ConfigManager", "The run's configuration store (config.cfg). Every set() writes the file at once.")
        // A missing key gives the caller's default as it is (None included),
        // as scripts written against configparser expect.
        .def(
            "get",
            [](const ConfigManager& c, const std::string& key, py::object fallback, const std::string& section) {
                std::string v = c.get(key, kMissing, section);
                return v == kMissing ? fallback : py::str(v);
            },
            py::arg("key"), py::arg("default") = "", py::arg("section") = "GENERAL")
        .def(
            "get_bool",
            [](const ConfigManager& c, const std::string& key, py::object fallback, const std::string& section) {
                if (c.get(key, kMissing, section) == kMissing) return fallback;
                return py::object(py::bool_(c.get_bool(key, true, section)));
            },
            py::arg("key"), py::arg("default") = true, py::arg("section") = "GENERAL")
        .def(
            "set",
            [](ConfigManager& c, const std::string& key, py::handle value, const std::string& section) {
                // Flags are stored as "True"/"False", anything else by its text form.
                if (PyBool_Check(value.ptr())) c.set(key, value.ptr() == Py_True, section);
                else c.set(key, utf8_text(py::str(value)), section);
            },
            py::arg("key"), py::arg("value"), py::arg("section") = "GENERAL")
        .def("get_enabled_plugins", &ConfigManager::get_enabled_plugins)
        .def("set_enabled_plugins", &ConfigManager::set_enabled_plugins, py::arg("plugin_list"))
        .def("save", &ConfigManager::save)
        .def("has_section", &ConfigManager::has_section, py::arg("section"))
        .def("sections", &ConfigManager::sections)
        .def("keys", &ConfigManager::keys, py::arg("section"))
        .def_property_readonly("config_file", &ConfigManager::config_file);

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
                return pm.open_plugin_config(name, as_ref(parent));
            },
            py::arg("plugin_name"), py::arg("parent") = py::none());
}

}  // namespace vestrel::python
