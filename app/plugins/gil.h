// SPDX-License-Identifier: GPL-3.0-or-later
// The interpreter lock, taken at every entry point into Python. Include
// before any Qt header (pybind.h).
#pragma once

#include "app/plugins/pybind.h"

#include "app/plugins/interpreter.h"

#include <optional>

namespace vestrel::python {

// Holds the interpreter lock for its scope; does nothing when the
// interpreter is not running. Take it before making any Python object.
class VESTREL_PY_HIDDEN Gil {
public:
    Gil() {
        if (is_running()) lock_.emplace();
    }

private:
    std::optional<py::gil_scoped_acquire> lock_;
};

}  // namespace vestrel::python
