// SPDX-License-Identifier: GPL-3.0-or-later
// The editor screen: construction, toolbar layouts, theme switch, resize
// debounce, message pop-up, and a real playlist on screen. Offscreen.
#include "tests/ui/editor_test_support.h"
#include "app/document/emw_file_utils.h"
#include "app/settings/config_manager.h"
#include "app/ui/common/emw_icon_button.h"
#include "app/ui/common/frame_scheduler.h"
#include "app/ui/common/popup.h"
#include "app/ui/common/style_manager.h"
#include "app/ui/editor/editor_main_window.h"
#include "app/ui/editor/logo_cache.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

using namespace vestrel;

namespace {

using test::read_all;
using test::write_file;

// Opened, the News group shows three rows: Back, Alpha and Beta. The theme test relies on Beta
// being row 2.
const QByteArray kSmallM3u =
    "#EXTM3U\n"
    "#EXTINF:-1 tvg-id=\"a\" group-title=\"News\",Alpha\nhttp://a\n"
    "#EXTINF:-1 tvg-id=\"b\" group-title=\"News\",Beta\nhttp://b\n"
    "#EXTINF:-1 group-title=\"\",Root one\nhttp://r\n";

// Runs the scheduled frame work first and then the events it may have posted. The scheduler is
// shared by the whole process, so the window itself is not needed for this.
void settle(EditorMainWindow& w) {
    FrameScheduler::instance().run_until_idle(2.0);
    QApplication::processEvents();
    Q_UNUSED(w);
}

}  // namespace

// A slot ending in _data fills the table for the test of the same name, which then runs once per
// row and reads its columns with QFETCH. The style manager, the frame scheduler and the logo cache
// are shared by all tests, so a theme set in one test is still there in the next.
class TestEditorWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { LogoCache::instance().set_remote_enabled(false); }  // stay offline
    void construction_reads_style_from_config_data();
    void construction_reads_style_from_config();
    void new_file_shows_no_rows();
    void load_failure_reaches_the_caller();
    void odd_json_shapes_data();
    void odd_json_shapes();
    void toolbar_buttons_in_table_order();
    void layout_orientation_data();
    void layout_orientation();
    void resize_burst_gives_one_relayout();
    void theme_toggle_twice();
    void show_popup_size_and_outside_press();
    void real_playlist_screenshots_data();
    void real_playlist_screenshots();
};

void TestEditorWindow::construction_reads_style_from_config_data() {
    QTest::addColumn<QString>("dark_mode");  // "" = no configuration store
    QTest::addColumn<bool>("dark");
    QTest::newRow("no store: dark") << "" << true;
    QTest::newRow("True") << "True" << true;
    QTest::newRow("False") << "False" << false;
    // The text "no" has to be read as light, just like "False".
    QTest::newRow("no") << "no" << false;
}

void TestEditorWindow::construction_reads_style_from_config() {
    QFETCH(QString, dark_mode);
    QFETCH(bool, dark);
    QTemporaryDir dir;
    const QString file = write_file(dir, "p.m3u", kSmallM3u);
    // Declared before the window, so it is destroyed after it: the window is given only a raw
    // pointer to the store.
    std::unique_ptr<ConfigManager> config;
    if (!dark_mode.isEmpty()) {
        config = std::make_unique<ConfigManager>(dir.filePath("config.cfg").toStdString());
        config->set(ConfigKey::dark_mode, dark_mode.toStdString());
    }
    // The style manager may still hold the theme of the previous table row. Starting from the
    // opposite theme makes sure that the checks below see the window's own choice.
    style_manager().set_style(!dark);  // the window must switch it
    EditorMainWindow w(file.toStdString(), false, config.get(), nullptr);
    QCOMPARE(w.dark_mode(), dark);
    QCOMPARE(style_manager().current(), QString(dark ? "dark" : "light"));
    QCOMPARE(w.style().background, style_manager().get_style().background);
    QCOMPARE(w.objectName().isEmpty() ? w.name() : w.name(), QString("editor"));
    QVERIFY(w.list_controller()->data_root().same(Value(w.data())));
    // The first background is painted on the next frame, in the window colour.
    w.resize(1600, 800);
    w.show();
    // The background needs a frame to have run, so the scheduler is drained before
    // has_background() is asked.
    settle(w);
    QVERIFY(w.has_background());
    QCOMPARE(w.background_color()->rgb(), style_manager().get_style().window_background_color.to_qcolor().rgb());
}

