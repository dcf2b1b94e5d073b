// SPDX-License-Identifier: GPL-3.0-or-later
// The host module `vestrel`, the one module through which scripts reach the
// program: access to it, and how layers above the plug-in host (the
// bindings of the editor window) add their types to it without this layer
// knowing them. Include before any Qt header (pybind.h).
#pragma once

#include "app/plugins/pybind.h"

namespace vestrel::python {

// The host module (imported at start-up).
py::module_ host_module();

// Host module extensions.
//
// Each extension runs once, with the interpreter lock held, on the thread
// that starts the interpreter: right after ensure_started() has imported the
// host module and before it returns, so before any plug-in script can run.
// Added while the interpreter already runs, it runs at once instead, and
// whatever it throws reaches the caller. An extension that throws during
// start-up makes the start fail (plug-ins are then off for the run, with its
// message as the reason): scripts are never run over a half-built module.
// Adding the same function again does nothing. Add them before the first
// PluginManager is made (main.cpp does so before any screen is built).
using HostModuleExtension = void (*)(py::module_& host);
void add_host_module_extension(HostModuleExtension extend);

// For the interpreter's start (interpreter.cpp), with the lock held:
// imports the host module, keeps a reference to it for the run (a script
// that replaces sys.modules["vestrel"] does not change what the host uses)
// and runs the extensions on it in the order they were added. Throws what
// the import or an extension throws.
void import_host_module();
// For a start that fails after the import: drops that reference while the
// interpreter still runs.
void release_host_module();

}  // namespace vestrel::python
