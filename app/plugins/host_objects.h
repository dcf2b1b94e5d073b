// SPDX-License-Identifier: GPL-3.0-or-later
// Host objects of the layers above the plug-in host (the editor window and
// its list view live in the widget layer) handed to plug-in functions,
// without this layer knowing their bindings or the widget layer including
// them.
//
// The bindings layer installs one wrapper at start-up (main.cpp does, before
// any screen is built, together with its host module extension, see
// host_module.h). From then on the widget layer hands such an object over as
// a plain QObject*, e.g. to PluginManager::call_function. Both run on the
// thread that owns the host objects (the UI thread).
//
// Like plugin_manager.h this header includes no Python headers, so widget
// code may include it.
#pragma once

#include "app/plugins/python_ref.h"

class QObject;

namespace vestrel::python {

// Makes the Python object for `object` (never null); throws a
// std::exception for an object whose type it does not bind. Called with the
// interpreter lock held.
using HostObjectWrapper = PyRef (*)(QObject* object);

// Installs the wrapper; a second call replaces the first, null removes it.
void set_host_object_wrapper(HostObjectWrapper wrap);

// The Python object for `object` through the installed wrapper: None for a
// null object, an empty reference when the interpreter is not running.
// Throws std::runtime_error when no wrapper is installed, and whatever the
// wrapper throws.
PyRef wrap_host_object(QObject* object);

}  // namespace vestrel::python
