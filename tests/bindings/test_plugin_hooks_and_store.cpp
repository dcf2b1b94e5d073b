// SPDX-License-Identifier: GPL-3.0-or-later
// What a plug-in gets besides its menu functions, on a real editor window
// offscreen: the hooks around opening and saving, its own settings store,
// the plug-in log and its view, the text pop-up and the save-file question.
// Python's headers first: Qt defines "slots" as a macro.
#include <pybind11/embed.h>
#include <pybind11/stl.h>

#include "app/plugins/gil.h"
#include "app/plugins/python_ref_cast.h"

#include <QtTest>

#include "app/bindings/editor_bindings.h"
#include "app/plugins/plugin_extras.h"
#include "app/plugins/plugin_manager.h"
#include "app/settings/config_manager.h"
#include "app/ui/common/popup.h"
#include "app/ui/common/style_manager.h"
#include "app/ui/editor/dropdown_menu_popup.h"
#include "app/ui/editor/editor_main_window.h"
#include "app/ui/file_dialog/file_dialog.h"
#include "tests/bindings/bindings_test_support.h"

#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace vestrel;
namespace fs = std::filesystem;
namespace py = pybind11;

namespace {

const char* kPlaylist = "#EXTM3U\n#EXTINF:-1 group-title=\"News\",One\nhttp://a/1\n";

// A plug-in named "Hooked" whose class body is body (its hooks), plus a
// menu function "Fail" that raises.
std::string hooked(const std::string& body) {
    return "import time, vestrel\n"
           "class P:\n"
           "    def __init__(self, config_manager, check_init=False):\n"
           "        self.name = 'Hooked'\n"
           "    def get_functions(self):\n"
           "        return [('Tools/Fail', self.fail)]\n"
           "    def fail(self, window):\n"
           "        raise ValueError('fail ran')\n" +
           body + "plugin_class = P\n";
}

QString file_text(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("(none)");
    return QString::fromUtf8(f.readAll());
}

QString popup_message(Popup* p) {
    auto* label = p ? p->findChild<QLabel*>("popup_message") : nullptr;
    return label ? label->text() : QString();
}

}  // namespace

