// SPDX-License-Identifier: GPL-3.0-or-later
// Moving rows by press-and-hold and drag in the editor's real list, offscreen:
// between rows (the reorder rules), onto a group row (the move rules and
// their refusals), Escape, auto-scroll, a filtered level, and one undo step
// for every drop.
#include "tests/ui/editor_test_support.h"
#include "app/document/emw_file_utils.h"
#include "app/ui/common/frame_scheduler.h"
#include "app/ui/common/popup.h"
#include "app/ui/editor/editor_main_window.h"
#include "app/ui/editor/logo_cache.h"
#include "app/ui/editor/search_bar.h"
#include "tests/ui/editor_test_support.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace vestrel;

namespace {

using test::json;

const char* kPlaylist = R"({
  "_channels": [{"name": "A", "url": "a"}, {"name": "B", "url": "b"}, {"name": "C", "url": "c"},
                {"name": "D", "url": "d"}],
  "News": {"_channels": [{"name": "N", "url": "n", "group-title": "News"}],
           "Local": {"_channels": [{"name": "L", "url": "l", "group-title": "News/Local"}]}},
  "Sports": {"_channels": [{"name": "S", "url": "s", "group-title": "Sports"}]},
  "Movies": {"_channels": []},
  "Bare": [{"name": "x", "url": "x"}]
})";

int row_of(const EditorMainWindow& w, const QString& name) {
    const ShownRows& rows = w.list_controller()->items;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Value* n = rows[i].data()->find("name");
        if (n && n->is_string() && QString::fromStdString(std::string(n->str())) == name) return int(i);
    }
    return -1;
}

// Names of the level's channels and groups, in the tree's order.
QString channel_order(const Value& level) {
    QString out;
    const Map* m = level.map();
    const Value* ch = m ? m->find("_channels") : nullptr;
    for (const Value& v : *(ch ? ch->list() : level.list()))
        out += QString::fromStdString(std::string(v.map()->get("name").str()));
    return out;
}
QStringList group_order(const Value& level) {
    QStringList out;
    for (const Entry& e : *level.map())
        if (e.key() != "_channels") out << QString::fromStdString(std::string(e.key().view()));
    return out;
}

QStringList selected_names(const EditorMainWindow& w) {
    QStringList out;
    for (const MapRef& m : w.list_controller()->get_selected_items())
        out << QString::fromStdString(std::string(m->get("name").str()));
    return out;
}

void send_move(QWidget* viewport, const QPoint& p) {
    QMouseEvent e(QEvent::MouseMove, QPointF(p), viewport->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(viewport, &e);
}

// A press held on `from` until the row is picked up, then moved to `to` in
// steps, as a hand would.
bool pick_up_and_move(EditorListView* view, const QPoint& from, const QPoint& to) {
    QWidget* vp = view->viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, from);
    QTest::qWait(EditorListView::kHoldMs + 150);
    if (!view->is_moving_rows()) return false;
    // Back to where it started a hand would still have moved: go round first.
    const QPoint via = to == from ? from + QPoint(0, 40) : from;
    constexpr int steps = 6;
    for (int i = 1; i <= steps; ++i) send_move(vp, from + (via - from) * i / steps);
    for (int i = 1; i <= steps; ++i) send_move(vp, via + (to - via) * i / steps);
    return true;
}

bool drag(EditorListView* view, const QPoint& from, const QPoint& to) {
    const bool picked = pick_up_and_move(view, from, to);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
    QApplication::processEvents();
    return picked;
}

// Points on a row: its middle, and just inside its top edge (the line above it).
QPoint middle_of(const EditorMainWindow& w, int row) { return w.list_view()->row_geometry(row).label.center(); }
QPoint top_of(const EditorMainWindow& w, int row) {
    const RowGeometry g = w.list_view()->row_geometry(row);
    return QPoint(g.label.center().x(), g.row.top() + 4);
}
QPoint below_last(const EditorMainWindow& w) {
    const RowGeometry g = w.list_view()->row_geometry(int(w.list_controller()->items.size()) - 1);
    return QPoint(g.label.center().x(), g.row.bottom() - 4);
}

}  // namespace

