// SPDX-License-Identifier: GPL-3.0-or-later
// The "Plugins" menu and the settings screen over real plug-in scripts that
// the test writes: the menu's structure, runs through its rows as undoable
// edits, failing plug-ins, the settings rows' geometry, Save and Cancel.
// Python's headers first: Qt defines "slots" as a macro.
#include <pybind11/embed.h>

#include <QtTest>

#include "app/bindings/editor_bindings.h"
#include "app/plugins/plugin_manager.h"
#include "app/settings/config_manager.h"
#include "app/settings/paths_module.h"
#include "app/ui/common/popup.h"
#include "app/ui/common/screen_manager.h"
#include "app/ui/common/style_manager.h"
#include "app/ui/editor/dropdown_menu_popup.h"
#include "app/ui/editor/editor_main_window.h"
#include "app/ui/file_dialog/file_dialog.h"
#include "app/ui/settings/config_window.h"
#include "tests/bindings/bindings_test_support.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace vestrel;
namespace fs = std::filesystem;

namespace {

// Python text of a str literal, enough for the test's names.
std::string py_quote(const std::string& s) { return "'" + s + "'"; }

// A plug-in script: display name and function names (each function appends
// its name to the root's "_channels" as a channel, or raises for "Boom").
std::string script(const std::string& name, const std::vector<std::string>& functions,
                   const std::string& get_functions_body = {}) {
    // Each function becomes one line of a Python list: "Add" gives ('Add', self.make('Add')),
    // indented by twelve blanks. With no functions the text stays empty and get_functions returns
    // an empty list, which is still valid Python.
    std::string fns;
    for (const std::string& f : functions)
        fns += "            (" + py_quote(f) + ", self.make(" + py_quote(f) + ")),\n";
    // make() takes f as an argument so that each run() keeps its own name. "Boom" is tested at the
    // end of the name and raises before window.data is touched, so such a run leaves nothing
    // behind. A get_functions_body replaces the whole method body and must bring its own eight
    // blanks of indentation and its final line break. The text ends at column 0, so a test can
    // append more module code after it.
    return "class P:\n"
           "    def __init__(self, config_manager, check_init=False):\n"
           "        self.name = " +
           py_quote(name) +
           "\n"
           "    def make(self, f):\n"
           "        def run(window):\n"
           "            if f.endswith('Boom'):\n"
           "                raise RuntimeError('boom from ' + f)\n"
           "            window.data.setdefault('_channels', []).append({'name': f, 'url': 'http://x/' + f, "
           "'group-title': ''})\n"
           "        return run\n"
           "    def get_functions(self):\n" +
           (get_functions_body.empty() ? "        return [\n" + fns + "        ]\n" : get_functions_body) +
           "plugin_class = P\n";
}

}  // namespace

// Renders one level of a menu as text so that a whole level can be compared at once: a submenu
// gets "> " before its label, an action stands as it is, and an entry holding neither is left out.
// The pointer is dereferenced unchecked, so it must not be null.
QStringList labels(const MenuStructureRef& m) {
    QStringList out;
    for (const MenuEntry& e : m->entries) {
        if (std::holds_alternative<MenuStructureRef>(e.value)) out << "> " + e.label;
        else if (std::holds_alternative<MenuAction>(e.value)) out << e.label;
    }
    return out;
}

// Searches a single level only and wants a submenu, so an action with the same label is passed
// over. The first match wins and null means there is none; deeper paths are walked by calling it
// again on the result.
MenuStructureRef sub(const MenuStructureRef& m, const QString& label) {
    for (const MenuEntry& e : m->entries)
        if (e.label == label && std::holds_alternative<MenuStructureRef>(e.value))
            return std::get<MenuStructureRef>(e.value);
    return nullptr;
}

// The counterpart of sub() for rows that run something. It returns the action by value, ready to
// be called on the spot, and a default-constructed one when no action on this level has the label.
MenuAction action(const MenuStructureRef& m, const QString& label) {
    for (const MenuEntry& e : m->entries)
        if (e.label == label && std::holds_alternative<MenuAction>(e.value)) return std::get<MenuAction>(e.value);
    return {};
}