class TestPluginHooksAndStore : public QObject, private test::EditorWindowFixture {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (!test::run_by_ctest()) QFAIL("run this test through ctest");
        style_manager().set_style(true);
        playlist_ = work_.filePath("list.m3u");
        fs::remove(get_config_file());
        start_host(1200);
    }

    void init() {
        QFile f(playlist_);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(kPlaylist);
    }

    void cleanup() {
        FileDialog::set_open_hook({});
        editor_.reset();
        for (DropDownMenuPopup* p : std::vector<DropDownMenuPopup*>(DropDownMenuPopup::_active_popups())) p->dismiss();
        while (Popup* p = Popup::top_popup(&window_)) p->dismiss();
        manager_->script_time_limit = PluginManager::default_script_time_limit();
    }

    // before_save: a text refuses the save and is shown; a failure or a
    // hook past its time limit is reported and the save goes on; a change
    // of the tree is saved and is one undo step of its own.
    void before_save_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("title");    // of the top pop-up after the save
        QTest::addColumn<QString>("message");  // a part of its text
        QTest::addColumn<QString>("in_file");  // a part of the saved file
        QTest::addColumn<int>("undo_steps");   // recorded by the hook
        QTest::newRow("refuses") << "        return 'Every channel needs a tvg-id'\n"
                                 << false << "Save refused"
                                 << "Every channel needs a tvg-id"
                                 << "" << 0;
        QTest::newRow("empty text does not refuse") << "        return ''\n"
                                                    << true << "Success"
                                                    << "File saved in"
                                                    << "One" << 0;
        QTest::newRow("raises") << "        raise KeyError('tvg-id')\n"
                                << true << "Error"
                                << "before_save failed in Hooked:\n'tvg-id'"
                                << "One" << 0;
        QTest::newRow("times out") << "        time.sleep(30)\n"
                                   << true << "Error"
                                   << "before_save failed in Hooked:\nthe script took longer than 0.5 seconds"
                                   << "One" << 0;
        QTest::newRow("changes the tree")
            << "        window.data.setdefault('_channels', []).append({'name': 'Added by hook', 'url': 'http://b/'})\n"
               "        assert path.endswith('list.m3u'), path\n"
            << true << "Success"
            << "File saved in"
            << "Added by hook" << 1;
    }
    void before_save() {
        QFETCH(QString, body);
        QFETCH(bool, saved);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QString, in_file);
        QFETCH(int, undo_steps);
        load(hooked("    def before_save(self, window, path):\n" + body.toStdString()), true);
        manager_->script_time_limit = 0.5;
        QVERIFY(open_editor().isEmpty());
        const std::size_t steps = editor_->document()->history().size();
        const auto before = inode(playlist_);
        editor_->save();
        // A hook's "Error" lies under the save's "Success": the first shown is looked for.
        Popup* top = Popup::top_popup(&window_);
        while (top && top->title() != title && top->title() == "Success") {
            top->dismiss();
            top = Popup::top_popup(&window_);
        }
        QVERIFY(top);
        QCOMPARE(top->title(), title);
        QVERIFY2(popup_message(top).contains(message), qPrintable(popup_message(top)));
        // Every save puts a new file in the old one's place.
        QCOMPARE(inode(playlist_) != before, saved);
        if (saved) QVERIFY2(file_text(playlist_).contains(in_file), qPrintable(file_text(playlist_)));
        QCOMPARE(editor_->document()->is_modified(), !saved && undo_steps > 0);
        QCOMPARE(editor_->document()->history().size(), steps + std::size_t(undo_steps));
    }

    // The hooks of a plug-in that is not ticked do not run.
    void hooks_of_inactive_plugins_do_not_run() {
        load(hooked("    def before_save(self, window, path):\n        return 'refused'\n"), false);
        QVERIFY(open_editor().isEmpty());
        editor_->save_as_then({});
        FileDialog* dialog = FileDialog::active();
        QVERIFY(dialog);
        dialog->cancel();
        QVERIFY(editor_->on_file_selected(work_.filePath("copy.m3u"), "*.m3u"));
        QCOMPARE(Popup::top_popup(&window_)->title(), QStringLiteral("Success"));
    }

    // on_playlist_opened runs once the window is shown, as one undo step;
    // after_save sees the file written, under its new name after Save As.
    void opened_and_after_save() {
        load(hooked("    def on_playlist_opened(self, window):\n"
                    "        window.data['_channels'] = [{'name': 'Opened', 'url': 'http://o/'}]\n"
                    "    def after_save(self, window, path):\n"
                    "        with open(path, encoding='utf-8') as f:\n"
                    "            window.data['_channels'].append({'name': 'Saved ' + str('Opened' in f.read()),\n"
                    "                                             'url': 'http://s/'})\n"
                    "        vestrel.log.getChild('hooked').info('after_save %s', path)\n"),
             true);
        QVERIFY(open_editor().isEmpty());
        QTRY_COMPARE(names(), QStringLiteral("['Opened']"));
        QCOMPARE(editor_->document()->history().size(), std::size_t(1));
        const QString copy = work_.filePath("renamed.m3u");
        QVERIFY(editor_->on_file_selected(copy, "*.m3u"));
        QCOMPARE(names(), QStringLiteral("['Opened', 'Saved True']"));
        // The hook's edit came after the save: the window has unsaved changes again.
        QVERIFY(editor_->document()->is_modified());
        QVERIFY(!file_text(copy).contains("Saved"));
        QVERIFY(file_text(QString::fromStdString(python::plugin_log_file().string()))
                    .contains("INFO vestrel.hooked: after_save " + copy));
        // Shown again: not opened again.
        editor_->hide();
        editor_->show();
        QTest::qWait(20);
        QCOMPARE(names(), QStringLiteral("['Opened', 'Saved True']"));
    }

    // The "Error" of a menu function names the plug-in and the function; the
    // line and its traceback reach the plug-in log, which "Plug-in log" shows
    // in a monospace, selectable text pop-up that "Copy" copies.
    void error_names_plugin_and_function_and_the_log_shows_it() {
        load(hooked(""), true);
        QVERIFY(open_editor().isEmpty());
        python::Gil gil;
        py::exec("import vestrel\nvestrel.log.warning('a line of my own')\n");
        MenuStructureRef menu = EditorMainWindow::populate_plugins_structure(manager_.get(), editor_.get());
        MenuStructureRef tools;
        for (const MenuEntry& e : menu->entries)
            if (e.label == "Hooked")
                for (const MenuEntry& t : std::get<MenuStructureRef>(e.value)->entries)
                    if (t.label == "Tools") tools = std::get<MenuStructureRef>(t.value);
        QVERIFY(tools);
        // The menu is open as the user would have it: the run closes all of it.
        editor_->open_plugins_menu();
        QVERIFY(!DropDownMenuPopup::_active_popups().empty());
        std::get<MenuAction>(tools->entries.at(0).value)();
        QVERIFY(DropDownMenuPopup::_active_popups().empty());
        Popup* error = Popup::top_popup(&window_);
        QCOMPARE(error->title(), QStringLiteral("Error"));
        QCOMPARE(popup_message(error), QStringLiteral("Tools/Fail failed in Hooked:\nfail ran"));
        error->dismiss();
        MenuAction show_log;
        for (const MenuEntry& e : menu->entries)
            if (e.label == "Plug-in log") show_log = std::get<MenuAction>(e.value);
        QVERIFY(show_log);
        show_log();
        Popup* log = Popup::top_popup(&window_);
        QCOMPARE(log->title(), QStringLiteral("Plug-in log"));
        auto* text = log->findChild<QPlainTextEdit*>("popup_text");
        QVERIFY(text);
        QVERIFY(text->isReadOnly());
        QVERIFY(QFontInfo(text->font()).fixedPitch());
        for (const char* part : {"WARNING vestrel: a line of my own", "ERROR vestrel: Error in Tools/Fail: fail ran",
                                 "raise ValueError('fail ran')"})
            QVERIFY2(text->toPlainText().contains(part), part);
        QTest::mouseClick(test::button(log, "copy"), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), text->toPlainText());
    }

    // A background task that fails shows an "Error" naming the plug-in and
    // the function that raised, as a failed menu function does, whether a
    // menu function, a hook or the task's own on_done started it.
    void task_error_names_plugin_and_function_data() {
        QTest::addColumn<QString>("start");   // the body of task(self, window), which starts the task
        QTest::addColumn<bool>("from_hook");  // task() called by on_playlist_opened, not from the menu
        QTest::addColumn<QString>("message");
        const QString done_raises =
            "        def work(progress):\n"
            "            return 1\n"
            "        def done(result):\n"
            "            raise KeyError('bad done')\n"
            "        window.start_task('Counting', work, done)\n";
        QTest::newRow("on_done raises") << done_raises << false << "done failed in Hooked:\n'bad done'";
        QTest::newRow("work raises") << "        def work(progress):\n"
                                        "            raise ValueError('bad work')\n"
                                        "        window.start_task('Counting', work, print)\n"
                                     << false << "work failed in Hooked:\nbad work";
        QTest::newRow("a lambda") << "        window.start_task('Counting', lambda p: 0, lambda r: 1 / r)\n"
                                  << false << "on_done failed in Hooked:\ndivision by zero";
        QTest::newRow("a method") << "        window.start_task('Counting', lambda p: None, self.fail)\n"
                                  << false << "fail failed in Hooked:\nfail ran";
        QTest::newRow("a task on_done starts")
            << "        def later(result):\n"
               "            raise RuntimeError('later')\n"
               "        window.start_task('Counting', lambda p: 1,\n"
               "            lambda r: window.start_task('Again', lambda p: 2, later))\n"
            << false << "later failed in Hooked:\nlater";
        QTest::newRow("started by a hook") << done_raises << true << "done failed in Hooked:\n'bad done'";
    }
    void task_error_names_plugin_and_function() {
        QFETCH(QString, start);
        QFETCH(bool, from_hook);
        QFETCH(QString, message);
        std::string body =
            "    def get_functions(self):\n"
            "        return [('Tools/Task', self.task)]\n"
            "    def task(self, window):\n" +
            start.toStdString();
        if (from_hook) body += "    def on_playlist_opened(self, window):\n        self.task(window)\n";
        load(hooked(body), true);
        QVERIFY(open_editor().isEmpty());
        if (!from_hook) {
            MenuAction run;
            const MenuStructureRef menu = EditorMainWindow::populate_plugins_structure(manager_.get(), editor_.get());
            for (const MenuEntry& e : menu->entries)
                if (e.label == "Hooked")
                    for (const MenuEntry& t : std::get<MenuStructureRef>(e.value)->entries)
                        if (t.label == "Tools")
                            for (const MenuEntry& f : std::get<MenuStructureRef>(t.value)->entries)
                                if (f.label == "Task") run = std::get<MenuAction>(f.value);
            QVERIFY(run);
            run();
        }
        QTRY_VERIFY(Popup::top_popup(&window_));
        Popup* error = Popup::top_popup(&window_);
        QCOMPARE(error->title(), QStringLiteral("Error"));
        QCOMPARE(popup_message(error), message);
        QVERIFY(editor_->running_plugin().empty());  // nothing runs now
    }

    // window.show_text and window.choose_save_file from a function.
    void show_text_and_choose_save_file() {
        load(hooked(""), true);
        QVERIFY(open_editor().isEmpty());
        FileDialog::set_open_hook([&](FileDialog& d) {
            QCOMPARE(d.mode(), FileDialog::Mode::Save);
            QVERIFY(d.change_dir(work_.path()));
            d.filename_input()->setText("export");
            d.filter_spinner()->setCurrentIndex(d.filter_spinner()->findText("*.csv"));
            QVERIFY(d.on_ok());
        });
        python::PyRef fn;
        {
            python::Gil gil;
            py::dict scope;
            scope["__builtins__"] = py::module_::import("builtins");
            py::exec(R"(
def f(w):
    global chosen
    chosen = w.choose_save_file("Export", ["*.txt", "*.csv"])
    w.show_text("Report", "line 1\n" + "x" * 500 + "\n" + chosen)
)",
                     scope);
            fn = python::as_ref(scope["f"]);
            scope_ = python::as_ref(scope);
        }
        QVERIFY(!editor_->run_plugin_function("f", fn));
        const QString expected = QDir(work_.path()).filePath("export.csv");
        Popup* report = Popup::top_popup(&window_);
        QCOMPARE(report->title(), QStringLiteral("Report"));
        auto* text = report->findChild<QPlainTextEdit*>("popup_text");
        QVERIFY(text);
        QVERIFY(text->toPlainText().endsWith(expected));
        QVERIFY(!QFile::exists(expected));
        QTest::mouseClick(test::button(report, "close"), Qt::LeftButton);
        QVERIFY(!Popup::top_popup(&window_));
    }

    // The fixture an author wrote from the guide alone: a split of a group
    // into sub-groups by first letter, saved as M3U, opens again with its
    // sub-groups; csv.DictWriter writes the live list of a level as it is.
    void author_tools_split_save_reopen_and_csv() {
        test::install_fixture_script("author_tools.py");
        config_->set_enabled_plugins({"author_tools"});
        manager_->load_plugins();
        const QString films = work_.filePath("films.m3u");
        {
            QFile f(films);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(
                "#EXTM3U\n#EXTINF:-1 group-title=\"Films\",Alien\nhttp://f/alien\n"
                "#EXTINF:-1 group-title=\"Films\",Brave\nhttp://f/brave\n"
                "#EXTINF:-1 group-title=\"Films\",avatar\nhttp://f/avatar\n"
                "#EXTINF:-1,Top\nhttp://f/top\n");
        }
        const QString kept = playlist_;
        playlist_ = films;
        QVERIFY(open_editor().isEmpty());
        playlist_ = kept;
        auto run = [&](const std::string& name) {
            for (const PluginFunction& f : manager_->get_functions("Author tools"))
                if (f.name == name) return editor_->run_plugin_function(name, f.callable);
            return std::optional<std::string>("no function " + name);
        };
        in_python("w.editor_helper.current_path.append('Films')\nw.editor_helper.populate_list()\n");
        QCOMPARE(run("Groups/Split by first letter"), std::nullopt);
        editor_->save();
        QCOMPARE(Popup::top_popup(&window_)->title(), QStringLiteral("Success"));
        Popup::top_popup(&window_)->dismiss();
        QVERIFY2(file_text(films).contains("group-title=\"Films/A\",Alien\nhttp://f/alien\n"
                                           "#EXTINF:-1 group-title=\"Films/A\",avatar"),
                 qPrintable(file_text(films)));

        playlist_ = films;
        QVERIFY(open_editor().isEmpty());
        playlist_ = kept;
        QCOMPARE(in_python("r = repr({k: [c['name'] for c in v['_channels']] for k, v in w.data['Films'].items() "
                           "if k != '_channels'})"),
                 QStringLiteral("{'A': ['Alien', 'avatar'], 'B': ['Brave']}"));

        const QString csv = work_.filePath("a.csv");
        FileDialog::set_open_hook([&](FileDialog& d) { QVERIFY(d.choose(csv)); });
        in_python("w.editor_helper.current_path[:] = ['Films', 'A']\nw.editor_helper.populate_list()\n");
        QCOMPARE(run("Export/Level as CSV"), std::nullopt);
        QCOMPARE(file_text(csv), QStringLiteral("name,url,group-title\r\nAlien,http://f/alien,Films/A\r\n"
                                                "avatar,http://f/avatar,Films/A\r\n"));
        QCOMPARE(Popup::top_popup(&window_)->findChild<QPlainTextEdit*>("popup_text")->toPlainText(),
                 file_text(csv).replace("\r\n", "\n"));
    }

    // The settings store: what is set is in its file, as JSON, and read back
    // by a new store over the file; each write replaces the file whole (a
    // new file in its place, never the old one rewritten); a value JSON
    // cannot hold and a write that fails change neither the file nor the
    // store; a damaged file is kept aside.
    void settings_store() {
        python::Gil gil;
        py::dict scope;
        scope["__builtins__"] = py::module_::import("builtins");
        py::exec(R"(
import json, os, vestrel
s = vestrel.settings("Round trip")
s.clear()
s["token"] = "abc"
s.update({"count": 3, "names": ["x", "y"]}, flag=True)
same = vestrel.settings("Round trip") is s
path = s.path
first_inode = os.stat(path).st_ino
s["count"] = 4
second_inode = os.stat(path).st_ino
with open(path, encoding="utf-8") as f:
    on_disk = json.load(f)
again = dict(vestrel.Settings("Round trip", path))
errors = []
try:
    s["bad"] = object()
except TypeError as e:
    errors.append("TypeError")
try:
    s[1] = "x"
except TypeError as e:
    errors.append("TypeError")
for bad in ["", "../up", "a/b", ".hidden", 5]:
    try:
        vestrel.settings(bad)
    except (ValueError, TypeError) as e:
        errors.append(type(e).__name__)
with open(path, encoding="utf-8") as f:
    after_bad = json.load(f)
kept = "bad" in s
s["names"].append("z")
s.save()
with open(path, encoding="utf-8") as f:
    nested = json.load(f)["names"]
with open(os.path.join(os.path.dirname(path), "Broken.json"), "w") as f:
    f.write("not json at all")
broken = dict(vestrel.settings("Broken"))
aside = os.path.exists(os.path.join(os.path.dirname(path), "Broken.json.damaged"))
)",
                 scope);
        QCOMPARE(scope["same"].cast<bool>(), true);
        const std::string path = scope["path"].cast<std::string>();
        QCOMPARE(fs::path(path), python::plugin_settings_dir() / "Round trip.json");
        QCOMPARE(py::repr(scope["on_disk"]).cast<std::string>(),
                 std::string("{'count': 4, 'flag': True, 'names': ['x', 'y'], 'token': 'abc'}"));
        QCOMPARE(py::repr(scope["again"]).cast<std::string>(), py::repr(scope["on_disk"]).cast<std::string>());
        QVERIFY(scope["first_inode"].cast<long long>() != scope["second_inode"].cast<long long>());
        QCOMPARE(scope["errors"].cast<std::vector<std::string>>(),
                 (std::vector<std::string>{"TypeError", "TypeError", "ValueError", "ValueError", "ValueError",
                                           "ValueError", "TypeError"}));
        QCOMPARE(py::repr(scope["after_bad"]).cast<std::string>(), py::repr(scope["on_disk"]).cast<std::string>());
        QCOMPARE(scope["kept"].cast<bool>(), false);
        QCOMPARE(py::repr(scope["nested"]).cast<std::string>(), std::string("['x', 'y', 'z']"));
        QCOMPARE(py::repr(scope["broken"]).cast<std::string>(), std::string("{}"));
        QCOMPARE(scope["aside"].cast<bool>(), true);

        // A write that fails (a folder took the file's place) leaves the store as it was.
        py::exec(R"(
os.replace(path, path + ".moved")
os.mkdir(path)
try:
    s["token"] = "new"
    failed = "nothing"
except OSError as e:
    failed = str(e)
token = s["token"]
os.rmdir(path)
os.replace(path + ".moved", path)
)",
                 scope);
        QVERIFY2(QString::fromStdString(scope["failed"].cast<std::string>()).startsWith("Cannot save"),
                 scope["failed"].cast<std::string>().c_str());
        QCOMPARE(scope["token"].cast<std::string>(), std::string("abc"));
    }

