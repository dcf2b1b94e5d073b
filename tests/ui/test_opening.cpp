// SPDX-License-Identifier: GPL-3.0-or-later
// The opening sequence driven from the start screen, offscreen, with the file
// dialog answered by the test: what is recorded when, the loading pop-up and
// its messages in order, the plug-in objects made, and each failure path.
#include <QtTest>

#include "app/settings/config_manager.h"
#include "app/ui/common/frame_scheduler.h"
#include "app/ui/editor/editor_main_window.h"
#include "app/ui/file_dialog/file_dialog.h"
#include "app/settings/paths_module.h"
#include "app/plugins/plugin_manager.h"
#include "app/ui/common/popup.h"
#include "app/ui/common/screen_manager.h"
#include "app/ui/common/style_manager.h"
#include "app/ui/start/start_window.h"
#include "app/ui/start/start_window_open.h"
#include "app/ui/start/vestrel_app.h"
#include "tests/ui/editor_test_support.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <unistd.h>

using namespace vestrel;
namespace fs = std::filesystem;

namespace {

using test::read_all;
using Layout = std::vector<std::pair<QString, QString>>;  // path in plug-ins folder <- fixture script

// Drives the start screen through its buttons and checks what reaches the configuration, which
// pop-ups show and when the editor appears. A case builds a Program, clicks or calls an opening
// function, and then runs frames with settle(), because loading goes on over later frames. Where a
// file dialog is expected, its hook must be set before the click, since the dialog is answered
// while the click is still being handled. The plug-in job is also run by itself, with its messages
// and printed lines collected. The cases share one temporary folder, while the plug-ins folder and
// the configuration file are reset before each of them.
void install_plugins(const Layout& files) {
    fs::path dir = get_plugins_dir();
    // Emptying the folder first makes the given layout its whole content, so an empty layout
    // simply clears it. It also matters for the copying below, because copy_file reports an error
    // when the target already exists.
    for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
    QString fixtures = qEnvironmentVariable("VESTREL_FIXTURES") + "/plugins/scripts/";
    for (const auto& [rel, src] : files) {
        fs::path to = dir / rel.toStdString();
        // copy_file makes no folders, so for "x/y/c.py" the folders x and x/y have to exist before
        // the copy.
        fs::create_directories(to.parent_path());
        fs::copy_file((fixtures + src).toStdString(), to);
    }
}

QString fixture(const QString& name) { return qEnvironmentVariable("VESTREL_FIXTURES") + "/opening/" + name; }

// Standard output of this process, from start() to lines().
class StdoutCapture {
public:
    // Both buffers are flushed first, so that text printed earlier goes to the real output and not
    // into the capture. Replacing descriptor 1 itself catches output from std::cout, from stdio
    // and from code that writes to the descriptor directly.
    void start() {
        std::cout.flush();
        std::fflush(stdout);
        saved_ = dup(1);
        tmp_ = std::tmpfile();
        dup2(fileno(tmp_), 1);
    }
    // Ends the capture and may be called once for each start(), since it closes both the saved
    // descriptor and the temporary file. The flushes must come before dup2 puts descriptor 1 back,
    // or text still buffered would go to the real output.
    QStringList lines() {
        flush_script_output();
        std::cout.flush();
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
        // The writes through descriptor 1 moved the file position that tmp_ shares, so reading
        // without the rewind would begin at the end.
        std::rewind(tmp_);
        QByteArray all;
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, tmp_)) > 0;) all.append(buf, qsizetype(n));
        std::fclose(tmp_);
        QStringList out = QString::fromUtf8(all).split('\n');
        // Text ending in a newline splits into one empty piece too many: "a\n" gives "a" and "".
        // Dropping it also turns no output at all, which splits into a single empty string, into
        // an empty list.
        if (!out.isEmpty() && out.last().isEmpty()) out.removeLast();
        return out;
    }

private:
    int saved_ = -1;
    std::FILE* tmp_ = nullptr;
};

// A fresh program: window, screen manager, start screen.
struct Program {
    // Declared before app, so it is destroyed after it: the application object never outlives the
    // window it was given.
    QWidget window;
    std::unique_ptr<VestrelApp> app;
    ScreenManager* screens = nullptr;
    StartWindow* start = nullptr;