// QtTest runs the private slots as tests, in the order they are declared, and pairs a slot with
// the one of the same name ending in "_data". The editor, manager, config, host window and work
// folder come from the fixture and are shared by all the tests, so each test sets up its plug-ins
// itself, mostly through load(). QObject has to stay the first base class, as moc requires it.
class TestPluginsMenuAndSettings : public QObject, private test::EditorWindowFixture {
    Q_OBJECT
private slots:
    // Runs once before the tests. The check of HOME must come first: the config file is deleted
    // further down and load() empties the plug-ins folder, which would hit a user's real files.
    // QFAIL returns here, and QtTest then skips the tests.
    void initTestCase() {
        if (!qEnvironmentVariable("HOME").contains("test-home")) QFAIL("run this test through ctest");
        style_manager().set_style(true);
        playlist_ = work_.filePath("small.m3u");
        QVERIFY(QFile::copy(qEnvironmentVariable("VESTREL_FIXTURES") + "/opening/small.m3u", playlist_));
        // QFile::copy carries the permissions of the source over, so a read-only fixture would
        // otherwise give a playlist that cannot be written.
        QFile::setPermissions(playlist_, QFile::ReadOwner | QFile::WriteOwner);
        fs::remove(get_config_file());
        start_host(1600);
    }

    // Runs after each test and after each data row, also when one has failed half-way, so that no
    // editor or open popup reaches the next one.
    void cleanup() {
        editor_.reset();
        // Walks a copy of the list, because dismissing a popup may take it out of the active ones.
        // The loop below asks for the top popup afresh each time for the same reason.
        for (DropDownMenuPopup* p : std::vector<DropDownMenuPopup*>(DropDownMenuPopup::_active_popups())) p->dismiss();
        while (Popup* p = Popup::top_popup(&window_)) p->dismiss();
    }

    void menu_structure_data() {
        QTest::addColumn<QStringList>("scripts");  // "stem|name|f1,f2"
        QTest::addColumn<QStringList>("top");
        QTest::addColumn<QStringList>("inner");  // "path>path: rows"
        // Display names and function names share one tree: the function "Audio/Fix2" of the
        // plug-in "Tools" lands in the Audio submenu that "Tools/Audio" has already made, behind
        // Normalize and Fix.
        QTest::newRow("tools_audio_video")
            << QStringList{"a|Tools/Audio|Normalize,Fix", "b|Tools/Video|Crop", "c|Tools|Audio/Fix2,Clean"}
            << QStringList{"> Tools"}
            << QStringList{"Tools: > Audio,> Video,Clean", "Tools>Audio: Normalize,Fix,Fix2", "Tools>Video: Crop"};
        // Each single slash opens a level, so "A/B/Run" gives two submenus and one action, while
        // "Top" stays directly under the plug-in.
        QTest::newRow("nested_function_names") << QStringList{"a|Plain|A/B/Run,Top"} << QStringList{"> Plain"}
                                               << QStringList{"Plain: > A,Top", "Plain>A: > B", "Plain>A>B: Run"};
        // The second "One" neither adds a row nor moves the first one behind "Two".
        QTest::newRow("same_function_twice_keeps_first_place")
            << QStringList{"a|P|One,Two,One"} << QStringList{"> P"} << QStringList{"P: One,Two"};
        // "//" is a "/" of the label itself, in display names and function names.
        QTest::newRow("doubled_slash_is_a_literal_slash")
            << QStringList{"a|X//Y|Go", "b|X|Y/Go"} << QStringList{"> X/Y", "> X"}
            << QStringList{"X/Y: Go", "X: > Y", "X>Y: Go"};
        // Slashes are paired from the left: in "In///Out/Run" the first two make the "/" of the
        // label "In/", the third separates it from "Out". "Tail//" ends in a literal slash and
        // opens no submenu.
        QTest::newRow("slashes_in_function_names")
            << QStringList{"a|P|AC//DC,In///Out/Run,Tail//"} << QStringList{"> P"}
            << QStringList{"P: AC/DC,> In/,Tail/", "P>In/: > Out", "P>In/>Out: Run"};
        // Nothing follows the last "|", so the script's function list is empty; the plug-in still
        // gets its submenu, with no rows in it.
        QTest::newRow("no_functions_still_a_row")
            << QStringList{"a|Empty|"} << QStringList{"> Empty"} << QStringList{"Empty: "};
        QTest::newRow("none") << QStringList{} << QStringList{} << QStringList{};
    }
    // Turns each coded row into script files, loads them and compares the top level, then every
    // submenu named in "inner".
    void menu_structure() {
        QFETCH(QStringList, scripts);
        QFETCH(QStringList, top);
        QFETCH(QStringList, inner);
        std::vector<std::pair<std::string, std::string>> files;
        for (const QString& s : scripts) {
            QStringList parts = s.split('|');
            std::vector<std::string> fns;
            for (const QString& f : parts[2].split(',', Qt::SkipEmptyParts)) fns.push_back(f.toStdString());
            files.emplace_back(parts[0].toStdString() + ".py", script(parts[1].toStdString(), fns));
        }
        load(files);
        // Built without an editor, the menu holds the plug-in rows alone; given one, it ends with
        // the reload and log rows that the next test expects.
        MenuStructureRef menu = EditorMainWindow::populate_plugins_structure(manager_.get());
        QCOMPARE(labels(menu), top);
        for (const QString& line : inner) {
            // "Tools>Audio: Normalize,Fix,Fix2" splits at the first ": " into the path
            // "Tools>Audio" and the rows to compare. The path is then followed from the top, one
            // sub() for each part.
            const QString path = line.section(": ", 0, 0);
            MenuStructureRef at = menu;
            for (const QString& part : path.split('>')) {
                at = sub(at, part);
                // Has to be checked at each step, since the next sub() or labels() would
                // dereference a null; the message shows which expected line had the wrong path.
                QVERIFY2(at, qPrintable(line));
            }
            QCOMPARE(labels(at).join(','), line.section(": ", 1));
        }
    }

