// Helpers for code that talks to Python through pybind11: conversion between
// the playlist tree and Python, the message of a Python failure, and access
// to the host module. Include this before any Qt header (Python's headers
// use the word "slots").
#pragma once

#include <pybind11/pybind11.h>

#include "app/document/value.h"
#include "app/plugins/python_ref.h"

#include "app/plugins/interpreter.h"

#include <optional>
#include <string>

// pybind11's own types are hidden; ours that hold them must be too.
#if defined(__GNUC__)
#define VESTREL_PY_HIDDEN __attribute__((visibility("hidden")))
#else
#define VESTREL_PY_HIDDEN
#endif

namespace vestrel::python {

namespace py = pybind11;

// Holds the interpreter lock for its scope; does nothing when the
// interpreter is not running. Take it before making any Python object.
class VESTREL_PY_HIDDEN Gil {
public:
    Gil() {
        if (is_running()) lock_.emplace();
    }

private:
    std::optional<py::gil_scoped_acquire> lock_;
};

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

// The failure's message as Python's str(e) gives it (the type name when the
// message is empty).
std::string error_message(const py::error_already_set& e);

// Python text as UTF-8 for the host's own strings (plug-in and function
// names, setting values). A lone surrogate, which no file can hold, raises
// Python's own UnicodeEncodeError.
std::string utf8_text(py::handle text);

py::object as_object(const PyRef& r);
PyRef as_ref(py::handle h);

// Adds the tree proxy types to the host module.
void bind_tree(py::module_& m);
// Adds ConfigManager and PluginManager to the host module.
void bind_host(py::module_& m);

// The host module (imported at start-up).
py::module_ host_module();

// Host module extensions: how layers above the plug-in host (the bindings of
// the editor window) add their types to the host module without this layer
// knowing them.
//
// Each extension runs once, with the interpreter lock held, on the thread
// that starts the interpreter: right after ensure_started() has imported the
// host module and before it returns, so before any plug-in script can run.
// Added while the interpreter already runs, it runs at once instead, and
// whatever it throws reaches the caller. An extension that throws during
// start-up makes the start fail (plug-ins are then off for the run, with its
// message as the reason): scripts are never run over a half-built module.
// Adding the same function again does nothing. Add them before the first
// PluginManager is made (main.cpp does so before any screen is built).
using HostModuleExtension = void (*)(py::module_& host);
void add_host_module_extension(HostModuleExtension extend);

// What the host itself takes from Python's standard library, looked up once
// when the interpreter starts (before any script runs). Scripts share the
// interpreter, and one that replaces builtins.__import__, sys.modules entries
// or module attributes must not take the host's own machinery down with it.
// The references are kept for the whole run and never released.
struct VESTREL_PY_HIDDEN Stdlib {
    py::object sys;                      // the module; sys.stdout is read live
    py::object spec_from_file_location;  // importlib.util
    py::object module_from_spec;         // importlib.util
    py::object mapping, sequence;        // collections.abc.Mapping / Sequence
    py::object mutable_mapping, mutable_sequence;
    py::object get_int_max_str_digits, set_int_max_str_digits;  // sys
    py::object decimal;                                         // decimal.Decimal
    py::module_ host;                                           // the host module, once imported
};
const Stdlib& stdlib();

}  // namespace vestrel::python
