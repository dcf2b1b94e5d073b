// SPDX-License-Identifier: GPL-3.0-or-later
// The guard on every host object scripts reach, and the py::class_ that
// attaches it to every binding. Include before any Qt header (pybind.h).
#pragma once

#include "app/plugins/pybind.h"

#include <utility>

namespace vestrel::python {

// Guards every host object scripts reach (the tree, the stores, the manager,
// the editor window): they belong to the thread that started the interpreter
// (the UI thread). Constructed at the start of every bound call: a thread
// that a script started gets RuntimeError instead of racing the window over
// the tree, and so does any call made while the interpreter shuts down at
// exit, when the objects behind the references are gone.
struct HostThreadGuard {
    HostThreadGuard();
};

// py::class_ for host objects: every method and property it defines carries
// HostThreadGuard, so no binding can forget it.
template <class T, class... Options>
class VESTREL_PY_HIDDEN host_class : public py::class_<T, Options...> {
    using base = py::class_<T, Options...>;

public:
    using base::base;

    template <class F, class... Extra>
    host_class& def(const char* name, F&& f, const Extra&... extra) {
        base::def(name, std::forward<F>(f), extra..., py::call_guard<HostThreadGuard>());
        return *this;
    }
    template <class G, class... Extra>
    host_class& def_property_readonly(const char* name, const G& fget, const Extra&... extra) {
        base::def_property_readonly(name, guarded(fget), py::return_value_policy::reference_internal, extra...);
        return *this;
    }
    template <class G, class S, class... Extra>
    host_class& def_property(const char* name, const G& fget, const S& fset, const Extra&... extra) {
        base::def_property(name, guarded(fget), guarded(fset), py::return_value_policy::reference_internal, extra...);
        return *this;
    }

private:
    template <class F>
    static py::cpp_function guarded(const F& f) {
        return py::cpp_function(py::method_adaptor<T>(f), py::call_guard<HostThreadGuard>());
    }
};

}  // namespace vestrel::python
