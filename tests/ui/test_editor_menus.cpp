// SPDX-License-Identifier: GPL-3.0-or-later
// Menus, reordering and copy/move in the editor, driven through the real
// widgets offscreen: the stack of menu pop-ups and its registry after every
// tap, the selection menu, the up button, and the destination pop-up.
#include "tests/ui/editor_test_support.h"
#include "app/document/emw_file_utils.h"
#include "app/ui/common/emw_icon_button.h"
#include "app/ui/common/frame_scheduler.h"
#include "app/ui/common/popup.h"
#include "app/ui/editor/dropdown_menu_popup.h"
#include "app/ui/editor/editor_main_window.h"
#include "app/ui/editor/group_selector.h"
#include "app/ui/editor/logo_cache.h"
#include "tests/ui/editor_test_support.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <stdexcept>

using namespace vestrel;

namespace {

using test::json;
using test::open_editor;

// Checks the editor's pop-up menus and the edits started from them by clicking real widgets and
// then reading the resulting state. The helpers look at one static registry of menus, whose last
// entry counts as the top one; tap() clicks a row there and lets events run, so the next check
// sees the registry settled. The first tests open menus of the shared tree_ on host_, the later
// ones write kPlaylist to a temporary folder and drive a whole editor window or the destination
// pop-up. cleanup() runs after each test and requires an empty registry, so no menu leaks into the
// next test.
const std::vector<DropDownMenuPopup*>& menus() { return DropDownMenuPopup::_active_popups(); }

// Null when no menu is registered. Ask again after each tap, since a tap can add, replace or close
// menus.
DropDownMenuPopup* top_menu() { return menus().empty() ? nullptr : menus().back(); }

QStringList row_texts(const DropDownMenuPopup* p) {
    QStringList out;
    for (MenuRow* r : p->rows()) out << r->text();
    return out;
}

// Bottom to top, so a comparison with a list of titles checks both which menus are registered and
// their order.
QStringList titles() {
    QStringList out;
    for (const DropDownMenuPopup* p : menus()) out << p->title();
    return out;
}

// Taps the row with this text in the top menu.
bool tap(const QString& text) {
    // False means that no menu is registered or that the top one has no such row. Texts must match
    // in full, including the "> " and "< " marks.
    DropDownMenuPopup* p = top_menu();
    if (!p) return false;
    for (MenuRow* r : p->rows()) {
        if (r->text() != text) continue;
        QTest::mouseClick(r, Qt::LeftButton);
        QApplication::processEvents();
        // Leaves the loop at once: the click can close this very menu, so its rows are not walked
        // any further.
        return true;
    }
    return false;
}

QPushButton* button(QWidget* in, const QString& text) {
    for (QPushButton* b : in->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

// Looks the row up by the exact name in its data, passing over rows without one, and gives -1 if
// none matches. Edits shift the rows, so tests call this again instead of keeping an index; "News
// (1)" is not taken for "News".
int row_of(const EditorMainWindow& w, const std::string& name) {
    for (std::size_t i = 0; i < w.list_controller()->items.size(); ++i) {
        const Value* n = w.list_controller()->items[i].data()->find("name");
        if (n && n->str() == name) return int(i);
    }
    return -1;
}

// The order matters, as tests address groups by position: News is child 0 of the selector's root,
// Sports 1, Movies 2, Bare 3. News has a sub-group for nested paths, Movies is empty, and Bare
// maps straight to a list instead of an object with "_channels".
const char* kPlaylist = R"({
  "_channels": [{"name": "A", "url": "a"}, {"name": "B", "url": "b"}],
  "News": {"_channels": [{"name": "N", "url": "n", "group-title": "News"}],
           "Local": {"_channels": [{"name": "L", "url": "l", "group-title": "News/Local"}]}},
  "Sports": {"_channels": [{"name": "S", "url": "s", "group-title": "Sports"}]},
  "Movies": {"_channels": []},
  "Bare": [{"name": "x", "url": "x"}]
})";

}  // namespace

