// SPDX-License-Identifier: GPL-3.0-or-later
// The playlist tree as Python sees it: live proxies over the same C++ nodes.
//
// A TreeDict wraps a mapping node and a TreeList a sequence node; reading an
// entry gives a plain value or another proxy, assigning converts plain Python
// values into tree nodes. Both are registered with collections.abc so that
// isinstance(x, MutableMapping / MutableSequence) holds. Iterating a TreeDict
// walks a snapshot of its keys, so a script may delete keys while it loops.
#include "app/plugins/tree_proxy.h"

#include "app/plugins/host_thread_guard.h"

#include "app/document/row_identity.h"
#include "app/plugins/stdlib_refs.h"

#include <pybind11/eval.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vestrel::python {

namespace {

struct TreeDict {
    MapRef node;
};
struct TreeList {
    ListRef node;
};

// Text comes from files that were read as UTF-8; bytes that are not valid
// UTF-8 still travel to Python and back unchanged.
py::str text_to_python(std::string_view s) {
    PyObject* o = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "surrogateescape");
    if (!o) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(o);
}

std::string text_from_python(py::handle h) {
    // The common case: valid text, whose UTF-8 form Python caches.
    Py_ssize_t n = 0;
    if (const char* p = PyUnicode_AsUTF8AndSize(h.ptr(), &n)) return std::string(p, static_cast<std::size_t>(n));
    PyErr_Clear();
    PyObject* b = PyUnicode_AsEncodedString(h.ptr(), "utf-8", "surrogateescape");
    if (!b) throw py::error_already_set();
    std::string out(PyBytes_AS_STRING(b), static_cast<std::size_t>(PyBytes_GET_SIZE(b)));
    Py_DECREF(b);
    return out;
}

bool is_text(py::handle h) { return PyUnicode_Check(h.ptr()); }

std::string type_name(py::handle h) { return Py_TYPE(h.ptr())->tp_name; }

// Python refuses decimal texts of more than 4,300 digits (sys.set_int_max_str_digits);
// the tree holds numbers of any length, so the limit is lifted while one is
// converted. The interpreter lock is held throughout, so no script sees it.
class AnyIntLength {
public:
    AnyIntLength() : old_(stdlib().get_int_max_str_digits()) { stdlib().set_int_max_str_digits(0); }
    ~AnyIntLength() {
        try {
            stdlib().set_int_max_str_digits(old_);
        } catch (const py::error_already_set&) {}
    }

private:
    py::object old_;
};

// Reading an integer from decimal text takes time that grows with the
// square of its length: longer ones reach scripts as a Number.
constexpr std::size_t kMaxIntDigits = 100000;

// Numbers that neither int nor float holds exactly (a 200,000-digit integer,
// 1e400) reach scripts as vestrel.Number, a decimal.Decimal that remembers
// the file's text, and are written back with that text when stored unchanged.
py::object number_type() {
    static py::object* type = nullptr;  // kept for the run, as stdlib()
    if (!type) {
        py::dict scope;
        scope["Decimal"] = stdlib().decimal;
        py::exec(R"(
class Number(Decimal):
    """A number of the playlist that int and float cannot hold exactly; keeps the file's text."""
    __slots__ = ("text",)
)",
                 scope);
        type = new py::object(scope["Number"]);
    }
    return *type;
}

py::object number_to_python(std::string_view text) {
    py::object n = number_type()(py::str(std::string(text)));
    n.attr("text") = py::str(std::string(text));
    return n;
}

// Converting nested plain values recurses; Python's own recursion guard turns
// an absurdly deep value into a RecursionError instead of a crash.
struct RecursionGuard {
    RecursionGuard() {
        if (Py_EnterRecursiveCall(" while converting a value for the playlist")) throw py::error_already_set();
    }
    ~RecursionGuard() { Py_LeaveRecursiveCall(); }
};

// One conversion of a plain value. The tree has no shared nodes: a dict or
// list met again is converted again, as json.dumps writes it again. Shared
// levels nested in shared levels multiply (40 of them make 2^40 copies), so
// the copies one value may make are capped.
struct Conversion {
    std::unordered_set<PyObject*> active;  // the path being converted: a repeat is a cycle
    std::unordered_set<PyObject*> seen;    // every container met so far
    std::vector<py::object> keep;          // holds them, so no address is reused meanwhile
    int in_repeat = 0;
    std::size_t copies = 0;
};
constexpr std::size_t kMaxCopies = 1000000;

Value convert(py::handle h, Conversion& active);

Value convert_mapping(py::handle h, Conversion& active) {
    Value out = Value::new_map();
    Map* m = out.map();
    py::object keys = py::reinterpret_borrow<py::object>(h).attr("keys")();
    for (py::handle k : keys) {
        if (!is_text(k)) throw py::type_error("playlist keys must be text, not " + type_name(k));
        py::object v = py::reinterpret_borrow<py::object>(h)[k];
        m->set(text_from_python(k), convert(v, active));
    }
    return out;
}

Value convert_sequence(py::handle h, Conversion& active) {
    Value out = Value::new_list();
    List* l = out.list();
    for (py::handle item : py::reinterpret_borrow<py::iterable>(h)) l->push_back(convert(item, active));
    return out;
}

