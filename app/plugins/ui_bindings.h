// The editor screen and its level list view as plug-in functions see them.
// Kept apart from vestrel_plugins so the Python host itself needs no widgets.
#pragma once

#include "python_ref.h"

#include <optional>
#include <string>

namespace vestrel {

class EditorMainWindow;
class PluginManager;

namespace plugin_ui {

// Adds EditorMainWindow and EditorListItems to the host module. Safe to call
// more than once; does nothing when the interpreter is not running.
void register_bindings();

// A Python object for the window. It refers to the window without owning it;
// once the window is gone every use raises RuntimeError instead of crashing.
python::PyRef wrap(EditorMainWindow* window);

// Calls a plug-in function with the window as its one argument, at a Python
// boundary (see PluginManager::call_function). Returns the failure's message.
std::optional<std::string> run_plugin_function(PluginManager& manager, const std::string& label,
                                               const python::PyRef& fn, EditorMainWindow* window);

}  // namespace plugin_ui
}  // namespace vestrel