void TestEditorWindow::new_file_shows_no_rows() {
    QTemporaryDir dir;
    EditorMainWindow w(dir.filePath("new.m3u").toStdString(), true, nullptr, nullptr);
    // A new file gives an empty mapping, not a null one. The path need not exist on disk.
    QVERIFY(w.data() && w.data()->empty());
    QVERIFY(w.list_controller()->items.empty());
    QCOMPARE(w.list_model()->rowCount(), 0);
}

void TestEditorWindow::load_failure_reaches_the_caller() {
    QTemporaryDir dir;
    // Neither the list nor the object is closed, so the text is not valid JSON and loading has to
    // fail.
    const QString broken = write_file(dir, "broken.json", "{ \"_channels\": [ ");
    QString error;
    // create() turns the failure into a null result and a message for the caller, where the
    // constructor used directly below lets the LoadError through.
    EditorMainWindow* w = EditorMainWindow::create(broken.toStdString(), false, nullptr, nullptr, &error);
    QVERIFY(w == nullptr);
    QVERIFY2(error.startsWith("Error loading file: "), qPrintable(error));
    // When a constructor throws, the destructor of that class never runs; only the members and
    // bases already built are destroyed. Work scheduled by then has to be dropped without its
    // help, which the idle run below puts to the test.
    QVERIFY_THROWS_EXCEPTION(LoadError, EditorMainWindow(broken.toStdString(), false, nullptr, nullptr));
    // A pending background call of the half-built screen must not run on freed memory.
    FrameScheduler::instance().run_until_idle(0.5);
}

void TestEditorWindow::odd_json_shapes_data() {
    // The root needs a mark of its own, because the table also asks for a group without a name.
    QTest::addColumn<QString>("group");     // "-" = the root
    QTest::addColumn<QStringList>("rows");  // item types, then names, as shown
    QTest::addColumn<QStringList>("names");
    // Groups come first and channels after them. The two lists match by position: five groups from
    // "Map as channels" on, then the channels Plain, 42 and Unnamed.
    QTest::newRow("root") << "-"
                          << QStringList{"group", "group", "group", "group", "group", "channel", "channel", "channel"}
                          << QStringList{"Map as channels", "Bare list", "Number", "Null", "",
                                         "Plain",           "42",        "Unnamed"};
    // When _channels holds a mapping instead of a list, its content shows as a group row, here
    // Inner, and not as channels.
    QTest::newRow("_channels a mapping") << "Map as channels" << QStringList{"back", "group"}
                                         << QStringList{"Back", "Inner"};
    // A group that is itself a list shows the list's entries directly as channels.
    QTest::newRow("bare list") << "Bare list" << QStringList{"back", "channel", "channel"}
                               << QStringList{"Back", "B1", "B2"};
    // A value that can hold no rows still opens as a level, with nothing but the way back.
    QTest::newRow("number") << "Number" << QStringList{"back"} << QStringList{"Back"};
    QTest::newRow("null") << "Null" << QStringList{"back"} << QStringList{"Back"};
    QTest::newRow("empty name") << "" << QStringList{"back", "channel"} << QStringList{"Back", "Plain"};
}

