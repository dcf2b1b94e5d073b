// SPDX-License-Identifier: GPL-3.0-or-later
#include <pybind11/embed.h>

#include "app/plugins/host_module.h"

#include "app/plugins/gil.h"
#include "app/plugins/manager_bindings.h"
#include "app/plugins/plugin_extras.h"
#include "app/plugins/tree_proxy.h"

#include <algorithm>
#include <vector>

PYBIND11_EMBEDDED_MODULE(vestrel, m) {
    m.doc() = "Objects the Vestrel playlist editor hands to plug-in scripts.";
    vestrel::python::bind_tree(m);
    vestrel::python::bind_managers(m);
    vestrel::python::bind_plugin_extras(m);
}

namespace vestrel::python {

namespace {

// See add_host_module_extension(); in the order they were added.
std::vector<HostModuleExtension>& extensions() {
    static std::vector<HostModuleExtension> list;
    return list;
}

// Kept for the run: dropping it after finalization would touch a freed
// object.
py::module_*& imported() {
    static py::module_* host = nullptr;
    return host;
}

}  // namespace

py::module_ host_module() {
    if (const py::module_* host = imported()) return *host;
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

void import_host_module() {
    py::module_*& host = imported();
    host = new py::module_(py::module_::import("vestrel"));
    for (HostModuleExtension extend : extensions()) extend(*host);
}

void release_host_module() {
    delete imported();
    imported() = nullptr;
}

}  // namespace vestrel::python