    // The start screen is fetched only after build(), and one frame is run so that the cases begin
    // with a window that is shown and has had its first frame.
    Program() {
        window.resize(1600, 800);
        app = std::make_unique<VestrelApp>(&window);
        screens = app->build();
        start = app->start_window();
        window.show();
        FrameScheduler::instance().run_frame();
    }
    // The hook belongs to FileDialog and not to this object, and some cases give it a lambda that
    // refers to their local variables. It is cleared here, before the members go, so that it
    // cannot be called after those variables are gone.
    ~Program() { FileDialog::set_open_hook({}); }

    // Runs frames until the editor is current or nothing is left to do.
    void settle() { FrameScheduler::instance().run_until_idle(5.0); }
    // Gives null when there is no "editor" screen, which is how the cases check that no editor was
    // built.
    EditorMainWindow* editor() const { return qobject_cast<EditorMainWindow*>(screens->get_screen("editor")); }
};

// Answers the next file dialog with `path` (or cancels it when empty).
void answer_dialog(const QString& path, QString* title = nullptr, FileDialog::Mode* mode = nullptr) {
    // The path and the two pointers are copied into the hook, but not what the pointers refer to:
    // title and mode must live until the dialog has been answered.
    FileDialog::set_open_hook([=](FileDialog& dlg) {
        if (title) *title = dlg.title();
        if (mode) *mode = dlg.mode();
        if (path.isEmpty()) dlg.cancel();
        else dlg.choose(path);
    });
}

// The whole text of the file, so that a case in which nothing may be recorded can compare it
// before and after and notice a change to any setting.
QString config_text() { return QString::fromUtf8(read_all(QString::fromStdString(get_config_file().string()))); }

// Asks a ConfigManager made for this call and not the one the start screen holds, so the check
// does not rest on the state of the program's own object.
std::string last_file_in_config() { return ConfigManager().get(ConfigKey::last_file); }

// Looks at the topmost pop-up only. The result is null when none is open and also when the wanted
// one lies beneath another, so a check on it also says that nothing covers the message.
Popup* top_popup_titled(QWidget* window, const QString& title) {
    Popup* p = Popup::top_popup(window);
    return p && p->title() == title ? p : nullptr;
}

// Joins the label texts without a separator. The content can be a label itself or a widget holding
// labels, and findChildren leaves out the object it is called on, hence the second look. Missing
// content gives an empty string, but p itself must not be null.
QString popup_message(Popup* p) {
    QString text;
    for (QLabel* l : p->content() ? p->content()->findChildren<QLabel*>() : QList<QLabel*>()) text += l->text();
    if (auto* l = qobject_cast<QLabel*>(p->content())) text += l->text();
    return text;
}

}  // namespace

// Layout is a column type in the data table of loader_job, so Qt's meta-type system has to know
// it. The macro must stand outside any namespace.
Q_DECLARE_METATYPE(Layout)

class TestOpening : public QObject {
    Q_OBJECT
private slots:
    // Runs once, ahead of everything else. A failure here keeps QtTest from running the cases, and
    // with them init(), which deletes files.
    void initTestCase() {
        // The test empties the plug-ins folder of HOME: only a test home will do.
        if (!qEnvironmentVariable("HOME").contains("test-home") || qEnvironmentVariableIsEmpty("VESTREL_FIXTURES"))
            QFAIL("run this test through ctest");
        style_manager().set_style(true);
        QVERIFY(work_.isValid());
    }
    // Runs before each case and before each row of a data table. Removing a configuration file
    // that does not exist is no error, so the first run needs no special treatment.
    void init() {
        install_plugins({});
        fs::remove(get_config_file());
    }

