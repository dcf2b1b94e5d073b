// SPDX-License-Identifier: GPL-3.0-or-later
// ConfigManager and PluginManager as scripts see them (manager_bindings.cpp).
// Include before any Qt header (pybind.h).
#pragma once

#include "app/plugins/pybind.h"

namespace vestrel::python {

// Adds ConfigManager and PluginManager to the host module.
void bind_managers(py::module_& m);

}  // namespace vestrel::python
