// SPDX-License-Identifier: GPL-3.0-or-later
// How the plug-in host and the layers above it include pybind11.
//
// Python's headers must come before any Qt header: they use the word
// "slots", which Qt defines as a macro. A file that needs both includes its
// Python-side headers (this one, or any header that includes it) first.
#pragma once

#include <pybind11/pybind11.h>

// pybind11's own types are hidden; ours that hold them must be too.
#if defined(__GNUC__)
#define VESTREL_PY_HIDDEN __attribute__((visibility("hidden")))
#else
#define VESTREL_PY_HIDDEN
#endif

namespace vestrel::python {

namespace py = pybind11;

}  // namespace vestrel::python