    // The job alone: messages in order, table of plug-ins, lines printed.
    void loader_job_data() {
        QTest::addColumn<Layout>("layout");
        // Holds script names without ".py", while the "plugins" column uses the names the plug-ins
        // give themselves: enabling "c" makes "Pretty Name" active in the second row.
        QTest::addColumn<QStringList>("enabled");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("plugins");  // "name=active"
        QTest::addColumn<QStringList>("stdout");

        // Even with nothing to load, the job sends its first and last message. loader_job counts
        // on these two being there in every row.
        QTest::newRow("empty folder") << Layout{} << QStringList{}
                                      << QStringList{"Scanning plugins...", "Plugins loaded successfully!"}
                                      << QStringList{} << QStringList{};
        // The walk takes a folder's own files before its sub-folders, so a, b, c come in this order.
        QTest::newRow("middle one lacks get_functions")
            << Layout{{"a.py", "good.py"}, {"x/b.py", "missing_functions.py"}, {"x/y/c.py", "display_name.py"}}
            << QStringList{"c"}
            << QStringList{"Scanning plugins...", "Loading plugin: a (1/3)", "Loading plugin: b (2/3)",
                           "Loading plugin: c (3/3)", "Plugins loaded successfully!"}
            << QStringList{"good=0", "Pretty Name=1"} << QStringList{};
        // The failed script keeps its number, so b is 2 of 2 and not 1 of 1. It leaves a printed
        // line but no entry in the table.
        QTest::newRow("constructor fails, numbering goes on")
            << Layout{{"a.py", "ctor_raises.py"}, {"x/b.py", "good.py"}} << QStringList{"b"}
            << QStringList{"Scanning plugins...", "Loading plugin: a (1/2)", "Loading plugin: b (2/2)",
                           "Plugins loaded successfully!"}
            << QStringList{"good=1"} << QStringList{"[PluginManager] Error loading a: constructor failed"};
        // Here the total itself is smaller: a script that fails during the scan is not counted, so
        // b becomes 1 of 1 and a gets no loading message.
        QTest::newRow("failing script left out by the scan")
            << Layout{{"a.py", "import_error.py"}, {"x/b.py", "good.py"}} << QStringList{}
            << QStringList{"Scanning plugins...", "Loading plugin: b (1/1)", "Plugins loaded successfully!"}
            << QStringList{"good=0"} << QStringList{"[PluginManager] Error scanning a: broken at import"};
        // Only "first" is enabled, so the 0 tells whose entry was kept. Had the first script's
        // entry stayed, the row would read "Twin=1".
        QTest::newRow("same display name, later wins")
            << Layout{{"first.py", "same_name_first.py"}, {"x/second.py", "same_name_second.py"}}
            << QStringList{"first"}
            << QStringList{"Scanning plugins...", "Loading plugin: first (1/2)", "Loading plugin: second (2/2)",
                           "Plugins loaded successfully!"}
            << QStringList{"Twin=0"} << QStringList{};
    }
    void loader_job() {
        QFETCH(Layout, layout);
        QFETCH(QStringList, enabled);
        QFETCH(QStringList, messages);
        QFETCH(QStringList, plugins);
        QFETCH(QStringList, stdout);
        auto config = std::make_unique<ConfigManager>();
        std::vector<std::string> names;
        for (const QString& n : enabled) names.push_back(n.toStdString());
        // The enabled names are set before the job runs, since the active flags checked at the end
        // depend on them.
        config->set_enabled_plugins(names);
        auto manager = std::make_shared<PluginManager>(config.get());
        manager->start_up();
        install_plugins(layout);  // installed after start-up: found by the job's own scan

        QStringList got;
        int finished = 0;
        StartWindow::PluginLoaderWorker job(
            manager, [&](const QString& m) { got << m; }, [&] { ++finished; });
        StdoutCapture out;
        // No check may stand between start() and lines(): a failing QCOMPARE returns from the
        // function at once and would leave the output redirected for the cases that follow.
        out.start();
        job.run();
        QCOMPARE(out.lines(), stdout);
        // The messages are complete as soon as run() returns, without a frame in between. Only the
        // finishing call waits for one.
        QCOMPARE(got, messages);
        QCOMPARE(finished, 0);  // scheduled for the next frame, not called
        FrameScheduler::instance().run_frame();
        QCOMPARE(finished, 1);

        // Compared in the order in which the manager yields its entries. "good" ahead of "Pretty
        // Name" is the loading order; sorting by character code would put the capital P first.
        QStringList table;
        for (const auto& [name, entry] : manager->plugins)
            table << QString::fromStdString(name) + "=" + (entry.active ? "1" : "0");
        QCOMPARE(table, plugins);
        // Apart from the first and last message there is one for each script the scan found: five
        // messages mean 5 - 2 = 3 plug-ins. A script whose constructor fails still counts as
        // available, as 4 - 2 = 2 in its row shows.
        QCOMPARE(int(manager->available_plugins.size()), messages.size() - 2);
    }