class TestEditorDrag : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { LogoCache::instance().set_remote_enabled(false); }
    void cleanup() {
        if (w_)
            for (Popup* p : Popup::open_popups(w_->window())) p->dismiss();
        w_.reset();
    }

    void drop_targets_follow_the_pointer();
    void reorder_by_drag_data();
    void reorder_by_drag();
    void drop_onto_group_moves_in_and_undo_returns();
    void refused_drops_data();
    void refused_drops();
    void escape_quick_drags_and_buttons_move_nothing();
    void edge_scrolls_while_carrying();
    void filtered_level_drags_the_rows_shown();

private:
    EditorMainWindow* open(const char* text) {
        const QString path = dir_.filePath("p.json");
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return nullptr;
        f.write(text);
        f.close();
        w_ = std::make_unique<EditorMainWindow>(path.toStdString(), false, nullptr, nullptr);
        test::check_model(w_->list_model());
        w_->resize(1600, 900);
        w_->show();
        if (!QTest::qWaitForWindowExposed(w_.get())) return nullptr;
        FrameScheduler::instance().run_until_idle(2.0);
        QApplication::processEvents();
        return w_.get();
    }
    // Shows each group once and comes back: a level shown stamps its
    // channels, so the text compared later is the one of a level seen.
    void visit(const QStringList& groups) {
        for (const QString& g : groups) {
            w_->list_controller()->open_group(w_->list_controller()->items[std::size_t(row_of(*w_, g))].data());
            w_->list_controller()->go_back();
        }
    }
    void select(const QStringList& names) {
        for (const QString& n : names) w_->list_controller()->set_row_selected(row_of(*w_, n), true);
    }
    QTemporaryDir dir_;
    std::unique_ptr<EditorMainWindow> w_;
};

// Rows at the top level: News Sports Movies Bare (groups), then A B C D.
void TestEditorDrag::drop_targets_follow_the_pointer() {
    EditorMainWindow* w = open(kPlaylist);
    QVERIFY(w);
    EditorListView* view = w->list_view();
    const RowSpans spans = EditorListView::row_spans(*view->rows_model());
    QCOMPARE(spans.group_begin, 0);
    QCOMPARE(spans.group_end, 4);
    QCOMPARE(spans.channel_begin, 4);
    QCOMPARE(spans.channel_end, 8);
    using K = RowDrop::Kind;
    const RowGeometry sports = view->row_geometry(1), b = view->row_geometry(5);
    const int x = sports.label.center().x();
    const struct {
        QPoint at;
        bool groups, channels;
        RowDrop expected;
    } cases[] = {
        // A group row: its top and bottom quarters are "between", its middle "into".
        {{x, sports.row.top() + 2}, true, false, {K::Between, 1}},
        {{x, sports.row.center().y()}, true, false, {K::Onto, 1}},
        {{x, sports.row.bottom() - 2}, true, false, {K::Between, 2}},
        {{x, sports.row.bottom() + 3}, true, false, {K::Between, 2}},  // the gap below it
        // A channel row has halves, and nothing goes into it.
        {{x, b.row.top() + 30}, false, true, {K::Between, 5}},
        {{x, b.row.top() + 40}, false, true, {K::Between, 6}},
        // Carried channels keep to the channels, carried groups to the groups.
        {{x, sports.row.top() + 2}, false, true, {K::Between, 4}},
        {{x, b.row.top() + 2}, true, false, {K::Between, 4}},
        {{x, b.row.top() + 2}, true, true, {K::Between, 5}},
        // Channels still go into a group row.
        {{x, sports.row.center().y()}, false, true, {K::Onto, 1}},
        // Below the last row, and above the list: its ends.
        {{x, view->viewport()->height() - 2}, false, true, {K::Between, 8}},
        {{x, -40}, true, false, {K::Between, 0}},
    };
    for (const auto& c : cases) {
        const RowDrop got = view->drop_at(c.at, spans, c.groups, c.channels);
        QVERIFY2(got == c.expected,
                 qPrintable(QString("y %1: kind %2 row %3").arg(c.at.y()).arg(int(got.kind)).arg(got.row)));
    }
}

