// SPDX-License-Identifier: GPL-3.0-or-later
// Knowing where one is in the editor and getting around by keyboard,
// offscreen with real key and mouse events on the list: the current row and
// range selection, Enter and Backspace, the path bar and the title, the
// notice after an edit, the empty playlist's hint, a row's edit button with
// several channels selected, and what screen readers are told.
#include "tests/ui/editor_test_support.h"
#include "app/ui/common/emw_icon_button.h"
#include "app/ui/common/frame_scheduler.h"
#include "app/ui/common/notice.h"
#include "app/ui/common/popup.h"
#include "app/ui/editor/add_channel_dialog.h"
#include "app/ui/editor/editor_main_window.h"
#include "app/ui/editor/group_selector.h"
#include "app/ui/editor/logo_cache.h"
#include "app/ui/editor/path_bar.h"

#include <QAccessible>
#include <QApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <set>
#include <vector>

using namespace vestrel;

namespace {

// Rows at the top: Kinder, News (groups), then the 40 channels R0..R39.
// Kinder holds K1 and the group Jugend with J1..J3; News holds N1.
QByteArray playlist() {
    QByteArray m3u = "#EXTM3U\n";
    auto add = [&](const QByteArray& group, const QByteArray& name) {
        m3u += "#EXTINF:-1";
        if (!group.isEmpty()) m3u += " group-title=\"" + group + "\"";
        m3u += "," + name + "\nhttp://example.invalid/" + name + "\n";
    };
    add("Kinder", "K1");
    for (const char* j : {"J1", "J2", "J3"}) add("Kinder/Jugend", j);
    add("News", "N1");
    for (int i = 0; i < 40; ++i) add({}, "R" + QByteArray::number(i));
    return m3u;
}
constexpr int kGroupRows = 2;
constexpr int kRootRows = kGroupRows + 40;
constexpr int kAllChannels = 45;

struct Editor {
    QTemporaryDir dir;
    std::unique_ptr<EditorMainWindow> w;
    explicit Editor(const QByteArray& text = playlist(), const QString& name = QStringLiteral("nav.m3u")) {
        w = test::open_editor(test::write_file(dir, name, text));
        if (w) w->list_view()->setFocus();
    }
    EditorListView* view() const { return w->list_view(); }
    EditorCustomQListItems& list() const { return *w->list_controller(); }
    std::set<int> selected() const {
        std::set<int> out;
        for (std::size_t i = 0; i < list().items.size(); ++i)
            if (list().items[i].selected) out.insert(int(i));
        return out;
    }
    QString name_of(int row) const { return view()->model()->index(row, 0).data().toString(); }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(view(), k, mods); }
    void click(int row, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, mods, view()->row_geometry(row).label.center());
    }
    int row_of(const QString& name) const {
        for (int r = 0; r < view()->model()->rowCount(); ++r)
            if (name_of(r) == name) return r;
        return -1;
    }
    Popup* top() const { return Popup::top_popup(w.get()); }
};

// Runs a line of steps: key names ("Down", "Shift+End", "Space") and taps
// ("Click3", "ShiftClick5" on that row's label).
void run_steps(Editor& e, const QString& steps) {
    static const QHash<QString, Qt::Key> keys = {
        {"Up", Qt::Key_Up},     {"Down", Qt::Key_Down}, {"PageUp", Qt::Key_PageUp}, {"PageDown", Qt::Key_PageDown},
        {"Home", Qt::Key_Home}, {"End", Qt::Key_End},   {"Space", Qt::Key_Space},
    };
    for (QString step : steps.split(' ', Qt::SkipEmptyParts)) {
        Qt::KeyboardModifiers mods;
        if (step.startsWith(QLatin1String("Shift"))) {
            mods = Qt::ShiftModifier;
            step = step.mid(step.startsWith(QLatin1String("Shift+")) ? 6 : 5);
        }
        if (step.startsWith(QLatin1String("Click"))) e.click(step.mid(5).toInt(), mods);
        else if (keys.contains(step)) e.key(keys.value(step), mods);
        else QFAIL(qPrintable("unknown step " + step));
    }
}

