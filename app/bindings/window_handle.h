// SPDX-License-Identifier: GPL-3.0-or-later
// The Python object of the editor window: a non-owning handle that notices
// when its window has gone. Shared by the binding files of the window.
#pragma once

#include "app/plugins/host_thread_guard.h"

#include "app/ui/editor/editor_main_window.h"

#include <QPointer>

#include <stdexcept>

namespace vestrel::bindings {

struct VESTREL_PY_HIDDEN WindowHandle {
    QPointer<EditorMainWindow> w;
    EditorMainWindow& get() const {
        if (!w) throw std::runtime_error("the editor window is no longer open");
        return *w;
    }
};

// window.ask_values, confirm, choose_file and start_task (plugin_ui_bindings.cpp).
void bind_plugin_ui(pybind11::module_& m, python::host_class<WindowHandle>& window);

// The settings screen as a plug-in's own settings operation receives it
// (its `parent`): the same questions as the window's (plugin_ui_bindings.cpp).
void bind_settings_screen(pybind11::module_& m);
// Its Python object; null when object is no settings screen.
python::PyRef wrap_settings_screen(QObject* object);

}  // namespace vestrel::bindings