    // Bad raises while its functions are listed, and Garbage returns a pair whose second value is
    // 42, which cannot be called. Each keeps its row with a single "(failed)" entry that opens an
    // error popup when chosen, and Good is listed as usual.
    void failing_plugins_show_failed_and_the_rest_work() {
        load({{"a.py", script("Bad", {}, "        raise ValueError('no list')\n")},
              {"b.py", script("Garbage", {}, "        return [('x', 42)]\n")},
              {"c.py", script("Good", {"Add"})}});
        // open_editor() answers with the reason when it fails, so an empty text means the editor
        // is there and editor_ can be used.
        const QString not_opened = open_editor();
        QVERIFY2(not_opened.isEmpty(), qPrintable(not_opened));
        MenuStructureRef menu = EditorMainWindow::populate_plugins_structure(manager_.get(), editor_.get());
        QCOMPARE(labels(menu), (QStringList{"> Bad", "> Garbage", "> Good", "Reload plug-ins", "Plug-in log"}));
        QCOMPARE(labels(sub(menu, "Bad")), QStringList{"(failed)"});
        QCOMPARE(labels(sub(menu, "Garbage")), QStringList{"(failed)"});
        action(sub(menu, "Bad"), "(failed)")();
        QCOMPARE(Popup::top_popup(&window_)->title(), QStringLiteral("Error"));
        Popup::top_popup(&window_)->dismiss();
        QCOMPARE(labels(sub(menu, "Good")), QStringList{"Add"});
    }

    // Runs a plug-in function through its menu action, takes it back with a single undo, then runs
    // one that raises.
    void a_run_is_one_undoable_edit_and_a_failure_an_error() {
        load({{"a.py", script("Edit/Tools", {"Add", "Boom"})}});
        const QString not_opened = open_editor();
        QVERIFY2(not_opened.isEmpty(), qPrintable(not_opened));
        // The count before the run is the reference for both directions: one more after "Add", the
        // same again after undo.
        const std::size_t rows = editor_->list_controller()->items.size();
        editor_->open_plugins_menu();
        QCOMPARE(DropDownMenuPopup::_active_popups().back()->title(), QStringLiteral("Plugins"));
        // The popup above is only checked for its title; the rows are run from a structure built
        // here with the same manager and editor. The display name "Edit/Tools" makes two levels,
        // hence the two calls of sub().
        MenuStructureRef menu = EditorMainWindow::populate_plugins_structure(manager_.get(), editor_.get());
        MenuStructureRef tools = sub(sub(menu, "Edit"), "Tools");
        QVERIFY(tools);
        action(tools, "Add")();
        QCOMPARE(editor_->list_controller()->items.size(), rows + 1);
        QVERIFY(editor_->document()->is_modified());
        // One undo must bring back both the row count and the unmodified state; a run recorded as
        // several edits would fail one of the checks below.
        QVERIFY(editor_->undo());
        QCOMPARE(editor_->list_controller()->items.size(), rows);
        QVERIFY(!editor_->document()->is_modified());

        action(tools, "Boom")();
        Popup* error = Popup::top_popup(&window_);
        QVERIFY(error);
        QCOMPARE(error->title(), QStringLiteral("Error"));
        // An override cursor set for the duration of a run has to be gone on the failing path too,
        // or the application would keep showing it.
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        // A failed run that changed nothing records nothing.
        QVERIFY(!editor_->document()->is_modified());
    }

