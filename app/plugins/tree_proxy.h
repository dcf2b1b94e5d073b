// SPDX-License-Identifier: GPL-3.0-or-later
// The playlist tree as Python sees it (tree_proxy.cpp): conversion both ways
// and the proxy types of the host module. Include before any Qt header
// (pybind.h).
#pragma once

#include "app/plugins/pybind.h"

#include "app/document/value.h"

namespace vestrel::python {

// Tree value to Python: null/bool/number/text become plain Python values,
// mappings and sequences become live proxies over the same nodes.
py::object to_python(const Value& v);
// Python value to a tree value: proxies give their own node (shared, as with
// Python's references); dicts, lists, tuples and other mappings/sequences are
// converted into new nodes. Raises TypeError for anything else and
// ValueError for self-containing values and non-finite numbers.
Value from_python(py::handle h);
// An independent plain copy (dict/list/str/int/float/bool/None).
py::object to_plain(const Value& v);
// The same, without the list's row stamps (_unique_id, _display_name) when
// stamps is false.
py::object to_plain(const Value& v, bool stamps);

// Adds the tree proxy types to the host module.
void bind_tree(py::module_& m);

}  // namespace vestrel::python
