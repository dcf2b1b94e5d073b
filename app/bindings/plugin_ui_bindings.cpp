// SPDX-License-Identifier: GPL-3.0-or-later
// What plug-in functions use to talk to the user and to work in the
// background: window.ask_values, confirm, choose_file and start_task.
// Python's headers come first: Qt defines "slots".
#include "app/plugins/gil.h"
#include "app/plugins/interpreter.h"
#include "app/plugins/python_ref_cast.h"
#include "app/plugins/python_text.h"

#include <pybind11/eval.h>

#include "app/bindings/window_handle.h"

#include "app/plugins/plugin_manager.h"
#include "app/ui/common/popup.h"
#include "app/ui/editor/plugin_dialogs.h"
#include "app/plugins/plugin_manager.h"
#include "app/settings/config_manager.h"
#include "app/ui/settings/config_window.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <array>
#include <climits>
#include <set>
#include <string>

namespace vestrel::bindings {

namespace py = pybind11;

namespace {

// ---- ask_values: the fields asked for ----

const std::array<const char*, 5> kFieldKeys = {"key", "label", "type", "default", "choices"};

// Takes str and its subclasses only and converts nothing: a number given as a label raises "field
// 1's label must be a str, not int".
std::string text_of(py::handle value, const std::string& what) {
    if (!PyUnicode_Check(value.ptr()))
        throw py::type_error(what + " must be a str, not " + Py_TYPE(value.ptr())->tp_name);
    return python::utf8_text(value);
}

QString qtext(const std::string& s) { return QString::fromStdString(s); }

// The checks run from the general to the particular: the dict itself, its entry names, the key,
// then what the type allows. The first mistake throws, so no pop-up opens on a half-valid form.
// keys_seen is shared by all fields of one call and is added to here.
FormField field_from(py::handle given, std::size_t index, std::set<std::string>& keys_seen) {
    // Messages count from one, so index 0 is reported as "field 1".
    const std::string where = "field " + std::to_string(index + 1);
    if (!PyDict_Check(given.ptr()))
        throw py::type_error(where + " must be a dict, not " + std::string(Py_TYPE(given.ptr())->tp_name));
    py::dict d = py::reinterpret_borrow<py::dict>(given);
    // Unknown entries are looked for before anything is read, so a misspelt "lable" is reported
    // instead of silently leaving the field without its label.
    for (auto item : d) {
        const std::string name = PyUnicode_Check(item.first.ptr()) ? python::utf8_text(item.first) : "";
        if (std::find_if(kFieldKeys.begin(), kFieldKeys.end(), [&](const char* k) { return name == k; }) ==
            kFieldKeys.end())
            throw py::value_error(where + ": unknown entry " + py::repr(item.first).cast<std::string>() +
                                  " (a field has key, label, type, default and choices)");
    }
    FormField f;
    if (!d.contains("key")) throw py::value_error(where + " has no \"key\"");
    const std::string key = text_of(d["key"], where + "'s key");
    if (key.empty()) throw py::value_error(where + "'s key is empty");
    // insert() reports in second whether the key was new. Two fields with one key would share a
    // single entry in the answer's dict, and one of the two values would be lost.
    if (!keys_seen.insert(key).second) throw py::value_error(where + ": the key \"" + key + "\" is used twice");
    f.key = qtext(key);
    // Without a label the user sees the key itself, and without a type the field is a text field.
    f.label = d.contains("label") ? qtext(text_of(d["label"], where + "'s label")) : f.key;
    const std::string type = d.contains("type") ? text_of(d["type"], where + "'s type") : "text";
    // A default of None counts as no default, so a script can pass on an optional value without
    // testing it first.
    const bool has_default = d.contains("default") && !d["default"].is_none();
    py::object def = has_default ? py::object(d["default"]) : py::object();
    // Choices on another type are refused instead of ignored, because they usually mean that
    // "type" was forgotten.
    if (type != "choice" && d.contains("choices"))
        throw py::value_error(where + ": only a \"choice\" field has choices");
    if (type == "text") {
        f.type = FormField::Type::Text;
        f.default_value = has_default ? qtext(text_of(def, where + "'s default")) : QString();
    } else if (type == "int") {
        f.type = FormField::Type::Int;
        long long v = 0;
        if (has_default) {
            // In Python bool is a subclass of int, so True would pass the first test alone and
            // become 1.
            if (!PyLong_Check(def.ptr()) || PyBool_Check(def.ptr()))
                throw py::type_error(where + "'s default must be an int, not " + Py_TYPE(def.ptr())->tp_name);
            int overflow = 0;
            // Two limits are tested. 2**70 does not fit a long long and sets overflow instead of
            // raising; 3000000000 fits a long long but is above INT_MAX. Both end in the same
            // ValueError.
            v = PyLong_AsLongLongAndOverflow(def.ptr(), &overflow);
            if (overflow || v < INT_MIN || v > INT_MAX)
                throw py::value_error(where + "'s default is out of range (" + std::to_string(INT_MIN) + " to " +
                                      std::to_string(INT_MAX) + ")");
        }
        f.default_value = QVariant(qlonglong(v));
    } else if (type == "bool") {
        f.type = FormField::Type::Bool;
        // Only True and False are taken: 1 or "yes" raises TypeError instead of being judged by
        // truth value. Without a default the field starts as False.
        if (has_default && !PyBool_Check(def.ptr()))
            throw py::type_error(where + "'s default must be a bool, not " + Py_TYPE(def.ptr())->tp_name);
        f.default_value = has_default && def.ptr() == Py_True;
    } else if (type == "choice") {
        f.type = FormField::Type::Choice;
        // "choices" must be there, must be a list or tuple, and must not be empty, so
        // f.choices.first() further down always has an element to return.
        if (!d.contains("choices")) throw py::value_error(where + ": a \"choice\" field needs choices");
        py::object choices = d["choices"];
        if (!PyList_Check(choices.ptr()) && !PyTuple_Check(choices.ptr()))
            throw py::type_error(where + "'s choices must be a list of str");
        for (py::handle c : choices) f.choices.append(qtext(text_of(c, where + "'s choices")));
        if (f.choices.isEmpty()) throw py::value_error(where + "'s choices are empty");
        if (has_default) {
            // The default has to equal one of the choices exactly, upper and lower case included,
            // since the field can only show what is in its list.
            const QString chosen = qtext(text_of(def, where + "'s default"));
            if (!f.choices.contains(chosen))
                throw py::value_error(where + "'s default \"" + chosen.toStdString() + "\" is not one of its choices");
            f.default_value = chosen;
        } else {
            f.default_value = f.choices.first();
        }
    } else {
        throw py::value_error(where + "'s type \"" + type + "\" is none of text, int, bool, choice");
    }
    return f;
}

std::vector<FormField> fields_from(py::handle fields) {
    // Only lists and tuples are taken. A single dict is the likely slip: iterating it would yield
    // its keys, and the message would then speak of a field that is a str.
    if (!PyList_Check(fields.ptr()) && !PyTuple_Check(fields.ptr()))
        throw py::type_error(std::string("fields must be a list of dicts, not ") + Py_TYPE(fields.ptr())->tp_name);
    std::vector<FormField> out;
    std::set<std::string> keys;
    std::size_t i = 0;
    // The one set of keys goes to every call, which is how a key used by field 1 is noticed again
    // in field 3.
    for (py::handle given : fields) out.push_back(field_from(given, i++, keys));
    if (out.empty()) throw py::value_error("fields is empty: ask_values needs at least one field");
    return out;
}

// The field's type decides what Python receives, not the type the QVariant happens to hold, so an
// "int" field always gives an int and a "bool" field a bool.
py::object value_to_python(const FormField& f, const QVariant& v) {
    switch (f.type) {
    case FormField::Type::Int: return py::int_(v.toLongLong());
    case FormField::Type::Bool: return py::bool_(v.toBool());
    case FormField::Type::Text:
    case FormField::Type::Choice: break;
    }
    return py::str(v.toString().toStdString());
}

// A lone str is refused by the list test; iterated, it would give one entry per character. An
// empty list is fine and gives an empty QStringList.
QStringList texts_from(py::handle list, const std::string& what) {
    if (!PyList_Check(list.ptr()) && !PyTuple_Check(list.ptr()))
        throw py::type_error(what + " must be a list of str, not " + Py_TYPE(list.ptr())->tp_name);
    QStringList out;
    for (py::handle item : list) out.append(qtext(text_of(item, what)));
    return out;
}

// ---- start_task ----

// Python's side of a task: the progress object the work function reports
// through (shared with the UI thread under a lock) and the thread that runs
// it, which keeps what work returned or raised.
const py::dict& task_scope() {
    // The pointer is never deleted, so no Python object is destroyed at program exit when the
    // interpreter may have ended. Task and Progress are looked up in this one scope by start_task,
    // finish and bind_plugin_ui, so scripts see a single Progress type.
    static py::dict* scope = nullptr;  // kept for the run, as the host module
    if (!scope) {
        scope = new py::dict();
        (*scope)["__builtins__"] = py::module_::import("builtins");
        // update() replaces its three values under the lock and _read() takes them under it, so
        // the panel never pairs the done of one report with the total of another. _run sets
        // finished last, after result or error, so whoever sees it true can read both. It catches
        // BaseException so that even SystemExit in work is kept as an error. The thread is a
        // daemon and does not hold up the interpreter's exit.
        py::exec(R"(
import functools
import operator
import threading


class Progress:
    """What a background task's work function reports through: update() and cancelled."""
    __slots__ = ("_lock", "_done", "_total", "_text", "_cancelled")

    def __init__(self):
        self._lock = threading.Lock()
        self._done, self._total, self._text = 0, 0, ""
        self._cancelled = False

    def update(self, done, total, text=""):
        done, total = operator.index(done), operator.index(total)
        if not isinstance(text, str):
            raise TypeError(f"text must be a str, not {type(text).__name__}")
        with self._lock:
            self._done, self._total, self._text = done, total, text

    @property
    def cancelled(self):
        return self._cancelled

    def _cancel(self):
        self._cancelled = True

    def _read(self):
        with self._lock:
            return self._done, self._total, self._text

    def __repr__(self):
        done, total, text = self._read()
        return f"<vestrel.Progress {done}/{total} {text!r}{' cancelled' if self._cancelled else ''}>"


Progress.__module__ = "vestrel"


class Task:
    def __init__(self, work, progress):
        self.result = None
        self.error = None
        self.finished = False
        self.thread = threading.Thread(target=self._run, args=(work, progress), name="vestrel task", daemon=True)

    def _run(self, work, progress):
        try:
            self.result = work(progress)
        except BaseException as e:
            self.error = e
        finally:
            self.finished = True


def reraise(error):
    # The traceback from the work function on, without the thread's own frame.
    tb = error.__traceback__
    raise error.with_traceback(tb.tb_next if tb is not None and tb.tb_next is not None else tb)


def call_with(fn, value):
    return functools.partial(fn, value)
)",
                 *scope);
    }
    return *scope;
}

// The running task of one window, a child of it. It polls the Python side
// from the UI thread (a few times a second: reading the progress takes the
// interpreter lock for a moment only) and runs on_done there once work has
// returned. It never touches the window from its destructor, which may run
// while the window is being destroyed.
class PluginTask : public QObject {
public:
    // of() looks for this name among the window's children, which spares the dynamic_cast for the
    // others.
    static constexpr const char* kObjectName = "vestrel_plugin_task";
    static constexpr int kPollMs = 100;
    // How long a closing window waits for the work function after setting
    // cancelled. A thread still running then is left to end on its own: it
    // holds only Python objects.
    static constexpr double kCloseWaitSeconds = 2.0;