void TestEditorWindow::odd_json_shapes() {
    QFETCH(QString, group);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, names);
    const QString path = QDir(qEnvironmentVariable("VESTREL_FIXTURES")).filePath("editor/odd_shapes.json");
    // This fixture is required: if it is missing the test fails, whereas the real playlists only
    // cause a skip.
    QVERIFY(QFile::exists(path));
    EditorMainWindow w(path.toStdString(), false, nullptr, nullptr);
    w.resize(1600, 800);
    w.show();
    settle(w);
    auto& list = *w.list_controller();
    if (group != "-") {
        bool opened = false;
        for (const CustomListItem& it : list.items) {
            // The group is found by type and name, not by position. The type has to match too,
            // since a channel may carry the same name.
            if (it.item_type == "group" && row_name_text(*it.data()) == group) {
                // open_group replaces the items this loop is walking over, so the entry is taken
                // into a local first and the loop ends right after the call.
                const MapRef entry = it.data();
                list.open_group(entry);
                opened = true;
                break;
            }
        }
        // Without this check a group that was not found would leave the root open, and the
        // comparison below would fail with a misleading list of rows.
        QVERIFY(opened);
    }
    QStringList got_rows, got_names;
    for (const CustomListItem& it : list.items) {
        got_rows << QString::fromStdString(it.item_type);
        got_names << row_name_text(*it.data());
    }
    QCOMPARE(got_rows, rows);
    QCOMPARE(got_names, names);
    // Painting every row of the level must cope with the shapes as well.
    w.list_view()->viewport()->repaint();
    // grab() renders the whole window, so the toolbar and the background are painted here along
    // with the rows.
    QVERIFY(!w.grab().isNull());
}

void TestEditorWindow::toolbar_buttons_in_table_order() {
    QTemporaryDir dir;
    EditorMainWindow w(dir.filePath("n.m3u").toStdString(), true, nullptr, nullptr);
    // The position in this list is the button's index in toolbar_buttons(): 0 to 5 form the upper
    // group in landscape, 6 to 9 the lower one, and 6 is the theme button.
    const QStringList icons{"add",       "remove", "copy",    "select", "icon_up",
                            "icon_down", "theme",  "plugins", "import", "save"};
    const auto buttons = w.toolbar_buttons();
    for (int i = 0; i < 10; ++i) {
        QVERIFY(buttons[std::size_t(i)]);
        QCOMPARE(buttons[std::size_t(i)]->icon_path, "app/icons/" + icons[i] + ".png");
        QCOMPARE(buttons[std::size_t(i)]->height(), 60);
        QVERIFY(buttons[std::size_t(i)]->icon->has_image());  // the picture is found
    }
    // Pressing the buttons whose operations are not in yet changes nothing.
    const std::string before = w.list_controller()->current_path.empty() ? "root" : "x";
    // Index 6 is left out because the theme button does act, and it would switch the shared style.
    for (int i : {0, 1, 2, 3, 4, 5, 7, 8, 9}) QTest::mouseClick(buttons[std::size_t(i)], Qt::LeftButton);
    QCOMPARE(std::string(w.list_controller()->current_path.empty() ? "root" : "x"), before);
}

void TestEditorWindow::layout_orientation_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("landscape");
    // Landscape means strictly wider than high: 1000 x 1000 still counts as tall, while one more
    // pixel of width makes it landscape.
    QTest::newRow("wide") << QSize(1600, 800) << true;
    QTest::newRow("tall") << QSize(800, 1200) << false;
    QTest::newRow("square") << QSize(1000, 1000) << false;
    QTest::newRow("one wider than high") << QSize(1001, 1000) << true;
    // Shorter than the two groups' halves need: every button stays whole.
    QTest::newRow("wide, 760 high") << QSize(1300, 760) << true;
    // The upper six buttons need 6 * 60 + 5 * 5 = 385 pixels and the lower four 4 * 60 + 3 * 5 =
    // 255. A height of 700 less the margins leaves 690: half of that, 345, is too little for the
    // upper group, but both groups together, 640, still fit.
    QTest::newRow("smallest window") << QSize(1100, 700) << true;
}

