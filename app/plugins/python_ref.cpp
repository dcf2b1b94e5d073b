// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/plugins/python_ref_cast.h"

#include <utility>

namespace vestrel::python {

// Keeps a PyRef's share of a Python object's reference count: copies gain theirs through borrow
// and drops give it back through reset, both taking the interpreter lock themselves, while steal
// and moves leave the count alone.
PyRef PyRef::steal(_object* p) noexcept {
    PyRef r;
    r.p_ = p;
    return r;
}

PyRef PyRef::borrow(_object* p) noexcept {
    PyRef r;
    // A null pointer or a stopped interpreter gives an empty reference, so a copy can be empty
    // though its source is not.
    if (p && Py_IsInitialized()) {
        PyGILState_STATE s = PyGILState_Ensure();
        Py_INCREF(p);
        PyGILState_Release(s);
        r.p_ = p;
    }
    return r;
}

PyRef::PyRef(const PyRef& o) noexcept : PyRef(borrow(o.p_)) {}

PyRef& PyRef::operator=(const PyRef& o) noexcept {
    if (this != &o) {
        // Takes the new reference before the old one is dropped, which could otherwise free the
        // object being assigned.
        PyRef tmp(o);
        *this = std::move(tmp);
    }
    return *this;
}

PyRef& PyRef::operator=(PyRef&& o) noexcept {
    if (this != &o) {
        reset();
        p_ = o.p_;
        o.p_ = nullptr;
    }
    return *this;
}

PyRef::~PyRef() { reset(); }

void PyRef::reset() noexcept {
    _object* p = p_;
    // Cleared before Py_DECREF, which may run Python finalizers; any that reach this PyRef again
    // find it empty.
    p_ = nullptr;
    if (!p || !Py_IsInitialized()) return;  // after finalization: let go
    PyGILState_STATE s = PyGILState_Ensure();
    Py_DECREF(p);
    PyGILState_Release(s);
}

py::object as_object(const PyRef& r) {
    // Empty becomes None, not a null py::object; the caller must hold the interpreter lock, since
    // the count is raised here without taking it.
    if (!r) return py::none();
    return py::reinterpret_borrow<py::object>(r.get());
}

PyRef as_ref(py::handle h) { return PyRef::borrow(h.ptr()); }

}  // namespace vestrel::python
