// SPDX-License-Identifier: GPL-3.0-or-later
// The questions and background tasks of plug-in functions on a real editor
// window offscreen: the pop-ups are found and answered with QTest from inside
// the nested event loop the question waits in.
// Python's headers first: Qt defines "slots" as a macro.
#include <pybind11/embed.h>
#include <pybind11/stl.h>

#include "app/document/value.h"
#include "app/plugins/gil.h"
#include "app/plugins/python_ref_cast.h"

#include <QtTest>

#include "app/bindings/editor_bindings.h"
#include "app/document/emw_file_utils.h"
#include "app/plugins/plugin_manager.h"
#include "app/settings/config_manager.h"
#include "app/ui/common/popup.h"
#include "app/ui/common/style_manager.h"
#include "app/ui/editor/editor_main_window.h"
#include "app/ui/editor/plugin_dialogs.h"
#include "app/ui/file_dialog/file_dialog.h"
#include "tests/bindings/bindings_test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTemporaryDir>

#include <functional>
#include <memory>

using namespace vestrel;
using test::button;
using test::row_data;
namespace py = pybind11;

namespace {

// Both channels sit at the top level, so the Python functions reach them as w.data["_channels"]
// and the list shows them as rows 0 and 1.
const char* kPlaylist =
    R"({"_channels": [{"name": "One", "url": "http://a/1"}, {"name": "Two", "url": "http://a/2"}]})";

}  // namespace

