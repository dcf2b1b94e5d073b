// SPDX-License-Identifier: GPL-3.0-or-later
// Between PyRef, which code without the Python headers holds, and
// pybind11's objects (python_ref.cpp). Include before any Qt header
// (pybind.h).
#pragma once

#include "app/plugins/pybind.h"

#include "app/plugins/python_ref.h"

namespace vestrel::python {

// The object a PyRef holds, None for an empty one.
py::object as_object(const PyRef& r);
// A reference of its own to `h`.
PyRef as_ref(py::handle h);

}  // namespace vestrel::python