    // Checks the column widths at the width the screen was made for and at a larger one: the
    // columns keep their size and only the margins grow.
    void settings_rows_geometry_at_1600() {
        load({{"a.py", script("A", {})}, {"b.py", script("B", {})}});
        // The settings screen lists what available_plugins holds, so the scan has to be stored
        // before the screen is made.
        manager_->available_plugins = manager_->scan_plugins();
        ConfigWindow screen(config_.get(), manager_.get(), 1600);
        screen.resize(1600, 800);
        screen.show();
        // Layouts are applied through the event loop; positions read before this could still be
        // the old ones.
        QApplication::processEvents();
        QCOMPARE(screen.CENTER_WIDTH, 800);
        QCOMPARE(screen.plugin_widgets.size(), std::size_t{2});
        for (int width : {1600, 2000}) {
            screen.resize(width, 800);
            QApplication::processEvents();
            for (const auto& [stem, row] : screen.plugin_widgets) {
                QCOMPARE(row.checkbox->width(), 40);
                QCOMPARE(row.label->width(), 800);
                QCOMPARE(row.settings_btn->width(), 100);
                QCOMPARE(row.label->height(), 40);
                // The block of the three columns stands centred in its row.
                QWidget* r = row.label->parentWidget();
                // The three columns are 40 + 800 + 100 = 940 wide with no gap between them, which
                // is why the button starts 840 after the checkbox. A row of 1600 would leave 330
                // on either side; one pixel of difference is allowed for widths that do not halve
                // evenly.
                const int left = row.checkbox->x(), right = r->width() - (row.settings_btn->x() + 100);
                QVERIFY2(std::abs(left - right) <= 1, qPrintable(QString::number(left) + " " + QString::number(right)));
                QCOMPARE(row.settings_btn->x() - row.checkbox->x(), 840);
            }
            QCOMPARE(screen.install_btn->width(), 800);
        }
    }

    // Cancel must leave the file as it was byte for byte, and Save must write the flags and the
    // ticked plug-ins in the file's own form.
    void save_and_cancel_effects_on_config_file() {
        load({{"a.py", script("A", {})}, {"b.py", script("B", {})}});
        manager_->available_plugins = manager_->scan_plugins();
        // As from the start screen: no plug-in objects are made yet.
        manager_->plugins.clear();
        config_->set(ConfigKey::dark_mode, "true");
        // "ghost" has no script and therefore no row. Since Save writes the ticked rows in their
        // order on the screen, "b,ghost,a" becomes "a,b" in the file.
        config_->set_enabled_plugins({"b", "ghost", "a"});
        ScreenManager screens;
        // Gives Cancel and Save a screen of that name to go back to.
        screens.add_widget(new Screen(QStringLiteral("start_window")));
        auto* screen = new ConfigWindow(config_.get(), manager_.get(), 1600);
        screens.add_widget(screen);
        screens.set_current(QStringLiteral("config"));
        QVERIFY(screen->dark_mode_cb->isChecked());
        // Read after the settings above are made and the screen is built, so the comparison after
        // Cancel covers only what the screen did.
        const std::string before = read_config();
        screen->plugin_widgets[0].second.checkbox->setChecked(false);
        QTest::mouseClick(screen->cancel_btn, Qt::LeftButton);
        QCOMPARE(screens.current(), QStringLiteral("start_window"));
        QCOMPARE(read_config(), before);

        screen->plugin_widgets[0].second.checkbox->setChecked(true);
        QTest::mouseClick(screen->save_btn, Qt::LeftButton);
        QCOMPARE(screens.current(), QStringLiteral("start_window"));
        const std::string after = read_config();
        QVERIFY2(after.find("dark_mode = True") != std::string::npos, after.c_str());
        QVERIFY2(after.find("enabled = a,b") != std::string::npos, after.c_str());

        // With every row unticked the list of enabled plug-ins must be written as empty, not left
        // at the previous "a,b". save_config() is called directly here, without the button.
        for (const auto& [stem, row] : screen->plugin_widgets) row.checkbox->setChecked(false);
        screen->dark_mode_cb->setChecked(false);
        screen->save_config();
        QVERIFY(read_config().find("dark_mode = False") != std::string::npos);
        // Both spellings of an empty value are accepted, with and without the blank after "=".
        QVERIFY(read_config().find("enabled = \n") != std::string::npos ||
                read_config().find("enabled =\n") != std::string::npos);
    }