// QtTest calls initTestCase() once before the tests and cleanup() after each of them. host_ and
// tree_ are shared by the menu tests, so a test must not change the tree.
class TestEditorMenus : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        LogoCache::instance().set_remote_enabled(false);
        host_.resize(1000, 800);
        host_.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host_));
        // Entries that hold a structure show up as rows with "> " before their name. The nesting
        // One, Two, Three gives the three levels below the root that the test of "< Back" needs.
        tree_ =
            make_menu({{"Run", [this] { ++runs_; }},
                       {"Odd", {}},  // neither an action nor a structure: no row
                       {"One", make_menu({{"Two", make_menu({{"Three", make_menu({{"Leaf", [this] { ++runs_; }}})}})},
                                          {"Inner", [this] { ++runs_; }}})},
                       {"Fail", [] { throw std::runtime_error("the action broke"); }}});
    }
    void cleanup() {
        // Also called in the middle of a test to start over with no menus. Dismissing must take
        // each menu out of the registry as well, which the check below relies on.
        for (Popup* p : Popup::open_popups(&host_)) p->dismiss();
        QApplication::processEvents();
        QVERIFY(menus().empty());
    }

    void rows_and_registry();
    void back_skips_to_the_root_below_the_outer_level();
    void action_in_a_sub_menu_closes_only_that_menu();
    void failing_action_shows_error_and_closes();
    void close_menu_from_two_levels_deep();
    void a_press_outside_leaves_the_registry_too();
    void rows_that_do_not_fit_scroll();

    void selection_menu_selects_groups();
    void reorder_buttons_one_undo_step_per_press();
    void group_selector_tree();
    void destination_popup_ok_cancel_outside();
    void copy_and_move_through_the_popups();

private:
    // Opens a menu on host_ and lets events run, so that rows have their sizes before a test
    // measures or clicks them. The default title equals the one the constructor gives by itself.
    DropDownMenuPopup* open(const MenuStructureRef& s, const QString& title = "Menu") {
        auto* p = new DropDownMenuPopup(s, nullptr, nullptr, title);
        p->open(&host_);
        QApplication::processEvents();
        return p;
    }
    QWidget host_;
    MenuStructureRef tree_;
    // Counts the runs of "Run", "Inner" and "Leaf" together. It is not reset between tests, so a
    // test that reads it sets it to 0 first.
    int runs_ = 0;
};

void TestEditorMenus::rows_and_registry() {
    auto* p = new DropDownMenuPopup(tree_);
    QCOMPARE(menus().size(), 1u);  // registered when built, before it opens
    QCOMPARE(p->title(), QString("Menu"));
    QVERIFY(p->root_structure == tree_);
    QVERIFY(!p->parent_structure);
    p->open(&host_);
    QApplication::processEvents();
    QCOMPARE(row_texts(p), (QStringList{"Run", "> One", "Fail", "Close Menu"}));
    for (MenuRow* r : p->rows()) {
        QCOMPARE(r->height(), 40);
        // The 10 pixels are the list box's margins across; the same 10 appear in its height below.
        QCOMPARE(r->width(), p->list_box()->width() - 10);
    }
    // Four rows of 40, three gaps of 5 between them and 10 for the margins: 160 + 15 + 10 = 185.
    QCOMPARE(p->list_box()->height(), 4 * 40 + 3 * 5 + 10);  // as tall as its rows
    // Four fifths of the 1000 x 800 host in both directions.
    QCOMPARE(p->panel()->size(), QSize(800, 640));

    // A structure without entries still gets its closing row. This menu is never opened, yet
    // dismissing it must take it out of the registry and leave p there.
    auto* empty = new DropDownMenuPopup(make_menu({}));
    QCOMPARE(row_texts(empty), QStringList{"Close Menu"});
    empty->dismiss();
    QCOMPARE(menus().size(), 1u);
}

