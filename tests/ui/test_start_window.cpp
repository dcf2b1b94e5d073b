// SPDX-License-Identifier: GPL-3.0-or-later
// The start screen as the program builds it: start-up on an empty home,
// the "Load last file" button, dark_mode values, the background, the
// window's size limits and the "Last file not found." pop-up.
#include "app/settings/config_manager.h"
#include "app/ui/common/frame_scheduler.h"
#include "app/ui/file_dialog/file_dialog.h"
#include "app/settings/paths_module.h"
#include "app/ui/common/popup.h"
#include "app/ui/common/style_manager.h"
#include "app/ui/start/start_window.h"
#include "app/ui/start/vestrel_app.h"
#include "tests/ui/fresh_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <memory>

using namespace vestrel;

namespace {

QString qpath(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// Gives empty bytes when the file cannot be opened, so a missing file and an empty one look the
// same to the caller.
QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Has to run before a Run is made, because start-up reads the file. The folder is created here
// since init() leaves the home empty.
void write_config(const QByteArray& text) {
    const QString file = qpath(get_config_file());
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// Channels may differ by 2 because fractions do not land on whole values: 0.1 x 255 is 25.5, which
// may be stored as 25 or 26. Alpha must match exactly.
bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2 && a.alpha() == b.alpha();
}

// The program's window as main() makes it, with the first frame run.
struct Run {
    // The order of these members matters: app takes the window's pointer, build() makes the
    // screens, and only then is start_window() asked for. Destruction runs the other way, so app
    // goes before the window.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    VestrelApp app{window.get()};
    ScreenManager* root = app.build();
    StartWindow* start = app.start_window();

    Run() {
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) qWarning("window not exposed");
        // Runs the scheduled frame work directly, so the screen has its background before a test
        // looks at colours.
        FrameScheduler::instance().run_frame();
    }
    // The destructor body runs before the members are destroyed, so the main window is reset while
    // the window still exists.
    ~Run() { set_main_window(nullptr); }

    // Top-to-bottom texts of the rows: the banner, then every button.
    QStringList rows() const {
        // Null buttons are skipped: last_button is null when there is no file to offer, so the
        // list has five entries without it and six with it.
        QStringList out{start->banner->text()};
        for (QPushButton* b :
             {start->new_button, start->load_button, start->address_button, start->last_button, start->config_button})
            if (b) out << b->text();
        return out;
    }
    // Heights of the rows: the banner row, then every button.
    QList<int> heights() const {
        // The banner's height is taken from its layout row, not from the label, because the row is
        // what shares the window's height with the buttons.
        QList<int> out{start->top_layout->geometry().height()};
        for (QPushButton* b :
             {start->new_button, start->load_button, start->address_button, start->last_button, start->config_button})
            if (b) out << b->height();
        return out;
    }
};

}  // namespace

class TestStartWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void first_run_on_an_empty_home();
    void last_file_button_data();
    void last_file_button();
    void dark_mode_values_data();
    void dark_mode_values();
    void window_size_limits();
    void window_icon();
    void folders_that_cannot_be_made();
    void press_dragged_off_a_button_does_nothing_data();
    void press_dragged_off_a_button_does_nothing();
    void last_file_gone_since_start_shows_error();
    void utf8_locale_data();
    void utf8_locale();

private:
    // One folder serves as home for all tests here; init() empties it before each of them, so no
    // configuration carries over.
    QTemporaryDir home_;
};

void TestStartWindow::initTestCase() {
    // A failure here stops the whole class, as Qt Test runs no test function after a failed
    // initTestCase().
    QVERIFY(home_.isValid());
    test::use_fresh_home(home_);
}

void TestStartWindow::init() {
    // Removes the folder itself as well as its contents, so it must be made again before a test
    // uses it.
    QDir(home_.path()).removeRecursively();
    QDir().mkpath(home_.path());
    style_manager().set_style(false);  // start-up must select the style itself
}