void TestEditorDrag::reorder_by_drag_data() {
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QString>("pressed");
    QTest::addColumn<QString>("line_above");  // the row the line lies above; empty: after the last row
    QTest::addColumn<QString>("channels");
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<QStringList>("carried");
    const QStringList groups{"News", "Sports", "Movies", "Bare"};

    QTest::newRow("an unselected channel alone") << QStringList{} << "A"
                                                 << "D"
                                                 << "BCAD" << groups << QStringList{"A"};
    QTest::newRow("a selection as a block, to the end") << QStringList{"A", "C"} << "C"
                                                        << ""
                                                        << "BDAC" << groups << QStringList{"A", "C"};
    QTest::newRow("a selection upwards, in its order") << QStringList{"B", "D"} << "D"
                                                       << "A"
                                                       << "BDAC" << groups << QStringList{"B", "D"};
    QTest::newRow("a group among the groups")
        << QStringList{} << "Movies"
        << "News"
        << "ABCD" << QStringList{"Movies", "News", "Sports", "Bare"} << QStringList{"Movies"};
    QTest::newRow("a channel let go among the groups: the top of the channels") << QStringList{} << "C"
                                                                                << "Sports"
                                                                                << "CABD" << groups << QStringList{"C"};
    QTest::newRow("groups and channels: each as near the line as its kind allows")
        << QStringList{"News", "D"} << "News"
        << "Bare"
        << "DABC" << QStringList{"Sports", "Movies", "News", "Bare"} << QStringList{"News", "D"};
}