    // The lossless row: after the dark-mode row and laid out like it, its
    // one line saying what each form does; ticked unless config.cfg holds
    // the plain form, written by Save only, and what the editor reads a
    // playlist with afterwards.
    void lossless_row_data() {
        QTest::addColumn<QString>("stored");  // the line in [GENERAL], empty: none
        QTest::addColumn<bool>("ticked");
        // An empty "stored" leaves just a blank line in [GENERAL], so the key is really absent and
        // the default applies.
        QTest::newRow("missing key keeps everything") << "" << true;
        QTest::newRow("explicit False stays plain") << "lossless = False" << false;
        QTest::newRow("lower-case false") << "lossless = false" << false;
        QTest::newRow("True") << "lossless = True" << true;
        // Only a false value switches to the plain form; "yes" counts as ticked just as "True"
        // does.
        QTest::newRow("yes") << "lossless = yes" << true;
    }
    void lossless_row() {
        QFETCH(QString, stored);
        QFETCH(bool, ticked);
        // Each data row gets a config file of its own, named by its tag, so neither the fixture's
        // config nor another row's saved value can influence it.
        const std::string cfg =
            work_.filePath(QStringLiteral("lossless-%1.cfg").arg(QTest::currentDataTag())).toStdString();
        {
            // The braces around the stream close it, so the text is on disk before the config is
            // read from the file.
            std::ofstream out(cfg);
            out << "[GENERAL]\nlast_file = \ndark_mode = True\n"
                << stored.toStdString() << "\n\n[PLUGINS]\nenabled = \n";
        }
        const QString m3u = work_.filePath("header.m3u");
        {
            QFile f(m3u);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(
                "#EXTM3U x-tvg-url=\"http://epg/guide.xml\" refresh=\"3600\"\n#EXTINF:-1 tvg-chno=\"7\",A\nhttp://a\n");
        }
        // The plain form keeps the header's guide address alone.
        auto header_read = [&](ConfigManager& config) {
            // Opens the playlist anew on each call, because the setting shows in how a file is
            // read. The "refresh" attribute is the marker: it survives only in the lossless form.
            // The result is false too when no editor or no header comes out.
            QString error;
            std::unique_ptr<EditorMainWindow> editor(
                EditorMainWindow::create(m3u.toStdString(), false, &config, nullptr, &error, &window_));
            const Value* header = editor ? editor->data()->find("_m3u_header") : nullptr;
            return header && header->str().find("refresh") != std::string_view::npos;
        };
        auto file_text = [&] {
            std::ifstream in(cfg);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        const std::string before = file_text();
        ConfigManager config(cfg);
        QCOMPARE(config.lossless(), ticked);
        QCOMPARE(header_read(config), ticked);
        ConfigWindow screen(&config, manager_.get(), 1600);
        screen.resize(1600, 800);
        screen.show();
        QApplication::processEvents();
        QCOMPARE(screen.lossless_cb->isChecked(), ticked);
        QWidget* dark_row = screen.dark_mode_cb->parentWidget();
        QWidget* row = screen.lossless_cb->parentWidget();
        QLabel* plugins = nullptr;
        for (QLabel* l : screen.findChildren<QLabel*>())
            if (l->text() == QStringLiteral("Plugins:")) plugins = l;
        QVERIFY(plugins);
        // Rows stand 10 pixels apart, so the lossless row starts 10 below the end of the dark-mode
        // row.
        QCOMPARE(row->y(), dark_row->y() + dark_row->height() + 10);
        QVERIFY(row->y() < plugins->y());
        // Both positions are relative to the checkbox's own row, so equal geometry means the two
        // boxes line up in one column.
        QCOMPARE(screen.lossless_cb->geometry(), screen.dark_mode_cb->geometry());
        QLabel* label = nullptr;
        for (QLabel* l : row->findChildren<QLabel*>()) label = l;
        QVERIFY(label);
        QCOMPARE(label->text(),
                 QStringLiteral("Keep every line of M3U playlists (unticked: plain M3U, channel fields only)"));
        QCOMPARE(label->size(), QSize(800, 40));
        // One line at that width.
        QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->width());

        // Flipped and cancelled: nothing written, nothing read differently.
        screen.lossless_cb->setChecked(!ticked);
        QTest::mouseClick(screen.cancel_btn, Qt::LeftButton);
        QCOMPARE(config.lossless(), ticked);
        QCOMPARE(file_text(), before);

        // Flipped and saved: written as a flag, and the next reading follows.
        screen.lossless_cb->setChecked(!ticked);
        // The box was set again just before, so the result does not depend on what Cancel leaves
        // in it.
        QTest::mouseClick(screen.save_btn, Qt::LeftButton);
        QCOMPARE(config.lossless(), !ticked);
        // The flag is written in Python's spelling, whatever stood there: "lossless = yes" is
        // ticked, is flipped and becomes "lossless = False".
        const std::string written = std::string("lossless = ") + (ticked ? "False" : "True");
        QVERIFY2(file_text().find(written) != std::string::npos, file_text().c_str());
        QCOMPARE(header_read(config), !ticked);
        // A second manager on the same file shows that the value reached the disk and not just the
        // first one's memory.
        ConfigManager again(cfg);
        QCOMPARE(again.lossless(), !ticked);
    }

