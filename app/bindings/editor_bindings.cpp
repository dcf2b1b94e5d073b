// SPDX-License-Identifier: GPL-3.0-or-later
// Python comes first: Qt defines "slots" as a macro, which Python's headers use.
#include "app/plugins/gil.h"
#include "app/plugins/host_module.h"
#include "app/plugins/host_thread_guard.h"
#include "app/plugins/interpreter.h"
#include "app/plugins/python_ref_cast.h"
#include "app/plugins/python_text.h"
#include "app/plugins/stdlib_refs.h"
#include "app/plugins/tree_proxy.h"

#include <pybind11/eval.h>
#include <pybind11/stl.h>

#include "app/bindings/editor_bindings.h"
#include "app/bindings/window_handle.h"

#include "app/plugins/host_objects.h"
#include "app/plugins/plugin_manager.h"
#include "app/settings/config_manager.h"
#include "app/ui/common/style_manager.h"
#include "app/ui/editor/editor_custom_listitems.h"
#include "app/ui/editor/editor_main_window.h"
#include "app/ui/editor/emw_items_utils.h"
#include "app/ui/editor/group_selector.h"

#include <QCoreApplication>
#include <QPointer>
#include <QString>

#include <algorithm>
#include <stdexcept>

namespace vestrel::bindings {

namespace py = pybind11;
using python::from_python;
using python::to_python;

namespace {

// A non-owning handle that notices when its list has gone (the window's is
// in window_handle.h).
struct ListHandle {
    // QPointer turns null by itself when Qt deletes the list, so a handle that a script has kept
    // past the list's life can be tested instead of followed.
    QPointer<EditorCustomQListItems> l;
    // Each bound method fetches the list through here instead of keeping the reference, because
    // the list may close between two calls. pybind11 turns the std::runtime_error into Python's
    // RuntimeError.
    EditorCustomQListItems& get() const {
        if (!l) throw std::runtime_error("the editor list is no longer open");
        return *l;
    }
};

// The type is tested after conversion, so whatever from_python turns into a map is accepted. The
// parameter named in what opens the message: a list given as "channel" raises TypeError with
// "channel must be a mapping".
MapRef map_from(py::handle h, const char* what) {
    Value v = from_python(h);
    if (!v.is_map()) throw py::type_error(std::string(what) + " must be a mapping");
    return v.map_ref();
}

py::tuple rgba(const Rgba& c) { return py::make_tuple(c.r, c.g, c.b, c.a); }

// A font name that is not set becomes None, so a script can tell "no name given" from a name.
py::object optional_text(const std::optional<QString>& s) {
    if (!s) return py::none();
    return py::str(s->toStdString());
}

// The style record as a plain dict, keys in the record's order.
py::dict style_dict(const StyleRecord& s) {
    // The dicts are built anew on each call and hold copied numbers, tuples and strings. A script
    // that changes the result changes only its own copy, never the style in use; colours are
    // tuples in the order r, g, b, a.
    py::dict button;
    button["background_normal"] = rgba(s.button.background_normal);
    button["background_down"] = rgba(s.button.background_down);
    button["text_color"] = rgba(s.button.text_color);
    button["font_size"] = s.button.font_size;
    button["font_name"] = optional_text(s.button.font_name);
    py::dict label;
    label["font_size"] = s.label.font_size;
    label["font_name"] = optional_text(s.label.font_name);
    label["color"] = rgba(s.label.color);
    py::dict out;
    out["window_background_color"] = rgba(s.window_background_color);
    out["background"] = rgba(s.background);
    out["foreground"] = rgba(s.foreground);
    out["button"] = button;
    out["label"] = label;
    return out;
}

// A row's entry record, whether the row keeps it as a field or makes it on
// demand.
template <class Row>
MapRef row_data(const Row& row) {
    // The choice is made at compile time, and the branch not taken is never instantiated. That is
    // why this is a template: for a row type without a data() function the first return would not
    // compile, and for one that has it the second would not.
    if constexpr (requires { row.data(); }) return row.data();
    else return row.data;
}

// The Python list is new on every call, so appending to it or sorting it does not change the list
// view or the playlist tree. An empty vector gives an empty list, not None.
py::list maps_to_list(const std::vector<MapRef>& maps) {
    py::list out;
    for (const MapRef& m : maps) out.append(to_python(Value(m)));
    return out;
}

// ---- Adding, editing, renaming and removing items ----
// The window's operations and the emw_items_utils functions, as the toolbar
// and the rows' buttons start them: those that ask open their pop-up or the
// channel dialog, and the answer is one undoable edit.
void bind_item_operations(py::module_& m, python::host_class<WindowHandle>& window_class) {
    // This adds to a class that bind() has already created, so it must be handed that same object;
    // registering WindowHandle a second time would be refused by pybind11.
    window_class.def("add_popup", [](const WindowHandle& h) { h.get().add_popup(); })
        .def(
            "_on_add_popup_ok",
            [](const WindowHandle& h, const std::string& choice, py::object) {
                // A script has no kind pop-up of its own to close.
                h.get()._on_add_popup_ok(QString::fromStdString(choice), nullptr);
            },
            py::arg("choice"), py::arg("popup") = py::none())
        .def("delete_selected", [](const WindowHandle& h) { h.get().delete_selected(); });
    // Undo and redo stay the user's: a function's run is itself one undo step.

    py::module_ utils = m.def_submodule("emw_items_utils", "Adding, editing, renaming and removing items.");
    // The argument is taken as a plain handle and tested here, so that a wrong object gets this
    // short message instead of pybind11's listing of signatures. After isinstance the cast cannot
    // fail, and get() still raises if the list has closed. The return type is spelled out because
    // a lambda would otherwise deduce a value, and a QObject cannot be copied.
    auto list_of = [](py::handle h) -> EditorCustomQListItems& {
        if (!py::isinstance<ListHandle>(h)) throw py::type_error("editor_helper must be the editor's list");
        return h.cast<ListHandle&>().get();
    };
    // The text is returned as a std::string of its own, because v ends with this function and
    // nothing may point into it afterwards.
    auto text_of = [](py::handle h) {
        Value v = from_python(h);
        if (!v.is_string()) throw py::type_error("group_key must be a str");
        return std::string(v.str());
    };
    // These are free functions defined on a plain pybind11 module, so each def has to be given the
    // guard itself; pybind11 constructs it just before the body runs and destroys it after. A
    // function added below without it would run unguarded.
    const auto guard = py::call_guard<python::HostThreadGuard>();
    // The helper lambdas are captured by value here and below. The bound functions live as long as
    // the module, while list_of and text_of are locals that end when this function returns.
    utils.def(
        "add_channel", [list_of](py::handle l) { emw_items_utils::add_channel(list_of(l)); }, py::arg("editor_helper"),
        guard);
    // The names in py::arg are part of what scripts may write, as in edit_channel(editor_helper=l,
    // channel=c), so renaming one breaks callers that pass it by keyword.
    utils.def(
        "edit_channel",
        [list_of](py::handle l, py::handle channel) {
            emw_items_utils::edit_channel(list_of(l), map_from(channel, "channel"));
        },
        py::arg("editor_helper"), py::arg("channel"), guard);
    utils.def(
        "add_group", [list_of](py::handle l) { emw_items_utils::add_group(list_of(l)); }, py::arg("editor_helper"),
        guard);
    utils.def(
        "rename_group",
        [list_of](py::handle l, py::handle group_dict) {
            emw_items_utils::rename_group(list_of(l), map_from(group_dict, "group_dict"));
        },
        py::arg("editor_helper"), py::arg("group_dict"), guard);
    // A channel is named by its entry mapping, while remove_group takes the group's key as text.
    // The same split holds for the two recursive functions below.
    utils.def(
        "remove_channel",
        [list_of](py::handle l, py::handle channel_data) {
            emw_items_utils::remove_channel(list_of(l), map_from(channel_data, "channel_data"));
        },
        py::arg("editor_helper"), py::arg("channel_data"), guard);
    utils.def(
        "remove_group",
        [list_of, text_of](py::handle l, py::handle key) { emw_items_utils::remove_group(list_of(l), text_of(key)); },
        py::arg("editor_helper"), py::arg("group_key"), guard);
    utils.def(
        "remove_channel_recursive",
        [list_of](py::handle l, py::handle channel_data) {
            emw_items_utils::remove_channel_recursive(list_of(l), map_from(channel_data, "channel_data"));
        },
        py::arg("editor_helper"), py::arg("channel_data"), guard);
    utils.def(
        "remove_group_recursive",
        [list_of, text_of](py::handle l, py::handle key) {
            emw_items_utils::remove_group_recursive(list_of(l), text_of(key));
        },
        py::arg("editor_helper"), py::arg("group_key"), guard);
}

// Import, save and export: the window's file operations as scripts call them.
void bind_window_files(python::host_class<WindowHandle>& window) {
    // Going through str() lets a script pass a pathlib.Path as well as a str: Path("/tmp/a.m3u")
    // arrives as "/tmp/a.m3u". The lambda is captured by value in the export functions, which
    // outlive this call.
    auto path_of = [](py::handle p) { return QString::fromStdString(py::str(p).cast<std::string>()); };
    window.def("import_dialog", [](const WindowHandle& h) { h.get().import_dialog(); })
        .def("save_btn_action", [](const WindowHandle& h) { h.get().save_btn_action(); })
        .def(
            "export_m3u",
            [path_of](const WindowHandle& h, py::handle out_file) { h.get().export_m3u(path_of(out_file)); },
            py::arg("out_file"))
        .def(
            "export_json",
            [path_of](const WindowHandle& h, py::handle out_file) { h.get().export_json(path_of(out_file)); },
            py::arg("out_file"))
        .def("print_json_data",
             [](const WindowHandle& h) {
                 // Python's own buffered output first, so the lines keep their order.
                 py::module_::import("sys").attr("stdout").attr("flush")();
                 // This runs only if the flush worked. An exception from sys.stdout.flush() goes
                 // back to the script and nothing is printed.
                 h.get().print_json_data();
             })
        .def(
            "merge_data_with_recure_names",
            [](const WindowHandle& h, py::handle imported_data, py::handle current_data) {
                // Both arguments are converted before the merge starts, so an object that cannot
                // be converted raises without any merging having been done. The merged tree is the
                // return value; this binding does not put it into the document.
                return to_python(
                    h.get().merge_data_with_recure_names(from_python(imported_data), from_python(current_data)));
            },
            py::arg("imported_data"), py::arg("current_data"));
}

// ---------------------------------------------------------------------------
// Menus, reordering, copy and move.

// The destination record as a script sees it: ref is the live level.
py::object destination_dict(const std::optional<Destination>& d) {
    // An empty optional reaches the script's callback as None, so a callback has to test its
    // argument before it reads dest["ref"].
    if (!d) return py::none();
    py::dict out;
    out["ref"] = to_python(d->ref);
    out["path"] = d->path;
    out["current_name"] = d->current_name;
    out["parent_name"] = d->parent_name;
    out["parent_path"] = d->parent_path;
    return out;
}

// A script's continuation for the destination pop-up. It runs after the
// plug-in function has returned, so it is a run of its own: one undoable
// edit of whatever it changes, a failure shown as "Error".
void select_destination_for_script(EditorMainWindow& window, py::object callback) {
    // The pop-up answers later, when the window may have closed, so the continuation holds a
    // QPointer and does nothing if it has become null. The callback is held as a reference of its
    // own, because the script's call has ended by then and its arguments with it.
    QPointer<EditorMainWindow> guard(&window);
    python::PyRef cb = python::as_ref(callback);
    select_destination_group(
        [guard, cb](std::optional<Destination> dest) {
            if (!guard) return;
            // The snapshot opens before the callback and closes after it, around the _channels
            // entry added below as well, so that undoing takes back both together.
            PlaylistDocument* doc = guard->document();
            doc->begin_snapshot(guard->list_controller()->current_path);
            std::string failure;
            {
                // The interpreter lock is held only inside these braces. What went wrong is copied
                // into failure as plain text, so closing the snapshot and opening the message need
                // no Python object and do not keep script threads waiting.
                python::Gil gil;
                try {
                    // As the program's own copy and move do: a group level
                    // receives _channels before anything arrives.
                    if (dest && dest->ref.is_map() && !dest->ref.map()->contains("_channels"))
                        dest->ref.map()->set("_channels", Value::new_list());
                    // The callback's return value is dropped. A raised exception is caught just
                    // below and must not get further, since the caller is the pop-up's code and no
                    // script is waiting to receive it.
                    python::as_object(cb)(destination_dict(dest));
                } catch (const py::error_already_set& e) {
                    // Python exceptions have their own handler because error_message() reads the
                    // exception object. error_already_set also derives from std::exception, so
                    // this handler has to stand before the general one.
                    failure = python::error_message(e);
                } catch (const std::exception& e) {
                    failure = e.what();
                }
            }
            // Reached after a failure too, since both handlers fall through to it: what the
            // callback changed before it raised stays in the document and is part of the same undo
            // step.
            doc->end_snapshot();
            if (!failure.empty())
                guard->show_popup(QCoreApplication::translate("vestrel::EditorMainWindow", "Error"),
                                  QString::fromStdString(failure));
        },
        window.list_controller(), window.document()->root());
}

void bind_menus_and_moves(python::host_class<WindowHandle>& window) {
    // The underscored names are bound exactly as scripts call them. select_destination_group
    // returns before a destination is chosen, so code that needs the choice belongs in the
    // callback, not after the call.
    window
        .def(
            "reorder_selected_items",
            [](const WindowHandle& h, const std::string& direction) { h.get().reorder_selected_items(direction); },
            py::arg("direction") = "up")
        .def(
            "_move_channel",
            [](const WindowHandle& h, py::handle current_data, py::handle channel_data, const std::string& direction) {
                h.get()._move_channel(from_python(current_data), from_python(channel_data), direction);
            },
            py::arg("current_data"), py::arg("channel_data"), py::arg("direction"))
        .def(
            "_move_group",
            [](const WindowHandle& h, py::handle current_data, const std::string& group_key,
               const std::string& direction) { h.get()._move_group(from_python(current_data), group_key, direction); },
            py::arg("current_data"), py::arg("group_key"), py::arg("direction"))
        .def("select_dialog", [](const WindowHandle& h) { h.get().select_dialog(); })
        .def("open_copy_move_menu", [](const WindowHandle& h) { h.get().open_copy_move_menu(); })
        .def("copy_items", [](const WindowHandle& h) { copy_items(h.get()); })
        .def("move_items", [](const WindowHandle& h) { move_items(h.get()); })
        .def(
            "select_destination_group",
            [](const WindowHandle& h, py::object callback) { select_destination_for_script(h.get(), callback); },
            py::arg("callback"));
}

// ---------------------------------------------------------------------------
// The list view's path and rows as live views, so plain list and dict habits
// act on the list itself: current_path.append("G") then populate_list()
// shows that level, and a row's "selected" written through items selects it.

bool is_text_value(py::handle h) { return PyUnicode_Check(h.ptr()); }

// A list of text standing for current_path: every operation reads the path
// afresh and writes it back, so it never holds a stale copy.
py::object path_view_class() {
    // The object is held through a pointer that is never deleted. A static py::object would be
    // destroyed at program exit, when the interpreter may already have ended and its reference
    // count can no longer be touched.
    static py::object* cls = nullptr;  // kept for the run, as the host module
    if (!cls) {
        py::dict scope;
        // The scope starts empty, and import and class statements look up __import__ and
        // __build_class__ in its __builtins__.
        scope["__builtins__"] = py::module_::import("builtins");
        // Changes go through _change: read a fresh list, alter it, write it whole. With the path
        // at ["A"], append("G") becomes insert(1, "G") through MutableSequence, and ["A", "G"] is
        // written back. If the alteration raises, as pop() does on an empty path, nothing is
        // written. __class__ answers list so that isinstance(path, list) holds, while copying and
        // pickling give plain lists that are no longer live.
        py::exec(R"(
import collections.abc as abc

class LevelPath(abc.MutableSequence):
    """editor_helper.current_path: the group names from the root to the level shown, live."""
    __slots__ = ("_read", "_write")
    __hash__ = None

    def __init__(self, read, write):
        self._read, self._write = read, write

    __class__ = property(lambda self: list)

    def __len__(self):
        return len(self._read())

    def __getitem__(self, index):
        return self._read()[index]

    def _change(self, fn):
        path = self._read()
        result = fn(path)
        self._write(path)
        return result

    def __setitem__(self, index, value):
        def put(path):
            path[index] = value
        self._change(put)

    def __delitem__(self, index):
        def drop(path):
            del path[index]
        self._change(drop)

    def insert(self, index, value):
        self._change(lambda path: path.insert(index, value))

    def pop(self, index=-1):
        return self._change(lambda path: path.pop(index))

    def clear(self):
        self._write([])

    def sort(self, *, key=None, reverse=False):
        self._change(lambda path: path.sort(key=key, reverse=reverse))

    def copy(self):
        return self._read()

    __copy__ = copy

    def __deepcopy__(self, memo):
        return self._read()

    def __reduce_ex__(self, protocol):
        return (list, (self._read(),))

    def __eq__(self, other):
        return self._read() == (list(other) if isinstance(other, LevelPath) else other)

    def __add__(self, other):
        return self._read() + list(other)

    def __radd__(self, other):
        return list(other) + self._read()

    def __repr__(self):
        return repr(self._read())
)",
                 scope);
        // Only the class is kept here. Its methods refer to the scope as their globals, so the
        // dict stays alive with it.
        cls = new py::object(scope["LevelPath"]);
    }
    return *cls;
}

// This checks the type of the path and its names, not whether such groups exist. It returns a
// complete path or throws, so a caller that stores the result never stores half of one.
std::vector<std::string> path_from(py::handle value) {
    // A str is iterable too: without this test "News" would be taken as the four groups "N", "e",
    // "w" and "s".
    if (is_text_value(value)) throw py::type_error("current_path must be a list of group names, not a str");
    std::vector<std::string> path;
    // The borrow does no checking. A value that cannot be iterated raises Python's own TypeError
    // when the loop asks for its iterator.
    for (py::handle part : py::reinterpret_borrow<py::iterable>(value)) {
        if (!is_text_value(part))
            throw py::type_error(std::string("group names in current_path must be str, not ") +
                                 Py_TYPE(part.ptr())->tp_name);
        path.push_back(python::utf8_text(part));
    }
    return path;
}

// The view can outlive both the handle and the list, so the two functions capture a QPointer of
// their own and test it on each call. They carry the guard themselves, since the Python class
// calls them directly and not through a bound method of the list.
py::object path_view(const ListHandle& h) {
    QPointer<EditorCustomQListItems> l = h.l;
    auto read = py::cpp_function(
        [l]() {
            if (!l) throw std::runtime_error("the editor list is no longer open");
            // The cast makes a new Python list each time, which is what lets LevelPath alter the
            // result freely before it writes it back.
            return py::cast(l->current_path);
        },
        py::call_guard<python::HostThreadGuard>());
    auto write = py::cpp_function(
        [l](py::handle value) {
            // The value is converted first because iterating it can run script code. The list is
            // tested after that, right before it is used, and a bad value leaves the old path as
            // it was.
            std::vector<std::string> path = path_from(value);
            if (!l) throw std::runtime_error("the editor list is no longer open");
            l->current_path = std::move(path);
        },
        py::call_guard<python::HostThreadGuard>());
    return path_view_class()(read, write);
}

// One row of editor_helper.items. It stands for the row it was read from
// and refuses to act once the list was rebuilt (the row it meant is gone).
// It names the row by its serial, so reading items makes no entry record.
struct RowHandle {
    // The three fields together name a row: which list, which position, and which row stood there.
    // The position alone would silently mean another row after a rebuild.
    QPointer<EditorCustomQListItems> l;
    std::size_t index = 0;
    std::uint64_t serial = 0;  // the row's serial when it was read

