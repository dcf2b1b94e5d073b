// SPDX-License-Identifier: GPL-3.0-or-later
// Editing in the editor screen as a user does it: rows selected with the
// mouse, the toolbar's delete button, undo and redo from the keyboard, the
// modified mark in the title. Offscreen, on a real playlist.
#include "tests/ui/editor_test_support.h"
#include "app/document/emw_file_utils.h"
#include "app/ui/common/emw_icon_button.h"
#include "app/ui/common/frame_scheduler.h"
#include "app/ui/common/popup.h"
#include "app/ui/editor/editor_main_window.h"
#include "app/ui/editor/logo_cache.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace vestrel;

namespace {

using test::json;
using test::open_editor;
using test::write_file;

// A press and release on a row's name: flips its selection, as a tap does.
void tap_row(EditorMainWindow& w, int row) {
    EditorListView* view = w.list_view();
    // The scroll comes before the geometry is read, because the press point is in viewport
    // coordinates: row 251 of a long group would otherwise lie below the viewport and the press
    // would miss it.
    view->scrollTo(w.list_model()->index(row));
    const QPoint p = view->row_geometry(row).label.center();
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, p);
    // The button is held 30 ms longer than the list's press delay, and qWait keeps the event loop
    // running so that the delay can run out before the release.
    QTest::qWait(EditorListView::kPressDelayMs + 30);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, p);
}

// The indices come out in ascending order whatever the order of the taps, so a result can be
// compared directly with a list such as {1, 3}.
std::vector<int> selected_rows(const EditorMainWindow& w) {
    std::vector<int> rows;
    for (std::size_t i = 0; i < w.list_controller()->items.size(); ++i)
        if (w.list_controller()->items[i].selected) rows.push_back(int(i));
    return rows;
}

// Reads the name from the data behind the row, not from what is painted. A missing name gives an
// empty string; the row must exist, as the index is not checked.
std::string row_name(const EditorMainWindow& w, int row) {
    const Value* n = w.list_controller()->items[std::size_t(row)].data()->find("name");
    return n ? std::string(n->str()) : std::string();
}

// A row that is only partly inside the viewport counts as visible.
bool row_visible(const EditorMainWindow& w, int row) {
    const QRect r = w.list_view()->visualRect(w.list_model()->index(row));
    return !r.isEmpty() && w.list_view()->viewport()->rect().intersects(r);
}

}  // namespace

class TestEditorUndo : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests. The logo cache is one shared instance, so this keeps every
    // editor opened here from fetching logos.
    void initTestCase() { LogoCache::instance().set_remote_enabled(false); }
    void delete_with_nothing_selected();
    void delete_two_groups_undo_redo();
    void undo_goes_back_to_the_level_of_the_edit();
};

void TestEditorUndo::delete_with_nothing_selected() {
    QTemporaryDir dir;
    auto w = open_editor(write_file(dir, "p.m3u", "#EXTM3U\n#EXTINF:-1 group-title=\"G\",A\nhttp://a\n"));
    QVERIFY(w);
    const std::string before = json(*w);
    QTest::mouseClick(w->toolbar_button(EditorMainWindow::ToolbarButton::Remove), Qt::LeftButton);
    Popup* p = Popup::top_popup(w.get());
    QVERIFY(p && p->is_open());
    QCOMPARE(p->title(), QString("Notice"));
    // The message is searched for in all labels of the pop-up, so the test does not depend on
    // which child shows it. A failure prints the texts that were found.
    QStringList texts;
    for (QLabel* l : p->findChildren<QLabel*>()) texts << l->text();
    QVERIFY2(texts.contains("No items selected."), qPrintable(texts.join('|')));
    QCOMPARE(json(*w), before);
    QVERIFY(!w->document()->is_modified());
}