    // The window is the QObject parent and so deletes the task with itself. The plug-in's name is
    // noted now because on_done runs after the function that started the task has returned.
    PluginTask(EditorMainWindow& window, const std::string& title, py::object task, py::object progress,
               py::object on_done, std::string work_name, std::string done_name)
        : QObject(&window),
          window_(&window),
          title_(title),
          plugin_(window.running_plugin()),
          work_name_(std::move(work_name)),
          done_name_(std::move(done_name)),
          task_(python::as_ref(task)),
          progress_(python::as_ref(progress)),
          on_done_(python::as_ref(on_done)) {
        setObjectName(QString::fromLatin1(kObjectName));
        // The panel belongs to the top-level widget when there is one, not to this object. That is
        // why it is removed explicitly in finish() and the destructor, and why panel_ is a
        // QPointer: the host may delete it first.
        QWidget* host = window.window() ? window.window() : &window;
        panel_ = new TaskProgressPanel(QString::fromStdString(title), host);
        // Giving this as the context object ends the connection when the task is deleted, so a
        // late click on the panel cannot reach a task that has gone.
        QObject::connect(panel_, &TaskProgressPanel::cancel_requested, this, [this] { cancel(); });
        timer_.setInterval(kPollMs);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start();
    }

    ~PluginTask() override {
        if (panel_) panel_->deleteLater();
        // A finished task has no thread left to stop, and without an interpreter neither the lock
        // nor the objects can be used.
        if (finished_ || !python::is_running()) return;
        python::Gil gil;
        try {
            py::object task = python::as_object(task_);
            python::as_object(progress_).attr("_cancel")();
            // Python's join() lets go of the interpreter lock while it waits, so work can go on,
            // see cancelled and return. After two seconds it returns whether or not the thread has
            // ended; until then the UI thread stands still.
            if (!task.attr("finished").cast<bool>()) task.attr("thread").attr("join")(kCloseWaitSeconds);
        } catch (const py::error_already_set&) {
            // Nothing more to do for a task whose window is going.
        }
    }