Notice* notice_of(const Editor& e) { return Notice::of(e.w.get()); }

}  // namespace

class TestEditorNav : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { LogoCache::instance().set_remote_enabled(false); }
    void keyboard_and_range_selection_data();
    void keyboard_and_range_selection();
    void enter_and_backspace();
    void path_bar_and_title();
    void root_texts_are_no_groups();
    void delete_leaves_a_notice_that_goes();
    void empty_playlist_shows_what_to_do();
    void edit_button_with_several_selected();
    void screen_readers_follow_the_current_row();
    void current_row_survives_a_rebuild();
    void notices_after_import_and_move();
};

void TestEditorNav::keyboard_and_range_selection_data() {
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("current");  // -1: none
    QTest::addColumn<int>("pages");    // pages of rows added to current
    QTest::addColumn<QList<int>>("selected");
    using L = QList<int>;
    // The list takes the keys with its first row current (the window gives it the focus).
    QTest::newRow("first row current on focus") << "" << 0 << 0 << L{};
    QTest::newRow("down, down") << "Down Down" << 2 << 0 << L{};
    QTest::newRow("up stops at the top") << "Down Up Up" << 0 << 0 << L{};
    QTest::newRow("space selects the current row") << "Down Space" << 1 << 0 << L{1};
    QTest::newRow("space again unselects") << "Space Space" << 0 << 0 << L{};
    QTest::newRow("shift+down twice selects three") << "Down Down Shift+Down Shift+Down" << 4 << 0 << L{2, 3, 4};
    QTest::newRow("shift range shrinks back") << "Shift+Down Shift+Down Shift+Up" << 1 << 0 << L{0, 1};
    QTest::newRow("shift range turns over the anchor") << "Down Down Shift+Down Shift+Up Shift+Up" << 1 << 0 << L{1, 2};
    QTest::newRow("a plain move ends the range") << "Shift+Down Down Shift+Down" << 3 << 0 << L{0, 1, 2, 3};
    QTest::newRow("range and space keep apart") << "Space Down Down Shift+Down" << 3 << 0 << L{0, 2, 3};
    QTest::newRow("end") << "End" << kRootRows - 1 << 0 << L{};
    QTest::newRow("end then home") << "Down End Home" << 0 << 0 << L{};
    QTest::newRow("shift+end from the middle")
        << "End Up Up Shift+End" << kRootRows - 1 << 0 << L{kRootRows - 3, kRootRows - 2, kRootRows - 1};
    QTest::newRow("shift+home") << "Down Down Shift+Home" << 0 << 0 << L{0, 1, 2};
    QTest::newRow("page down") << "PageDown" << 0 << 1 << L{};
    QTest::newRow("page down, down and up") << "PageDown PageDown PageUp" << 0 << 1 << L{};
    QTest::newRow("page up stops at the top") << "Down PageUp" << 0 << 0 << L{};
    QTest::newRow("tap makes its row current") << "Click3" << 3 << 0 << L{3};
    QTest::newRow("shift+tap selects the range") << "Click1 ShiftClick4" << 4 << 0 << L{1, 2, 3, 4};
    QTest::newRow("shift+tap from the keys' row") << "Down ShiftClick5" << 5 << 0 << L{1, 2, 3, 4, 5};
    QTest::newRow("shift+tap upwards") << "Click6 ShiftClick3" << 3 << 0 << L{3, 4, 5, 6};
    QTest::newRow("tap after a range starts anew") << "Shift+Down Click5 ShiftClick6" << 6 << 0 << L{0, 1, 5, 6};
}