class TestPluginUi : public QObject, private test::EditorWindowFixture {
    Q_OBJECT
private slots:
    void initTestCase() {
        // Stops before ConfigManager is built below, so a run with another HOME does not get as
        // far as the settings.
        if (!qEnvironmentVariable("HOME").contains("test-home")) QFAIL("run this test through ctest");
        // Some tests close window_, and Qt would otherwise ask the application to quit when its
        // last window goes.
        QApplication::setQuitOnLastWindowClosed(false);
        style_manager().set_style(true);
        playlist_ = work_.filePath("three.json");
        QFile f(playlist_);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kPlaylist);
        f.close();
        config_ = std::make_unique<ConfigManager>();
        // No plug-ins are loaded: the tests hand their own functions straight to the editor. The
        // manager is still needed by the editor and for last_traceback.
        manager_ = std::make_unique<PluginManager>(config_.get());
        bindings::install_editor_bindings();
        window_.resize(1200, 800);
        set_main_window(&window_);
    }

    void init() {
        // Shown again for every row, since a test before may have closed the window.
        window_.show();
        const QString error = open_editor();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        python::Gil gil;
        // A new dict per row keeps names such as log or answer from leaking from one test into the
        // next.
        scope_ = python::as_ref(py::dict());
        scope()["__builtins__"] = py::module_::import("builtins");
        // For code that is run directly in the scope. The functions under test get the window as
        // their own parameter w, which hides this one.
        scope()["w"] = python::as_object(bindings::wrap(editor_.get()));
    }

    // Runs after failed tests too, so it must cope with a pop-up left open, a hook left set and an
    // editor_ already given away.
    void cleanup() {
        // The hook of choose_file_answers() refers to that test's local variables and must not
        // outlive it when the test stops early.
        FileDialog::set_open_hook({});
        editor_.reset();
        while (Popup* p = Popup::top_popup(&window_)) p->dismiss();
        // Handles the events still queued by the closed editor and pop-ups before the next row
        // starts.
        QApplication::processEvents();
        python::Gil gil;
        // Dropping the last reference to a Python dict needs the GIL taken just above.
        scope_.reset();
    }

    // ---- ask_values ----

    void ask_values_answers_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("expected");  // repr of the sorted answer, or None
        // "loud" is given without a default and comes back as False. The pairs are sorted by key,
        // so the expected text does not depend on the order of the dict.
        QTest::newRow("defaults") << "ok"
                                  << "[('count', 3), ('loud', False), ('mode', 'b'), ('name', 'x')]";
        QTest::newRow("edited") << "edit"
                                << "[('count', -42), ('loud', True), ('mode', 'c'), ('name', 'News 24')]";
        QTest::newRow("cancel") << "cancel"
                                << "None";
        QTest::newRow("escape") << "escape"
                                << "None";
        QTest::newRow("press outside") << "outside"
                                       << "None";
    }
    // The function writes its answer into the document only when there is one, so the number of
    // undo steps tells an accepted question from a cancelled one.
    void ask_values_answers() {
        QFETCH(QString, action);
        QFETCH(QString, expected);
        define(R"(
def f(w):
    global answer
    answer = w.ask_values("Options", [
        {"key": "name", "label": "Name", "type": "text", "default": "x"},
        {"key": "count", "type": "int", "default": 3},
        {"key": "loud", "label": "Loud", "type": "bool"},
        {"key": "mode", "type": "choice", "choices": ["a", "b", "c"], "default": "b"}])
    answer = None if answer is None else sorted(answer.items())
    if answer:
        w.data["answer"] = repr(answer)
)");
        when_open("Options", [action](Popup* p) {
            if (action == "edit") {
                auto* name = p->findChild<QLineEdit*>("field_name");
                name->selectAll();
                QTest::keyClicks(name, "News 24");
                p->findChild<QSpinBox*>("field_count")->setValue(-42);
                QTest::keyClick(p->findChild<QCheckBox*>("field_loud"), Qt::Key_Space);
                p->findChild<QComboBox*>("field_mode")->setCurrentIndex(2);
            }
            if (action == "ok" || action == "edit") QTest::mouseClick(button(p, "ok"), Qt::LeftButton);
            else if (action == "cancel") QTest::mouseClick(button(p, "cancel"), Qt::LeftButton);
            else if (action == "escape") QTest::keyClick(p, Qt::Key_Escape);
            else QTest::mouseClick(p, Qt::LeftButton, {}, QPoint(3, 3));
        });
        const std::size_t steps = editor_->document()->history().size();
        QVERIFY(!call("f"));
        QCOMPARE(eval("repr(answer)"), expected);
        // The answer was written inside the function's own run: one step, or none when cancelled.
        QCOMPARE(editor_->document()->history().size(), steps + (expected == "None" ? 0 : 1));
        QVERIFY(!Popup::top_popup(&window_));
    }

    void ask_values_refuses_bad_fields_data() {
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QString>("error");  // "TypeError: ..." fragment
        QTest::newRow("not a list") << "'name'"
                                    << "TypeError: fields must be a list of dicts";
        QTest::newRow("empty") << "[]"
                               << "ValueError: fields is empty";
        QTest::newRow("not a dict") << "['a']"
                                    << "TypeError: field 1 must be a dict";
        QTest::newRow("no key") << "[{'label': 'x'}]"
                                << "ValueError: field 1 has no \"key\"";
        QTest::newRow("key not text") << "[{'key': 1}]"
                                      << "TypeError: field 1's key must be a str";
        QTest::newRow("empty key") << "[{'key': ''}]"
                                   << "ValueError: field 1's key is empty";
        QTest::newRow("key twice") << "[{'key': 'a'}, {'key': 'a'}]"
                                   << "ValueError: field 2: the key \"a\" is used";
        QTest::newRow("unknown entry") << "[{'key': 'a', 'colour': 'red'}]"
                                       << "ValueError: field 1: unknown entry 'colour'";
        QTest::newRow("unknown type") << "[{'key': 'a', 'type': 'date'}]"
                                      << "ValueError: field 1's type \"date\" is none";
        QTest::newRow("text default") << "[{'key': 'a', 'default': 5}]"
                                      << "TypeError: field 1's default must be a str";
        QTest::newRow("int default text") << "[{'key': 'a', 'type': 'int', 'default': '3'}]"
                                          << "TypeError: field 1's default must be an int";
        QTest::newRow("int default bool") << "[{'key': 'a', 'type': 'int', 'default': True}]"
                                          << "TypeError: field 1's default must be an int";
        QTest::newRow("int too big") << "[{'key': 'a', 'type': 'int', 'default': 2**40}]"
                                     << "ValueError: field 1's default is out of range";
        QTest::newRow("bool default int") << "[{'key': 'a', 'type': 'bool', 'default': 1}]"
                                          << "TypeError: field 1's default must be a bool";
        QTest::newRow("choice without choices") << "[{'key': 'a', 'type': 'choice'}]"
                                                << "ValueError: field 1: a \"choice\" field needs choices";
        QTest::newRow("choices empty") << "[{'key': 'a', 'type': 'choice', 'choices': []}]"
                                       << "ValueError: field 1's choices are empty";
        QTest::newRow("choices not text") << "[{'key': 'a', 'type': 'choice', 'choices': ['x', 2]}]"
                                          << "TypeError: field 1's choices must be a str";
        QTest::newRow("default not a choice") << "[{'key': 'a', 'type': 'choice', 'choices': ['x'], 'default': 'y'}]"
                                              << "ValueError: field 1's default \"y\" is not one of its choices";
        QTest::newRow("choices on text") << "[{'key': 'a', 'choices': ['x']}]"
                                         << "ValueError: field 1: only a \"choice\" field has choices";
        QTest::newRow("second field bad") << "[{'key': 'a'}, {'key': 'b', 'type': 'int', 'default': 1.5}]"
                                          << "TypeError: field 2's default must be an int";
    }
    void ask_values_refuses_bad_fields() {
        QFETCH(QString, fields);
        QFETCH(QString, error);
        python::Gil gil;
        scope()["fields"] = py::eval(fields.toStdString(), scope());
        py::exec(R"(
try:
    w.ask_values("Bad", fields)
    raised = "nothing"
except Exception as e:
    raised = f"{type(e).__name__}: {e}"
)",
                 scope());
        const QString raised = QString::fromStdString(scope()["raised"].cast<std::string>());
        QVERIFY2(raised.startsWith(error), qPrintable(raised));
        QVERIFY(!Popup::top_popup(&window_));  // refused before anything opened
    }

    // ---- confirm and choose_file ----

    void confirm_answers_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("expected");
        QTest::newRow("ok") << "ok" << true;
        QTest::newRow("cancel") << "cancel" << false;
        QTest::newRow("escape") << "escape" << false;
        QTest::newRow("press outside") << "outside" << false;
    }
    void confirm_answers() {
        QFETCH(QString, action);
        QFETCH(bool, expected);
        define(R"(
long_text = "\n".join(f"line {i}" for i in range(300))
def f(w):
    global answer
    answer = w.confirm("Sure?", long_text)
)");
        QString shown;
        bool scrolls = false;
        when_open("Sure?", [&, action](Popup* p) {
            auto* label = p->findChild<QLabel*>("popup_message");
            shown = label ? label->text() : QString();
            scrolls = label && qobject_cast<QScrollArea*>(label->parentWidget()->parentWidget());
            if (action == "ok") QTest::mouseClick(button(p, "ok"), Qt::LeftButton);
            else if (action == "cancel") QTest::mouseClick(button(p, "cancel"), Qt::LeftButton);
            else if (action == "escape") QTest::keyClick(p, Qt::Key_Escape);
            else QTest::mouseClick(p, Qt::LeftButton, {}, QPoint(3, 3));
        });
        QVERIFY(!call("f"));
        QCOMPARE(eval("repr(answer)"), QString(expected ? "True" : "False"));
        QCOMPARE(shown, eval("long_text"));  // the whole message, in a scrolling area
        QVERIFY(scrolls);
    }

    void choose_file_answers() {
        const QString xml = work_.filePath("guide.xml");
        QFile f(xml);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<tv/>");
        f.close();
        define(R"(
def f(w):
    global answer
    answer = w.choose_file("Guide", ["*.xml", "*.gz"])
)");
        // Answered from the dialog's open hook, before any event loop has run.
        QStringList types;
        FileDialog::set_open_hook([&](FileDialog& d) {
            types = d.file_types();
            QVERIFY(d.choose(xml));
        });
        QVERIFY(!call("f"));
        QCOMPARE(eval("answer"), xml);
        QCOMPARE(types, (QStringList{"*.xml", "*.gz"}));

        FileDialog::set_open_hook({});
        when_open("Guide", [](Popup* p) { static_cast<FileDialog*>(p)->cancel_button()->click(); });
        QVERIFY(!call("f"));
        QCOMPARE(eval("repr(answer)"), QString("None"));

        python::Gil gil;
        py::exec("try:\n    w.choose_file('x', '*.xml')\n    r = 'nothing'\nexcept TypeError as e:\n    r = str(e)",
                 scope());
        QCOMPARE(scope()["r"].cast<std::string>(), std::string("filters must be a list of str, not str"));
    }

    // A close of the window while a question is open answers it "Cancel",
    // answers the questions after it at once, and closes once the function
    // has returned.
    void closing_during_a_question_data() {
        QTest::addColumn<bool>("change_first");
        QTest::newRow("nothing changed: the window closes") << false;
        QTest::newRow("changed before the question: the unsaved-changes question") << true;
    }
    void closing_during_a_question() {
        QFETCH(bool, change_first);
        define(QStringLiteral(R"(
def f(w):
    global answers
    if %1:
        w.data["before"] = 1
    answers = [w.confirm("First", "?"), w.ask_values("Second", [{"key": "k"}]), w.choose_file("Third", [])]
)")
                   .arg(change_first ? "True" : "False"));
        when_open("First", [this](Popup*) { window_.close(); });
        QVERIFY(!call("f"));
        QCOMPARE(eval("repr(answers)"), QString("[False, None, None]"));
        QVERIFY(!Popup::top_popup(&window_));
        QVERIFY(window_.isVisible());  // not while the function ran
        // What the function did is its one undo step, and counts as unsaved.
        QCOMPARE(editor_->document()->history().size(), std::size_t(change_first ? 1 : 0));
        if (!change_first) {
            QTRY_VERIFY(!window_.isVisible());
            return;
        }
        QTRY_VERIFY(editor_->unsaved_changes_popup());
        QVERIFY(window_.isVisible());
    }

    // The editor destroyed under a question (its screen replaced): the
    // question answers "Cancel", the function meets the gone window as
    // RuntimeError, and nothing of the window is touched afterwards.
    void window_destroyed_during_a_question() {
        define(R"(
def f(w):
    global answers
    answers = [w.confirm("First", "?")]
    answers.append(w.file_path)
)");
        EditorMainWindow* editor = editor_.release();
        QPointer<EditorMainWindow> gone(editor);
        when_open("First", [editor](Popup*) { editor->deleteLater(); });
        python::PyRef fn;
        {
            python::Gil gil;
            fn = python::as_ref(scope()["f"]);
        }
        const std::optional<std::string> failure = editor->run_plugin_function("f", fn);
        QVERIFY(!gone);
        QCOMPARE(failure, std::optional<std::string>("the editor window is no longer open"));
        QCOMPARE(eval("repr(answers)"), QString("[False]"));
        QVERIFY(!Popup::top_popup(&window_));
    }

    // While a question waits, the editor's own keys do nothing, also when
    // the editor is the window itself (its pop-ups are then inside it).
    void keys_do_not_edit_during_a_question() {
        QString error;
        std::unique_ptr<EditorMainWindow> alone(
            EditorMainWindow::create(playlist_.toStdString(), false, config_.get(), manager_.get(), &error));
        QVERIFY2(alone, qPrintable(error));
        alone->resize(900, 700);
        alone->show();
        alone->list_controller()->select_items(true, "all");
        const std::string original = to_json_text(Value(alone->data()));
        define("def f(w):\n    global answer\n    answer = w.confirm('Keys', 'press')");
        QStringList opened;
        when_open(
            "Keys",
            [&](Popup* p) {
                for (QWidget* target : {QApplication::focusWidget(), static_cast<QWidget*>(alone->list_view())}) {
                    QTest::keyClick(target, Qt::Key_Delete);
                    QTest::keyClick(target, Qt::Key_Insert);
                    QTest::keyClick(target, Qt::Key_O, Qt::ControlModifier);
                }
                for (Popup* open : Popup::open_popups(alone.get())) opened.append(open->title());
                QTest::mouseClick(button(p, "cancel"), Qt::LeftButton);
            },
            alone.get());
        python::PyRef fn;
        {
            python::Gil gil;
            fn = python::as_ref(scope()["f"]);
        }
        QVERIFY(!alone->run_plugin_function("f", fn));
        QCOMPARE(opened, QStringList{"Keys"});
        QCOMPARE(to_json_text(Value(alone->data())), original);
        QVERIFY(!alone->document()->can_undo());
        // The keys work again once the question is gone.
        QTest::keyClick(alone->list_view(), Qt::Key_Delete);
        QVERIFY(alone->document()->can_undo());
    }

    // ---- start_task ----

    void task_progress_result_and_undo() {
        const std::string original = to_json_text(Value(editor_->data()));
        define(R"(
import threading
gate = threading.Event()
log = []
def f(w):
    chans = w.data["_channels"]
    names = [c["name"] for c in chans]          # plain copies for the thread
    def work(progress):
        progress.update(3, 10, "three of ten")
        gate.wait(20)
        return [n.upper() for n in names]
    def done(result):
        log.append(result)
        for c, r in zip(chans, result):
            c["shout"] = r
    w.start_task("Shouting", work, done)
def again(w):
    w.start_task("Again", lambda p: None, lambda r: None)
)");
        const std::size_t steps = editor_->document()->history().size();
        QVERIFY(!call("f"));  // returns at once
        QCOMPARE(editor_->document()->history().size(), steps);
        TaskProgressPanel* panel = nullptr;
        QTRY_VERIFY((panel = window_.findChild<TaskProgressPanel*>()));
        QTRY_COMPARE(panel->bar()->value(), 3);
        QCOMPARE(panel->bar()->maximum(), 10);
        QCOMPARE(panel->text_label()->text(), QStringLiteral("three of ten"));
        QVERIFY(!Popup::top_popup(&window_));  // no modal pop-up: the editor stays usable

        // One task per window.
        std::optional<std::string> refused = call("again");
        QVERIFY(refused);
        QCOMPARE(*refused, std::string("a task is already running in this window: wait for it to end or cancel it"));

        {
            python::Gil gil;
            py::exec("gate.set()", scope());
        }
        QTRY_COMPARE(eval("repr(log)"), QString("[['ONE', 'TWO']]"));
        QTRY_VERIFY(!window_.findChild<TaskProgressPanel*>());
        QCOMPARE(editor_->document()->history().size(), steps + 1);
        QCOMPARE(row_field(0, "shout"), QString("ONE"));  // the list was rebuilt
        QVERIFY(editor_->undo());
        QCOMPARE(to_json_text(Value(editor_->data())), original);
        // The window takes a new task once the last one is done.
        QVERIFY(!call("again"));
        QTRY_VERIFY(!window_.findChild<TaskProgressPanel*>());
    }

    void task_cancel() {
        define(R"(
import time
log = []
def f(w):
    def work(progress):
        while not progress.cancelled:
            time.sleep(0.01)
        return "stopped"
    w.start_task("Waiting", work, log.append)
)");
        const std::size_t steps = editor_->document()->history().size();
        QVERIFY(!call("f"));
        TaskProgressPanel* panel = nullptr;
        QTRY_VERIFY((panel = window_.findChild<TaskProgressPanel*>()));
        QTest::mouseClick(panel->cancel_button(), Qt::LeftButton);
        QTRY_COMPARE(eval("repr(log)"), QString("['stopped']"));
        QCOMPARE(editor_->document()->history().size(), steps);  // on_done changed nothing
    }

    void task_failures_data() {
        QTest::addColumn<QString>("work");
        QTest::addColumn<QString>("done");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("traced");  // a line of the traceback
        QTest::addColumn<int>("steps");
        QTest::newRow("work raises") << "raise ValueError('bad work')"
                                     << "chans[0]['x'] = r"
                                     << "bad work"
                                     << "in work" << 0;
        QTest::newRow("done raises after a change") << "return 1"
                                                    << "chans[0]['x'] = r; raise KeyError('bad done')"
                                                    << "'bad done'"
                                                    << "in done" << 1;
        QTest::newRow("work touches the window") << "return len(w.data)"
                                                 << "pass"
                                                 << "Vestrel's objects can only be used on the program's main thread"
                                                 << "in work" << 0;
        QTest::newRow("work exits") << "raise SystemExit(3)"
                                    << "pass"
                                    << "3"
                                    << "in work" << 0;
    }
    void task_failures() {
        QFETCH(QString, work);
        QFETCH(QString, done);
        QFETCH(QString, message);
        QFETCH(QString, traced);
        QFETCH(int, steps);
        define(QStringLiteral(R"(
def f(w):
    chans = w.data["_channels"]
    def work(progress):
        %1
    def done(r):
        %2
    w.start_task("Failing", work, done)
)")
                   .arg(work, done));
        const std::size_t before = editor_->document()->history().size();
        QVERIFY(!call("f"));
        QTRY_VERIFY(Popup::top_popup(&window_));
        Popup* p = Popup::top_popup(&window_);
        QCOMPARE(p->title(), QStringLiteral("Error"));
        QCOMPARE(p->findChild<QLabel*>("popup_message")->text(), message);
        QVERIFY2(QString::fromStdString(manager_->last_traceback).contains(traced), manager_->last_traceback.c_str());
        QCOMPARE(editor_->document()->history().size(), before + std::size_t(steps));
        QVERIFY(!window_.findChild<TaskProgressPanel*>());
    }

    // on_done is an edit of its own: while a function waits in a question it
    // waits too, and lands as a step after the function's.
    void task_result_waits_for_an_open_question() {
        define(R"(
log = []
def f(w):
    def done(r):
        log.append(r)
        w.data["from_task"] = r
    w.start_task("Quick", lambda progress: 7, done)
    if w.confirm("Wait", "the task has finished by now"):
        w.data["from_function"] = list(log)
)");
        when_open("Wait", [this](Popup* p) {
            QTest::qWait(400);  // several polls of a finished task
            QCOMPARE(eval("repr(log)"), QString("[]"));
            QTest::mouseClick(button(p, "ok"), Qt::LeftButton);
        });
        const std::size_t steps = editor_->document()->history().size();
        QVERIFY(!call("f"));
        QTRY_COMPARE(eval("repr(log)"), QString("[7]"));
        QCOMPARE(editor_->document()->history().size(), steps + 2);
        QVERIFY(editor_->undo());
        QVERIFY(!editor_->data()->contains("from_task"));
        QVERIFY(editor_->data()->contains("from_function"));
        QCOMPARE(editor_->data()->get("from_function").list()->size(), std::size_t(0));
    }

    // Closing the window cancels the task and waits a bounded time; on_done
    // never runs on the gone window, and nothing crashes.
    void closing_during_a_task_data() {
        QTest::addColumn<QString>("work");
        QTest::addColumn<bool>("ends");
        QTest::newRow("stops when cancelled")
            << "while not progress.cancelled:\n            time.sleep(0.01)\n        return 1" << true;
        QTest::newRow("ignores cancel") << "time.sleep(4)\n        return 1" << false;
    }
    void closing_during_a_task() {
        QFETCH(QString, work);
        QFETCH(bool, ends);
        define(QStringLiteral(R"(
import threading, time
log = []
started = threading.Event()
def f(w):
    def work(progress):
        started.set()
        %1
    w.start_task("Closing", work, log.append)
)")
                   .arg(work));
        QVERIFY(!call("f"));
        QTRY_COMPARE(eval("repr(started.is_set())"), QString("True"));
        QElapsedTimer clock;
        clock.start();
        editor_.reset();
        QVERIFY2(clock.elapsed() < 3500, "the wait for the task is bounded");
        QCOMPARE(clock.elapsed() >= 1500, !ends);
        QTest::qWait(300);
        QCOMPARE(eval("repr(log)"), QString("[]"));
        QTRY_VERIFY(!window_.findChild<TaskProgressPanel*>());
    }

    void progress_refuses_bad_values() {
        python::Gil gil;
        py::exec(R"(
import vestrel
p = vestrel.Progress()
errors = []
for args in [("1", 2), (1, 2.5), (1, 2, 3)]:
    try:
        p.update(*args)
    except TypeError as e:
        errors.append(type(e).__name__)
p.update(2, 5, "x")
state = p._read()
)",
                 scope());
        QCOMPARE(scope()["errors"].cast<std::vector<std::string>>(),
                 (std::vector<std::string>{"TypeError", "TypeError", "TypeError"}));
        QCOMPARE(py::repr(scope()["state"]).cast<std::string>(), std::string("(2, 5, 'x')"));
    }