void TestEditorWindow::layout_orientation() {
    QFETCH(QSize, size);
    QFETCH(bool, landscape);
    QTemporaryDir dir;
    const QString file = write_file(dir, "p.m3u", kSmallM3u);
    EditorMainWindow w(file.toStdString(), false, nullptr, nullptr);
    w.resize(size);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Called directly, so the test need not wait for the pause that follows a resize.
    w.update_layout_orientation();
    QApplication::processEvents();
    QCOMPARE(w.is_landscape(), landscape);

    const auto buttons = w.toolbar_buttons();
    // A widget's own position is relative to its parent, so everything is mapped to window
    // coordinates before it is compared.
    auto geo = [&](QWidget* b) { return QRect(b->mapTo(&w, QPoint(0, 0)), b->size()); };
    const QRect list(w.list_view()->mapTo(&w, QPoint(0, 0)), w.list_view()->size());
    const QRect panel(w.toolbar()->mapTo(&w, QPoint(0, 0)), w.toolbar()->size());
    if (landscape) {
        // Two outer margins and the gap between list and toolbar, 5 pixels each, come off first.
        // For 1600 that leaves 1585: the list gets 1505.75 and the toolbar 79.25, cut to 1505 and
        // 79. One pixel is lost in the cutting, hence the tolerance of 1.
        const int share = size.width() - 2 * 5 - 5;
        QVERIFY(std::abs(list.width() - int(share * 0.95)) <= 1);
        QVERIFY(std::abs(panel.width() - int(share * 0.05)) <= 1);
        // QRect::right() is the last pixel inside the rectangle, so 1 is added to reach the first
        // one outside before the gap of 5. The same holds for bottom() below.
        QCOMPARE(panel.left(), list.right() + 1 + 5);
        QCOMPARE(list.height(), size.height() - 10);
        // Top group hangs from the top, bottom group stands on the bottom.
        QCOMPARE(geo(buttons[0]).top(), panel.top() + 5);
        for (int i = 1; i < 6; ++i)
            QCOMPARE(geo(buttons[std::size_t(i)]).top(), geo(buttons[std::size_t(i - 1)]).bottom() + 1 + 5);
        // Starts at 7, since button 6 opens the lower group and its distance to button 5 depends
        // on the window height.
        for (int i = 7; i < 10; ++i)
            QCOMPARE(geo(buttons[std::size_t(i)]).top(), geo(buttons[std::size_t(i - 1)]).bottom() + 1 + 5);
        QCOMPARE(geo(buttons[9]).bottom(), panel.bottom() - 5 - 5);  // box 260 high, buttons fill 255
        for (IconButton* b : buttons) QCOMPARE(b->height(), 60);
        for (IconButton* b : buttons) QCOMPARE(b->width(), panel.width() - 10);
        QVERIFY(geo(buttons[6]).top() > geo(buttons[5]).bottom());  // the groups never overlap
        // The size alone would not show a button clipped by its parent; the visible region does.
        for (IconButton* b : buttons) QCOMPARE(b->visibleRegion().boundingRect(), b->rect());  // nothing cut off
    } else {
        // The same split along the height: 1200 leaves 1185, of which the list gets 1066 and the
        // toolbar 118 after cutting.
        const int share = size.height() - 2 * 5 - 5;
        QVERIFY(std::abs(list.height() - int(share * 0.9)) <= 1);
        QVERIFY(std::abs(panel.height() - int(share * 0.1)) <= 1);
        QCOMPARE(panel.top(), list.bottom() + 1 + 5);
        QCOMPARE(list.width(), size.width() - 10);
        for (int i = 1; i < 10; ++i) {
            QVERIFY(geo(buttons[std::size_t(i)]).left() > geo(buttons[std::size_t(i - 1)]).right());
            // The width of the row need not divide evenly among ten buttons, so they may differ by
            // one pixel.
            QVERIFY(std::abs(buttons[std::size_t(i)]->width() - buttons[0]->width()) <= 1);
            QCOMPARE(buttons[std::size_t(i)]->height(), 60);
        }
    }
}