void TestEditorNav::keyboard_and_range_selection() {
    QFETCH(QString, steps);
    QFETCH(int, current);
    QFETCH(int, pages);
    QFETCH(QList<int>, selected);
    Editor e;
    QVERIFY(e.w);
    QCOMPARE(e.view()->model()->rowCount(), kRootRows);
    run_steps(e, steps);
    const int per_page = e.view()->viewport()->height() / (RowGeometry::kHeight + EditorRowDelegate::kRowGap);
    QVERIFY(per_page > 1);
    QCOMPARE(e.view()->current_row(), current + pages * per_page);
    QCOMPARE(e.selected(), std::set<int>(selected.begin(), selected.end()));
    QCOMPARE(e.list().selected_count(), std::size_t(selected.size()));
    // The path bar counts what is selected.
    QVERIFY2(e.w->path_bar()->counts_text().contains(QStringLiteral("%1 selected").arg(selected.size())),
             qPrintable(e.w->path_bar()->counts_text()));
    if (current >= 0) {
        // The current row is on screen, framed.
        const QRect r = e.view()->visualRect(e.view()->model()->index(e.view()->current_row(), 0));
        QVERIFY(r.top() >= 0 && r.top() + RowGeometry::kHeight <= e.view()->viewport()->height());
    }
}

void TestEditorNav::enter_and_backspace() {
    Editor e;
    QVERIFY(e.w);
    // Enter on a group opens it; the keys go on from its first row after Back.
    QCOMPARE(e.view()->current_row(), 0);
    QCOMPARE(e.name_of(0), QStringLiteral("Kinder"));
    e.key(Qt::Key_Return);
    QCOMPARE(e.list().current_path, std::vector<std::string>{"Kinder"});
    QCOMPARE(e.view()->current_row(), 1);
    QCOMPARE(e.name_of(1), QStringLiteral("Jugend"));
    e.key(Qt::Key_Enter);  // the keypad's Enter too
    QCOMPARE(e.list().current_path, (std::vector<std::string>{"Kinder", "Jugend"}));

    // Enter on a channel opens its dialog, on that channel.
    e.key(Qt::Key_Down);
    QCOMPARE(e.name_of(e.view()->current_row()), QStringLiteral("J2"));
    e.key(Qt::Key_Return);
    auto* dialog = qobject_cast<AddChannelDialog*>(e.top());
    QVERIFY(dialog);
    QVERIFY(!dialog->is_set_for_all());
    QCOMPARE(dialog->channel_data->get("name").str(), std::string_view("J2"));
    dialog->cancel();
    QApplication::processEvents();
    QVERIFY(!e.top());
    QCOMPARE(e.list().current_path, (std::vector<std::string>{"Kinder", "Jugend"}));

    // Backspace goes back, onto the group just left; Enter on Back does too.
    e.view()->setFocus();
    e.key(Qt::Key_Backspace);
    QCOMPARE(e.list().current_path, std::vector<std::string>{"Kinder"});
    QCOMPARE(e.name_of(e.view()->current_row()), QStringLiteral("Jugend"));
    e.key(Qt::Key_Home);
    QCOMPARE(e.name_of(e.view()->current_row()), QStringLiteral("Back"));
    e.key(Qt::Key_Return);
    QVERIFY(e.list().current_path.empty());
    QCOMPARE(e.name_of(e.view()->current_row()), QStringLiteral("Kinder"));
    e.key(Qt::Key_Backspace);  // at the top: nothing
    QVERIFY(e.list().current_path.empty());
}

// The header, the source address and the refresh state are texts of the
// root without a row: the bar counts the rows' groups only.
void TestEditorNav::root_texts_are_no_groups() {
    Editor e(R"({"_m3u_header": " x-tvg-url=\"http://guide\"", "_source": "http://example.org/list.m3u",
                 "_refresh": "{}", "News": {"_channels": [{"name": "N", "url": "n"}]},
                 "_channels": [{"name": "R", "url": "r"}]})",
             QStringLiteral("project.json"));
    QVERIFY(e.w);
    QCOMPARE(e.view()->model()->rowCount(), 2);
    QCOMPARE(e.w->path_bar()->counts_text(),
             QStringLiteral("1 group \u00b7 1 channel \u00b7 0 selected \u00b7 playlist: 2 channels"));
}

