// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/plugins/stdlib_refs.h"

#include <memory>

namespace vestrel::python {

namespace {

// Keeps one set of Python standard library objects behind a static pointer. stdlib() fills it on
// the first call and then returns the same set; release_stdlib() deletes it and resets the
// pointer, so references handed out earlier dangle and a later stdlib() looks everything up again.
// Both need a running interpreter.
Stdlib*& stdlib_refs() {
    static Stdlib* refs = nullptr;
    return refs;
}

}  // namespace

const Stdlib& stdlib() {
    Stdlib*& s = stdlib_refs();
    if (!s) {
        // Filled under a local owner: when an import or attribute lookup throws, the partial set
        // is dropped and the pointer stays null, so the next call starts over.
        auto fresh = std::make_unique<Stdlib>();
        fresh->sys = py::module_::import("sys");
        py::object util = py::module_::import("importlib.util");
        fresh->spec_from_file_location = util.attr("spec_from_file_location");
        fresh->module_from_spec = util.attr("module_from_spec");
        py::object abc = py::module_::import("collections.abc");
        fresh->mapping = abc.attr("Mapping");
        fresh->sequence = abc.attr("Sequence");
        fresh->mutable_mapping = abc.attr("MutableMapping");
        fresh->mutable_sequence = abc.attr("MutableSequence");
        fresh->get_int_max_str_digits = fresh->sys.attr("get_int_max_str_digits");
        fresh->set_int_max_str_digits = fresh->sys.attr("set_int_max_str_digits");
        fresh->decimal = py::module_::import("decimal").attr("Decimal");
        s = fresh.release();  // kept for the run: dropping it after finalization would touch freed objects
    }
    return *s;
}

void release_stdlib() {
    delete stdlib_refs();
    stdlib_refs() = nullptr;
}

}  // namespace vestrel::python
