// SPDX-License-Identifier: GPL-3.0-or-later
// Text that the host takes out of Python: the message of a failure and
// Python strings as UTF-8. Include before any Qt header (pybind.h).
#pragma once

#include "app/plugins/pybind.h"

#include <string>

namespace vestrel::python {

// The failure's message as Python's str(e) gives it (the type name when the
// message is empty).
std::string error_message(const py::error_already_set& e);

// Python text as UTF-8 for the host's own strings (plug-in and function
// names, setting values). A lone surrogate, which no file can hold, raises
// Python's own UnicodeEncodeError.
std::string utf8_text(py::handle text);

}  // namespace vestrel::python