void TestEditorNav::path_bar_and_title() {
    Editor e;
    QVERIFY(e.w);
    PathBar* bar = e.w->path_bar();
    QVERIFY(bar && bar->isVisible());
    // The bar lies under the rows, which keep their height and the list's width.
    QVERIFY(bar->geometry().top() >= e.view()->viewport()->geometry().bottom());
    QCOMPARE(bar->width(), e.view()->viewport()->width());
    const RowGeometry g = e.view()->row_geometry(0);
    QCOMPARE(g.row.height(), RowGeometry::kHeight);
    QCOMPARE(g.row.width(), e.view()->viewport()->width());

    struct Step {
        const char* open;  // group opened before the check, null: none
        const char* path;
        const char* counts;
    };
    const Step steps[] = {
        {nullptr, "nav.m3u", "2 groups \u00b7 40 channels \u00b7 0 selected \u00b7 playlist: 45 channels"},
        {"Kinder", "nav.m3u \u203a Kinder",
         "1 group \u00b7 1 channel (4 with sub-groups) \u00b7 0 selected \u00b7 playlist: 45 channels"},
        {"Jugend", "nav.m3u \u203a Kinder \u203a Jugend",
         "0 groups \u00b7 3 channels \u00b7 0 selected \u00b7 playlist: 45 channels"},
    };
    for (const Step& s : steps) {
        if (s.open) {
            const int row = e.row_of(QString::fromUtf8(s.open));
            QVERIFY(row >= 0);
            QTest::mouseClick(e.view()->viewport(), Qt::LeftButton, {},
                              e.view()->row_geometry(row).open.image_rect().center());
        }
        QCOMPARE(bar->path_text(), QString::fromUtf8(s.path));
        QCOMPARE(bar->counts_text(), QString::fromUtf8(s.counts));
        QCOMPARE(e.w->windowTitle(), QString::fromUtf8(s.path) + QStringLiteral(" \u2014 Vestrel"));
    }

    // Two channels selected and removed with the toolbar's button: the
    // counts follow, and the title keeps the path with the unsaved mark.
    QCOMPARE(e.view()->current_row(), 1);  // a level entered: its first row
    e.key(Qt::Key_Space);
    e.key(Qt::Key_Down);
    e.key(Qt::Key_Space);
    QCOMPARE(bar->counts_text(),
             QStringLiteral("0 groups \u00b7 3 channels \u00b7 2 selected \u00b7 playlist: 45 channels"));
    QTest::mouseClick(e.w->toolbar_button(EditorMainWindow::ToolbarButton::Remove), Qt::LeftButton);
    QCOMPARE(bar->counts_text(),
             QStringLiteral("0 groups \u00b7 1 channel \u00b7 0 selected \u00b7 playlist: 43 channels"));
    QCOMPARE(e.name_of(1), QStringLiteral("J3"));
    QCOMPARE(e.w->windowTitle(), QStringLiteral("\u2022 nav.m3u \u203a Kinder \u203a Jugend \u2014 Vestrel"));
    // Undo brings the totals back.
    QTest::keyClick(e.view(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(bar->counts_text(),
             QStringLiteral("0 groups \u00b7 3 channels \u00b7 2 selected \u00b7 playlist: 45 channels"));
}

void TestEditorNav::delete_leaves_a_notice_that_goes() {
    Editor e;
    QVERIFY(e.w);
    QVERIFY(!notice_of(e));
    // News and the six channels under it, as a range.
    run_steps(e, QStringLiteral("Down Shift+Down Shift+Down Shift+Down Shift+Down Shift+Down Shift+Down"));
    QCOMPARE(e.selected(), (std::set<int>{1, 2, 3, 4, 5, 6, 7}));
    e.key(Qt::Key_Delete);
    Notice* n = notice_of(e);
    QVERIFY(n);
    QVERIFY(n->showing());
    QCOMPARE(n->text(), QStringLiteral("1 group and 6 channels removed \u2014 Ctrl+Z undoes"));
    QCOMPARE(e.view()->model()->rowCount(), kRootRows - 7);
    // It sits over the list, takes no focus and lets presses and keys through.
    QVERIFY(e.view()->geometry().contains(n->geometry()));
    QVERIFY(n->testAttribute(Qt::WA_TransparentForMouseEvents));
    QVERIFY(e.view()->hasFocus());
    QVERIFY(!e.top());
    const int below = e.view()->indexAt(e.view()->viewport()->mapFrom(e.w.get(), n->geometry().center())).row();
    QVERIFY(below >= 0);
    QTest::mouseClick(e.view()->viewport(), Qt::LeftButton, {},
                      e.view()->viewport()->mapFrom(e.w.get(), n->geometry().center()));
    QVERIFY(e.list().items[std::size_t(below)].selected);
    QTest::keyClick(e.view(), Qt::Key_Z, Qt::ControlModifier);  // keys still reach the editor
    QCOMPARE(e.view()->model()->rowCount(), kRootRows);
    // It goes by itself.
    QTRY_VERIFY_WITH_TIMEOUT(!n->showing(), Notice::kShowMs + 3000);
}

void TestEditorNav::empty_playlist_shows_what_to_do() {
    QTemporaryDir dir;
    auto w = std::make_unique<EditorMainWindow>(dir.filePath("new.m3u").toStdString(), true, nullptr, nullptr);
    w->resize(1200, 800);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    FrameScheduler::instance().run_until_idle(2.0);
    EditorListView* view = w->list_view();
    QCOMPARE(view->model()->rowCount(), 0);
    const QString hint = view->shown_hint();
    QVERIFY2(hint.contains(QStringLiteral("empty")) && hint.contains(QStringLiteral("Add")) &&
                 hint.contains(QStringLiteral("import")),
             qPrintable(hint));
    QCOMPARE(w->path_bar()->counts_text(),
             QStringLiteral("0 groups \u00b7 0 channels \u00b7 0 selected \u00b7 playlist: 0 channels"));
    // The hint is drawn: the empty list is not blank.
    const QImage blank = view->viewport()->grab().toImage();
    bool drawn = false;
    const QRgb corner = blank.pixel(2, 2);
    for (int y = 0; y < blank.height() && !drawn; y += 2)
        for (int x = 0; x < blank.width() && !drawn; x += 2) drawn = blank.pixel(x, y) != corner;
    QVERIFY(drawn);

    // Something added: the rows take the hint's place.
    MapRef root = Map::make();
    root->set("G", Value(Map::make()));
    w->list_controller()->load_data(Value(root));
    QCOMPARE(view->model()->rowCount(), 1);
    QVERIFY(view->shown_hint().isEmpty());
}

void TestEditorNav::edit_button_with_several_selected() {
    Editor e;
    QVERIFY(e.w);
    run_steps(e, QStringLiteral("Click3 Click4 Click5"));
    QCOMPARE(e.selected(), (std::set<int>{3, 4, 5}));
    // The edit button of one of them edits that one.
    QTest::mouseClick(e.view()->viewport(), Qt::LeftButton, {}, e.view()->row_geometry(4).edit.image_rect().center());
    auto* dialog = qobject_cast<AddChannelDialog*>(e.top());
    QVERIFY(dialog);
    QVERIFY(!dialog->is_set_for_all());
    QCOMPARE(QString::fromUtf8(dialog->channel_data->get("name").str()), e.name_of(4));
    dialog->cancel();
    QApplication::processEvents();
    QCOMPARE(e.selected(), (std::set<int>{3, 4, 5}));
    // Ctrl+E stays the form for all of them.
    e.view()->setFocus();
    QTest::keyClick(e.view(), Qt::Key_E, Qt::ControlModifier);
    dialog = qobject_cast<AddChannelDialog*>(e.top());
    QVERIFY(dialog);
    QVERIFY(dialog->is_set_for_all());
    dialog->cancel();
}

namespace {
std::vector<std::pair<QAccessible::Event, int>> g_events;
QObject* g_watched = nullptr;
void record_event(QAccessibleEvent* event) {
    if (event->object() == g_watched) g_events.emplace_back(event->type(), event->child());
}
}  // namespace

void TestEditorNav::screen_readers_follow_the_current_row() {
    Editor e;
    QVERIFY(e.w);
    g_watched = e.view();
    g_events.clear();
    // Events reach a handler only while accessibility is on, which needs a
    // platform that has it (offscreen has none): the events are checked
    // where they can be, the interface everywhere.
    QAccessible::installUpdateHandler(record_event);
    QAccessible::setActive(true);
    const bool events = QAccessible::isActive();
    run_steps(e, QStringLiteral("Down Down Space"));
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::setActive(false);
    if (events) {
        std::vector<int> focus;
        for (const auto& [type, child] : g_events)
            if (type == QAccessible::Focus) focus.push_back(child);
        QCOMPARE(focus, (std::vector<int>{1, 2}));
    }
    // What a reader is given of the current row: name, kind, selection.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(e.view());
    QVERIFY(list);
    QAccessibleInterface* current = list->focusChild();
    QVERIFY(current);
    QCOMPARE(current->text(QAccessible::Name), QStringLiteral("R0, channel, selected"));
    const QAbstractItemModel* model = e.view()->model();
    QCOMPARE(model->index(2, 0).data(Qt::DisplayRole).toString(), QStringLiteral("R0"));
    QCOMPARE(model->index(0, 0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Kinder, group, 1 channel"));
    QCOMPARE(model->index(3, 0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("R1, channel"));
}

void TestEditorNav::current_row_survives_a_rebuild() {
    Editor e;
    QVERIFY(e.w);
    run_steps(e, QStringLiteral("Down Down Down Down Space"));  // R2, row 4
    QCOMPARE(e.name_of(4), QStringLiteral("R2"));
    // Moved up by the toolbar: the current row goes with the channel.
    QTest::mouseClick(e.w->toolbar_button(EditorMainWindow::ToolbarButton::MoveUp), Qt::LeftButton);
    QCOMPARE(e.name_of(3), QStringLiteral("R2"));
    QCOMPARE(e.view()->current_row(), 3);
    QCOMPARE(e.selected(), std::set<int>{3});
    // The current channel removed: the current row stays where it was.
    e.key(Qt::Key_Delete);
    QCOMPARE(e.view()->current_row(), 3);
    QCOMPARE(e.name_of(3), QStringLiteral("R1"));
}

void TestEditorNav::notices_after_import_and_move() {
    // Through the continuations of the file and the destination dialogs.
    Editor e;
    QVERIFY(e.w);
    const QString other = test::write_file(e.dir, QStringLiteral("more.m3u"),
                                           "#EXTM3U\n#EXTINF:-1 group-title=\"A\",a1\nhttp://a/1\n"
                                           "#EXTINF:-1 group-title=\"A\",a2\nhttp://a/2\n"
                                           "#EXTINF:-1 group-title=\"B\",b1\nhttp://b/1\n"
                                           "#EXTINF:-1 group-title=\"Kinder/C\",c1\nhttp://c/1\n");
    e.w->on_file_chosen(other);
    QVERIFY(notice_of(e) && notice_of(e)->showing());
    // Kinder is taken: it comes in as a group of its own name with "_1".
    QCOMPARE(notice_of(e)->text(), QStringLiteral("3 groups imported (4 channels in all) \u2014 Ctrl+Z undoes"));
    QCOMPARE(e.w->path_bar()->counts_text(),
             QStringLiteral("5 groups \u00b7 40 channels \u00b7 0 selected \u00b7 playlist: 49 channels"));

    // Two channels and News moved into Kinder.
    std::vector<SelectedRow> rows;
    for (const char* name : {"News", "R0", "R1"}) {
        const CustomListItem& it = e.list().items[std::size_t(e.row_of(QString::fromUtf8(name)))];
        rows.push_back({it.item_type, it.data(), true});
    }
    process_move(*e.w, {}, rows, make_destination(e.w->document()->root(), {"Kinder"}));
    QCOMPARE(notice_of(e)->text(), QStringLiteral("1 group and 2 channels moved to Kinder \u2014 Ctrl+Z undoes"));
    QCOMPARE(e.w->path_bar()->counts_text(),
             QStringLiteral("4 groups \u00b7 38 channels \u00b7 0 selected \u00b7 playlist: 49 channels"));
}

QTEST_MAIN(TestEditorNav)
#include "test_editor_nav.moc"