    bool running() const { return !finished_; }

    // A finished task may remain a child of the window until its deleteLater is carried out. It is
    // passed over here, so it does not stand in the way of the next one.
    static PluginTask* of(EditorMainWindow& window) {
        for (QObject* child : window.children())
            if (child->objectName() == QLatin1String(kObjectName))
                if (auto* t = dynamic_cast<PluginTask*>(child); t && t->running()) return t;
        return nullptr;
    }

private:
    // Slots of Qt's: nothing may leave them as an exception.
    void cancel() {
        // Cancelling only sets a flag that work has to look at through progress.cancelled. Nothing
        // is interrupted, and when work returns after it, on_done is called with the result as
        // usual.
        python::Gil gil;
        try {
            python::as_object(progress_).attr("_cancel")();
        } catch (const std::exception& e) {
            plugin_log(std::string("[PluginManager] Error cancelling ") + title_ + ": " + e.what());
        }
    }

    void poll() {
        // finished_ keeps a tick that arrives during on_done from running finish() a second time.
        if (!window_ || finished_) return;
        bool done = false;
        {
            // The lock is taken for these two reads only and is free again before finish(), which
            // takes it for itself.
            python::Gil gil;
            try {
                py::tuple state = python::as_object(progress_).attr("_read")();
                // The panel may have gone with its host; the task is still polled then and on_done
                // still runs.
                if (panel_)
                    panel_->set_progress(state[0].cast<long long>(), state[1].cast<long long>(),
                                         QString::fromStdString(python::utf8_text(state[2])));
            } catch (const std::exception&) {
                // A number beyond long long or a text that cannot be shown: keep the last one.
            }
            // This has a try of its own so that a progress number that cannot be shown, such as
            // 2**70, does not keep the end of the task from being noticed.
            try {
                done = python::as_object(task_).attr("finished").cast<bool>();
            } catch (const std::exception&) {
                done = false;  // not seen by scripts, so not expected; still kept out of the slot
            }
        }
        // A question of a plug-in function is open, or a run is in progress:
        // on_done is an edit of its own, so it waits for them to end.
        if (!done || window_->modal_depth() > 0 || window_->document()->in_snapshot()) return;
        // When an open question or a running edit holds this back, the timer keeps ticking and the
        // next poll tries again, so the result is delayed but not lost.
        finish();
    }