    // The index is compared with the size first, so a list that has become shorter is never read
    // past its end. A handle read as index 2 with serial 57 is refused once the row at 2 has
    // serial 91. This works only as long as a rebuilt row gets a serial that was not used before.
    CustomListItem& get() const {
        if (!l) throw std::runtime_error("the editor list is no longer open");
        if (index >= l->items.size() || l->items[index].serial != serial)
            throw std::runtime_error("the list was rebuilt since this row was read: read editor_helper.items again");
        return l->items[index];
    }
    // get() comes first, so a row that has gone raises RuntimeError whatever the key. The entry
    // record is asked for only under "data"; reading "selected" for a whole level makes none.
    py::object field(const std::string& key) const {
        const CustomListItem& row = get();
        if (key == "item_type") return py::str(row.item_type);
        if (key == "selected") return py::bool_(row.selected);
        if (key == "data") return to_python(Value(row_data(row)));
        throw py::key_error(key);
    }
    // get() is called only for its checks, which make the index valid for the call after it. The
    // change goes through the list's own set_row_selected instead of being written into the row.
    void set_selected(py::handle value) const {
        get();
        l->set_row_selected(static_cast<int>(index), PyObject_IsTrue(value.ptr()) == 1);
    }
};

// editor_helper.items: the rows shown when it was read, as a sequence whose
// rows are made only when indexed or iterated (a level may hold 100,000).
struct RowList {
    // Copies of a RowList, such as the one in an iterator, share the same vector of serials. For
    // 100,000 rows that is 800,000 bytes held once, not once per copy.
    QPointer<EditorCustomQListItems> l;
    std::shared_ptr<const std::vector<std::uint64_t>> serials;