    // From the start screen's buttons to the editor.
    void load_playlist_records_before_loading() {
        QString playlist = work_.filePath("load.m3u");
        // QFile::copy does not overwrite, so a file left under this name would make the copy
        // return false.
        QFile::remove(playlist);
        QVERIFY(QFile::copy(fixture("small.m3u"), playlist));
        install_plugins({{"a.py", "good.py"}});
        Program p;
        QString title;
        FileDialog::Mode mode{};
        bool recorded_when_loading = false, popup_when_dialog_done = false;
        QString label_at_start;
        // Set directly instead of through answer_dialog(), because the state has to be looked at
        // right after choose() returns. A QVERIFY in here leaves only the lambda, so the results
        // are kept in flags that start as false and are checked again outside.
        FileDialog::set_open_hook([&](FileDialog& dlg) {
            title = dlg.title();
            mode = dlg.mode();
            QVERIFY(dlg.choose(playlist));
            // The continuation has run: recorded and the pop-up is open.
            recorded_when_loading = last_file_in_config() == playlist.toStdString();
            popup_when_dialog_done = p.start->loading_popup && p.start->loading_popup->is_open();
            if (p.start->loading_popup) label_at_start = p.start->loading_popup->label->text();
        });
        // The checks after the click run no frame first: by then the dialog is answered, the path
        // recorded and the pop-up open, while the editor is still to come.
        QTest::mouseClick(p.start->load_button, Qt::LeftButton);
        QCOMPARE(title, QStringLiteral("Select M3U File"));
        QCOMPARE(mode, FileDialog::Mode::Open);
        QVERIFY(recorded_when_loading);
        QVERIFY(popup_when_dialog_done);
        QCOMPARE(label_at_start, QStringLiteral("Loading plugins..."));
        QVERIFY(!p.editor());
        // While the playlist is read the pop-up says so; it closes once the editor is built.
        QString label_at_close;
        auto* popup = p.start->loading_popup;
        // The text is read at the moment of closing, because p.start->loading_popup is null after
        // settle() and the label can no longer be reached through it.
        connect(popup, &Popup::dismissed, this, [&] { label_at_close = popup->label->text(); });

        p.settle();
        QCOMPARE(label_at_close, QStringLiteral("Reading load.m3u..."));
        EditorMainWindow* editor = p.editor();
        QVERIFY(editor);
        QCOMPARE(p.screens->current(), QStringLiteral("editor"));
        QCOMPARE(QString::fromStdString(editor->file_path()), playlist);
        QVERIFY(!editor->is_new());
        // Compared by address: the editor has to work with the very objects the start screen
        // holds, not with copies of them.
        QCOMPARE(editor->config(), p.start->config.get());
        QCOMPARE(editor->plugin_manager(), p.start->plugin_manager.get());
        QVERIFY(editor->data() && editor->data()->contains("News"));
        QVERIFY(!p.start->loading_popup);
        QVERIFY(!Popup::top_popup(&p.window));
        QVERIFY(p.start->plugin_manager->plugins.contains("good"));
    }

