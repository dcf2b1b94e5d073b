// SPDX-License-Identifier: GPL-3.0-or-later
// A user whose system speaks German (LANG=de_DE.UTF-8) gets the program's
// German texts and Qt's own: the start screen, the editor's toolbar, the
// counts with their plural forms, a standard button of Qt.
#include "app/plugins/plugin_manager.h"
#include "app/ui/common/emw_icon_button.h"
#include "app/ui/common/frame_scheduler.h"
#include "app/ui/common/notice.h"
#include "app/ui/common/popup.h"
#include "app/ui/common/style_manager.h"
#include "app/ui/common/translations.h"
#include "app/ui/editor/dropdown_menu_popup.h"
#include "app/ui/editor/editor_main_window.h"
#include "app/ui/editor/path_bar.h"
#include "app/ui/start/start_window.h"
#include "app/ui/start/vestrel_app.h"
#include "tests/ui/fresh_home.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <memory>

using namespace vestrel;

// Builds the real windows under a German locale and compares the texts they show with literals.
// main() sets the environment, creates the application and installs the translations, in that
// order, before a widget exists; initTestCase() then sets up a fresh home directory for the tests.
// That one temporary directory also holds the playlist and the plug-in folder used by the editor
// test. The last two tests need no window: they check plural forms and Qt's own catalogue.
class TestGerman : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void start_screen();
    void editor();
    void counts_take_their_plural_forms_data();
    void counts_take_their_plural_forms();
    void qt_standard_buttons();

private:
    // Belongs to the test object, so it outlives the windows that the tests create and destroy.
    QTemporaryDir home_;
};

void TestGerman::initTestCase() {
    QVERIFY(home_.isValid());
    test::use_fresh_home(home_);
}

void TestGerman::start_screen() {
    // Declared before the app, which gets the bare pointer, so the window is destroyed after it.
    auto window = std::make_unique<QWidget>();
    VestrelApp app(window.get());
    app.build();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Work put off to the next frame must be done before the texts are read.
    FrameScheduler::instance().run_frame();
    StartWindow* start = app.start_window();
    QCOMPARE(start->new_button->text(), QStringLiteral("Neue M3U-Datei"));
    QCOMPARE(start->load_button->text(), QStringLiteral("M3U-Datei laden"));
    QCOMPARE(start->config_button->text(), QStringLiteral("Einstellungen"));
    // Done while the window still lives, so that no pointer to it is left behind for the next
    // test.
    set_main_window(nullptr);
}

void TestGerman::editor() {
    const QString path = home_.filePath("liste.m3u");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // "Eins" is in the group News and "Zwei" in none. That gives the counts checked below: one
    // group and one channel at the top level, two channels in all.
    f.write("#EXTM3U\n#EXTINF:-1 group-title=\"News\",Eins\nhttp://a.example/1\n#EXTINF:-1,Zwei\nhttp://a.example/2\n");
    // Flushes the text to disk before the editor opens the file.
    f.close();
    EditorMainWindow w(path.toStdString(), false, nullptr, nullptr);
    w.resize(1600, 800);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    FrameScheduler::instance().run_until_idle(2.0);
    QCOMPARE(w.toolbar_buttons()[0]->toolTip(), QStringLiteral("Hinzufügen (Einfg, Strg+N)"));
    // The buttons are found by position, so this and the line above depend on the order of the
    // toolbar: a button inserted earlier shifts both indexes.
    QCOMPARE(w.toolbar_buttons()[9]->accessibleName(), QStringLiteral("Speichern"));
    // One group, one channel of its own, two in the whole playlist.
    QCOMPARE(w.path_bar()->accessibleDescription(),
             QStringLiteral("1 Gruppe \u00b7 1 Sender \u00b7 0 ausgewählt \u00b7 Wiedergabeliste: 2 Sender"));
    QCOMPARE(w.refresh_button()->toolTip(), QStringLiteral("Aus der Quelle aktualisieren (F5, Strg+R)"));
    // The Guides pop-up: its title and the buttons added under the list.
    Popup* guides = w.open_guides();
    QVERIFY(guides);
    QCOMPARE(guides->title(), QStringLiteral("EPG"));
    // Looked up by object name, which is not translated; a lookup by text would depend on what is
    // being tested.
    QPushButton* load = guides->findChild<QPushButton*>(QStringLiteral("load_guides"));
    QVERIFY(load);
    QCOMPARE(load->text(), QStringLiteral("EPG laden"));
    guides->dismiss();
    // The Plugins menu's own entries, after the plug-ins' (none here).
    QVERIFY(QDir(home_.path()).mkpath(QStringLiteral("plugins")));
    PluginManager plugins(nullptr, home_.filePath(QStringLiteral("plugins")).toStdString());
    const MenuStructureRef menu = EditorMainWindow::populate_plugins_structure(&plugins, &w);
    QStringList labels;
    for (const MenuEntry& e : menu->entries) labels << e.label;
    // Compares the order as well as the texts.
    QCOMPARE(labels, QStringList({QStringLiteral("Plug-ins neu laden"), QStringLiteral("Plug-in-Protokoll")}));
}

void TestGerman::counts_take_their_plural_forms_data() {
    QTest::addColumn<int>("groups");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QString>("text");
    // A count of zero is left out of the phrase, so no channels are mentioned here.
    QTest::newRow("one group") << 1 << 0 << QStringLiteral("1 Gruppe");
    QTest::newRow("groups") << 3 << 0 << QStringLiteral("3 Gruppen");
    // "Sender" is the same in singular and plural, so the choice of form shows in "Gruppe" and
    // "Gruppen".
    QTest::newRow("both") << 2 << 1 << QStringLiteral("2 Gruppen und 1 Sender");
    // The German locale groups digits with a dot.
    QTest::newRow("grouped digits") << 0 << 12345 << QStringLiteral("12.345 Sender");
}

void TestGerman::counts_take_their_plural_forms() {
    QFETCH(int, groups);
    QFETCH(int, channels);
    QFETCH(QString, text);
    QCOMPARE(items_phrase(std::size_t(groups), std::size_t(channels)), text);
}

void TestGerman::qt_standard_buttons() {
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    // The ampersand marks the shortcut letter and its place may vary, so it is taken out. text()
    // returns a copy; the button itself is not changed.
    QCOMPARE(box.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')), QStringLiteral("Abbrechen"));
}

// Written out instead of QTEST_MAIN, which would create the application before the environment
// could be set.
int main(int argc, char** argv) {
    // The system's language as a German desktop session sets it, before Qt
    // reads it.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) unsetenv(name);
    setenv("LANG", "de_DE.UTF-8", 1);
    QApplication app(argc, argv);
    // Needs the application object and must come before the first widget, since the widgets take
    // their texts as they are built.
    install_translations(app);
    TestGerman test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_german.moc"