void TestStartWindow::first_run_on_an_empty_home() {
    // Both folders must be absent first, otherwise finding them after Run would not show that
    // start-up made them.
    QVERIFY(!QFileInfo::exists(qpath(get_user_data_dir())));
    QVERIFY(!QFileInfo::exists(qpath(plugins_dir_for(current_platform_env()))));
    Run run;
    QVERIFY(QFileInfo(qpath(get_user_data_dir())).isDir());
    // Looked up without get_plugins_dir(), which would create the folder itself.
    QVERIFY(QFileInfo(qpath(plugins_dir_for(current_platform_env()))).isDir());
    QCOMPARE(qpath(plugins_dir_for(current_platform_env())), home_.filePath(".local/share/Vestrel/plugins"));

    const QString text = QString::fromUtf8(read_all(qpath(get_config_file())));
    // A text ending in a line break splits into a list whose last entry is empty. That entry is
    // taken off and checked, which leaves one "" at the end of the expected list for the blank
    // line after "enabled = ".
    QStringList lines = text.split(QLatin1Char('\n'));
    QCOMPARE(lines.takeLast(), QString());  // the last line ends too
    // Lets the same comparison hold for files written with CR LF line ends.
    for (QString& l : lines) l.remove(QLatin1Char('\r'));
    QCOMPARE(lines, QStringList({"[GENERAL]", "last_file = ", "dark_mode = true", "", "[PLUGINS]", "enabled = ", ""}));

    QCOMPARE(run.window->windowTitle(), QStringLiteral("Vestrel"));
    QCOMPARE(run.root->current(), QStringLiteral("start_window"));
    QVERIFY(run.start);
    QCOMPARE(run.start->last_file, QString());
    QVERIFY(run.start->dark_mode);
    QCOMPARE(style_manager().current(), QStringLiteral("dark"));
    // Compares addresses: the screen points at the manager's own record for the current style.
    QCOMPARE(run.start->style, &style_manager().get_style());
    QVERIFY(run.start->config);
    QCOMPARE(run.start->loading_popup, nullptr);
    QCOMPARE(run.start->loader_worker, nullptr);

    const QColor dark = Rgba{0.1, 0.1, 0.1, 1}.to_qcolor();
    QVERIFY(near(*run.start->background_color(), dark));
    QVERIFY(near(run.start->grab().toImage().pixelColor(4, 4), dark));  // in the padding, nothing above it

    QCOMPARE(run.rows(),
             QStringList({"VESTREL", "New M3U File", "Load M3U File", "Open from address\u2026", "Settings"}));
    QCOMPARE(run.start->last_button, nullptr);
    QCOMPARE(run.start->banner->font().pixelSize(), 56);
    for (QPushButton* b : {run.start->new_button, run.start->load_button, run.start->config_button})
        QCOMPARE(b->font().pixelSize(), 28);
    // Fifths of the height left after padding (10) and spacing (10).
    const double fifth = (run.start->height() - 2 * 10 - 4 * 10) / 5.0;
    // With a height of 800 the share is (800 - 20 - 40) / 5 = 148. One pixel of slack covers
    // heights that do not divide evenly.
    for (int h : run.heights()) QVERIFY2(std::abs(h - fifth) <= 1, qPrintable(QString::number(h)));
    QVERIFY(run.start->new_button->width() == run.start->width() - 20);
}

void TestStartWindow::last_file_button_data() {
    QTest::addColumn<QString>("recorded");     // "{dir}" stands for a folder holding news.m3u
    QTest::addColumn<QString>("button_text");  // empty: no button
    QTest::newRow("nothing recorded") << ""
                                      << "";
    QTest::newRow("file deleted since") << "{dir}/gone.m3u"
                                        << "";
    QTest::newRow("existing file") << "{dir}/news.m3u"
                                   << "Load last file:\nnews.m3u";
    QTest::newRow("existing file, non-ASCII name") << "{dir}/Новости ✓.m3u"
                                                   << "Load last file:\nНовости ✓.m3u";
}

