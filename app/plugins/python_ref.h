// SPDX-License-Identifier: GPL-3.0-or-later
// A counted reference to a Python object that can be held by code which must
// not include the Python headers (Qt widget code: Python's headers use the
// word "slots", which Qt defines as a macro).
//
// Copying and dropping take the interpreter lock, so a PyRef may be released
// from anywhere. After the interpreter has been finalized a PyRef lets go of
// its pointer without touching it. Between a PyRef and pybind11's objects:
// python_ref_cast.h.
#pragma once

struct _object;  // PyObject

namespace vestrel::python {

class PyRef {
public:
    PyRef() noexcept = default;
    // Takes over the caller's reference.
    static PyRef steal(_object* p) noexcept;
    // Adds a reference of its own.
    static PyRef borrow(_object* p) noexcept;

    PyRef(const PyRef& o) noexcept;
    PyRef(PyRef&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    PyRef& operator=(const PyRef& o) noexcept;
    PyRef& operator=(PyRef&& o) noexcept;
    ~PyRef();

    _object* get() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    void reset() noexcept;

private:
    _object* p_ = nullptr;
};

}  // namespace vestrel::python