private:
    py::dict scope() const { return python::as_object(scope_); }
    void define(const QString& code) {
        python::Gil gil;
        py::exec(code.toStdString(), scope());
    }
    QString eval(const char* expr) {
        python::Gil gil;
        return QString::fromStdString(py::str(py::eval(expr, scope())).cast<std::string>());
    }
    // Runs scope's function name as the menu does: one run, one snapshot.
    std::optional<std::string> call(const char* name) {
        python::PyRef fn;
        {
            python::Gil gil;
            fn = python::as_ref(scope()[name]);
        }
        return editor_->run_plugin_function(name, fn);
    }
    // Acts on the pop-up titled title once it is the top one (from inside the
    // nested loop of the question waiting for it).
    void when_open(const QString& title, std::function<void(Popup*)> act, QWidget* over = nullptr) {
        auto* timer = new QTimer(this);
        timer->setInterval(10);
        QPointer<QWidget> window = over ? over : &window_;
        connect(timer, &QTimer::timeout, this, [window, timer, title, act] {
            Popup* p = window ? Popup::top_popup(window) : nullptr;
            if (!p || p->title() != title) return;
            timer->stop();
            timer->deleteLater();
            act(p);
        });
        timer->start();
    }
    QString row_field(std::size_t row, const char* key) {
        const auto& items = editor_->list_controller()->items;
        if (row >= items.size()) return {};
        MapRef data = row_data(items[row]);
        const Value* v = data ? data->find(key) : nullptr;
        return v && v->is_string() ? QString::fromUtf8(v->str().data(), qsizetype(v->str().size())) : QString();
    }

    // A PyRef: pybind11's types are hidden, and a field of one would need this class hidden too.
    python::PyRef scope_;  // the functions' module scope, made in init()
};

QTEST_MAIN(TestPluginUi)
#include "test_plugin_ui.moc"
