// The playlist tree as Python sees it: live proxies over the same C++ nodes.
//
// A TreeDict wraps a mapping node and a TreeList a sequence node; reading an
// entry gives a plain value or another proxy, assigning converts plain Python
// values into tree nodes. Both are registered with collections.abc so that
// isinstance(x, MutableMapping / MutableSequence) holds. Iterating a TreeDict
// walks a snapshot of its keys, so a script may delete keys while it loops.
#include "app/plugins/python_api.h"

#include <cmath>
#include <string>
#include <unordered_set>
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

// Converting nested plain values recurses; Python's own recursion guard turns
// an absurdly deep value into a RecursionError instead of a crash.
struct RecursionGuard {
    RecursionGuard() {
        if (Py_EnterRecursiveCall(" while converting a value for the playlist")) throw py::error_already_set();
    }
    ~RecursionGuard() { Py_LeaveRecursiveCall(); }
};

Value convert(py::handle h, std::unordered_set<PyObject*>& active);

Value convert_mapping(py::handle h, std::unordered_set<PyObject*>& active) {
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

Value convert_sequence(py::handle h, std::unordered_set<PyObject*>& active) {
    Value out = Value::new_list();
    List* l = out.list();
    for (py::handle item : py::reinterpret_borrow<py::iterable>(h)) l->push_back(convert(item, active));
    return out;
}

Value convert(py::handle h, std::unordered_set<PyObject*>& active) {
    PyObject* o = h.ptr();
    if (o == Py_None) return Value();
    if (PyBool_Check(o)) return Value(o == Py_True);
    if (PyLong_Check(o)) {
        // Decimal text keeps integers of any size exact (and ignores the
        // str() of int subclasses such as enums).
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
    if (py::isinstance<TreeDict>(h)) return Value(h.cast<TreeDict&>().node);
    if (py::isinstance<TreeList>(h)) return Value(h.cast<TreeList&>().node);
    if (PyBytes_Check(o) || PyByteArray_Check(o))
        throw py::type_error("the playlist cannot hold " + type_name(h) + " (decode it to text first)");

    bool mapping = PyDict_Check(o) || py::isinstance(h, stdlib().mapping);
    bool sequence = !mapping && (PyList_Check(o) || PyTuple_Check(o) || py::isinstance(h, stdlib().sequence));
    if (!mapping && !sequence) throw py::type_error("the playlist cannot hold a value of type " + type_name(h));
    if (!active.insert(o).second)
        throw py::value_error("the value contains itself and cannot be stored in the playlist");
    RecursionGuard guard;
    Value out = mapping ? convert_mapping(h, active) : convert_sequence(h, active);
    active.erase(o);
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

// Equality with any Python value; values that cannot be converted are simply
// not equal.
bool equals(const Value& a, py::handle other) {
    if (py::isinstance<TreeDict>(other)) return a.is_map() && a == Value(other.cast<TreeDict&>().node);
    if (py::isinstance<TreeList>(other)) return a.is_list() && a == Value(other.cast<TreeList&>().node);
    try {
        Value b = from_python(other);
        // Python: 1 == 1.0 and True == 1 hold; compare numbers by value.
        if ((a.is_number() || a.is_bool()) && (b.is_number() || b.is_bool())) {
            py::object pa = to_python(a), pb = to_python(b);
            return pa.equal(pb);
        }
        return a == b;
    } catch (const py::error_already_set& e) {
        if (e.matches(PyExc_RecursionError)) throw;
        return false;
    }
}

std::size_t norm_index(const List& l, py::ssize_t i) {
    py::ssize_t n = static_cast<py::ssize_t>(l.size());
    if (i < 0) i += n;
    if (i < 0 || i >= n) throw py::index_error("list index out of range");
    return static_cast<std::size_t>(i);
}

// ---- TreeDict operations ----

py::object dict_getitem(TreeDict& d, py::handle key) {
    if (is_text(key))
        if (const Value* v = d.node->find(text_from_python(key))) return to_python(*v);
    throw py::key_error(py::repr(key).cast<std::string>());
}

void dict_setitem(TreeDict& d, py::handle key, py::handle value) {
    if (!is_text(key)) throw py::type_error("playlist keys must be text, not " + type_name(key));
    Value v = storable(value, d.node.get());
    d.node->set(text_from_python(key), std::move(v));
}

void dict_delitem(TreeDict& d, py::handle key) {
    if (!is_text(key) || !d.node->erase(text_from_python(key))) throw py::key_error(py::repr(key).cast<std::string>());
}

bool dict_contains(TreeDict& d, py::handle key) { return is_text(key) && d.node->contains(text_from_python(key)); }

py::list dict_keys(const TreeDict& d) {
    py::list out;
    for (const Entry& e : *d.node) out.append(text_to_python(e.key.view()));
    return out;
}

py::list dict_values(const TreeDict& d) {
    py::list out;
    for (const Entry& e : *d.node) out.append(to_python(e.value));
    return out;
}

py::list dict_items(const TreeDict& d) {
    py::list out;
    for (const Entry& e : *d.node) out.append(py::make_tuple(text_to_python(e.key.view()), to_python(e.value)));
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
    throw py::key_error(py::repr(key).cast<std::string>());
}

py::tuple dict_popitem(TreeDict& d) {
    if (d.node->empty()) throw py::key_error("popitem(): dictionary is empty");
    const Entry& e = d.node->at(d.node->size() - 1);
    py::tuple out = py::make_tuple(text_to_python(e.key.view()), to_python(e.value));
    d.node->erase_at(d.node->size() - 1);
    return out;
}

py::object dict_setdefault(TreeDict& d, py::handle key, py::handle fallback) {
    if (!is_text(key)) throw py::type_error("playlist keys must be text, not " + type_name(key));
    std::string k = text_from_python(key);
    if (const Value* v = d.node->find(k)) return to_python(*v);
    Value v = storable(fallback, d.node.get());
    d.node->set(k, v);
    return to_python(v);
}

void dict_update(TreeDict& d, py::args args, py::kwargs kwargs) {
    if (args.size() > 1) throw py::type_error("update expected at most 1 argument");
    if (args.size() == 1) {
        py::object other = args[0];
        if (py::hasattr(other, "keys")) {
            for (py::handle k : other.attr("keys")()) dict_setitem(d, k, other[k]);
        } else {
            for (py::handle pair : other) {
                py::tuple kv = py::reinterpret_borrow<py::object>(pair).cast<py::tuple>();
                if (kv.size() != 2) throw py::value_error("update needs (key, value) pairs");
                dict_setitem(d, kv[0], kv[1]);
            }
        }
    }
    for (auto kv : kwargs) dict_setitem(d, kv.first, kv.second);
}

// ---- TreeList operations ----

py::object list_getitem(TreeList& l, py::handle index) {
    if (PySlice_Check(index.ptr())) {
        py::ssize_t start, stop, step, len;
        if (!py::reinterpret_borrow<py::slice>(index).compute(static_cast<py::ssize_t>(l.node->size()), &start, &stop,
                                                              &step, &len))
            throw py::error_already_set();
        py::list out;
        for (py::ssize_t i = 0; i < len; ++i)
            out.append(to_python((*l.node)[static_cast<std::size_t>(start + i * step)]));
        return out;
    }
    return to_python((*l.node)[norm_index(*l.node, index.cast<py::ssize_t>())]);
}

void list_setitem(TreeList& l, py::handle index, py::handle value) {
    if (PySlice_Check(index.ptr())) {
        py::ssize_t start, stop, step, len;
        if (!py::reinterpret_borrow<py::slice>(index).compute(static_cast<py::ssize_t>(l.node->size()), &start, &stop,
                                                              &step, &len))
            throw py::error_already_set();
        std::vector<Value> items;
        for (py::handle item : py::reinterpret_borrow<py::iterable>(value))
            items.push_back(storable(item, l.node.get()));
        auto& v = l.node->items();
        if (step == 1) {
            if (stop < start) stop = start;
            v.erase(v.begin() + start, v.begin() + stop);
            v.insert(v.begin() + start, items.begin(), items.end());
            return;
        }
        if (static_cast<py::ssize_t>(items.size()) != len)
            throw py::value_error("attempt to assign sequence of size " + std::to_string(items.size()) +
                                  " to extended slice of size " + std::to_string(len));
        for (py::ssize_t i = 0; i < len; ++i)
            v[static_cast<std::size_t>(start + i * step)] = items[static_cast<std::size_t>(i)];
        return;
    }
    std::size_t i = norm_index(*l.node, index.cast<py::ssize_t>());
    (*l.node)[i] = storable(value, l.node.get());
}

void list_delitem(TreeList& l, py::handle index) {
    if (PySlice_Check(index.ptr())) {
        py::ssize_t start, stop, step, len;
        if (!py::reinterpret_borrow<py::slice>(index).compute(static_cast<py::ssize_t>(l.node->size()), &start, &stop,
                                                              &step, &len))
            throw py::error_already_set();
        std::vector<bool> drop(l.node->size(), false);
        for (py::ssize_t i = 0; i < len; ++i) drop[static_cast<std::size_t>(start + i * step)] = true;
        std::vector<Value> kept;
        kept.reserve(l.node->size() - static_cast<std::size_t>(len));
        for (std::size_t i = 0; i < l.node->size(); ++i)
            if (!drop[i]) kept.push_back(std::move((*l.node)[i]));
        l.node->items() = std::move(kept);
        return;
    }
    l.node->erase(norm_index(*l.node, index.cast<py::ssize_t>()));
}

void list_insert(TreeList& l, py::ssize_t i, py::handle value) {
    py::ssize_t n = static_cast<py::ssize_t>(l.node->size());
    if (i < 0) i = std::max<py::ssize_t>(0, i + n);
    if (i > n) i = n;
    l.node->insert(static_cast<std::size_t>(i), storable(value, l.node.get()));
}

py::object list_pop(TreeList& l, py::ssize_t i) {
    if (l.node->empty()) throw py::index_error("pop from empty list");
    std::size_t at = norm_index(*l.node, i);
    py::object out = to_python((*l.node)[at]);
    l.node->erase(at);
    return out;
}

// Python's order: the first element that is the very object or equal to it.
py::ssize_t list_find(const TreeList& l, py::handle x, py::ssize_t start, py::ssize_t stop) {
    py::ssize_t n = static_cast<py::ssize_t>(l.node->size());
    if (start < 0) start = std::max<py::ssize_t>(0, start + n);
    if (stop < 0) stop = std::max<py::ssize_t>(0, stop + n);
    stop = std::min(stop, n);
    const void* ident = nullptr;
    if (py::isinstance<TreeDict>(x)) ident = x.cast<TreeDict&>().node.get();
    else if (py::isinstance<TreeList>(x)) ident = x.cast<TreeList&>().node.get();
    for (py::ssize_t i = start; i < stop; ++i) {
        const Value& item = (*l.node)[static_cast<std::size_t>(i)];
        if (ident && (item.map() == ident || item.list() == ident)) return i;
        if (equals(item, x)) return i;
    }
    return -1;
}

void list_sort(TreeList& l, py::object key, bool reverse) {
    // Let Python order the elements (its rules, its key function, stable),
    // then move the nodes into that order.
    py::list decorated;
    py::ssize_t n = static_cast<py::ssize_t>(l.node->size());
    for (py::ssize_t i = 0; i < n; ++i) {
        py::object item = to_python((*l.node)[static_cast<std::size_t>(i)]);
        py::object k = key.is_none() ? item : key(item);
        decorated.append(py::make_tuple(k, i));
    }
    py::object first = stdlib().itemgetter(0);
    py::list order = stdlib().sorted(decorated, py::arg("key") = first, py::arg("reverse") = reverse);
    if (static_cast<py::ssize_t>(l.node->size()) != n) throw py::value_error("list modified during sort");
    std::vector<Value> sorted;
    sorted.reserve(static_cast<std::size_t>(n));
    for (py::handle t : order) sorted.push_back((*l.node)[t.cast<py::tuple>()[1].cast<std::size_t>()]);
    l.node->items() = std::move(sorted);
}

// Plain copy of anything a script may hold: proxies anywhere inside dicts,
// lists and tuples become plain too.
py::object plain_any(py::handle h) {
    if (py::isinstance<TreeDict>(h)) return to_plain(Value(h.cast<TreeDict&>().node));
    if (py::isinstance<TreeList>(h)) return to_plain(Value(h.cast<TreeList&>().node));
    if (PyDict_Check(h.ptr())) {
        RecursionGuard guard;
        py::dict out;
        for (auto kv : py::reinterpret_borrow<py::dict>(h)) out[kv.first] = plain_any(kv.second);
        return out;
    }
    if (PyList_Check(h.ptr()) || PyTuple_Check(h.ptr())) {
        RecursionGuard guard;
        py::list out;
        for (py::handle item : h) out.append(plain_any(item));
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
            PyObject* o = PyLong_FromString(text.c_str(), nullptr, 10);
            if (o) return py::reinterpret_steal<py::object>(o);
            PyErr_Clear();
        }
        return py::float_(v.as_double());
    }
    case Kind::String: return text_to_python(v.str());
    case Kind::Map: return py::cast(TreeDict{v.map_ref()});
    case Kind::List: return py::cast(TreeList{v.list_ref()});
    }
    return py::none();
}

Value from_python(py::handle h) {
    std::unordered_set<PyObject*> active;
    return convert(h, active);
}

py::object to_plain(const Value& v) {
    if (const Map* m = v.map()) {
        RecursionGuard guard;
        py::dict out;
        for (const Entry& e : *m) out[text_to_python(e.key.view())] = to_plain(e.value);
        return out;
    }
    if (const List* l = v.list()) {
        RecursionGuard guard;
        py::list out;
        for (const Value& item : *l) out.append(to_plain(item));
        return out;
    }
    return to_python(v);
}

void bind_tree(py::module_& m) {
    host_class<TreeDict> dict(m, "TreeDict", "A mapping level or record of the playlist tree, live.");
    dict.def("__getitem__", &dict_getitem)
        .def("__setitem__", &dict_setitem)
        .def("__delitem__", &dict_delitem)
        .def("__contains__", &dict_contains)
        .def("__len__", [](const TreeDict& d) { return d.node->size(); })
        .def("__iter__", [](const TreeDict& d) { return py::iter(dict_keys(d)); })
        .def("keys", &dict_keys)
        .def("values", &dict_values)
        .def("items", &dict_items)
        .def(
            "get",
            [](TreeDict& d, py::handle key, py::object fallback) -> py::object {
                if (is_text(key))
                    if (const Value* v = d.node->find(text_from_python(key))) return to_python(*v);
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
                for (const Entry& e : *d.node) out[text_to_python(e.key.view())] = to_python(e.value);
                return out;
            },
            "A shallow dict: nested levels stay live proxies (see to_plain).")
        .def("to_plain", [](const TreeDict& d) { return to_plain(Value(d.node)); })
        .def("__eq__", [](const TreeDict& d, py::handle o) { return equals(Value(d.node), o); })
        .def("__ne__", [](const TreeDict& d, py::handle o) { return !equals(Value(d.node), o); })
        .def("__repr__", [](const TreeDict& d) { return py::repr(to_plain(Value(d.node))); });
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
        .def("__contains__",
             [](const TreeList& l, py::handle x) {
                 return list_find(l, x, 0, static_cast<py::ssize_t>(l.node->size())) >= 0;
             })
        .def("append", [](TreeList& l, py::handle v) { l.node->push_back(storable(v, l.node.get())); })
        .def("insert", &list_insert)
        .def("pop", &list_pop, py::arg("index") = -1)
        .def("remove",
             [](TreeList& l, py::handle x) {
                 py::ssize_t i = list_find(l, x, 0, static_cast<py::ssize_t>(l.node->size()));
                 if (i < 0) throw py::value_error("list.remove(x): x not in list");
                 l.node->erase(static_cast<std::size_t>(i));
             })
        .def(
            "index",
            [](const TreeList& l, py::handle x, py::ssize_t start, py::ssize_t stop) {
                py::ssize_t i = list_find(l, x, start, stop);
                if (i < 0) throw py::value_error(py::repr(x).cast<std::string>() + " is not in list");
                return i;
            },
            py::arg("value"), py::arg("start") = 0, py::arg("stop") = PY_SSIZE_T_MAX)
        .def("count",
             [](const TreeList& l, py::handle x) {
                 std::size_t n = 0;
                 for (const Value& item : *l.node) n += equals(item, x) ? 1 : 0;
                 return n;
             })
        .def("extend",
             [](TreeList& l, py::iterable items) {
                 std::vector<Value> add;
                 for (py::handle item : items) add.push_back(storable(item, l.node.get()));
                 for (auto& v : add) l.node->push_back(std::move(v));
             })
        .def("__iadd__",
             [](py::object self, py::iterable items) {
                 TreeList& l = self.cast<TreeList&>();
                 std::vector<Value> add;
                 for (py::handle item : items) add.push_back(storable(item, l.node.get()));
                 for (auto& v : add) l.node->push_back(std::move(v));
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
        .def("__eq__", [](const TreeList& l, py::handle o) { return equals(Value(l.node), o); })
        .def("__ne__", [](const TreeList& l, py::handle o) { return !equals(Value(l.node), o); })
        .def("__repr__", [](const TreeList& l) { return py::repr(to_plain(Value(l.node))); });
    list.attr("__hash__") = py::none();

    stdlib().mutable_mapping.attr("register")(dict);
    stdlib().mutable_sequence.attr("register")(list);

    m.def("to_plain", &plain_any,
          "A plain copy of a tree proxy (dict/list all the way down, for json.dumps and the like). "
          "Dicts, lists and tuples are copied with their proxies made plain; other values are returned as they are.",
          py::call_guard<HostThreadGuard>());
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