void TestEditorMenus::back_skips_to_the_root_below_the_outer_level() {
    open(tree_);
    QVERIFY(tap("> One"));
    QCOMPARE(titles(), (QStringList{"Menu", "> One"}));
    QCOMPARE(row_texts(top_menu()), (QStringList{"> Two", "Inner", "< Back"}));
    QVERIFY(tap("> Two"));
    QVERIFY(tap("> Three"));
    QCOMPARE(titles(), (QStringList{"Menu", "> One", "> Two", "> Three"}));
    // Three levels below the outer menu: back gives the level above...
    QVERIFY(tap("< Back"));
    // "< Back" replaces the top menu instead of uncovering the one below: "> Three" goes and a new
    // menu with the rows of "> Two" comes, under the default title. The stack therefore stays four
    // high.
    QCOMPARE(titles(), (QStringList{"Menu", "> One", "> Two", "Menu"}));
    QCOMPARE(row_texts(top_menu()), (QStringList{"> Three", "< Back"}));
    // ...whose own back leads to the root, not to the level between.
    QVERIFY(tap("< Back"));
    QCOMPARE(titles(), (QStringList{"Menu", "> One", "> Two", "Menu"}));
    // Titles cannot tell the two steps apart, as both end in "Menu"; the structure and the rows
    // show that this one is the root.
    QVERIFY(top_menu()->structure == tree_);
    QCOMPARE(row_texts(top_menu()), (QStringList{"Run", "> One", "Fail", "Close Menu"}));

    // Outer, "> One", "< Back": two outer menus, "Close Menu" closes both.
    cleanup();
    open(tree_);
    QVERIFY(tap("> One"));
    QVERIFY(tap("< Back"));
    QCOMPARE(titles(), (QStringList{"Menu", "Menu"}));
    QVERIFY(tap("Close Menu"));
    QVERIFY(menus().empty());
}

void TestEditorMenus::action_in_a_sub_menu_closes_only_that_menu() {
    runs_ = 0;
    open(tree_, "Outer");
    QVERIFY(tap("> One"));
    QVERIFY(tap("Inner"));
    QCOMPARE(runs_, 1);
    // The sub-menu's action leaves the outer menu open and usable, so "Run" can be tapped in it
    // next. There the action closes the last menu.
    QCOMPARE(titles(), QStringList{"Outer"});
    QVERIFY(tap("Run"));
    QCOMPARE(runs_, 2);
    QVERIFY(menus().empty());
}

// The exception must not leave the click handler: it turns into an error pop-up. That pop-up is no
// DropDownMenuPopup, so the registry is empty while it is still open, and cleanup() dismisses it.
void TestEditorMenus::failing_action_shows_error_and_closes() {
    open(tree_);
    QVERIFY(tap("Fail"));
    QVERIFY(menus().empty());
    Popup* error = Popup::top_popup(&host_);
    QVERIFY(error);
    QCOMPARE(error->title(), QString("Error"));
    auto* label = error->content()->findChild<QLabel*>();
    // If the content holds no label below it, only the presence of a label somewhere in the pop-up
    // is checked, not the message.
    QVERIFY(label ? label->text().contains("the action broke") : error->findChild<QLabel*>() != nullptr);
}

void TestEditorMenus::close_menu_from_two_levels_deep() {
    // Sub-menus lead back; "Close Menu" is on menus of the root structure,
    // which "< Back" from two levels down reaches with the others still open.
    open(tree_);
    QVERIFY(tap("> One"));
    QVERIFY(tap("> Two"));
    QVERIFY(tap("< Back"));
    QVERIFY(tap("< Back"));
    // The first back swapped "> Two" for a menu with the rows of "> One", the second swapped that
    // for the root. "> One" itself still lies between the two, and "Close Menu" has to take it
    // along.
    QCOMPARE(titles(), (QStringList{"Menu", "> One", "Menu"}));
    QVERIFY(tap("Close Menu"));
    QVERIFY(menus().empty());
    QVERIFY(Popup::open_popups(&host_).isEmpty());
}

void TestEditorMenus::a_press_outside_leaves_the_registry_too() {
    DropDownMenuPopup* p = open(tree_);
    // The pop-up widget is larger than its panel, so a point near its corner misses the panel.
    QTest::mouseClick(p, Qt::LeftButton, {}, QPoint(5, 5));  // on the backdrop
    QApplication::processEvents();
    QVERIFY(menus().empty());
}