    // Runs at most once for each task, on the UI thread. The order matters: the state is closed
    // first, then the script's function runs, and only then is the outcome shown.
    void finish() {
        // on_done may open a pop-up that runs an event loop of its own, and the timer would go on
        // firing inside it.
        timer_.stop();
        // Set before on_done is called, so that on_done can start a follow-up task: of() then no
        // longer counts this one as running. If the window closes during the call, the destructor
        // also knows that there is no thread to wait for.
        finished_ = true;
        if (panel_) panel_->deleteLater();
        python::PyRef call;
        bool work_failed = false;
        {
            python::Gil gil;
            py::object task = python::as_object(task_);
            const py::dict& scope = task_scope();
            py::object error = task.attr("error");
            work_failed = !error.is_none();
            // Both outcomes become a function without arguments, on_done bound to the result or
            // reraise bound to the error. call_function runs either in the same way, so an error
            // from work is reported with its own traceback. on_done is not called when work
            // raised.
            call = python::as_ref(error.is_none() ? scope["call_with"](python::as_object(on_done_), task.attr("result"))
                                                  : scope["call_with"](scope["reraise"], error));
        }
        // on_done may close the window, which deletes this task as its child. These local copies
        // stay valid in that case and show it by turning null, while members may no longer be
        // read.
        QPointer<PluginTask> self(this);
        QPointer<EditorMainWindow> window = window_;
        PlaylistDocument* doc = window->document();
        std::optional<std::string> failure;
        std::string traceback;
        doc->begin_snapshot(window->list_controller()->current_path);
        if (PluginManager* manager = window->plugin_manager()) {
            // A task on_done starts belongs to the same plug-in.
            const EditorMainWindow::RunningPlugin running(*window, plugin_);
            failure = manager->call_function(title_, call);
            if (failure) traceback = manager->last_traceback;
        }
        if (!window) return;  // gone with its window
        doc->end_snapshot();
        // The edit is closed before the message appears, so the snapshot is not left open while
        // the user reads it.
        if (failure) {
            if (!traceback.empty()) plugin_log(traceback);
            // Named like a failed menu function: the plug-in, and which of
            // the task's two functions raised.
            window->show_popup(QCoreApplication::translate("vestrel::EditorMainWindow", "Error"),
                               plugin_.empty()
                                   ? QString::fromStdString(*failure)
                                   : plugin_failure_text(plugin_, work_failed ? work_name_ : done_name_, *failure));
        }
        // deleteLater instead of delete, because this code runs inside a signal of timer_, which
        // is a member and would be destroyed while it is still emitting.
        if (self) deleteLater();
    }