Value convert(py::handle h, Conversion& active) {
    PyObject* o = h.ptr();
    if (o == Py_None) return Value();
    if (PyBool_Check(o)) return Value(o == Py_True);
    if (PyLong_Check(o)) {
        // Decimal text keeps integers of any size exact (and ignores the
        // str() of int subclasses such as enums).
        AnyIntLength any_length;
        PyObject* t = PyNumber_ToBase(o, 10);
        if (!t) throw py::error_already_set();
        std::string text = text_from_python(t);
        Py_DECREF(t);
        return Value::number(text);
    }
    if (PyFloat_Check(o)) {
        double d = PyFloat_AsDouble(o);
        if (!std::isfinite(d)) throw py::value_error("the playlist cannot hold a number that is not finite");
        return Value::real(d);
    }
    if (PyUnicode_Check(o)) return Value(text_from_python(h));
    if (py::isinstance(h, stdlib().decimal)) {
        if (!py::bool_(h.attr("is_finite")()))
            throw py::value_error("the playlist cannot hold a number that is not finite");
        if (Py_TYPE(o) == reinterpret_cast<PyTypeObject*>(number_type().ptr()) && py::hasattr(h, "text"))
            return Value::number(text_from_python(h.attr("text")));
        return Value::number(text_from_python(py::str(h)));
    }
    if (py::isinstance<TreeDict>(h)) return Value(h.cast<TreeDict&>().node);
    if (py::isinstance<TreeList>(h)) return Value(h.cast<TreeList&>().node);
    if (PyBytes_Check(o) || PyByteArray_Check(o))
        throw py::type_error("the playlist cannot hold " + type_name(h) + " (decode it to text first)");

    bool mapping = PyDict_Check(o) || py::isinstance(h, stdlib().mapping);
    bool sequence = !mapping && (PyList_Check(o) || PyTuple_Check(o) || py::isinstance(h, stdlib().sequence));
    if (!mapping && !sequence) throw py::type_error("the playlist cannot hold a value of type " + type_name(h));
    if (!active.active.insert(o).second)
        throw py::value_error("the value contains itself and cannot be stored in the playlist");
    bool repeat = !active.seen.insert(o).second;
    if (!repeat) active.keep.push_back(py::reinterpret_borrow<py::object>(h));
    if ((repeat || active.in_repeat > 0) && ++active.copies > kMaxCopies)
        throw py::value_error(
            "the value holds the same dict or list in too many places to be copied into the "
            "playlist (a playlist is a tree: store separate copies)");
    RecursionGuard guard;
    active.in_repeat += repeat ? 1 : 0;
    Value out = mapping ? convert_mapping(h, active) : convert_sequence(h, active);
    active.in_repeat -= repeat ? 1 : 0;
    active.active.erase(o);
    return out;
}

// True when `target` (a mapping or sequence node) can be reached from v.
bool reaches(const Value& v, const void* target, std::unordered_set<const void*>& seen) {
    if (const Map* m = v.map()) {
        if (m == target) return true;
        if (!seen.insert(m).second) return false;
        for (const Entry& e : *m)
            if (reaches(e.value, target, seen)) return true;
    } else if (const List* l = v.list()) {
        if (l == target) return true;
        if (!seen.insert(l).second) return false;
        for (const Value& item : *l)
            if (reaches(item, target, seen)) return true;
    }
    return false;
}

// A node that contained itself would make every walk of the tree (drawing,
// saving, copying) run forever, so such an assignment is refused.
Value storable(py::handle h, const void* container) {
    Value v = from_python(h);
    if (v.is_map() || v.is_list()) {
        std::unordered_set<const void*> seen;
        if (reaches(v, container, seen))
            throw py::value_error("a playlist group or list cannot be stored inside itself");
    }
    return v;
}

// A Python value to compare tree values with. Converting it may run the
// script's code (a mapping's keys(), a sequence's iteration), so that happens
// once, up front: the comparisons themselves run none, and a search can walk
// a list that nothing changes under it. Values that cannot be converted are
// simply not equal to anything.
class Probe {
public:
    explicit Probe(py::handle other) {
        if (py::isinstance<TreeDict>(other)) {
            ident_ = other.cast<TreeDict&>().node.get();
            value_ = Value(other.cast<TreeDict&>().node);
        } else if (py::isinstance<TreeList>(other)) {
            ident_ = other.cast<TreeList&>().node.get();
            value_ = Value(other.cast<TreeList&>().node);
        } else {
            try {
                value_ = from_python(other);
            } catch (const py::error_already_set& e) {
                if (e.matches(PyExc_RecursionError)) throw;
                convertible_ = false;
            } catch (const py::builtin_exception&) {
                // A value the tree refuses to hold (a generator, a set, a
                // cycle) equals nothing in it, as `gen in some_list` is False.
                convertible_ = false;
            }
        }
    }

    // Python's order: the very object first, then equality.
    bool matches(const Value& a) const {
        if (ident_ && (a.map() == ident_ || a.list() == ident_)) return true;
        if (!convertible_) return false;
        // Python: 1 == 1.0 and True == 1 hold; compare numbers by value.
        if ((a.is_number() || a.is_bool()) && (value_.is_number() || value_.is_bool()))
            return to_python(a).equal(to_python(value_));
        return a == value_;
    }

private:
    const void* ident_ = nullptr;
    Value value_;
    bool convertible_ = true;
};

bool equals(const Value& a, py::handle other) { return Probe(other).matches(a); }