void TestEditorMenus::rows_that_do_not_fit_scroll() {
    std::vector<MenuEntry> many;
    for (int i = 0; i < 40; ++i) many.push_back({QString("Item %1").arg(i), [] {}});
    DropDownMenuPopup* p = open(make_menu(std::move(many)));
    // 40 items and "Close Menu" make 41 rows with 40 gaps: 1640 + 200 + 10 = 1850, far more than
    // the 640 of the panel, so the list box keeps its full height and the area scrolls.
    QCOMPARE(p->list_box()->height(), 41 * 40 + 40 * 5 + 10);
    QScrollBar* bar = p->scroll_area()->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    p->scroll_area()->ensureWidgetVisible(p->rows().back());
    QCOMPARE(p->rows().back()->text(), QString("Close Menu"));
    QVERIFY(bar->value() > 0);
}

void TestEditorMenus::selection_menu_selects_groups() {
    QTemporaryDir dir;
    const QString path = dir.filePath("p.json");
    {
        // The inner block ends the file's life, which closes and flushes it before the editor
        // reads the path.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kPlaylist);
    }
    auto w = open_editor(path);
    QVERIFY(w);
    QTest::mouseClick(w->toolbar_button(EditorMainWindow::ToolbarButton::Select), Qt::LeftButton);
    QApplication::processEvents();
    QCOMPARE(titles(), QStringList{"Select/Unselect items"});
    QCOMPARE(row_texts(top_menu()), (QStringList{"> Select", "> Unselect", "Close Menu"}));
    QVERIFY(tap("> Select"));
    QCOMPARE(row_texts(top_menu()), (QStringList{"All Items", "All Channels", "All Groups", "< Back"}));
    QVERIFY(tap("All Groups"));
    QCOMPARE(titles(), QStringList{"Select/Unselect items"});
    // Checks both directions: each group is selected and each other row is not.
    for (const CustomListItem& row : w->list_controller()->items) QCOMPARE(row.selected, row.item_type == "group");
    QVERIFY(tap("> Unselect"));
    QVERIFY(tap("All Items"));
    for (const CustomListItem& row : w->list_controller()->items) QVERIFY(!row.selected);
    QVERIFY(tap("Close Menu"));
    QVERIFY(menus().empty());
}

void TestEditorMenus::reorder_buttons_one_undo_step_per_press() {
    QTemporaryDir dir;
    const QString path = dir.filePath("p.json");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kPlaylist);
    }
    auto w = open_editor(path);
    QVERIFY(w);
    const std::string original = json(*w);

    QTest::mouseClick(w->toolbar_button(EditorMainWindow::ToolbarButton::MoveUp), Qt::LeftButton);
    // With nothing selected the press only brings up a notice. It must be dismissed before the
    // toolbar is used again.
    Popup* notice = Popup::top_popup(w->window());
    QVERIFY(notice);
    QCOMPARE(notice->title(), QString("Notice"));
    notice->dismiss();

    // Movies and B up together: one press, one edit; on the second press B
    // stands at the top and only Movies moves.
    w->list_controller()->set_row_selected(row_of(*w, "Movies"), true);
    w->list_controller()->set_row_selected(row_of(*w, "B"), true);
    QTest::mouseClick(w->toolbar_button(EditorMainWindow::ToolbarButton::MoveUp), Qt::LeftButton);
    QTest::mouseClick(w->toolbar_button(EditorMainWindow::ToolbarButton::MoveUp), Qt::LeftButton);
    const Map& root = *w->data();
    // Key 0 is "_channels", so 1 is the first group. Movies starts third among the groups, behind
    // News and Sports, and needs both presses to get there.
    QCOMPARE(QString::fromStdString(root.at(1).key().str()), QString("Movies"));  // top of the groups
    QCOMPARE(std::string(root.get("_channels").list()->items()[0].map()->get("name").str()), std::string("B"));
    QCOMPARE(w->document()->history().size(), 2u);
    QTest::mouseClick(w->toolbar_button(EditorMainWindow::ToolbarButton::MoveUp),
                      Qt::LeftButton);  // both at the top: nothing recorded
    QCOMPARE(w->document()->history().size(), 2u);
    for (const char* name : {"Movies", "B"})
        QVERIFY(w->list_controller()->items[std::size_t(row_of(*w, name))].selected);

    // One undo for each of the two presses that changed something. The selection must survive the
    // undo too, although the rows have moved.
    QVERIFY(w->undo());
    QVERIFY(w->undo());
    QCOMPARE(json(*w), original);
    QVERIFY(w->list_controller()->items[std::size_t(row_of(*w, "Movies"))].selected);
    QVERIFY(w->list_controller()->items[std::size_t(row_of(*w, "B"))].selected);
}