    std::size_t size() const { return serials->size(); }
    // There is no range check here: i must be below size(). Callers get it from position(), from a
    // computed slice or from a loop up to size(). The list is not touched either, so making a
    // handle works even after a rebuild, and the handle raises when it is used.
    RowHandle at(std::size_t i) const { return RowHandle{l, i, (*serials)[i]}; }
    // This makes a Python object for every row, so the operations built on it (==, index and
    // count) cost time and memory in proportion to the whole level.
    py::list to_list() const {
        py::list out;
        for (std::size_t i = 0; i < size(); ++i) out.append(py::cast(at(i)));
        return out;
    }
};

// The iterator holds its own RowList, so a loop over editor_helper.items goes on working after the
// sequence object it came from has been dropped.
struct RowIterator {
    RowList rows;
    std::size_t next = 0;
};

// The order is the one that keys(), values(), items() and iteration give. Each name needs a branch
// in RowHandle::field; one without it would make values() and items() raise KeyError.
const std::vector<std::string> kRowKeys = {"item_type", "selected", "data"};

void bind_rows(py::module_& m) {
    // A key that is not text raises KeyError, as a dict without that key would: row[3] gives a
    // KeyError that names 3. TypeError would surprise code written for plain dicts.
    auto key_of = [](py::handle key) {
        if (!is_text_value(key)) throw py::key_error(py::repr(key).cast<std::string>());
        return python::utf8_text(key);
    };
    python::host_class<RowHandle> row(m, "EditorListRow",
                                      "One row of editor_helper.items: item_type, selected (writable) and data.");
    row.def("__getitem__", [key_of](const RowHandle& r, py::handle key) { return r.field(key_of(key)); })
        .def("__setitem__",
             [key_of](const RowHandle& r, py::handle key, py::handle value) {
                 std::string k = key_of(key);
                 // Only the selection belongs to the row on screen. The other two keys are
                 // readable, and an attempt to write them raises KeyError with the key's name.
                 if (k != "selected") throw py::key_error("only a row's \"selected\" can be written, not " + k);
                 r.set_selected(value);
             })
        .def("__contains__",
             [](const RowHandle&, py::handle key) {
                 // The answer depends only on the fixed key names. It does not look at the list,
                 // so it is the same for a row that has gone.
                 return is_text_value(key) &&
                        std::find(kRowKeys.begin(), kRowKeys.end(), python::utf8_text(key)) != kRowKeys.end();
             })
        .def("__len__", [](const RowHandle&) { return kRowKeys.size(); })
        .def("__iter__", [](const RowHandle&) { return py::iter(py::cast(kRowKeys)); })
        .def("keys", [](const RowHandle&) { return kRowKeys; })
        .def("values",
             [](const RowHandle& r) {
                 py::list out;
                 for (const std::string& k : kRowKeys) out.append(r.field(k));
                 return out;
             })
        .def("items",
             [](const RowHandle& r) {
                 // Each value goes through field(), so this makes the entry record for "data" as
                 // well. Code that needs only one key does better to read that key.
                 py::list out;
                 for (const std::string& k : kRowKeys) out.append(py::make_tuple(k, r.field(k)));
                 return out;
             })
        .def(
            "get",
            [key_of](const RowHandle& r, py::handle key, py::object fallback) -> py::object {
                // The fallback covers keys a row does not have, text or not. It does not cover a
                // row that has gone: a known key still raises RuntimeError through field().
                if (!is_text_value(key)) return fallback;
                std::string k = key_of(key);
                if (std::find(kRowKeys.begin(), kRowKeys.end(), k) == kRowKeys.end()) return fallback;
                return r.field(k);
            },
            py::arg("key"), py::arg("default") = py::none())
        .def_property_readonly("item_type", [](const RowHandle& r) { return r.get().item_type; })
        .def_property(
            "selected", [](const RowHandle& r) { return r.get().selected; },
            [](const RowHandle& r, py::handle v) { r.set_selected(v); })
        .def_property_readonly("data", [](const RowHandle& r) { return to_python(Value(row_data(r.get()))); })
        // Two reads of one row are the same row.
        .def("__eq__",
             [](const RowHandle& r, py::handle other) -> py::object {
                 // NotImplemented lets Python try the other operand's comparison and settle on
                 // False when neither side knows the answer, so row == 3 is False and not an
                 // error.
                 if (!py::isinstance<RowHandle>(other)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
                 const RowHandle& o = other.cast<const RowHandle&>();
                 // No get() here, so rows that have gone can still be compared. Equal handles have
                 // equal serials, which is what keeps the hash below, made from the serial alone,
                 // in step with this.
                 return py::bool_(r.l == o.l && r.index == o.index && r.serial == o.serial);
             })
        .def("__hash__", [](const RowHandle& r) { return std::hash<std::uint64_t>()(r.serial); })
        .def("__repr__", [](const RowHandle& r) {
            // The data is shown as "..." so that printing a row does not make its entry record.
            const CustomListItem& row = r.get();
            return "{'item_type': " + py::repr(py::str(row.item_type)).cast<std::string>() +
                   ", 'selected': " + (row.selected ? "True" : "False") + ", 'data': ...}";
        });
    // Registering makes isinstance(row, Mapping) true but adds no methods, so everything a mapping
    // offers has to be defined above by hand.
    python::stdlib().mapping.attr("register")(row);
}

void bind_row_list(py::module_& m) {
    // Registered before the sequence that returns it, so that pybind11 can put its Python name
    // into the signature of __iter__ instead of the C++ one.
    python::host_class<RowIterator>(m, "EditorListRowIterator", "Iterates editor_helper.items.")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", [](RowIterator& it) {
            // next stays at size() once the end is reached, so every further call raises
            // StopIteration again, as Python's iterator protocol asks.
            if (it.next >= it.rows.size()) throw py::stop_iteration();
            return it.rows.at(it.next++);
        });
    // Negative positions count from the end as in a list. With 5 rows, -1 becomes 4, while -6
    // becomes -1 and is refused, as 5 is.
    auto position = [](const RowList& rows, py::ssize_t i) {
        const auto n = static_cast<py::ssize_t>(rows.size());
        if (i < 0) i += n;
        if (i < 0 || i >= n) throw py::index_error("editor_helper.items index out of range");
        return static_cast<std::size_t>(i);
    };
    python::host_class<RowList> rows(m, "EditorListRows",
                                     "editor_helper.items: the rows shown when it was read, made as they are used.");
    // __getitem__ has two overloads. pybind11 tries the integer one first, and a slice, which does
    // not convert to an integer, falls through to the second.
    rows.def("__len__", &RowList::size)
        .def("__getitem__", [position](const RowList& r, py::ssize_t i) { return r.at(position(r, i)); })
        .def("__getitem__",
             [](const RowList& r, const py::slice& s) {
                 py::ssize_t start = 0, stop = 0, step = 0, count = 0;
                 // compute() clips the bounds to the size and counts the steps. With 10 rows,
                 // [8:2:-3] gives start 8 and count 2, so the loop takes rows 8 and 5. It returns
                 // false with a Python error set, for a step of 0 among others, and that error is
                 // passed on.
                 if (!s.compute(static_cast<py::ssize_t>(r.size()), &start, &stop, &step, &count))
                     throw py::error_already_set();
                 py::list out;
                 for (py::ssize_t k = 0; k < count; ++k, start += step)
                     out.append(py::cast(r.at(static_cast<std::size_t>(start))));
                 return out;
             })
        .def("__iter__",
             [](const RowList& r) {
                 return RowIterator{r, 0};
             })
        .def("__eq__",
             [](const RowList& r, py::handle other) -> py::object {
                 // Text is a sequence for Python as well, so it is ruled out by name. Sets and
                 // numbers are no sequences; they get NotImplemented and so compare unequal.
                 if (!PySequence_Check(other.ptr()) || is_text_value(other))
                     return py::reinterpret_borrow<py::object>(Py_NotImplemented);
                 // Both sides become plain lists, and Python compares them element by element with
                 // the rows' own ==. Two reads of items without a rebuild between them are
                 // therefore equal although no handle is shared.
                 return py::bool_(r.to_list().equal(py::list(py::reinterpret_borrow<py::object>(other))));
             })
        .def("index",
             [](const RowList& r, py::handle value) {
                 // Finds the first equal row and raises ValueError when there is none, as
                 // list.index does.
                 py::list all = r.to_list();
                 for (std::size_t i = 0; i < all.size(); ++i)
                     if (py::object(all[i]).equal(value)) return i;
                 throw py::value_error("row not in editor_helper.items");
             })
        .def("count",
             [](const RowList& r, py::handle value) {
                 std::size_t n = 0;
                 for (py::handle row : r.to_list()) n += row.equal(value) ? 1 : 0;
                 return n;
             })
        .def("__repr__",
             [](const RowList& r) { return "<editor_helper.items: " + std::to_string(r.size()) + " rows>"; });
    // Equality goes by contents here, so like a list this type is not hashable.
    rows.attr("__hash__") = py::none();
    python::stdlib().sequence.attr("register")(rows);
}