std::size_t norm_index(const List& l, py::ssize_t i) {
    py::ssize_t n = static_cast<py::ssize_t>(l.size());
    if (i < 0) i += n;
    if (i < 0 || i >= n) throw py::index_error("list index out of range");
    return static_cast<std::size_t>(i);
}

// Integer arguments read the way Python's list reads them (through
// __index__, which is script code: callers read the list's size only after).
// A subscript out of the machine's range is an IndexError...
py::ssize_t subscript_arg(py::handle h) {
    if (!PyIndex_Check(h.ptr())) throw py::type_error("list indices must be integers or slices, not " + type_name(h));
    py::ssize_t i = PyNumber_AsSsize_t(h.ptr(), PyExc_IndexError);
    if (i == -1 && PyErr_Occurred()) throw py::error_already_set();
    return i;
}

// ...a position for insert() or pop() an OverflowError...
py::ssize_t position_arg(py::handle h) {
    PyObject* o = PyNumber_Index(h.ptr());
    if (!o) throw py::error_already_set();
    py::ssize_t i = PyLong_AsSsize_t(o);
    Py_DECREF(o);
    if (i == -1 && PyErr_Occurred()) throw py::error_already_set();
    return i;
}

// ...and the bounds of index() are clipped.
py::ssize_t bound_arg(py::handle h) {
    if (!PyIndex_Check(h.ptr())) throw py::type_error("slice indices must be integers or have an __index__ method");
    py::ssize_t i = PyNumber_AsSsize_t(h.ptr(), nullptr);
    if (i == -1 && PyErr_Occurred()) throw py::error_already_set();
    return i;
}

struct SliceRange {
    py::ssize_t start = 0, stop = 0, step = 1, len = 0;
    py::ssize_t raw_start = 0, raw_stop = 0;  // as the slice gave them, before fitting

    // Fits the slice again, to a list that now holds n items.
    void refit(py::ssize_t n) {
        start = raw_start;
        stop = raw_stop;
        len = PySlice_AdjustIndices(n, &start, &stop, step);
    }
};

// The slice's numbers are read first (their __index__ may change the list),
// then fitted to the list's size at that moment.
SliceRange slice_range(py::handle slice, const List& l) {
    SliceRange r;
    if (PySlice_Unpack(slice.ptr(), &r.raw_start, &r.raw_stop, &r.step) < 0) throw py::error_already_set();
    r.refit(static_cast<py::ssize_t>(l.size()));
    return r;
}

// ---- TreeDict operations ----

// As dict's: the KeyError's argument is the key itself, so that e.args[0]
// and str(e) read as they do for a plain dict.
[[noreturn]] void missing_key(py::handle key) {
    // Packed, as dict does: a tuple key would otherwise become the arguments.
    PyObject* args = PyTuple_Pack(1, key.ptr());
    if (args) {
        PyErr_SetObject(PyExc_KeyError, args);
        Py_DECREF(args);
    }
    throw py::error_already_set();
}

// Reading goes through the const mapping: a channel field held by its
// record's shape (an empty text) is read without being given a slot.
py::object dict_getitem(TreeDict& d, py::handle key) {
    if (is_text(key))
        if (const Value* v = std::as_const(*d.node).find(text_from_python(key))) return to_python(*v);
    missing_key(key);
}

void dict_setitem(TreeDict& d, py::handle key, py::handle value) {
    if (!is_text(key)) throw py::type_error("playlist keys must be text, not " + type_name(key));
    Value v = storable(value, d.node.get());
    d.node->set(text_from_python(key), std::move(v));
}

void dict_delitem(TreeDict& d, py::handle key) {
    if (!is_text(key) || !d.node->erase(text_from_python(key))) missing_key(key);
}

bool dict_contains(TreeDict& d, py::handle key) { return is_text(key) && d.node->contains(text_from_python(key)); }

py::list dict_keys(const TreeDict& d) {
    py::list out;
    for (const Entry& e : *d.node) out.append(text_to_python(e.key().view()));
    return out;
}

// pop(key[, default]) with dict's distinction between "no default" and None.
py::object dict_pop(TreeDict& d, py::handle key, py::args rest) {
    if (rest.size() > 1) throw py::type_error("pop expected at most 2 arguments");
    if (is_text(key)) {
        std::string k = text_from_python(key);
        if (const Value* v = d.node->find(k)) {
            py::object out = to_python(*v);
            d.node->erase(k);
            return out;
        }
    }
    if (rest.size() == 1) return rest[0];
    missing_key(key);
}

py::tuple dict_popitem(TreeDict& d) {
    if (d.node->empty()) throw py::key_error("popitem(): dictionary is empty");
    const Entry& e = d.node->at(d.node->size() - 1);
    py::tuple out = py::make_tuple(text_to_python(e.key().view()), to_python(e.value));
    d.node->erase_at(d.node->size() - 1);
    return out;
}

py::object dict_setdefault(TreeDict& d, py::handle key, py::handle fallback) {
    if (!is_text(key)) throw py::type_error("playlist keys must be text, not " + type_name(key));
    std::string k = text_from_python(key);
    if (const Value* v = std::as_const(*d.node).find(k)) return to_python(*v);
    Value v = storable(fallback, d.node.get());
    // Converting the default ran script code that may have set the key.
    if (const Value* now = std::as_const(*d.node).find(k)) return to_python(*now);
    d.node->set(k, v);
    return to_python(v);
}