void TestEditorMenus::group_selector_tree() {
    GroupSelector s(parse_json_text(kPlaylist));
    QCOMPARE(s.topLevelItemCount(), 1);
    QTreeWidgetItem* top = s.root_item;
    QCOMPARE(top->text(0), QString("Top-level"));
    QVERIFY(top->isExpanded());
    QStringList names;
    for (int i = 0; i < top->childCount(); ++i) names << top->child(i)->text(0);
    QCOMPARE(names, (QStringList{"News", "Sports", "Movies", "Bare"}));
    QTreeWidgetItem* news = top->child(0);
    QVERIFY(!news->isExpanded());
    // Only "Local" counts: the "_channels" of a group get no item in the tree.
    QCOMPARE(news->childCount(), 1);
    QCOMPARE(top->child(3)->childCount(), 0);  // a bare channel list has no children
    // Nothing is current yet. That gives the same empty path as choosing "Top-level" below, and a
    // path never contains the root item's own text.
    QVERIFY(s.get_selected_path().empty());
    s.setCurrentItem(news->child(0));
    QCOMPARE(s.get_selected_path(), (std::vector<std::string>{"News", "Local"}));
    s.setCurrentItem(top);
    QVERIFY(s.get_selected_path().empty());
    s.expand_all();
    QVERIFY(news->isExpanded());
}

void TestEditorMenus::destination_popup_ok_cancel_outside() {
    const Value tree = parse_json_text(kPlaylist);
    int calls = 0;
    std::optional<Destination> got;
    // Three outcomes are told apart: OK passes a destination, Cancel passes an empty optional, and
    // a press outside makes no call. The last two leave got empty alike, so only the counter shows
    // the difference.
    auto callback = [&](std::optional<Destination> d) {
        ++calls;
        got = std::move(d);
    };
    QWidget window;
    window.resize(1000, 500);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The pop-ups below are given no parent, so they open over the window set here; their panel is
    // four fifths of its 1000 x 500.
    set_main_window(&window);

    Popup* p = select_destination_group(callback, nullptr, tree);
    QCOMPARE(p->title(), QString("Select Destination Group"));
    QCOMPARE(p->panel()->size(), QSize(800, 400));
    auto* selector = p->findChild<GroupSelector*>();
    QVERIFY(selector);
    QPushButton* ok = button(p, "OK");
    QPushButton* cancel = button(p, "Cancel");
    QCOMPARE(ok->height(), 40);
    QVERIFY(qAbs(ok->width() - cancel->width()) <= 1);  // halves of an odd width
    selector->setCurrentItem(selector->root_item->child(0)->child(0));
    QTest::mouseClick(ok, Qt::LeftButton);
    QCOMPARE(calls, 1);
    QVERIFY(got);
    QCOMPARE(got->path, (std::vector<std::string>{"News", "Local"}));
    QCOMPARE(got->current_name, std::string("Local"));
    QCOMPARE(got->parent_path, std::string("News"));
    QVERIFY(got->ref.same(tree.map()->get("News").map()->get("Local")));
    QVERIFY(!p->is_open());

    p = select_destination_group(callback, nullptr, tree);
    QTest::mouseClick(button(p, "Cancel"), Qt::LeftButton);
    QCOMPARE(calls, 2);
    QVERIFY(!got);

    p = select_destination_group(callback, nullptr, tree);
    QTest::mouseClick(p, Qt::LeftButton, {}, QPoint(3, 3));
    QVERIFY(!p->is_open());
    QCOMPARE(calls, 2);  // closed from outside: no answer
    // The window is local to this test, so the global pointer to it is cleared before it goes.
    set_main_window(nullptr);
}