    QPointer<EditorMainWindow> window_;
    std::string title_;
    std::string plugin_;                 // the plug-in that started the task, empty when unknown
    std::string work_name_, done_name_;  // the functions' own names
    python::PyRef task_, progress_, on_done_;
    // The panel's owner is the host widget, so this pointer only watches it and turns null when
    // the host deletes it.
    QPointer<TaskProgressPanel> panel_;
    QTimer timer_;
    bool finished_ = false;
};

// A function's own name (its __name__), or fallback for one without a name
// of its own (a lambda, a callable object).
std::string function_name(const py::object& fn, const char* fallback) {
    // The name is only used in messages, so nothing that goes wrong here may stop the task from
    // starting.
    try {
        // getattr with a default covers callables without a __name__, such as a functools.partial
        // object. Lambdas do have one, "<lambda>", which the test for '<' below sends to the
        // fallback.
        py::object name = py::getattr(fn, "__name__", py::none());
        if (py::isinstance<py::str>(name)) {
            std::string text = python::utf8_text(name);
            if (!text.empty() && text[0] != '<') return text;
        }
    } catch (const std::exception&) {
        // A name that raises or cannot be read: the fallback.
    }
    return fallback;
}

void start_task(EditorMainWindow& window, const std::string& title, py::object work, py::object on_done) {
    // All conditions are checked before anything is created, so a refused call leaves no panel and
    // no thread behind. The exceptions go straight to the script that called start_task.
    if (!PyCallable_Check(work.ptr())) throw py::type_error("work must be callable");
    if (!PyCallable_Check(on_done.ptr())) throw py::type_error("on_done must be callable");
    if (!window.plugin_manager()) throw std::runtime_error("plug-ins are not available in this window");
    // One task per window at a time; the next is accepted once finish() has marked this one as
    // finished.
    if (PluginTask::of(window))
        throw std::runtime_error("a task is already running in this window: wait for it to end or cancel it");
    const py::dict& scope = task_scope();
    // Progress and Task are made anew for each start, so a cancelled flag or a result from an
    // earlier task cannot show up in this one.
    py::object progress = scope["Progress"]();
    py::object task = scope["Task"](work, progress);
    // The window takes ownership as the QObject parent, so the pointer need not be kept;
    // PluginTask::of finds the object again when it is needed.
    new PluginTask(window, title, task, progress, on_done, function_name(work, "work"),
                   function_name(on_done, "on_done"));
    // Started last, so the object that polls and shows the progress exists before work can report
    // any.
    task.attr("thread").attr("start")();
}

// A non-owning handle on the settings screen that notices when it has gone.
struct VESTREL_PY_HIDDEN SettingsHandle {
    QPointer<ConfigWindow> s;
    // Throws once the screen has been deleted, so a script that kept its parent argument gets
    // RuntimeError and no dangling pointer is followed.
    ConfigWindow& get() const {
        if (!s) throw std::runtime_error("the settings screen is no longer open");
        return *s;
    }
};

// ask_values, confirm and choose_file on a host whose handle gives a
// RunModal (runner_of). The answer is awaited with the interpreter lock let
// go, so that threads of scripts (a task's work) go on meanwhile.
template <class Handle, class Runner>
void bind_questions(python::host_class<Handle>& cls, Runner runner_of) {
    // runner_of is captured by value because the bound functions outlive this call. It is applied
    // to the handle on every call, so each question goes to the screen that the handle stands for
    // at that moment.
    cls.def(
           "ask_values",
           [runner_of](const Handle& h, const std::string& title, py::handle fields) -> py::object {
               // The runner comes first, so a closed screen is reported before the arguments are
               // looked at.
               const RunModal run = runner_of(h);
               // Read into C++ values while the lock is still held. From here until the answer is
               // in, no Python object is needed, which is what allows letting go of the lock
               // below.
               const std::vector<FormField> asked = fields_from(fields);
               std::optional<QVariantList> answer;
               {
                   // The braces end the release before any Python object is made again. Creating
                   // None or a dict without the lock would corrupt the interpreter's state.
                   py::gil_scoped_release release;
                   answer = ask_values(run, qtext(title), asked);
               }
               if (!answer) return py::none();
               py::dict out;
               // Answers are matched to fields by position, so the list must hold one value per
               // field in the order asked. For fields "name" (text) and "n" (int) the script gets
               // a dict such as {"name": "News", "n": 3}.
               for (std::size_t i = 0; i < asked.size(); ++i)
                   out[py::str(asked[i].key.toStdString())] = value_to_python(asked[i], answer->at(qsizetype(i)));
               return out;
           },
           py::arg("title"), py::arg("fields"))
        .def(
            "confirm",
            [runner_of](const Handle& h, const std::string& title, const std::string& message) {
                const RunModal run = runner_of(h);
                // The release lasts until the function returns. That is enough here, because the
                // arguments are C++ strings and pybind11 turns the bool into a Python object only
                // after the lock is back.
                py::gil_scoped_release release;
                return confirm(run, qtext(title), qtext(message));
            },
            py::arg("title"), py::arg("message"))
        .def(
            "choose_file",
            [runner_of](const Handle& h, const std::string& title, py::handle filters) -> py::object {
                const RunModal run = runner_of(h);
                // The filters are converted before the lock is let go, since reading them touches
                // Python objects.
                const QStringList types = texts_from(filters, "filters");
                std::optional<QString> chosen;
                {
                    py::gil_scoped_release release;
                    chosen = choose_file(run, qtext(title), types);
                }
                // An empty optional becomes None, which a script must test for before it opens the
                // path.
                if (!chosen) return py::none();
                return py::str(chosen->toStdString());
            },
            py::arg("title"), py::arg("filters") = py::list())
        .def(
            "choose_save_file",
            [runner_of](const Handle& h, const std::string& title, py::handle filters) -> py::object {
                const RunModal run = runner_of(h);
                const QStringList types = texts_from(filters, "filters");
                std::optional<QString> chosen;
                {
                    // As in choose_file, only C++ values are used inside these braces.
                    py::gil_scoped_release release;
                    chosen = choose_save_file(run, qtext(title), types);
                }
                if (!chosen) return py::none();
                return py::str(chosen->toStdString());
            },
            py::arg("title"), py::arg("filters") = py::list())
        .def(
            "show_text",
            [](const Handle& h, const std::string& title, const std::string& text) {
                // This asks for no answer and so uses no runner; the handle only supplies the
                // widget that the text is shown over.
                show_text_popup(qtext(title), qtext(text), h.get().popup_host());
            },
            py::arg("title"), py::arg("text"));
}

}  // namespace