void dict_update(TreeDict& d, py::args args, py::kwargs kwargs) {
    if (args.size() > 1) throw py::type_error("update expected at most 1 argument, got " + std::to_string(args.size()));
    if (args.size() == 1) {
        py::object other = args[0];
        if (py::hasattr(other, "keys")) {
            // As dict.update: the keys first, as a list, then each value.
            PyObject* keys = PySequence_List(other.attr("keys")().ptr());
            if (!keys) throw py::error_already_set();
            for (py::handle k : py::reinterpret_steal<py::list>(keys)) dict_setitem(d, k, other[k]);
        } else {
            std::size_t n = 0;
            for (py::handle pair : other) {
                PyObject* fast = PySequence_Fast(pair.ptr(), "");
                if (!fast) {
                    PyErr_Clear();
                    throw py::type_error("cannot convert dictionary update sequence element #" + std::to_string(n) +
                                         " to a sequence");
                }
                py::object kv = py::reinterpret_steal<py::object>(fast);
                if (PySequence_Fast_GET_SIZE(fast) != 2)
                    throw py::value_error("dictionary update sequence element #" + std::to_string(n) + " has length " +
                                          std::to_string(PySequence_Fast_GET_SIZE(fast)) + "; 2 is required");
                // Own both: storing the value runs code that may change the pair.
                py::object k = py::reinterpret_borrow<py::object>(PySequence_Fast_GET_ITEM(fast, 0));
                py::object v = py::reinterpret_borrow<py::object>(PySequence_Fast_GET_ITEM(fast, 1));
                dict_setitem(d, k, v);
                ++n;
            }
        }
    }
    for (auto kv : kwargs) dict_setitem(d, kv.first, kv.second);
}

// ---- TreeList operations ----
//
// Converting a value, running a generator or a key function, reading an
// __index__: each may run script code that changes the very list. So values
// are converted before a position is taken, and positions and sizes are read
// (again) after the script's code ran.

py::object list_getitem(TreeList& l, py::handle index) {
    if (PySlice_Check(index.ptr())) {
        SliceRange r = slice_range(index, *l.node);
        py::list out;
        for (py::ssize_t i = 0; i < r.len; ++i)
            out.append(to_python((*l.node)[static_cast<std::size_t>(r.start + i * r.step)]));
        return out;
    }
    py::ssize_t i = subscript_arg(index);
    return to_python((*l.node)[norm_index(*l.node, i)]);
}

std::vector<Value> storable_items(py::handle values, const void* container) {
    std::vector<Value> items;
    for (py::handle item : py::reinterpret_borrow<py::iterable>(values)) items.push_back(storable(item, container));
    return items;
}

// Values whose reading runs no script code: only converting their items may.
bool read_without_code(py::handle values) {
    return PyList_CheckExact(values.ptr()) || PyTuple_CheckExact(values.ptr()) || py::isinstance<TreeList>(values);
}

// The value of a slice assignment, read whole before anything is stored,
// refused with Python's message when it cannot be iterated.
std::vector<Value> slice_items(py::handle values, const void* container, const char* not_iterable) {
    if (read_without_code(values)) return storable_items(values, container);
    PyObject* it = PyObject_GetIter(values.ptr());
    if (!it) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
        PyErr_Clear();
        throw py::type_error(not_iterable);
    }
    std::vector<Value> items;
    for (py::handle item : py::reinterpret_steal<py::iterator>(it)) items.push_back(storable(item, container));
    return items;
}

// CPython from 3.12.5 (and 3.13) reads the value of a slice assignment
// before it fits the slice to the list. Before, a plain slice was fitted to
// the list first and clipped again to what reading the value left of it.
bool slices_fit_after_reading() {
    return (Py_Version >= 0x030C05F0 && Py_Version < 0x030D0000) || Py_Version >= 0x030D00B3;
}

