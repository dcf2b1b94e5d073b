// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/plugins/python_text.h"

#include <cstddef>

namespace vestrel::python {

std::string error_message(const py::error_already_set& e) {
    try {
        // str() of the exception, as Python prints it: an exception raised
        // without a message gives an empty message.
        py::object value = e.value();
        if (value) return py::str(value);
        if (e.type()) return py::str(e.type().attr("__name__"));
    } catch (...) {}
    return e.what();
}

std::string utf8_text(py::handle text) {
    if (!PyUnicode_Check(text.ptr()))
        throw py::type_error("expected text, not " + std::string(Py_TYPE(text.ptr())->tp_name));
    Py_ssize_t n = 0;
    const char* p = PyUnicode_AsUTF8AndSize(text.ptr(), &n);
    if (!p) throw py::error_already_set();
    return std::string(p, static_cast<std::size_t>(n));
}

}  // namespace vestrel::python