void TestEditorUndo::delete_two_groups_undo_redo() {
    const QString path = QDir(qEnvironmentVariable("VESTREL_REAL_FIXTURES")).filePath("kodinerds/kodi.m3u");
    if (!QFile::exists(path)) QSKIP("real playlists not available");
    auto w = open_editor(path);
    QVERIFY(w);
    const QString clean_title = w->windowTitle();
    QCOMPARE(clean_title, QString::fromUtf8("kodi.m3u \u2014 Vestrel"));
    const std::string original = json(*w);
    // With at least five rows, rows 1 and 3 both have neighbours on each side, so undo has to put
    // each group back at its own place and not just at an end.
    QVERIFY(w->list_controller()->items.size() > 4);
    const std::string first = row_name(*w, 1), second = row_name(*w, 3);
    const std::size_t rows_before = w->list_controller()->items.size();

    tap_row(*w, 1);
    tap_row(*w, 3);
    QCOMPARE(selected_rows(*w), (std::vector<int>{1, 3}));
    QTest::mouseClick(w->toolbar_button(EditorMainWindow::ToolbarButton::Remove), Qt::LeftButton);

    QCOMPARE(w->list_controller()->items.size(), rows_before - 2);
    QVERIFY(!w->data()->contains(first) && !w->data()->contains(second));
    QVERIFY(w->document()->is_modified());
    QCOMPARE(w->windowTitle(), QString::fromUtf8("\u2022 ") + clean_title);

    QTest::keyClick(w->list_view(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(json(*w), original);  // at their places, byte for byte
    QCOMPARE(row_name(*w, 1), first);
    QCOMPARE(row_name(*w, 3), second);
    // Undo brings back the selection along with the groups.
    QCOMPARE(selected_rows(*w), (std::vector<int>{1, 3}));
    QCOMPARE(w->windowTitle(), clean_title);

    QTest::keyClick(w->list_view(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(!w->data()->contains(first) && !w->data()->contains(second));
    QCOMPARE(w->list_controller()->items.size(), rows_before - 2);
    QCOMPARE(w->windowTitle(), QString::fromUtf8("\u2022 ") + clean_title);

    QTest::keyClick(w->list_view(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(json(*w), original);
    // Ctrl+Y has to redo just as Ctrl+Shift+Z did above.
    QTest::keyClick(w->list_view(), Qt::Key_Y, Qt::ControlModifier);
    QVERIFY(!w->data()->contains(first));
    QTest::keyClick(w->list_view(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(w->list_view(), Qt::Key_Z, Qt::ControlModifier);  // nothing more to undo
    QCOMPARE(json(*w), original);
    QVERIFY(!w->document()->is_modified());
}

void TestEditorUndo::undo_goes_back_to_the_level_of_the_edit() {
    QByteArray text = "#EXTM3U\n#EXTINF:-1 group-title=\"\",Root\nhttp://root\n";
    // 300 channels make the group far longer than the viewport, so the visibility checks below
    // depend on real scrolling.
    for (int i = 0; i < 300; ++i)
        text +=
            "#EXTINF:-1 group-title=\"Big\",Ch " + QByteArray::number(i) + "\nhttp://s/" + QByteArray::number(i) + "\n";
    QTemporaryDir dir;
    auto w = open_editor(write_file(dir, "big.m3u", text));
    QVERIFY(w);
    EditorCustomQListItems& list = *w->list_controller();
    // The group's row comes first at the root, although the Root channel stands before it in the
    // file.
    list.open_group(list.items[0].data());
    QCOMPARE(list.current_path, std::vector<std::string>{"Big"});
    const int row = 1 + 250;  // Back, then the channels
    QCOMPARE(row_name(*w, row), std::string("Ch 250"));
    tap_row(*w, row);
    QTest::mouseClick(w->toolbar_button(EditorMainWindow::ToolbarButton::Remove), Qt::LeftButton);
    // The next channel has moved up into the freed row.
    QCOMPARE(row_name(*w, row), std::string("Ch 251"));

    // Leaves the group and selects a root row, so undo must change the level and also replace this
    // selection with that of row 251.
    list.go_back();
    list.set_row_selected(0, true);
    QTest::keyClick(w->list_view(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(list.current_path, std::vector<std::string>{"Big"});
    QCOMPARE(row_name(*w, row), std::string("Ch 250"));
    QCOMPARE(selected_rows(*w), std::vector<int>{row});
    QVERIFY(row_visible(*w, row));

    // Back to the top and out of the group again, so that only redo itself can bring row 251 into
    // view.
    w->list_view()->verticalScrollBar()->setValue(0);
    list.go_back();
    QTest::keyClick(w->list_view(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(list.current_path, std::vector<std::string>{"Big"});
    QCOMPARE(row_name(*w, row), std::string("Ch 251"));
    // Row 251 now holds Ch 251, which was never selected; a selection kept by row number would
    // show up here.
    QVERIFY(selected_rows(*w).empty());
    QVERIFY(row_visible(*w, row));
}

// QTEST_MAIN supplies main() with a QApplication and runs the private slots. The moc file is
// included because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestEditorUndo)
#include "test_editor_undo.moc"