// Serials are copied in the order of the rows, so position i here is position i in the list at
// this moment. A later rebuild does not change the copy: its length stays, and a handle taken from
// it notices that its row has gone.
RowList rows_of(const ListHandle& h) {
    EditorCustomQListItems& l = h.get();
    auto serials = std::make_shared<std::vector<std::uint64_t>>();
    serials->reserve(l.items.size());
    for (const CustomListItem& row : l.items) serials->push_back(row.serial);
    return RowList{h.l, std::move(serials)};
}
// ---------------------------------------------------------------------------

void bind(py::module_& m) {
    // Row and sequence types are registered before the list class that hands them out, so the
    // signature of items can name them in Python's terms.
    bind_rows(m);
    bind_row_list(m);
    // Entry arguments go through map_from, which raises TypeError before the list is asked to do
    // anything. load_data and data_root take whatever from_python yields and make no such check
    // here.
    python::host_class<ListHandle>(m, "EditorListItems", "The level list view of the editor (editor_helper).")
        .def("populate_list", [](const ListHandle& h) { h.get().populate_list(); })
        .def(
            "load_data", [](const ListHandle& h, py::handle data) { h.get().load_data(from_python(data)); },
            py::arg("data"))
        .def("get_current_data", [](const ListHandle& h) { return to_python(h.get().get_current_data()); })
        .def(
            "open_group",
            [](const ListHandle& h, py::handle entry) { h.get().open_group(map_from(entry, "group_data")); },
            py::arg("group_data"))
        .def("go_back", [](const ListHandle& h) { h.get().go_back(); })
        .def("clear_selection", [](const ListHandle& h) { h.get().clear_selection(); })
        .def("get_selected_items", [](const ListHandle& h) { return maps_to_list(h.get().get_selected_items()); })
        .def(
            "select_items",
            [](const ListHandle& h, bool select_value, const std::string& items_type) {
                h.get().select_items(select_value, items_type);
            },
            py::arg("select_value") = true, py::arg("items_type") = "all")
        .def(
            "add_item", [](const ListHandle& h, py::handle data) { h.get().add_item(map_from(data, "data")); },
            py::arg("data"))
        .def(
            "remove_item", [](const ListHandle& h, py::handle data) { h.get().remove_item(map_from(data, "data")); },
            py::arg("data"))
        .def("get_all_items_flat", [](const ListHandle& h) { return maps_to_list(h.get().get_all_items_flat()); })
        .def_property(
            "data_root", [](const ListHandle& h) { return to_python(h.get().data_root()); },
            // One tree for the window and its list: a new one goes to their document.
            [](const ListHandle& h, py::handle v) { h.get().document()->replace_root(from_python(v)); })
        .def_property(
            "current_path",
            [](const ListHandle& h) {
                // Called only for its check: a closed list raises here, when the path is read, and
                // not later at the first use of the view.
                h.get();
                return path_view(h);
            },
            [](const ListHandle& h, py::handle path) { h.get().current_path = path_from(path); })
        .def_property_readonly("items", &rows_of);

    python::host_class<WindowHandle> window_class(m, "EditorMainWindow",
                                                  "The editor screen; plug-in functions receive it.");
    // The class is filled in by several functions, here and in plugin_ui_bindings.cpp. They all
    // receive this one object, so it has to be created before any of them runs.
    bind_menus_and_moves(window_class);
    // data, file_path and is_new are read through the window but written through its document.
    // Assigning data needs a mapping and otherwise raises TypeError with the old tree still in
    // place. config and plugin_manager are returned by reference: Python borrows them and does not
    // delete them when its last name for them goes.
    window_class
        .def_property(
            "data", [](const WindowHandle& h) { return to_python(Value(h.get().data())); },
            [](const WindowHandle& h, py::handle v) { h.get().document()->replace_root(Value(map_from(v, "data"))); })
        .def_property_readonly("editor_helper",
                               [](const WindowHandle& h) -> py::object {
                                   // The window may have no list controller, and scripts then see
                                   // None. Otherwise every read makes a new handle on the same
                                   // list, so "is" between two reads is false.
                                   EditorCustomQListItems* l = h.get().list_controller();
                                   if (!l) return py::none();
                                   return py::cast(ListHandle{l});
                               })
        .def_property(
            "file_path", [](const WindowHandle& h) { return h.get().file_path(); },
            [](const WindowHandle& h, const std::string& p) { h.get().document()->set_file_path(p); })
        .def_property(
            "is_new", [](const WindowHandle& h) { return h.get().is_new(); },
            [](const WindowHandle& h, bool v) { h.get().document()->set_is_new(v); })
        .def_property_readonly(
            "config", [](const WindowHandle& h) { return h.get().config(); }, py::return_value_policy::reference)
        .def_property_readonly(
            "plugin_manager", [](const WindowHandle& h) { return h.get().plugin_manager(); },
            py::return_value_policy::reference)
        .def_property(
            "dark_mode", [](const WindowHandle& h) { return h.get().dark_mode(); },
            [](const WindowHandle& h, bool v) { h.get().set_dark_mode(v); })
        .def_property_readonly("style", [](const WindowHandle& h) { return style_dict(h.get().style()); })
        .def(
            "show_popup",
            [](const WindowHandle& h, const std::string& title, const std::string& message) {
                h.get().show_popup(QString::fromStdString(title), QString::fromStdString(message));
            },
            py::arg("title"), py::arg("message"))
        .def("set_theme", [](const WindowHandle& h) { h.get().set_theme(); })
        .def("toggle_theme", [](const WindowHandle& h) { h.get().toggle_theme(); })
        .def("__eq__", [](const WindowHandle& a,
                          py::handle b) { return py::isinstance<WindowHandle>(b) && a.w == b.cast<WindowHandle&>().w; })
        .def("__hash__", [](const WindowHandle& h) { return std::hash<const void*>()(h.w.data()); });

    bind_item_operations(m, window_class);
    bind_window_files(window_class);
    bind_plugin_ui(m, window_class);
    bind_settings_screen(m);
}