private:
    // Runs code with w, the editor window; returns the text of r when the code sets it.
    QString in_python(const char* code) {
        python::Gil gil;
        py::dict scope;
        scope["__builtins__"] = py::module_::import("builtins");
        scope["w"] = python::as_object(bindings::wrap(editor_.get()));
        py::exec(code, scope);
        return scope.contains("r") ? QString::fromStdString(py::str(scope["r"]).cast<std::string>()) : QString();
    }
    static unsigned long long inode(const QString& path) {
        struct stat st {};
        return ::stat(path.toLocal8Bit().constData(), &st) == 0 ? st.st_ino : 0;
    }
    // The names of the root's channels, as Python's repr of a list.
    QString names() {
        python::Gil gil;
        py::object w = python::as_object(bindings::wrap(editor_.get()));
        py::list out;
        for (py::handle c : w.attr("data").attr("get")("_channels", py::list())) out.append(c["name"]);
        return QString::fromStdString(py::repr(out).cast<std::string>());
    }
    void load(const std::string& text, bool active) {
        editor_.reset();
        const fs::path dir = get_plugins_dir();
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
        std::ofstream(dir / "hooked.py") << text;
        config_->set_enabled_plugins(active ? std::vector<std::string>{"hooked"} : std::vector<std::string>{});
        manager_->load_plugins();
        QVERIFY(manager_->plugins.find("Hooked"));
    }

    python::PyRef scope_;
};

QTEST_MAIN(TestPluginHooksAndStore)
#include "test_plugin_hooks_and_store.moc"