void list_setitem(TreeList& l, py::handle index, py::handle value) {
    if (PySlice_Check(index.ptr())) {
        SliceRange r = slice_range(index, *l.node);
        const bool fit_after = slices_fit_after_reading();
        const bool plain_slice_first = r.step == 1 && !fit_after;
        // Converting the items of a list or tuple is the tree's own step, which
        // a plain list never takes: it counts as done before the assignment.
        const bool fitted_first = plain_slice_first && !read_without_code(value);
        std::vector<Value> items =
            slice_items(value, l.node.get(),
                        plain_slice_first ? "can only assign an iterable" : "must assign iterable to extended slice");
        auto& v = l.node->items();
        py::ssize_t n = static_cast<py::ssize_t>(v.size());
        // Fitted anew from the slice's own numbers: fitting the fitted ones
        // again would move a start below the list to its other end. An
        // extended slice is always fitted after reading: older versions wrote
        // past the end of a list that reading the value shrank.
        if (!fitted_first) r.refit(n);
        if (r.step == 1) {
            py::ssize_t start = std::clamp<py::ssize_t>(r.start, 0, n);
            py::ssize_t stop = std::clamp<py::ssize_t>(r.stop, start, n);
            v.erase(v.begin() + start, v.begin() + stop);
            v.insert(v.begin() + start, std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
            return;
        }
        if (static_cast<py::ssize_t>(items.size()) != r.len)
            throw py::value_error("attempt to assign sequence of size " + std::to_string(items.size()) +
                                  " to extended slice of size " + std::to_string(r.len));
        for (py::ssize_t i = 0; i < r.len; ++i)
            v[static_cast<std::size_t>(r.start + i * r.step)] = std::move(items[static_cast<std::size_t>(i)]);
        return;
    }
    py::ssize_t i = subscript_arg(index);
    Value v = storable(value, l.node.get());
    (*l.node)[norm_index(*l.node, i)] = std::move(v);
}

void list_delitem(TreeList& l, py::handle index) {
    if (PySlice_Check(index.ptr())) {
        SliceRange r = slice_range(index, *l.node);
        std::vector<bool> drop(l.node->size(), false);
        for (py::ssize_t i = 0; i < r.len; ++i) drop[static_cast<std::size_t>(r.start + i * r.step)] = true;
        std::vector<Value> kept;
        kept.reserve(l.node->size() - static_cast<std::size_t>(r.len));
        for (std::size_t i = 0; i < l.node->size(); ++i)
            if (!drop[i]) kept.push_back(std::move((*l.node)[i]));
        l.node->items() = std::move(kept);
        return;
    }
    py::ssize_t i = subscript_arg(index);
    l.node->erase(norm_index(*l.node, i));
}

void list_insert(TreeList& l, py::handle index, py::handle value) {
    py::ssize_t i = position_arg(index);
    Value v = storable(value, l.node.get());
    py::ssize_t n = static_cast<py::ssize_t>(l.node->size());
    if (i < 0) i = std::max<py::ssize_t>(0, i + n);
    if (i > n) i = n;
    l.node->insert(static_cast<std::size_t>(i), std::move(v));
}

py::object list_pop(TreeList& l, py::handle index) {
    py::ssize_t i = index.is_none() ? -1 : position_arg(index);
    if (l.node->empty()) throw py::index_error("pop from empty list");
    py::ssize_t n = static_cast<py::ssize_t>(l.node->size());
    if (i < 0) i += n;
    if (i < 0 || i >= n) throw py::index_error("pop index out of range");
    py::object out = to_python((*l.node)[static_cast<std::size_t>(i)]);
    l.node->erase(static_cast<std::size_t>(i));
    return out;
}

// The first position in [start, stop) that holds x, or -1.
py::ssize_t list_find(const TreeList& l, py::handle x, py::ssize_t start, py::ssize_t stop) {
    Probe probe(x);
    py::ssize_t n = static_cast<py::ssize_t>(l.node->size());
    if (start < 0) start = std::max<py::ssize_t>(0, start + n);
    if (stop < 0) stop = std::max<py::ssize_t>(0, stop + n);
    stop = std::min(stop, n);
    for (py::ssize_t i = start; i < stop; ++i)
        if (probe.matches((*l.node)[static_cast<std::size_t>(i)])) return i;
    return -1;
}

void list_extend(TreeList& l, py::handle values) {
    // Lists, tuples and the tree's own lists are read whole first (extending
    // a list by itself doubles it); any other iterable, a list subclass with
    // its own __iter__ too, is appended item by item as it yields, as
    // Python's list does.
    if (read_without_code(values)) {
        for (Value& v : storable_items(values, l.node.get())) l.node->push_back(std::move(v));
        return;
    }
    for (py::handle item : py::reinterpret_borrow<py::iterable>(values))
        l.node->push_back(storable(item, l.node.get()));
}

void list_sort(TreeList& l, py::object key, bool reverse) {
    // As Python's list: while it sorts, the list looks empty to the key
    // function and the comparisons; anything they store in it is dropped
    // and reported. The positions are sorted by Python's own sort, with the
    // same keys and comparisons, so that a failing comparison leaves the
    // order Python leaves.
    std::vector<Value> items = std::move(l.node->items());
    // Without storage: whatever the script stores meanwhile gives the list
    // some, so that an item added and taken out again is seen too.
    l.node->items() = std::vector<Value>();
    struct Restore {
        List& list;
        std::vector<Value>& items;
        ~Restore() { list.items() = std::move(items); }
    } restore{*l.node, items};

    // The keys first, one call each in the list's order, as Python's sort
    // takes them (a failing key function leaves the old order).
    py::list keys;
    py::list order;
    for (std::size_t i = 0; i < items.size(); ++i) {
        py::object item = to_python(items[i]);
        keys.append(key.is_none() ? item : key(item));
        order.append(i);
    }
    auto take_order = [&] {
        std::vector<Value> sorted;
        sorted.reserve(items.size());
        for (py::handle i : order) sorted.push_back(std::move(items[i.cast<std::size_t>()]));
        items = std::move(sorted);
    };
    try {
        order.attr("sort")(py::arg("key") = keys.attr("__getitem__"), py::arg("reverse") = reverse);
    } catch (const py::error_already_set&) {
        take_order();
        throw;
    }
    take_order();
    if (!l.node->empty() || l.node->items().capacity() != 0) throw py::value_error("list modified during sort");
}

// Plain copy of anything a script may hold: proxies anywhere inside dicts,
// lists and tuples become plain too.
py::object plain_any(py::handle h, bool stamps) {
    if (py::isinstance<TreeDict>(h)) return to_plain(Value(h.cast<TreeDict&>().node), stamps);
    if (py::isinstance<TreeList>(h)) return to_plain(Value(h.cast<TreeList&>().node), stamps);
    if (PyDict_Check(h.ptr())) {
        RecursionGuard guard;
        py::dict out;
        for (auto kv : py::reinterpret_borrow<py::dict>(h)) {
            if (!stamps && PyUnicode_Check(kv.first.ptr()) && is_row_stamp(text_from_python(kv.first))) continue;
            out[kv.first] = plain_any(kv.second, stamps);
        }
        return out;
    }
    if (PyList_Check(h.ptr()) || PyTuple_Check(h.ptr())) {
        RecursionGuard guard;
        py::list out;
        for (py::handle item : h) out.append(plain_any(item, stamps));
        if (PyTuple_Check(h.ptr())) return py::tuple(out);
        return out;
    }
    return py::reinterpret_borrow<py::object>(h);
}

struct ListIterator {
    ListRef node;
    std::size_t pos = 0;
};

}  // namespace