    // The player row: the stored command in the field, the player that
    // would be found on PATH as its hint while it is empty; written by Save
    // only, trimmed, and empty again to go back to the player found.
    void player_row_data() {
        QTest::addColumn<QString>("stored");       // player_command in [GENERAL]
        QTest::addColumn<QStringList>("on_path");  // programs in the only PATH folder
        QTest::addColumn<QString>("hint");         // the placeholder: a file of PATH, or a text
        // The programs are created with vlc first, so mpv as the hint shows a fixed preference and
        // not the order in the folder.
        QTest::newRow("mpv before vlc") << "" << QStringList{"vlc", "mpv"} << "mpv";
        QTest::newRow("the last resort") << "" << QStringList{"xdg-open", "not-a-player"} << "xdg-open";
        QTest::newRow("none found") << "" << QStringList{"not-a-player"}
                                    << "none found: install mpv or VLC, or name your player";
        // A stored command does not suppress the hint: the field shows the command, and the
        // placeholder still names the vlc that was found.
        QTest::newRow("a command of the user's") << "\"/opt/my player/mpv\" --fs" << QStringList{"vlc"} << "vlc";
    }
    void player_row() {
        QFETCH(QString, stored);
        QFETCH(QStringList, on_path);
        QFETCH(QString, hint);
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        for (const QString& name : on_path) {
            QFile f(bin.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("#!/bin/sh\n");
            f.close();
            // The owner's execute permission is what makes the small script a program that can be
            // found and run.
            QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        const QByteArray path_before = qgetenv("PATH");
        // PATH is replaced, not extended, so a player installed on the machine running the test
        // cannot turn up as the hint.
        qputenv("PATH", bin.path().toUtf8());
        // QVERIFY and QCOMPARE return from the test when they fail. The destructor puts PATH back
        // on every way out, so later tests do not run with the temporary folder.
        struct RestorePath {
            QByteArray value;
            ~RestorePath() { qputenv("PATH", value); }
        } restore{path_before};
        // The data row gives only a program name, as the folder is not known there: "mpv" becomes
        // its full path in the temporary folder. The "none found" text is left as it is.
        if (!hint.startsWith(QLatin1String("none"))) hint = bin.filePath(hint);

        const std::string cfg =
            work_.filePath(QStringLiteral("player-%1.cfg").arg(QTest::currentDataTag())).toStdString();
        {
            std::ofstream out(cfg);
            out << "[GENERAL]\nlast_file = \ndark_mode = True\nplayer_command = " << stored.toStdString()
                << "\n\n[PLUGINS]\nenabled = \n";
        }
        auto file_text = [&] {
            std::ifstream in(cfg);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        const std::string before = file_text();
        ConfigManager config(cfg);
        ConfigWindow screen(&config, manager_.get(), 1600);
        screen.resize(1600, 800);
        screen.show();
        QApplication::processEvents();
        QLineEdit* field = screen.player_edit;
        QVERIFY(field);
        QCOMPARE(field->text(), stored);
        QCOMPARE(field->placeholderText(), hint);
        QCOMPARE(field->accessibleName(), QStringLiteral("Player command"));
        // Below the lossless row, inside the centre column.
        QWidget* row = field->parentWidget()->parentWidget();
        QWidget* lossless_row = screen.lossless_cb->parentWidget();
        // The field sits in the centre column and that column in the row, hence the two steps up
        // from the field to compare the rows.
        QCOMPARE(row->y(), lossless_row->y() + lossless_row->height() + 10);
        QCOMPARE(field->parentWidget()->width(), screen.CENTER_WIDTH);
        QVERIFY(field->width() > screen.CENTER_WIDTH / 2);

        // Typed and cancelled: nothing written.
        field->setText(QStringLiteral("cvlc"));
        QTest::mouseClick(screen.cancel_btn, Qt::LeftButton);
        QCOMPARE(file_text(), before);
        // The value held in memory is checked as well as the file, since Cancel must change
        // neither.
        QCOMPARE(QString::fromStdString(config.get(ConfigKey::player_command)), stored);

        // Typed and saved: written without the blanks around it, read back so.
        field->setText(QStringLiteral("  \"/usr/local/bin/mpv\" --fs  "));
        QTest::mouseClick(screen.save_btn, Qt::LeftButton);
        // Only the outer blanks go; the quotes around the path and the blank before "--fs" belong
        // to the command and stay.
        QCOMPARE(config.get(ConfigKey::player_command), std::string("\"/usr/local/bin/mpv\" --fs"));
        QCOMPARE(ConfigManager(cfg).get(ConfigKey::player_command), std::string("\"/usr/local/bin/mpv\" --fs"));

        // Emptied and saved: the player found is used again.
        field->clear();
        screen.save_config();
        QCOMPARE(ConfigManager(cfg).get(ConfigKey::player_command), std::string());
        QVERIFY2(file_text().find("player_command = \n") != std::string::npos ||
                     file_text().find("player_command =\n") != std::string::npos,
                 file_text().c_str());
    }

    // The settings screen's "Reload plug-ins": a script copied in meanwhile
    // gets its row, a broken one is named and left out, a tick not yet saved
    // stays, and the next run of a function uses the code now in the file.
    void settings_screen_reload() {
        load({{"a.py", script("A", {"Add"})}});
        manager_->available_plugins = manager_->scan_plugins();
        // Starts with nothing enabled, so the tick set below exists only in the checkbox, and the
        // empty list at the end proves that reloading did not save it.
        config_->set_enabled_plugins({});
        ConfigWindow screen(config_.get(), manager_.get(), 1600, &window_);
        screen.resize(window_.size());
        screen.show();
        QVERIFY(screen.reload_btn && screen.reload_btn->isEnabled());
        screen.plugin_widgets.at(0).second.checkbox->setChecked(true);
        const fs::path dir = get_plugins_dir();
        // Each temporary stream closes at the end of its statement, so the scripts are complete on
        // disk when the reload reads them.
        std::ofstream(dir / "a.py") << script("A", {"Added later"});
        std::ofstream(dir / "b.py") << "plugin_class = undefined_name\n";
        std::ofstream(dir / "c.py") << script("C", {});
        QTest::mouseClick(screen.reload_btn, Qt::LeftButton);
        std::map<std::string, bool> rows;
        for (const auto& [stem, row] : screen.plugin_widgets) rows[stem] = row.checkbox->isChecked();
        // a keeps its unsaved tick, c arrives unticked, and b has no row because its script fails
        // while it is being run.
        QCOMPARE(rows, (std::map<std::string, bool>{{"a", true}, {"c", false}}));
        Popup* error = Popup::top_popup(&window_);
        QVERIFY(error);
        QCOMPARE(error->title(), QStringLiteral("Error"));
        QVERIFY(error->findChild<QLabel*>("popup_message")->text().contains("b: name 'undefined_name' is not defined"));
        error->dismiss();
        std::vector<std::string> names;
        // Functions are asked for by the display name "A", not by the stem "a". The old "Add" must
        // be gone, or the code from before the reload would still be in use.
        for (const PluginFunction& f : manager_->get_functions("A")) names.push_back(f.name);
        QCOMPARE(names, std::vector<std::string>{"Added later"});
        // Nothing is written before "Save".
        QVERIFY(config_->get_enabled_plugins().empty());
    }

    void settings_button_only_with_a_settings_operation() {
        // The statement added to own.py runs after the class is complete and gives it the settings
        // operation. strict.py has the operation as well, but its constructor takes no check_init
        // argument, and its button is expected to be disabled like that of plain.py, which has no
        // operation.
        load({{"plain.py", script("Plain", {})},
              {"own.py", script("Own", {}) + "P._open_plugin_config_menu_ = lambda self, parent: "
                                             "setattr(P, 'opened', parent)\n"},
              {"strict.py",
               "class S:\n    def __init__(self, config_manager):\n        self.name = 's'\n"
               "    def get_functions(self): return []\n"
               "    def _open_plugin_config_menu_(self, parent): pass\nplugin_class = S\n"}});
        manager_->available_plugins = manager_->scan_plugins();
        ConfigWindow screen(config_.get(), manager_.get(), 1600);
        std::map<std::string, bool> enabled;
        for (const auto& [stem, row] : screen.plugin_widgets) enabled[stem] = row.settings_btn->isEnabled();
        QCOMPARE(enabled, (std::map<std::string, bool>{{"own", true}, {"plain", false}, {"strict", false}}));
    }

    // A plug-in's own settings receive the settings screen in its Python
    // form, which asks as the editor window does and waits for the answers.
    void settings_operation_asks_through_the_screen() {
        // The script cannot assert on the C++ side, so it writes what it sees into the config
        // section ASKS, and the test reads the values back once the call has returned.
        load({{"asks.py", R"(class Asks:
    def __init__(self, config_manager, check_init=False):
        self.name = "asks"
        self.config_manager = config_manager
    def get_functions(self):
        return []
    def _open_plugin_config_menu_(self, parent):
        store = self.config_manager
        store.set("kind", type(parent).__name__, section="ASKS")
        store.set("same_store", str(parent.config_manager is store), section="ASKS")
        answer = parent.ask_values("Token", [{"key": "token", "default": "abc"}])
        if answer is not None and parent.confirm("Store it?", "Store " + answer["token"] + "?"):
            store.set("token", answer["token"], section="ASKS")
        store.set("file", str(parent.choose_file("Key file", ["*.key"])), section="ASKS")
plugin_class = Asks
)"}});
        manager_->available_plugins = manager_->scan_plugins();
        auto* screen = new ConfigWindow(config_.get(), manager_.get(), 1600, &window_);
        screen->resize(window_.size());
        screen->show();
        QPushButton* settings = screen->plugin_widgets.at(0).second.settings_btn;
        QVERIFY(settings->isEnabled());
        QStringList asked;
        // The plug-in waits for each answer inside the click on its settings button, so the
        // answers have to be arranged beforehand. A timer polls every 10 ms for a popup with the
        // expected title and presses its "ok".
        auto answer_ok = [&](const QString& title) {
            auto* timer = new QTimer(this);
            timer->setInterval(10);
            connect(timer, &QTimer::timeout, this, [&, timer, title] {
                Popup* p = Popup::top_popup(&window_);
                // Both timers run from the start; each ignores a popup that is not its own and
                // looks again at the next tick.
                if (!p || p->title() != title) return;
                // Stopped before the click, so that it cannot fire again while the click is being
                // handled.
                timer->stop();
                timer->deleteLater();
                asked << title;
                QTest::mouseClick(p->findChild<QPushButton*>("ok"), Qt::LeftButton);
            });
            timer->start();
        };
        answer_ok("Token");
        answer_ok("Store it?");
        // The hook removes itself first and so answers one dialog only. Cancelling makes
        // choose_file() return None, which the script stores as the text "None".
        FileDialog::set_open_hook([](FileDialog& dlg) {
            FileDialog::set_open_hook({});
            dlg.cancel();
        });
        // Returns only when the plug-in's function is through with all its questions, so the
        // recorded values can be checked right after it.
        QTest::mouseClick(settings, Qt::LeftButton);
        QCOMPARE(asked, (QStringList{"Token", "Store it?"}));
        QCOMPARE(QString::fromStdString(config_->get("kind", "", "ASKS")), QStringLiteral("ConfigWindow"));
        QCOMPARE(QString::fromStdString(config_->get("same_store", "", "ASKS")), QStringLiteral("True"));
        // The popup was confirmed without typing, so the default "abc" is what comes back and is
        // stored.
        QCOMPARE(QString::fromStdString(config_->get("token", "", "ASKS")), QStringLiteral("abc"));
        QCOMPARE(QString::fromStdString(config_->get("file", "", "ASKS")), QStringLiteral("None"));
        QVERIFY(!Popup::top_popup(&window_));
        delete screen;
    }

private:
    // Reads the file from disk on each call, so the tests see what was really written. A file that
    // cannot be opened gives an empty string.
    std::string read_config() {
        std::ifstream in(get_config_file());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Makes the given scripts the only ones in the plug-ins folder and loads them. Any open editor
    // is closed first, so a test that needs one has to call open_editor() after this.
    void load(const std::vector<std::pair<std::string, std::string>>& files) {
        editor_.reset();
        fs::path dir = get_plugins_dir();
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
        for (const auto& [name, text] : files) std::ofstream(dir / name) << text;
        manager_->load_plugins();
        // The menu follows the table's order; put it in the order the test
        // wrote the scripts, not the file system's.
        PluginTable ordered;
        // Takes the files in the order written and looks up the loaded entry whose stem plus ".py"
        // is the file name: "a.py" finds the entry with stem "a", whatever its display name. A
        // file without an entry is simply passed over.
        for (const auto& [file, text] : files)
            for (auto& [name, entry] : manager_->plugins)
                if (entry.stem + ".py" == file) ordered.set(name, entry);
        manager_->plugins = std::move(ordered);
    }
};

// Supplies main() with an application object and runs the slots. The .moc file is included below
// because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestPluginsMenuAndSettings)
#include "test_plugins_menu_and_settings.moc"