void TestEditorMenus::copy_and_move_through_the_popups() {
    QTemporaryDir dir;
    const QString path = dir.filePath("p.json");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kPlaylist);
    }
    auto w = open_editor(path);
    QVERIFY(w);
    const std::string original = json(*w);
    // Looks up the top pop-up anew on each call, as each copy or move opens another one. Null if
    // something else, such as a warning, is on top.
    auto destination = [&]() -> Popup* {
        Popup* p = Popup::top_popup(w->window());
        return p && p->title() == "Select Destination Group" ? p : nullptr;
    };

    // Nothing selected: a warning, no destination pop-up.
    QTest::mouseClick(w->toolbar_button(EditorMainWindow::ToolbarButton::CopyMove), Qt::LeftButton);
    QCOMPARE(titles(), QStringList{"Copy/Move items"});
    QCOMPARE(row_texts(top_menu()), (QStringList{"Copy", "Move", "Close Menu"}));
    QVERIFY(tap("Copy"));
    QVERIFY(menus().empty());
    QCOMPARE(Popup::top_popup(w->window())->title(), QString("Warning"));
    Popup::top_popup(w->window())->dismiss();

    // Copy News to the top level: News (1), one undo step.
    w->list_controller()->set_row_selected(row_of(*w, "News"), true);
    QTest::mouseClick(w->toolbar_button(EditorMainWindow::ToolbarButton::CopyMove), Qt::LeftButton);
    QVERIFY(tap("Copy"));
    QVERIFY(menus().empty());
    QVERIFY(destination());
    // OK with nothing chosen in the tree means the empty path, the top level. News is taken there,
    // hence the copy's " (1)".
    QTest::mouseClick(button(destination(), "OK"), Qt::LeftButton);
    QVERIFY(w->data()->contains("News (1)"));
    // The source stays selected after the copy, and the moves below depend on it: they select
    // nothing themselves.
    QVERIFY(w->list_controller()->items[std::size_t(row_of(*w, "News"))].selected);
    QCOMPARE(w->document()->history().size(), 1u);

    // Move News into its own sub-group: refused, nothing lost.
    const std::string after_copy = json(*w);
    QTest::mouseClick(w->toolbar_button(EditorMainWindow::ToolbarButton::CopyMove), Qt::LeftButton);
    QVERIFY(tap("Move"));
    auto* selector = destination()->findChild<GroupSelector*>();
    // News, then Local: a target inside the group being moved.
    selector->setCurrentItem(selector->root_item->child(0)->child(0));
    QTest::mouseClick(button(destination(), "OK"), Qt::LeftButton);
    QCOMPARE(Popup::top_popup(w->window())->title(), QString("Notice"));
    Popup::top_popup(w->window())->dismiss();
    QCOMPARE(json(*w), after_copy);

    // Move News into Sports: the list follows the edit, undo brings it back.
    QTest::mouseClick(w->toolbar_button(EditorMainWindow::ToolbarButton::CopyMove), Qt::LeftButton);
    QVERIFY(tap("Move"));
    selector = destination()->findChild<GroupSelector*>();
    selector->setCurrentItem(selector->root_item->child(1));
    // Guards the index used above, since the copy has added a group to the tree.
    QCOMPARE(selector->currentItem()->text(0), QString("Sports"));
    QTest::mouseClick(button(destination(), "OK"), Qt::LeftButton);
    QVERIFY(!w->data()->contains("News"));
    QVERIFY(w->data()->get("Sports").map()->contains("News"));
    // One step for the copy and one for this move: the refused move recorded nothing.
    QCOMPARE(w->document()->history().size(), 2u);
    QVERIFY(w->undo());
    QCOMPARE(json(*w), after_copy);
    QVERIFY(w->list_controller()->items[std::size_t(row_of(*w, "News"))].selected);
    QVERIFY(w->undo());
    QCOMPARE(json(*w), original);
}

// Supplies main() with the QApplication that widgets need, and runs the private slots in the order
// of their declaration.
QTEST_MAIN(TestEditorMenus)
#include "test_editor_menus.moc"
