// SPDX-License-Identifier: GPL-3.0-or-later
// The interpreter lock, taken at every entry point into Python. Include
// before any Qt header (pybind.h). A wait of the UI thread for the lock is
// watched (LockWait in lock_wait.h): a plug-in's thread that keeps it does
// not freeze the window silently.
#pragma once

#include "app/plugins/pybind.h"

#include "app/plugins/interpreter.h"
#include "app/plugins/lock_wait.h"

#include <optional>

namespace vestrel::python {

// Holds the interpreter lock for its scope; does nothing when the
// interpreter is not running. Take it before making any Python object.
class VESTREL_PY_HIDDEN Gil {
public:
    Gil() {
        if (!is_running()) return;
        if (PyGILState_Check()) {
            lock_.emplace();
            return;
        }
        LockWait wait;
        lock_.emplace();
    }

private:
    std::optional<py::gil_scoped_acquire> lock_;
};

}  // namespace vestrel::python