void TestStartWindow::last_file_button() {
    QFETCH(QString, recorded);
    QFETCH(QString, button_text);
    QTemporaryDir files;
    // Both files exist for every row, so the recorded path alone decides the outcome; gone.m3u is
    // deliberately not made.
    for (const char* name : {"news.m3u", "Новости ✓.m3u"}) {
        QFile f(files.filePath(QString::fromUtf8(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#EXTM3U\n");
    }
    recorded.replace(QStringLiteral("{dir}"), files.path());
    write_config("[GENERAL]\nlast_file = " + recorded.toUtf8() + "\ndark_mode = true\n\n[PLUGINS]\nenabled = \n\n");
    Run run;
    // The recorded path is kept even when its file is gone; only the button is left out.
    QCOMPARE(run.start->last_file, recorded);
    if (button_text.isEmpty()) {
        QCOMPARE(run.start->last_button, nullptr);
        QCOMPARE(run.rows().size(), 5);
        return;
    }
    QVERIFY(run.start->last_button);
    QCOMPARE(run.rows(), QStringList({"VESTREL", "New M3U File", "Load M3U File", "Open from address\u2026",
                                      button_text, "Settings"}));
    QCOMPARE(run.start->last_button->font().pixelSize(), 28);
    // Six rows have five gaps between them. At a height of 800 that is (800 - 20 - 50) / 6, about
    // 121.7, so rows of 121 or 122 pass.
    const double sixth = (run.start->height() - 2 * 10 - 5 * 10) / 6.0;
    for (int h : run.heights()) QVERIFY2(std::abs(h - sixth) <= 1, qPrintable(QString::number(h)));
}

void TestStartWindow::dark_mode_values_data() {
    QTest::addColumn<QByteArray>("line");  // the dark_mode line of config.cfg, or none
    QTest::addColumn<bool>("dark");
    // Only "true", "yes" and "1" in any letter case mean dark in these rows. Anything else present
    // counts as light, including "on" and an empty value.
    for (const char* v : {"False", "false", "no", "0", "on", ""})
        QTest::newRow(qPrintable(QStringLiteral("light: '%1'").arg(v))) << QByteArray("dark_mode = ") + v << false;
    for (const char* v : {"True", "true", "TRUE", "yes", "YeS", "1"})
        QTest::newRow(qPrintable(QStringLiteral("dark: '%1'").arg(v))) << QByteArray("dark_mode = ") + v << true;
    // A missing key differs from an empty value: the key falls back to dark, while the empty value
    // above gives light.
    QTest::newRow("dark: no dark_mode key") << QByteArray() << true;
}

void TestStartWindow::dark_mode_values() {
    QFETCH(QByteArray, line);
    QFETCH(bool, dark);
    // The row without a key leaves a blank line here, so the section still holds last_file but no
    // dark_mode.
    write_config("[GENERAL]\nlast_file = \n" + line + "\n\n[PLUGINS]\nenabled = \n\n");
    Run run;
    QCOMPARE(run.start->dark_mode, dark);
    QCOMPARE(style_manager().current(), dark ? QStringLiteral("dark") : QStringLiteral("light"));
    const QColor expected = (dark ? Rgba{0.1, 0.1, 0.1, 1} : Rgba{0.8, 0.8, 0.8, 1}).to_qcolor();
    QVERIFY(near(*run.start->background_color(), expected));
    QVERIFY(near(run.start->grab().toImage().pixelColor(4, 4), expected));
}

void TestStartWindow::window_size_limits() {
    Run run;
    QCOMPARE(run.window->size(), QSize(1600, 800));
    QCOMPARE(run.window->minimumSize(), QSize(1100, 700));
    run.window->resize(800, 500);
    // Both sides were asked below the minimum, so both are raised to it.
    QCOMPARE(run.window->size(), QSize(1100, 700));
    run.window->resize(1000, 2000);
    // Each side is limited by itself: the width goes from 1000 up to 1100 while the height of 2000
    // is kept, as it is above the minimum.
    QCOMPARE(run.window->size(), QSize(1100, 2000));
    // The start screen fills the window at any size.
    QTRY_COMPARE(run.start->size(), run.window->size());
}

// Task bars show the window's own icon: every size the desktop gets installed
// up to 256 is there, drawn at its size (a missing resource gives a null icon).
void TestStartWindow::window_icon() {
    Run run;
    const QIcon icon = run.window->windowIcon();
    QVERIFY(!icon.isNull());
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QVERIFY2(icon.availableSizes().contains(QSize(size, size)), qPrintable(QString::number(size)));
        // QIcon does not scale pictures up, so a pixmap of exactly the size asked for means there
        // is a picture at least that large.
        QCOMPARE(icon.pixmap(QSize(size, size)).size(), QSize(size, size));
    }
}

void TestStartWindow::folders_that_cannot_be_made() {
    // Plain files stand where the configuration and data bases should be.
    for (const char* name : {".config", ".local"}) {
        // A plain file with the folder's name makes it impossible to create anything below that
        // path, whatever rights the user running the test has.
        QFile f(home_.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    Run run;  // start-up goes on instead of ending the program
    QVERIFY(run.start);
    QVERIFY(run.start->config);
    QVERIFY(run.start->plugin_manager);
    // With no readable configuration the built-in defaults apply, so the screen is dark and has no
    // "Load last file" button.
    QVERIFY(run.start->dark_mode);
    QCOMPARE(style_manager().current(), QStringLiteral("dark"));
    QCOMPARE(run.rows(),
             QStringList({"VESTREL", "New M3U File", "Load M3U File", "Open from address\u2026", "Settings"}));
    QVERIFY(!QFileInfo::exists(qpath(get_config_file())));
}

void TestStartWindow::press_dragged_off_a_button_does_nothing_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("drag_off");
    QTest::addColumn<int>("dialogs");
    // Gives each button two rows: a release on it must open one dialog, and a release after
    // dragging off must open none. The first row shows that the press works at all, so the zero in
    // the second means something.
    for (const char* name : {"new_button", "load_button"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, released on it").arg(name))) << name << false << 1;
        QTest::newRow(qPrintable(QStringLiteral("%1, dragged off first").arg(name))) << name << true << 0;
    }
}

void TestStartWindow::press_dragged_off_a_button_does_nothing() {
    // A user who changes their mind drags off the button before letting go;
    // only a release on the button is a choice.
    QFETCH(QString, button);
    QFETCH(bool, drag_off);
    QFETCH(int, dialogs);
    Run run;
    int opened = 0;
    // Counts the dialogs and cancels each at once, so that none stays open and waits for a user.
    FileDialog::set_open_hook([&](FileDialog& dlg) {
        ++opened;
        dlg.cancel();
    });
    // Looks the button up by object name, so the names in the data rows must match those set on
    // the widgets.
    auto* target = run.start->findChild<QPushButton*>(button);
    QVERIFY(target);
    const QPoint inside = target->rect().center();
    // 40 px below the button's lower edge, in the button's own coordinates.
    const QPoint outside(inside.x(), target->height() + 40);
    QTest::mousePress(target, Qt::LeftButton, {}, inside);
    if (drag_off) QTest::mouseMove(target, outside);
    QTest::mouseRelease(target, Qt::LeftButton, {}, drag_off ? outside : inside);
    // The hook holds references to locals of this test, so it is taken out before they go out of
    // scope.
    FileDialog::set_open_hook({});
    QCOMPARE(opened, dialogs);
    QCOMPARE(Popup::top_popup(run.window.get()), nullptr);
}

void TestStartWindow::last_file_gone_since_start_shows_error() {
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("news.m3u"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#EXTM3U\n");
    }
    write_config("[GENERAL]\nlast_file = " + path.toUtf8() + "\ndark_mode = true\n\n[PLUGINS]\nenabled = \n\n");
    Run run;
    QVERIFY(run.start->last_button);
    // The file goes only after start-up has made the button, so the check made at start has
    // already passed and the click must look again.
    QVERIFY(QFile::remove(path));
    // Read after start-up, which may itself write the file, so the later comparison covers only
    // what the click did.
    const QByteArray config_before = read_all(qpath(get_config_file()));

    QTest::mouseClick(run.start->last_button, Qt::LeftButton);  // the action runs on release
    // QPointer turns null once the pop-up is deleted, which is how the test sees further down that
    // it was closed.
    QPointer<Popup> popup = Popup::top_popup(run.window.get());
    QVERIFY(popup);
    QCOMPARE(popup->title(), QStringLiteral("Error"));
    auto* label = qobject_cast<QLabel*>(popup->content());
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("Last file not found."));
    QCOMPARE(popup->panel()->size(), QSize(800, 240));  // 0.5 x 0.3 of 1600 x 800
    // The panel offers no button, so the click outside it is what dismisses the pop-up.
    QCOMPARE(popup->panel()->findChildren<QPushButton*>().size(), 0);
    QCOMPARE(run.start->loading_popup, nullptr);
    QCOMPARE(run.root->current(), QStringLiteral("start_window"));

    QTest::mouseClick(popup.data(), Qt::LeftButton, {}, QPoint(10, 10));  // outside the panel
    QTRY_VERIFY(popup.isNull());
    QCOMPARE(read_all(qpath(get_config_file())), config_before);
    // Six rows means the "Load last file" button is still there, although its file is gone.
    QCOMPARE(run.rows().size(), 6);  // the screen stays as it was
}

void TestStartWindow::utf8_locale_data() {
    QTest::addColumn<QByteArray>("lc_all");
    QTest::addColumn<QByteArray>("lang");
    // An empty value in these rows means that the variable is unset, not that it is set to an
    // empty text.
    QTest::newRow("nothing set") << QByteArray() << QByteArray();
    QTest::newRow("plain C") << QByteArray("C") << QByteArray();
    QTest::newRow("POSIX language") << QByteArray() << QByteArray("POSIX");
    QTest::newRow("already UTF-8") << QByteArray() << QByteArray("C.UTF-8");
}

void TestStartWindow::utf8_locale() {
    QFETCH(QByteArray, lc_all);
    QFETCH(QByteArray, lang);
    const QByteArray saved_all = qgetenv("LC_ALL"), saved_ctype = qgetenv("LC_CTYPE"), saved_lang = qgetenv("LANG");
    // LC_CTYPE is cleared because it takes precedence over LANG and could hide the value under
    // test.
    qunsetenv("LC_CTYPE");
    lc_all.isEmpty() ? qunsetenv("LC_ALL") : qputenv("LC_ALL", lc_all);
    lang.isEmpty() ? qunsetenv("LANG") : qputenv("LANG", lang);
    // Systems spell the encoding as "UTF-8" or "utf8", so the name is lowered and both forms are
    // accepted.
    const QByteArray now = QByteArray(ensure_utf8_locale()).toLower();
    QVERIFY2(now.contains("utf-8") || now.contains("utf8"), now.constData());
    // Non-ASCII file names survive the C library's conversions.
    wchar_t wide[8] = {};
    // The two bytes are the UTF-8 form of U+00E9, so a UTF-8 locale turns them into one wide
    // character. The conversion depends on the locale set by the call above.
    QCOMPARE(std::mbstowcs(wide, "\xc3\xa9", 8), std::size_t(1));
    QCOMPARE(int(wide[0]), 0xE9);
    // Puts the environment back for whatever runs next in this process; a variable that was unset
    // or empty before ends up unset.
    for (auto [name, value] : {std::pair{"LC_ALL", saved_all}, {"LC_CTYPE", saved_ctype}, {"LANG", saved_lang}})
        value.isEmpty() ? qunsetenv(name) : qputenv(name, value);
}

QTEST_MAIN(TestStartWindow)
#include "test_start_window.moc"