void bind_settings_screen(py::module_& m) {
    python::host_class<SettingsHandle> screen(
        m, "ConfigWindow", "The settings screen, as a plug-in's own settings operation receives it (parent).");
    // The runner watches the screen through a QPointer, because it is used after the lock was let
    // go, when the screen may have closed. In that case it disposes of the pop-up itself and
    // returns false without showing it.
    bind_questions(screen, [](const SettingsHandle& h) -> RunModal {
        QPointer<ConfigWindow> s(&h.get());
        return [s](Popup* popup) {
            if (s) return s->run_modal(popup);
            popup->deleteLater();
            return false;
        };
    });
    screen
        .def(
            "show_popup",
            [](const SettingsHandle& h, const std::string& title, const std::string& message) {
                // get() is evaluated for every call, so a kept handle raises here once the screen
                // has been closed.
                h.get().show_popup(qtext(title), qtext(message));
            },
            py::arg("title"), py::arg("message"))
        .def_property_readonly(
            "config_manager", [](const SettingsHandle& h) { return h.get().config_manager; },
            py::return_value_policy::reference)
        .def_property_readonly(
            "plugin_manager", [](const SettingsHandle& h) { return h.get().plugin_manager; },
            py::return_value_policy::reference)
        .def("__eq__",
             [](const SettingsHandle& a, py::handle b) {
                 // Each wrapping makes a new Python object, so equality goes by the screen behind
                 // the handle and not by identity. A handle of another type compares as False.
                 return py::isinstance<SettingsHandle>(b) && a.s == b.cast<SettingsHandle&>().s;
             })
        .def("__hash__", [](const SettingsHandle& h) { return std::hash<const void*>()(h.s.data()); });
}