void TestEditorWindow::resize_burst_gives_one_relayout() {
    QTemporaryDir dir;
    const QString file = write_file(dir, "p.m3u", kSmallM3u);
    EditorMainWindow w(file.toStdString(), false, nullptr, nullptr);
    w.resize(1600, 800);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    settle(w);
    // Lets the relayout caused by showing the window finish before the signal is connected, so
    // that it is not counted.
    QTest::qWait(400);
    QElapsedTimer t;
    std::vector<qint64> relayouts;  // when each relayout finished
    connect(&w, &EditorMainWindow::relayout_finished, &w, [&] { relayouts.push_back(t.elapsed()); });
    // Drag the edge for about a second: a resize every 40 ms, ending tall.
    t.start();
    qint64 last_resize = 0, longest_gap = 0;
    for (int i = 0; i < 25; ++i) {
        // Measured from the end of one resize to just before the next, so it covers the 40 ms wait
        // and any stall of the machine. The first round has no earlier resize to measure from.
        if (i > 0) longest_gap = std::max(longest_gap, t.elapsed() - last_resize);
        // The burst crosses from wide to tall on its way: step 13 gives 1080 x 1060, step 14 gives
        // 1040 x 1080. The one relayout at the end must therefore use the final size, not the one
        // the drag began with.
        w.resize(1600 - i * 40, 800 + i * 20);
        last_resize = t.elapsed();
        QTest::qWait(40);
    }
    // Counts only relayouts finished at or after the last resize, so an early one on a slow
    // machine does not disturb the check.
    auto after_last = [&] {
        return std::count_if(relayouts.begin(), relayouts.end(), [&](qint64 at) { return at >= last_resize; });
    };
    QTRY_COMPARE_WITH_TIMEOUT(after_last(), std::ptrdiff_t(1), 3000);
    // Waits well beyond the resize pause, so that a second, late relayout would still be caught by
    // the next line.
    QTest::qWait(500);
    QCOMPARE(after_last(), std::ptrdiff_t(1));       // one relayout once the resizes stop ...
    // back() is valid here because the count above has shown that there is at least one entry.
    QVERIFY(relayouts.back() - last_resize >= 290);  // ... after a pause
    // None while they come, unless the machine was too busy to keep the 40 ms
    // pace: its own pauses are what a relayout waits for.
    if (longest_gap < 250) QCOMPARE(relayouts.size(), std::size_t(1));
    QVERIFY(!w.is_landscape());  // 640 x 1280 at the end
}

void TestEditorWindow::theme_toggle_twice() {
    QTemporaryDir dir;
    const QString file = write_file(dir, "p.m3u", kSmallM3u);
    ConfigManager config(dir.filePath("config.cfg").toStdString());
    config.set(ConfigKey::dark_mode, true);
    // Switching the theme in the window must leave the stored setting alone, so the bytes of the
    // file are kept for the comparison at the end.
    const QByteArray config_before = read_all(dir.filePath("config.cfg"));
    EditorMainWindow w(file.toStdString(), false, &config, nullptr);
    w.resize(1600, 800);
    w.show();
    settle(w);

    // Into News, select Beta.
    auto& list = *w.list_controller();
    QCOMPARE(list.items[0].item_type, std::string("group"));
    list.open_group(list.items[0].data());
    // Back, Alpha and Beta; row 2 is therefore Beta.
    QCOMPARE(list.items.size(), std::size_t(3));
    list.set_row_selected(2, true);

    // Copied by value before the switch, because get_style() follows the current theme and would
    // return the light colour afterwards.
    const Rgba dark_bg = style_manager().get_style().window_background_color;
    w.toggle_theme();
    QCOMPARE(w.dark_mode(), false);
    QCOMPARE(style_manager().current(), QString("light"));
    QCOMPARE(w.background_color()->rgb(), style_manager().style("light")->window_background_color.to_qcolor().rgb());
    // The button holds its colour in a field of its own, so the switch has to reach it separately
    // from the window background.
    QCOMPARE(w.toolbar_button(EditorMainWindow::ToolbarButton::Add)->bg_color.rgb(),
             style_manager().style("light")->button.background_normal.to_qcolor().rgb());
    // Each row remembers the style it was built with; this shows that the rows took over the new
    // theme as well.
    QVERIFY(list.items[0].built_style->background == style_manager().style("light")->background);
    QTest::mouseClick(w.toolbar_button(EditorMainWindow::ToolbarButton::Theme),
                      Qt::LeftButton);  // the toolbar button does the same
    QCOMPARE(w.dark_mode(), true);
    QCOMPARE(style_manager().current(), QString("dark"));
    QCOMPARE(w.background_color()->rgb(), dark_bg.to_qcolor().rgb());

    // The open group and the selection have to survive both switches.
    QCOMPARE(list.current_path, std::vector<std::string>{"News"});
    QVERIFY(!list.items[1].selected);
    QVERIFY(list.items[2].selected);
    QCOMPARE(read_all(dir.filePath("config.cfg")), config_before);
}