    // Ctrl+W: the unsaved-changes question, then a start screen built afresh
    // whose "Load last file" names the playlist just closed (saved under a
    // new name); the next opening runs the plug-in's edited code.
    void close_the_playlist_and_open_again() {
        const QString playlist = work_.filePath("close.m3u");
        QFile::remove(playlist);
        QVERIFY(QFile::copy(fixture("small.m3u"), playlist));
        // A copy takes over the permissions of its source, so write access is set here whatever
        // the fixture's own mode is.
        QFile::setPermissions(playlist, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // The version text becomes the name of the plug-in's only function, so function_names()
        // tells which code was run. It is put between single quotes in the script and must not
        // contain one. The stream closes when the lambda ends, so the file is complete before the
        // next step.
        auto write_plugin = [](const QString& version) {
            std::ofstream out(get_plugins_dir() / "edited.py");
            out << "class Edited:\n"
                   "    def __init__(self, config_manager):\n"
                   "        self.name = 'edited'\n"
                   "    def get_functions(self):\n"
                   "        return [('"
                << version.toStdString() << "', lambda window: None)]\n"
                << "plugin_class = Edited\n";
        };
        auto function_names = [](PluginManager& manager) {
            QStringList names;
            for (const PluginFunction& f : manager.get_functions("edited")) names << QString::fromStdString(f.name);
            return names;
        };
        write_plugin("version 1");
        Program p;
        answer_dialog(playlist);
        QTest::mouseClick(p.start->load_button, Qt::LeftButton);
        p.settle();
        // A QPointer turns null when its object is deleted, which lets the case check further down
        // that the old editor is really gone.
        QPointer<EditorMainWindow> editor = p.editor();
        QVERIFY(editor);
        QCOMPARE(function_names(*p.start->plugin_manager), QStringList{"version 1"});

        // An edit, then Ctrl+W: asked first; "Cancel" stays in the editor.
        editor->document()->begin_snapshot();
        // The question that Ctrl+W brings up next depends on this edit, made inside a snapshot,
        // being counted as a change of the document.
        editor->data()->set("Added", Value::new_map());
        editor->document()->end_snapshot();
        QTest::keyClick(editor->list_view(), Qt::Key_W, Qt::ControlModifier);
        QApplication::processEvents();
        Popup* question = editor->unsaved_changes_popup();
        QVERIFY(question);
        QStringList buttons;
        for (QPushButton* b : question->findChildren<QPushButton*>()) buttons << b->text();
        // The extra parentheses keep the commas of the list from being taken as separators between
        // the macro's arguments.
        QCOMPARE(buttons, (QStringList{"Save", "Discard", "Cancel"}));
        QTest::mouseClick(question->findChild<QPushButton*>("cancel_button"), Qt::LeftButton);
        // Gives a screen change that was wrongly set off time to happen; checked at once, the next
        // line could pass too early.
        QTest::qWait(20);
        QCOMPARE(p.screens->current(), QStringLiteral("editor"));

        // Saved under another name, then closed: back at the start screen.
        const QString renamed = work_.filePath("renamed.m3u8");
        QFile::remove(renamed);
        answer_dialog(renamed);
        QTest::keyClick(editor->list_view(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        // Taken away right after the save, so that the prepared answer does not serve a later
        // dialog.
        FileDialog::set_open_hook({});
        QVERIFY(QFile::exists(renamed));
        while (Popup* top = Popup::top_popup(&p.window)) top->dismiss();
        QVERIFY(!editor->document()->is_modified());
        QVERIFY(editor->list_view()->hasFocus());  // the keys work again once the answer is read
        // The save has cleared the modified state, so this time the shortcut leads straight back
        // without a question.
        QTest::keyClick(editor->list_view(), Qt::Key_W, Qt::ControlModifier);
        // The change of screen need not be finished when the key click returns. The check is
        // repeated while events are processed, until it holds or time runs out.
        QTRY_COMPARE(p.screens->current(), QStringLiteral("start_window"));
        QTRY_VERIFY(!editor);  // the screen is gone
        QVERIFY(!p.editor());
        QCOMPARE(p.window.windowTitle(), QStringLiteral("Vestrel"));
        // No plug-in may stay loaded after the way back. The second opening below has to fill the
        // table again.
        QVERIFY(p.start->plugin_manager->plugins.empty());
        QVERIFY(p.start->last_button);
        QCOMPARE(p.start->last_button->text(), QStringLiteral("Load last file:\nrenamed.m3u8"));
        QCOMPARE(p.start->last_file, renamed);
        QVERIFY(p.start->new_button && p.start->load_button && p.start->config_button);
        QCOMPARE(p.start->findChildren<QPushButton*>().size(), 5);  // the old buttons went

        // The plug-in edited meanwhile: the next opening runs its new code.
        write_plugin("version 2");
        QTest::mouseClick(p.start->last_button, Qt::LeftButton);
        p.settle();
        QVERIFY(p.editor());
        QCOMPARE(QString::fromStdString(p.editor()->file_path()), renamed);
        // Had the code loaded for the first opening been used again, this would still say "version
        // 1".
        QCOMPARE(function_names(*p.start->plugin_manager), QStringList{"version 2"});

        // Unchanged, Ctrl+W asks nothing.
        QTest::keyClick(p.editor()->list_view(), Qt::Key_W, Qt::ControlModifier);
        // A question would keep the editor current, and this check would then run out of time.
        QTRY_COMPARE(p.screens->current(), QStringLiteral("start_window"));
    }

    void loading_popup_layout_and_last_message() {
        Program p;
        QString last_label;
        // Called directly, without a dialog. The second argument marks the file as new, and the
        // case does not create it.
        p.start->open_editor(work_.filePath("fresh.m3u"), true);
        auto* popup = p.start->loading_popup;
        QVERIFY(popup && popup->is_open());
        QCOMPARE(popup->title(), QStringLiteral("Loading..."));
        QCOMPARE(popup->size_hint().x, std::optional<double>(1.0));
        QCOMPARE(popup->size_hint().y, std::optional<double>(1.0));
        QVERIFY(!popup->auto_dismiss());
        QCOMPARE(popup->label->text(), QStringLiteral("Loading plugins..."));
        QCOMPARE(popup->label->font(), StyleManager::font(std::nullopt, StartWindow::LoadingPopup::kFontSize));
        QCOMPARE(popup->label->height(), 40);
        QCOMPARE(popup->progress->maximum(), 1);
        QCOMPARE(popup->progress->value(), 0);
        connect(popup, &Popup::dismissed, this, [&] { last_label = popup->label->text(); });

        // Neither a press nor Escape closes it.
        QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(2, 2));
        QTest::keyClick(popup, Qt::Key_Escape);
        QVERIFY(popup->is_open());
        FrameScheduler::instance().run_frame();  // the job runs in one piece
        // The job has finished in this frame, but its messages wait for the next one, so the label
        // still shows its first text.
        QCOMPARE(popup->label->text(), QStringLiteral("Loading plugins..."));
        QVERIFY(!p.editor());
        FrameScheduler::instance().run_frame();  // messages, then the finishing call
        // For a new file the success message is the last text. When a playlist is loaded, "Reading
        // ..." follows it, as load_playlist_records_before_loading() checks.
        QCOMPARE(last_label, QStringLiteral("Plugins loaded successfully!"));
        QVERIFY(p.editor());
    }

    void loading_popup_takes_every_press() {
        Program p;
        int dialogs = 0;
        FileDialog::set_open_hook([&](FileDialog& dlg) {
            ++dialogs;
            dlg.cancel();
        });
        // A real press, hit-tested by the window: it lands on whatever is on top there.
        auto press = [&](QPushButton* button) {
            // The button's centre is turned into window coordinates and the press is sent to the
            // window. Clicking the button directly, as other cases do, would deliver the press to
            // it even while a pop-up covers it.
            QPoint at = button->mapTo(&p.window, button->rect().center());
            QTest::mouseClick(p.window.windowHandle(), Qt::LeftButton, {}, at);
        };
        press(p.start->load_button);
        // Shows that such a press does reach the button when nothing covers it. Without this, the
        // unchanged count at the end would prove nothing.
        QCOMPARE(dialogs, 1);
        p.start->open_editor(work_.filePath("covered.m3u"), true);
        press(p.start->load_button);
        press(p.start->new_button);
        QCOMPARE(dialogs, 1);
    }

    void new_file_data() {
        QTest::addColumn<QString>("name");
        // The file is looked up under exactly this name afterwards, so the row also checks that no
        // extension is added.
        QTest::newRow("name without extension") << "list";
        QTest::newRow("with extension") << "mine.m3u";
        QTest::newRow("non-ASCII name") << "Κανάλια.m3u";
    }
    void new_file() {
        QFETCH(QString, name);
        QString path = work_.filePath(name);
        QFile::remove(path);
        Program p;
        QString title;
        FileDialog::Mode mode{};
        answer_dialog(path, &title, &mode);
        QTest::mouseClick(p.start->new_button, Qt::LeftButton);
        QCOMPARE(title, QStringLiteral("Create New M3U File"));
        QCOMPARE(mode, FileDialog::Mode::New);
        // Checked before settle(): the file is written and recorded during the click, ahead of the
        // loading.
        QCOMPARE(read_all(path), QByteArray("#EXTM3U\n"));
        QCOMPARE(last_file_in_config(), path.toStdString());
        p.settle();
        EditorMainWindow* editor = p.editor();
        QVERIFY(editor);
        QVERIFY(editor->is_new());
        QVERIFY(editor->data() && editor->data()->empty());
    }

    void new_file_over_existing_asks_first_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("cancel keeps the file") << "cancel_button" << false;
        QTest::newRow("replace empties it") << "replace_button" << true;
    }
    void new_file_over_existing_asks_first() {
        QFETCH(QString, answer);
        QFETCH(bool, replaced);
        QString path = work_.filePath("exists.m3u");
        QFile::remove(path);
        QVERIFY(QFile::copy(fixture("small.m3u"), path));
        // The "replace" row writes to this file, which would fail if the copy had taken over a
        // read-only mode.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        QByteArray before = read_all(path);
        Program p;
        QString config_before = config_text();
        answer_dialog(path);
        QTest::mouseClick(p.start->new_button, Qt::LeftButton);
        // Frames are run before looking for the question, to show that it stays open and that
        // nothing is opened or overwritten until it is answered.
        p.settle();
        Popup* ask = top_popup_titled(&p.window, "Warning");
        QVERIFY(ask);
        QVERIFY(popup_message(ask).contains("exists.m3u already exists."));
        QCOMPARE(read_all(path), before);
        QVERIFY(!p.start->loading_popup);
        // The data row names the button by its object name, not by its text.
        auto* button = ask->findChild<QPushButton*>(answer);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        p.settle();
        if (replaced) {
            QCOMPARE(read_all(path), QByteArray("#EXTM3U\n"));
            QCOMPARE(last_file_in_config(), path.toStdString());
            QVERIFY(p.editor() && p.editor()->is_new());
        } else {
            QCOMPARE(read_all(path), before);
            QCOMPARE(config_text(), config_before);
            QVERIFY(!p.editor());
            QCOMPARE(p.screens->current(), QStringLiteral("start_window"));
        }
    }

    void new_file_that_cannot_be_created() {
        // Longer than any file name the file system allows.
        QString path = work_.filePath(QString(300, 'n') + ".m3u");
        Program p;
        QString config_before = config_text();
        answer_dialog(path);
        QTest::mouseClick(p.start->new_button, Qt::LeftButton);
        p.settle();
        Popup* error = top_popup_titled(&p.window, "Error");
        QVERIFY(error);
        // "Could not create {path}: {reason}", the save's reason alone after it.
        const QString message = popup_message(error);
        const QString lead = QStringLiteral("Could not create %1: ").arg(path);
        // The comparison of lengths asks for some reason after the colon; startsWith() alone would
        // accept an empty one.
        QVERIFY2(message.startsWith(lead) && message.size() > lead.size(), qPrintable(message));
        QVERIFY2(!message.contains("Cannot save"), qPrintable(message));
        QCOMPARE(config_text(), config_before);
        QVERIFY(!p.start->loading_popup);
        QVERIFY(!p.editor());
        QCOMPARE(p.screens->current(), QStringLiteral("start_window"));
    }

    void unreadable_playlist_stays_on_start_screen() {
        QString path = work_.filePath("broken.json");
        QFile::remove(path);
        QVERIFY(QFile::copy(fixture("broken.json"), path));
        Program p;
        answer_dialog(path);
        QTest::mouseClick(p.start->load_button, Qt::LeftButton);
        p.settle();
        QVERIFY(!p.editor());
        // Stricter than the line before, since editor() is also null when a screen of another type
        // has that name.
        QVERIFY(!p.screens->has_screen("editor"));
        QCOMPARE(p.screens->current(), QStringLiteral("start_window"));
        QVERIFY(!p.start->loading_popup);
        Popup* error = top_popup_titled(&p.window, "Error");
        QVERIFY(error);
        QVERIFY2(popup_message(error).startsWith("Error loading file: "), qPrintable(popup_message(error)));
        // One open pop-up, the error, means that the loading pop-up has closed and that the error
        // was shown once.
        QCOMPARE(Popup::open_popups(&p.window).size(), 1);
        // The path is recorded although the file cannot be read, because recording comes before
        // loading.
        QCOMPARE(last_file_in_config(), path.toStdString());
        // The program goes on: a good playlist opens afterwards.
        error->dismiss();
        QString good = work_.filePath("after.m3u");
        QFile::remove(good);
        QVERIFY(QFile::copy(fixture("small.m3u"), good));
        answer_dialog(good);
        QTest::mouseClick(p.start->load_button, Qt::LeftButton);
        p.settle();
        QVERIFY(p.editor());
    }

    void cancel_changes_nothing_data() {
        QTest::addColumn<bool>("new_file");
        QTest::newRow("load") << false;
        QTest::newRow("new") << true;
    }
    void cancel_changes_nothing() {
        QFETCH(bool, new_file);
        Program p;
        QString before = config_text();
        // Taken before the click, so that a file created in spite of the cancelled dialog would
        // show up as a difference.
        QStringList files_before = QDir(work_.path()).entryList(QDir::Files);
        answer_dialog({});
        QTest::mouseClick(new_file ? p.start->new_button : p.start->load_button, Qt::LeftButton);
        p.settle();
        QCOMPARE(config_text(), before);
        QCOMPARE(QDir(work_.path()).entryList(QDir::Files), files_before);
        QVERIFY(!p.start->loading_popup);
        QVERIFY(!Popup::top_popup(&p.window));
        QCOMPARE(p.screens->current(), QStringLiteral("start_window"));
    }

    void load_last_file_data() {
        QTest::addColumn<bool>("present");
        QTest::newRow("file still there") << true;
        QTest::newRow("file deleted since start") << false;
    }
    void load_last_file() {
        QFETCH(bool, present);
        QString path = work_.filePath("last.m3u");
        QFile::remove(path);
        QVERIFY(QFile::copy(fixture("small.m3u"), path));
        // Must come before the Program is built, because the start screen made there offers its
        // "last file" button from this setting.
        ConfigManager().set(ConfigKey::last_file, path.toStdString());
        Program p;
        QVERIFY(p.start->last_button);
        QString before = config_text();
        // Deleted only after the start screen is built: the button is already there, so the
        // missing file has to be noticed when it is clicked.
        if (!present) QVERIFY(QFile::remove(path));
        QTest::mouseClick(p.start->last_button, Qt::LeftButton);
        if (present) {
            QVERIFY(p.start->loading_popup);
            p.settle();
            QVERIFY(p.editor());
            QCOMPARE(QString::fromStdString(p.editor()->file_path()), path);
        } else {
            QVERIFY(!p.start->loading_popup);
            Popup* error = top_popup_titled(&p.window, "Error");
            QVERIFY(error);
            QCOMPARE(popup_message(error), QStringLiteral("Last file not found."));
            p.settle();
            QVERIFY(!p.editor());
        }
        QCOMPARE(config_text(), before);  // nothing recorded either way
    }

    // "vestrel FILE": the opening sequence for FILE, recorded as Load does.
    void file_from_the_command_line() {
        const QString playlist = work_.filePath("given.m3u");
        QFile::remove(playlist);
        QVERIFY(QFile::copy(fixture("small.m3u"), playlist));
        {
            // The inner block ends this Program before the next one is built, so two never exist
            // side by side.
            Program p;
            const QString before = config_text();
            p.app->open_file(work_.filePath("missing.m3u"));
            Popup* error = top_popup_titled(&p.window, "Error");
            QVERIFY(error);
            QCOMPARE(popup_message(error), "File not found:\n" + work_.filePath("missing.m3u"));
            p.settle();
            QVERIFY(!p.editor());
            QCOMPARE(config_text(), before);
        }
        Program p;
        // Relative to the current folder, as a shell hands it over.
        const QString cwd = QDir::currentPath();
        // The folder is changed for the duration of the call only. The playlist still opens later,
        // so the relative name must be resolved inside open_file() and not while loading.
        QDir::setCurrent(work_.path());
        p.app->open_file("given.m3u");
        QDir::setCurrent(cwd);
        QVERIFY(p.start->loading_popup);
        // The full path is recorded although only "given.m3u" was passed, so the entry stays valid
        // from any other folder.
        QCOMPARE(last_file_in_config(), playlist.toStdString());
        p.settle();
        QVERIFY(p.editor());
        QCOMPARE(p.screens->current(), QStringLiteral("editor"));
        QCOMPARE(QString::fromStdString(p.editor()->file_path()), playlist);
        QVERIFY(p.editor()->data()->contains("News"));
    }

private:
    // Shared by the cases and deleted along with the test object. Files stay in it from case to
    // case, which is why the cases remove a name before they copy to it.
    QTemporaryDir work_;
};

QTEST_MAIN(TestOpening)
#include "test_opening.moc"