python::PyRef wrap_settings_screen(QObject* object) {
    auto* screen = qobject_cast<ConfigWindow*>(object);
    // Null also covers an object of another class. The empty reference lets wrap_object tell "not
    // a settings screen" from a failure.
    if (!screen) return {};
    return python::as_ref(py::cast(SettingsHandle{screen}));
}

void bind_plugin_ui(py::module_& m, python::host_class<WindowHandle>& window) {
    // The same questions as on the settings screen, with the editor window's run_modal behind
    // them. The pointer is tested when the pop-up is about to run, not only when the runner is
    // made.
    bind_questions(window, [](const WindowHandle& h) -> RunModal {
        QPointer<EditorMainWindow> w(&h.get());
        return [w](Popup* popup) {
            if (w) return w->run_modal(popup);
            popup->deleteLater();
            return false;
        };
    });
    window.def(
        "start_task",
        [](const WindowHandle& h, const std::string& title, py::object work, py::object on_done) {
            // h.get() throws for a closed window, so in that case no task is created. The two
            // functions are moved on, and the task takes its own references to them.
            start_task(h.get(), title, std::move(work), std::move(on_done));
        },
        py::arg("title"), py::arg("work"), py::arg("on_done"));
    // The type work functions receive, for isinstance checks and the stub.
    m.attr("Progress") = task_scope()["Progress"];
}

}  // namespace vestrel::bindings