// The Python object of a host object handed over as a QObject (a plug-in
// function's argument from the widget layer).
python::PyRef wrap_object(QObject* object) {
    // qobject_cast gives null for an object of another class, so the kinds are tried one after the
    // other and the first match wins. The object itself must not be null, because the error at the
    // end reads its class name.
    if (auto* window = qobject_cast<EditorMainWindow*>(object)) return python::as_ref(py::cast(WindowHandle{window}));
    if (auto* list = qobject_cast<EditorCustomQListItems*>(object)) return python::as_ref(py::cast(ListHandle{list}));
    // An empty reference means that the object is not a settings screen either, and only then is
    // it refused.
    if (python::PyRef screen = wrap_settings_screen(object)) return screen;
    throw std::runtime_error(std::string("a ") + object->metaObject()->className() +
                             " cannot be handed to a plug-in function");
}

}  // namespace

void install_editor_bindings() {
    // Both hooks are plain functions without state, so handing them over needs no interpreter and
    // no lock.
    python::add_host_module_extension(&bind);
    python::set_host_object_wrapper(&wrap_object);
}

python::PyRef wrap(EditorMainWindow* window) {
    // The early return comes before anything that touches Python, since the lock can only be taken
    // while the interpreter runs.
    if (!python::is_running()) return {};
    install_editor_bindings();
    // The bindings are installed first, because the cast on the next line needs WindowHandle to be
    // a registered type; without it pybind11 throws.
    python::Gil gil;
    return python::as_ref(py::cast(WindowHandle{window}));
}

}  // namespace vestrel::bindings
