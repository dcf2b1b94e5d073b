// SPDX-License-Identifier: GPL-3.0-or-later
// The editor screen and its level list view as plug-in functions see them:
// the Python face of the widget layer's objects. The one place that knows
// both the widgets (app/ui) and the plug-in host (app/plugins); neither of
// those includes this.
#pragma once

#include "app/plugins/python_ref.h"

namespace vestrel {

class EditorMainWindow;

namespace bindings {

// Adds EditorMainWindow and EditorListItems to the host module as a host
// module extension, and installs the wrapper that turns a window or list
// view handed over as a QObject* into its Python object (host_objects.h).
// Called before the interpreter starts (main.cpp does, before the start
// screen is built), the types exist before the first plug-in script runs;
// called while it runs, they are added at once. Safe to call more than once.
void install_editor_bindings();

// A Python object for the window. It refers to the window without owning it;
// once the window is gone every use raises RuntimeError instead of crashing.
// An empty reference when the interpreter is not running.
python::PyRef wrap(EditorMainWindow* window);

}  // namespace bindings
}  // namespace vestrel