py::object to_python(const Value& v) {
    switch (v.kind()) {
    case Kind::Null: return py::none();
    case Kind::Bool: return py::bool_(v.as_bool());
    case Kind::Number: {
        std::string text(v.number_text());
        if (v.number_is_integer()) {
            if (text.size() > kMaxIntDigits) return number_to_python(text);
            AnyIntLength any_length;
            PyObject* o = PyLong_FromString(text.c_str(), nullptr, 10);
            if (o) return py::reinterpret_steal<py::object>(o);
            PyErr_Clear();
        }
        double d = v.as_double();
        if (!std::isfinite(d)) return number_to_python(text);
        return py::float_(d);
    }
    case Kind::String: return text_to_python(v.str());
    case Kind::Map: return py::cast(TreeDict{v.map_ref()});
    case Kind::List: return py::cast(TreeList{v.list_ref()});
    }
    return py::none();
}

Value from_python(py::handle h) {
    Conversion conversion;
    return convert(h, conversion);
}

py::object to_plain(const Value& v) { return to_plain(v, true); }

py::object to_plain(const Value& v, bool stamps) {
    if (const Map* m = v.map()) {
        RecursionGuard guard;
        py::dict out;
        for (const Entry& e : *m) {
            if (!stamps && is_row_stamp(e.key().view())) continue;
            out[text_to_python(e.key().view())] = to_plain(e.value, stamps);
        }
        return out;
    }
    if (const List* l = v.list()) {
        RecursionGuard guard;
        py::list out;
        for (const Value& item : *l) out.append(to_plain(item, stamps));
        return out;
    }
    return to_python(v);
}

namespace {

// Scripts written for plain dicts and lists test isinstance(x, dict), copy
// and pickle levels and json.dumps them. The proxies stay live views (so host
// operations during a function run and the script see one tree) and answer
// those idioms as plain containers would:
// - isinstance consults __class__ when the type does not match, so the
//   proxies report dict / list there (type(x) stays the proxy type);
// - copy.copy gives a shallow plain container, copy.deepcopy and pickling a
//   plain copy all the way down (pickles load without Vestrel);
// - json's encoder hands types it does not know to `default`: the proxies
//   are given as plain copies there, before any default of the script's own.
// A dict or list subclass kept in step with the tree, or plain objects for
// the length of a function run written back afterwards, cost far more on a
// big playlist (bench/plugins measures the three).
template <class Dict, class List>
void bind_plain_habits(Dict& dict, List& list) {
    py::module_ builtins = py::module_::import("builtins");
    py::object property = builtins.attr("property");
    // Plain reads of no host state: no thread guard, so that isinstance
    // answers alike on every thread.
    py::object dict_type = builtins.attr("dict"), list_type = builtins.attr("list");
    // Into the type's own dict: setattr on a type would change the type's class.
    auto claim_class = [&](py::handle type, py::object as) {
        py::object prop = property(py::cpp_function([as](py::handle) { return as; }));
        if (PyDict_SetItemString(reinterpret_cast<PyTypeObject*>(type.ptr())->tp_dict, "__class__", prop.ptr()) < 0)
            throw py::error_already_set();
        PyType_Modified(reinterpret_cast<PyTypeObject*>(type.ptr()));
    };
    claim_class(dict, dict_type);
    claim_class(list, list_type);

    dict.def("__copy__",
             [](const TreeDict& d) {
                 py::dict out;
                 for (const Entry& e : *d.node) out[text_to_python(e.key().view())] = to_python(e.value);
                 return out;
             })
        .def("__deepcopy__", [](const TreeDict& d, py::handle) { return to_plain(Value(d.node)); })
        .def("__reduce_ex__", [dict_type](const TreeDict& d, py::handle) {
            return py::make_tuple(dict_type, py::make_tuple(to_plain(Value(d.node))));
        });
    list.def("__copy__",
             [](const TreeList& l) {
                 py::list out;
                 for (const Value& item : *l.node) out.append(to_python(item));
                 return out;
             })
        .def("__deepcopy__", [](const TreeList& l, py::handle) { return to_plain(Value(l.node)); })
        .def("__reduce_ex__", [list_type](const TreeList& l, py::handle) {
            return py::make_tuple(list_type, py::make_tuple(to_plain(Value(l.node))));
        });

    py::dict scope;
    scope["__builtins__"] = builtins;
    scope["TreeDict"] = dict;
    scope["TreeList"] = list;
    py::exec(R"py(
import json.encoder

def _install(encoder, proxies):
    base_default = encoder.default
    base_init = encoder.__init__

    def default(self, o):
        if type(o) in proxies:
            return o.to_plain()
        return base_default(self, o)

    def __init__(self, *args, **kwargs):
        base_init(self, *args, **kwargs)
        own = self.__dict__.get("default")
        if own is not None:
            # The script's default=... sees no proxies either.
            def default_with_proxies(o):
                if type(o) in proxies:
                    return o.to_plain()
                return own(o)
            self.default = default_with_proxies

    encoder.default = default
    encoder.__init__ = __init__

_install(json.encoder.JSONEncoder, (TreeDict, TreeList))

# The rest of dict's and list's protocol, in the terms of the operations
# above: views with set operations (csv.DictWriter subtracts keys()), the
# merge and concatenation operators, repetition and reversal.
from collections.abc import KeysView, ItemsView, ValuesView

class _Keys(KeysView):
    __slots__ = ()
    def __repr__(self):
        return f"dict_keys({list(self)!r})"

class _Items(ItemsView):
    __slots__ = ()
    def __repr__(self):
        return f"dict_items({list(self)!r})"

class _Values(ValuesView):
    __slots__ = ()
    def __repr__(self):
        return f"dict_values({list(self)!r})"

def _or(self, other):
    if not isinstance(other, dict):
        return NotImplemented
    out = self.copy()
    out.update(other)
    return out

def _ror(self, other):
    if not isinstance(other, dict):
        return NotImplemented
    out = dict(other)
    out.update(self.copy())
    return out

def _ior(self, other):
    self.update(other)
    return self

TreeDict.keys = lambda self: _Keys(self)
TreeDict.items = lambda self: _Items(self)
TreeDict.values = lambda self: _Values(self)
TreeDict.__or__ = _or
TreeDict.__ror__ = _ror
TreeDict.__ior__ = _ior
TreeDict.__reversed__ = lambda self: reversed(list(iter(self)))

def _add(self, other):
    if not isinstance(other, list):
        return NotImplemented
    return self.copy() + list(other)

def _radd(self, other):
    if not isinstance(other, list):
        return NotImplemented
    return list(other) + self.copy()

def _mul(self, n):
    if not hasattr(type(n), "__index__"):
        return NotImplemented
    return self.copy() * n

def _imul(self, n):
    if not hasattr(type(n), "__index__"):
        return NotImplemented
    items = self.copy() * n
    self[:] = items
    return self

TreeList.__add__ = _add
TreeList.__radd__ = _radd
TreeList.__mul__ = _mul
TreeList.__rmul__ = _mul
TreeList.__imul__ = _imul
TreeList.__reversed__ = lambda self: reversed(self.copy())

# Python functions rather than the host's methods: pprint looks a type's
# __repr__ up in a table of its own (so it must hash) to lay dicts and lists
# out over lines.
import pprint

def _dict_repr(self):
    return repr(self.to_plain())

def _list_repr(self):
    return repr(self.to_plain())

TreeDict.__repr__ = _dict_repr
TreeList.__repr__ = _list_repr
pprint.PrettyPrinter._dispatch[_dict_repr] = pprint.PrettyPrinter._pprint_dict
pprint.PrettyPrinter._dispatch[_list_repr] = pprint.PrettyPrinter._pprint_list
)py",
             scope);
}

}  // namespace