void TestEditorWindow::show_popup_size_and_outside_press() {
    QTemporaryDir dir;
    EditorMainWindow w(dir.filePath("n.m3u").toStdString(), true, nullptr, nullptr);
    w.resize(1600, 800);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // A QPointer turns null if the pop-up is deleted when it closes, so the later checks can ask
    // it without touching freed memory.
    QPointer<Popup> p = w.show_popup("Notice", "Nothing selected.");
    QVERIFY(p && p->is_open());
    QCOMPARE(p->title(), QString("Notice"));
    QApplication::processEvents();
    // For a window of 1600 x 800 the panel is 640 x 240, which is 40 percent of the width and 30
    // percent of the height, give or take rounding.
    QVERIFY(std::abs(p->panel()->width() - 640) <= 2);
    QVERIFY(std::abs(p->panel()->height() - 240) <= 2);
    // A press inside keeps it; a press outside closes it.
    QTest::mouseClick(p, Qt::LeftButton, {}, p->panel()->geometry().center());
    QVERIFY(p && p->is_open());
    QTest::mouseClick(p, Qt::LeftButton, {}, QPoint(5, 5));
    // Closing may need a few turns of the event loop, so this polls. A deleted pop-up counts as
    // closed, and the null check comes first because is_open() needs a live object.
    QTRY_VERIFY(!p || !p->is_open());
}

void TestEditorWindow::real_playlist_screenshots_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QSize>("size");
    QTest::newRow("dark") << "free-tv/playlist.m3u8" << true << QSize(1600, 800);
    QTest::newRow("light") << "free-tv/playlist.m3u8" << false << QSize(1600, 800);
    QTest::newRow("dark tall") << "kodinerds/kodi.m3u" << true << QSize(900, 1200);
}

void TestEditorWindow::real_playlist_screenshots() {
    QFETCH(QString, file);
    QFETCH(bool, dark);
    QFETCH(QSize, size);
    const QString real = qEnvironmentVariable("VESTREL_REAL_FIXTURES");
    const QString path = QDir(real).filePath(file);
    // The empty variable is tested separately, because a QDir made from an empty path means the
    // current directory.
    if (real.isEmpty() || !QFile::exists(path)) QSKIP("real playlists not available");

    QTemporaryDir dir;
    ConfigManager config(dir.filePath("config.cfg").toStdString());
    config.set(ConfigKey::dark_mode, dark);
    EditorMainWindow w(path.toStdString(), false, &config, nullptr);
    w.resize(size);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    settle(w);
    QCOMPARE(w.is_landscape(), size.width() > size.height());

    // Root: one row per group, then the root's own channels, as read.
    auto& list = *w.list_controller();
    // The expected number of rows is counted from the document itself, so it does not rely on the
    // controller under test.
    std::size_t groups = 0, channels = 0;
    for (const Entry& e : *w.data()) {
        // The key _channels holds the root's own channels and makes one row per list entry, not a
        // group row. If its value is not a list, it adds no rows.
        if (e.key() == std::string_view("_channels")) channels = e.value.is_list() ? e.value.list()->size() : 0;
        else if (!is_m3u_header_entry(true, e)) ++groups;  // the header has no row
    }
    QCOMPARE(list.items.size(), groups + channels);
    QVERIFY(groups > 0);

    const QString out = QDir::current().filePath("screenshots");
    // mkpath also succeeds when the directory already exists, so repeated runs simply write into
    // the same place.
    QDir().mkpath(out);
    // The table row's name becomes part of the file name, which keeps the pictures apart: "dark
    // tall" gives editor_root_dark_tall.png.
    const QString tag = QString(QTest::currentDataTag()).replace(' ', '_');
    QVERIFY(w.grab().save(out + "/editor_root_" + tag + ".png"));

    // Inside the first group, its first row selected.
    list.open_group(list.items[0].data());
    QCOMPARE(list.items[0].item_type, std::string("back"));
    // Row 0 is the way back, so the first real row is 1, and it must exist before it is selected.
    QVERIFY(list.items.size() > 1);
    list.set_row_selected(1, true);
    QApplication::processEvents();
    QVERIFY(w.grab().save(out + "/editor_group_" + tag + ".png"));
}

// The QApplication made here exists before any test runs, as Qt requires before the first widget
// is built.
QTEST_MAIN(TestEditorWindow)
#include "test_editor_window.moc"