void TestEditorDrag::reorder_by_drag() {
    QFETCH(QStringList, selected);
    QFETCH(QString, pressed);
    QFETCH(QString, line_above);
    QFETCH(QString, channels);
    QFETCH(QStringList, groups);
    QFETCH(QStringList, carried);
    EditorMainWindow* w = open(kPlaylist);
    QVERIFY(w);
    visit({"Sports"});
    const std::string original = json(*w);
    select(selected);
    const QPoint to = line_above.isEmpty() ? below_last(*w) : top_of(*w, row_of(*w, line_above));
    QVERIFY(pick_up_and_move(w->list_view(), middle_of(*w, row_of(*w, pressed)), to));
    // Moving took the held row's tap back: the selection is as it was.
    QCOMPARE(selected_names(*w), selected);
    QStringList carried_now;
    for (int r : w->list_view()->carried_rows())
        carried_now << QString::fromStdString(
            std::string(w->list_controller()->items[std::size_t(r)].data()->get("name").str()));
    QCOMPARE(carried_now, carried);
    QCOMPARE(w->list_view()->drop_target().kind, RowDrop::Kind::Between);
    QTest::mouseRelease(w->list_view()->viewport(), Qt::LeftButton, {}, to);
    QApplication::processEvents();
    QVERIFY(!w->list_view()->is_moving_rows());

    const Value root(w->data());
    QCOMPARE(channel_order(root), channels);
    QCOMPARE(group_order(root), groups);
    QCOMPARE(w->document()->history().size(), 1u);
    // Nothing but the order changed: every record is the one it was.
    QCOMPARE(json(*w).size(), original.size());

    // Ctrl+Z: one step, the original text, the carried rows selected.
    w->list_controller()->open_group(w->list_controller()->items[std::size_t(row_of(*w, "Sports"))].data());
    QTest::keyClick(w->list_view(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(json(*w), original);
    QVERIFY(w->list_controller()->current_path.empty());
    QStringList want = carried;
    want.sort();
    QStringList got = selected_names(*w);
    got.sort();
    QCOMPARE(got, want);
}

void TestEditorDrag::drop_onto_group_moves_in_and_undo_returns() {
    EditorMainWindow* w = open(kPlaylist);
    QVERIFY(w);
    visit({"News", "Movies"});
    const std::string original = json(*w);
    select({"Sports", "B"});
    QVERIFY(drag(w->list_view(), middle_of(*w, row_of(*w, "B")), middle_of(*w, row_of(*w, "News"))));
    const Map& root = *w->data();
    QVERIFY(!root.contains("Sports"));
    const Value news = root.get("News");
    QCOMPARE(channel_order(news), QString("NB"));
    QCOMPARE(group_order(news), (QStringList{"Local", "Sports"}));
    QCOMPARE(std::string(news.map()->get("_channels").list()->items()[1].map()->get("group-title").str()),
             std::string("News"));
    QCOMPARE(channel_order(Value(w->data())), QString("ACD"));
    QCOMPARE(w->document()->history().size(), 1u);

    // An unselected channel onto an empty group, a second step.
    QVERIFY(drag(w->list_view(), middle_of(*w, row_of(*w, "D")), middle_of(*w, row_of(*w, "Movies"))));
    QCOMPARE(channel_order(root.get("Movies")), QString("D"));
    QCOMPARE(w->document()->history().size(), 2u);

    // Undo from another level: each step shows the top level again with its rows.
    w->list_controller()->open_group(w->list_controller()->items[std::size_t(row_of(*w, "News"))].data());
    QTest::keyClick(w->list_view(), Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(w->list_controller()->current_path.empty());
    QCOMPARE(selected_names(*w), QStringList{"D"});
    QCOMPARE(channel_order(Value(w->data())), QString("ACD"));
    w->list_controller()->open_group(w->list_controller()->items[std::size_t(row_of(*w, "Movies"))].data());
    QTest::keyClick(w->list_view(), Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(w->list_controller()->current_path.empty());
    QCOMPARE(json(*w), original);
    QStringList got = selected_names(*w);
    got.sort();
    QCOMPARE(got, (QStringList{"B", "Sports"}));
}

void TestEditorDrag::refused_drops_data() {
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QString>("pressed");
    QTest::addColumn<QString>("onto");
    QTest::addColumn<QString>("message");
    QTest::newRow("a group onto itself") << QStringList{} << "News"
                                         << "News"
                                         << "Cannot move \"News\" into itself.";
    QTest::newRow("a block holding the group it is let go on") << QStringList{"Sports", "A"} << "A"
                                                               << "Sports"
                                                               << "Cannot move \"Sports\" into itself.";
    QTest::newRow("a channel onto a plain channel list")
        << QStringList{} << "A"
        << "Bare"
        << "Cannot move into \"Bare\": only a group can receive channels and groups.";
}

void TestEditorDrag::refused_drops() {
    QFETCH(QStringList, selected);
    QFETCH(QString, pressed);
    QFETCH(QString, onto);
    QFETCH(QString, message);
    EditorMainWindow* w = open(kPlaylist);
    QVERIFY(w);
    const std::string original = json(*w);
    select(selected);
    QVERIFY(pick_up_and_move(w->list_view(), middle_of(*w, row_of(*w, pressed)), middle_of(*w, row_of(*w, onto))));
    QCOMPARE(w->list_view()->drop_target(), (RowDrop{RowDrop::Kind::Onto, row_of(*w, onto)}));
    QTest::mouseRelease(w->list_view()->viewport(), Qt::LeftButton, {}, middle_of(*w, row_of(*w, onto)));
    QApplication::processEvents();
    // Shown as the copy/move menu shows it; nothing changed, nothing recorded.
    Popup* notice = Popup::top_popup(w->window());
    QVERIFY(notice);
    QCOMPARE(notice->title(), QString("Notice"));
    QStringList texts;
    for (QLabel* l : notice->findChildren<QLabel*>()) texts << l->text();
    QVERIFY2(texts.contains(message), qPrintable(texts.join(" | ")));
    QCOMPARE(json(*w), original);
    QCOMPARE(w->document()->history().size(), 0u);
    QCOMPARE(selected_names(*w), selected);
}

void TestEditorDrag::escape_quick_drags_and_buttons_move_nothing() {
    EditorMainWindow* w = open(kPlaylist);
    QVERIFY(w);
    const std::string original = json(*w);
    QWidget* vp = w->list_view()->viewport();

    // Escape while carrying: the release after it drops nothing.
    const QPoint to = top_of(*w, row_of(*w, "A"));
    QVERIFY(pick_up_and_move(w->list_view(), middle_of(*w, row_of(*w, "D")), to));
    QTest::keyClick(w->list_view(), Qt::Key_Escape);
    QVERIFY(!w->list_view()->is_moving_rows());
    send_move(vp, to + QPoint(0, 10));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, to + QPoint(0, 10));
    QApplication::processEvents();
    QCOMPARE(json(*w), original);
    QVERIFY(selected_names(*w).isEmpty());

    // Held and let go without moving: no drop, no pop-up; the press stays a
    // tap, which selected the row.
    const QPoint news = middle_of(*w, row_of(*w, "News"));
    QTest::mousePress(vp, Qt::LeftButton, {}, news);
    QTest::qWait(EditorListView::kHoldMs + 150);
    QVERIFY(w->list_view()->is_moving_rows());
    QTest::mouseRelease(vp, Qt::LeftButton, {}, news);
    QApplication::processEvents();
    QVERIFY(!Popup::top_popup(w->window()));
    QCOMPARE(selected_names(*w), QStringList{"News"});
    w->list_controller()->clear_selection();

    // Held on a row's edit button: the button keeps its press, nothing is picked up.
    QTest::mousePress(vp, Qt::LeftButton, {}, w->list_view()->row_geometry(row_of(*w, "B")).edit.image_rect().center());
    QTest::qWait(EditorListView::kHoldMs + 150);
    QVERIFY(!w->list_view()->is_moving_rows());
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(json(*w), original);
    QCOMPARE(w->document()->history().size(), 0u);
}

void TestEditorDrag::edge_scrolls_while_carrying() {
    std::string text = R"({"_channels": [)";
    for (int i = 0; i < 300; ++i)
        text += (i ? "," : "") + std::string(R"({"name": "C)") + std::to_string(i) + R"(", "url": "u"})";
    text += "]}";
    EditorMainWindow* w = open(text.c_str());
    QVERIFY(w);
    EditorListView* view = w->list_view();
    QCOMPARE(view->scroll_position(), 0);

    // A drag started at once still scrolls, and the hold never picks up after it.
    QWidget* vp = view->viewport();
    const QPoint start = middle_of(*w, 4);
    QTest::mousePress(vp, Qt::LeftButton, {}, start);
    send_move(vp, start + QPoint(0, -100));
    QTest::qWait(EditorListView::kHoldMs + 150);
    QVERIFY(!view->is_moving_rows());
    QTest::mouseRelease(vp, Qt::LeftButton, {}, start + QPoint(0, -100));
    QCOMPARE(view->scroll_position(), 100);
    view->scroll_to(0);

    // Carried to the bottom edge the list scrolls on its own, the line follows.
    QVERIFY(pick_up_and_move(view, middle_of(*w, 1), QPoint(start.x(), vp->height() - 3)));
    QTRY_VERIFY(view->scroll_position() > 2000);
    const int target = view->drop_target().row;
    QVERIFY(target > 20);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(start.x(), vp->height() - 3));
    QApplication::processEvents();
    const Value root(w->data());
    const List& list = *root.map()->get("_channels").list();
    // C1 now stands right before whatever row the line was above when let go.
    int at = -1;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].map()->get("name").str() == "C1") at = int(i);
    QVERIFY(at >= 19);
    QCOMPARE(at, std::min(target, 300) - 1);
    QCOMPARE(w->document()->history().size(), 1u);
}

void TestEditorDrag::filtered_level_drags_the_rows_shown() {
    EditorMainWindow* w = open(R"({"_channels": [{"name": "Alpha 1", "url": "1"}, {"name": "Beta", "url": "2"},
                                                 {"name": "Alpha 2", "url": "3"}, {"name": "Gamma", "url": "4"},
                                                 {"name": "Alpha 3", "url": "5"}],
                                   "Other": {"_channels": []}})");
    QVERIFY(w);
    const std::string original = json(*w);
    w->open_search(false);
    w->search_bar()->set_query("alpha");
    QTRY_VERIFY(w->list_controller()->is_filtered() && w->list_controller()->items.size() == 3u);
    // Alpha 3 between Alpha 1 and Alpha 2: right after Alpha 1; Beta and
    // Gamma, not shown, keep their places among the others.
    QVERIFY(drag(w->list_view(), middle_of(*w, 2), top_of(*w, 1)));
    QCOMPARE(channel_order(Value(w->data())), QString("Alpha 1Alpha 3BetaAlpha 2Gamma"));
    QTRY_VERIFY(w->list_controller()->is_filtered() && w->list_controller()->items.size() == 3u);
    QCOMPARE(row_of(*w, "Alpha 3"), 1);
    QCOMPARE(w->document()->history().size(), 1u);
    QVERIFY(w->undo());
    QCOMPARE(json(*w), original);
}

QTEST_MAIN(TestEditorDrag)
#include "test_editor_drag.moc"