void bind_tree(py::module_& m) {
    host_class<TreeDict> dict(m, "TreeDict", "A mapping level or record of the playlist tree, live.");
    dict.def("__getitem__", &dict_getitem)
        .def("__setitem__", &dict_setitem)
        .def("__delitem__", &dict_delitem)
        .def("__contains__", &dict_contains)
        .def("__len__", [](const TreeDict& d) { return d.node->size(); })
        .def("__iter__", [](const TreeDict& d) { return py::iter(dict_keys(d)); })
        .def(
            "get",
            [](TreeDict& d, py::handle key, py::object fallback) -> py::object {
                if (is_text(key))
                    if (const Value* v = std::as_const(*d.node).find(text_from_python(key))) return to_python(*v);
                return fallback;
            },
            py::arg("key"), py::arg("default") = py::none())
        .def("pop", &dict_pop)
        .def("popitem", &dict_popitem)
        .def("setdefault", &dict_setdefault, py::arg("key"), py::arg("default") = py::none())
        .def("update", &dict_update)
        .def("clear", [](TreeDict& d) { d.node->clear(); })
        .def(
            "copy",
            [](const TreeDict& d) {
                py::dict out;
                for (const Entry& e : *d.node) out[text_to_python(e.key().view())] = to_python(e.value);
                return out;
            },
            "A shallow dict: nested levels stay live proxies (see to_plain).")
        .def("to_plain", [](const TreeDict& d) { return to_plain(Value(d.node)); })
        .def("__eq__", [](const TreeDict& d, py::handle o) { return equals(Value(d.node), o); })
        .def("__ne__", [](const TreeDict& d, py::handle o) { return !equals(Value(d.node), o); });
    dict.attr("__hash__") = py::none();

    host_class<ListIterator>(m, "_TreeListIterator")
        .def("__iter__", [](ListIterator& it) -> ListIterator& { return it; })
        .def("__next__", [](ListIterator& it) {
            if (it.pos >= it.node->size()) throw py::stop_iteration();
            return to_python((*it.node)[it.pos++]);
        });

    host_class<TreeList> list(m, "TreeList", "A sequence of the playlist tree (e.g. _channels), live.");
    list.def("__getitem__", &list_getitem)
        .def("__setitem__", &list_setitem)
        .def("__delitem__", &list_delitem)
        .def("__len__", [](const TreeList& l) { return l.node->size(); })
        .def("__iter__",
             [](const TreeList& l) {
                 return ListIterator{l.node, 0};
             })
        .def("__contains__", [](const TreeList& l, py::handle x) { return list_find(l, x, 0, PY_SSIZE_T_MAX) >= 0; })
        .def("append", [](TreeList& l, py::handle v) { l.node->push_back(storable(v, l.node.get())); })
        .def("insert", &list_insert)
        .def("pop", &list_pop, py::arg("index") = py::none())
        .def("remove",
             [](TreeList& l, py::handle x) {
                 py::ssize_t i = list_find(l, x, 0, PY_SSIZE_T_MAX);
                 if (i < 0) throw py::value_error("list.remove(x): x not in list");
                 l.node->erase(static_cast<std::size_t>(i));
             })
        .def(
            "index",
            [](const TreeList& l, py::handle x, py::handle start, py::handle stop) {
                // Python reads the bounds in their order, before it compares.
                py::ssize_t from = bound_arg(start);
                py::ssize_t to = stop.is_none() ? PY_SSIZE_T_MAX : bound_arg(stop);
                py::ssize_t i = list_find(l, x, from, to);
                if (i < 0) throw py::value_error(py::repr(x).cast<std::string>() + " is not in list");
                return i;
            },
            py::arg("value"), py::arg("start") = 0, py::arg("stop") = py::none())
        .def("count",
             [](const TreeList& l, py::handle x) {
                 Probe probe(x);
                 std::size_t n = 0;
                 for (const Value& item : *l.node) n += probe.matches(item) ? 1 : 0;
                 return n;
             })
        .def("extend", &list_extend)
        .def("__iadd__",
             [](py::object self, py::handle items) {
                 list_extend(self.cast<TreeList&>(), items);
                 return self;
             })
        .def("clear", [](TreeList& l) { l.node->clear(); })
        .def("reverse", [](TreeList& l) { std::reverse(l.node->items().begin(), l.node->items().end()); })
        .def("sort", &list_sort, py::kw_only(), py::arg("key") = py::none(), py::arg("reverse") = false)
        .def(
            "copy",
            [](const TreeList& l) {
                py::list out;
                for (const Value& item : *l.node) out.append(to_python(item));
                return out;
            },
            "A shallow list: records stay live proxies (see to_plain).")
        .def("to_plain", [](const TreeList& l) { return to_plain(Value(l.node)); })
        // A list never equals a tuple, whatever it holds.
        .def("__eq__",
             [](const TreeList& l, py::handle o) { return !PyTuple_Check(o.ptr()) && equals(Value(l.node), o); })
        .def("__ne__",
             [](const TreeList& l, py::handle o) { return PyTuple_Check(o.ptr()) || !equals(Value(l.node), o); });
    list.attr("__hash__") = py::none();

    m.attr("Number") = number_type();
    stdlib().mutable_mapping.attr("register")(dict);
    stdlib().mutable_sequence.attr("register")(list);
    bind_plain_habits(dict, list);

    m.def("to_plain", &plain_any,
          "A plain copy of a tree proxy (dict/list all the way down, for json.dumps, yaml and the like). "
          "Dicts, lists and tuples are copied with their proxies made plain; other values are returned as they are. "
          "With stamps=False the list's row stamps (_unique_id, _display_name) are left out.",
          py::arg("value"), py::arg("stamps") = true, py::call_guard<HostThreadGuard>());
    // For scripts that build groups themselves (plain dicts or the tree's
    // own): the titles the editor's move would give, written in one call.
    {
        py::dict scope;
        scope["__builtins__"] = py::module_::import("builtins");
        py::exec(R"(
from collections.abc import Mapping, Sequence

def retitle(level, path=()):
    """Sets group-title of every channel below level to the group path it sits at.

    path is where level itself is: a list of group names or a "A/B" text.
    Works on the live tree and on plain dicts and lists. Returns how many
    channels were given a title."""
    if isinstance(path, str):
        path = [p for p in path.split("/")] if path else []
    else:
        path = [str(p) for p in path]
    count = 0
    stack = [(level, path)]
    while stack:
        node, at = stack.pop()
        title = "/".join(at)
        if isinstance(node, Mapping):
            for key in list(node.keys()):
                value = node[key]
                if key == "_channels":
                    if isinstance(value, Sequence) and not isinstance(value, str):
                        for ch in value:
                            if isinstance(ch, Mapping):
                                ch["group-title"] = title
                                count += 1
                elif isinstance(value, (Mapping, Sequence)) and not isinstance(value, str):
                    stack.append((value, at + [key]))
        elif isinstance(node, Sequence) and not isinstance(node, str):
            for ch in node:
                if isinstance(ch, Mapping):
                    ch["group-title"] = title
                    count += 1
    return count
)",
                 scope);
        py::object retitle = scope["retitle"];
        retitle.attr("__module__") = "vestrel";
        m.attr("retitle") = retitle;
    }
    m.def(
        "same",
        [](py::handle a, py::handle b) {
            if (py::isinstance<TreeDict>(a) && py::isinstance<TreeDict>(b))
                return a.cast<TreeDict&>().node == b.cast<TreeDict&>().node;
            if (py::isinstance<TreeList>(a) && py::isinstance<TreeList>(b))
                return a.cast<TreeList&>().node == b.cast<TreeList&>().node;
            return a.is(b);
        },
        "True when both are proxies of the very same tree node.", py::call_guard<HostThreadGuard>());
}

}  // namespace vestrel::python
