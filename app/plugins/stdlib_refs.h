// SPDX-License-Identifier: GPL-3.0-or-later
// What the host itself takes from Python's standard library. Include before
// any Qt header (pybind.h).
#pragma once

#include "app/plugins/pybind.h"

namespace vestrel::python {

// Looked up once when the interpreter starts (before any script runs).
// Scripts share the interpreter, and one that replaces builtins.__import__,
// sys.modules entries or module attributes must not take the host's own
// machinery down with it. The references are kept for the whole run and
// never released.
struct VESTREL_PY_HIDDEN Stdlib {
    py::object sys;                      // the module; sys.stdout is read live
    py::object spec_from_file_location;  // importlib.util
    py::object module_from_spec;         // importlib.util
    py::object mapping, sequence;        // collections.abc.Mapping / Sequence
    py::object mutable_mapping, mutable_sequence;
    py::object get_int_max_str_digits, set_int_max_str_digits;  // sys
    py::object decimal;                                         // decimal.Decimal
};
// Looks them up on the first call (the interpreter's start makes it).
const Stdlib& stdlib();

// For a start of the interpreter that fails after the lookup: drops the
// references while the interpreter still runs.
void release_stdlib();

}  // namespace vestrel::python
