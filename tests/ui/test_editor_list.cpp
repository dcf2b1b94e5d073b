// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's level list view: identity stamps as rebuilds write them,
// selection memory, rows and their presses, odd tree shapes, logos. Drives the
// real list view offscreen. The text rules of the stamps themselves are tested
// in tests/document/row_identity_test.cpp.
#include "tests/ui/editor_test_support.h"
#include "app/ui/common/style_manager.h"
#include "app/editing/item_edits.h"
#include "app/editing/place_items_edit.h"
#include "app/editing/remove_items_edit.h"
#include "app/editing/reorder_items_edit.h"
#include "app/editing/playlist_document.h"
#include "app/ui/editor/editor_custom_listitems.h"
#include "app/ui/editor/logo_cache.h"
#include "tests/sources/test_server.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace vestrel;

namespace {

// Both keys are set even when the text is empty, name before url. channel("", "u") therefore has a
// name that is empty, which the list treats differently from a record with no name at all, and the
// tests that compare key order count on this order.
MapRef channel(std::string_view name, std::string_view url) {
    MapRef m = Map::make();
    m->set("name", Value(name));
    m->set("url", Value(url));
    return m;
}

// The records go in by handle and are not copied. A test that keeps its own MapRef can look there
// for the stamps a rebuild writes, or edit the record and rebuild.
ListRef list_of(std::initializer_list<MapRef> recs) {
    ListRef l = List::make();
    for (const MapRef& r : recs) l->push_back(Value(r));
    return l;
}

// A null argument gives a new empty list on each call, so two levels made that way share nothing.
// A list passed in is used as it is: rebuild_keeps_the_scroll_position puts one list into several
// levels.
MapRef level(ListRef channels = nullptr) {
    MapRef m = Map::make();
    m->set("_channels", Value(channels ? channels : List::make()));
    return m;
}

// An absent key reads as "<absent>", so a comparison can tell it from a key that holds an empty
// text. Numbers come back as their text, which odd_levels relies on for its numeric name and url.
std::string text(const MapRef& m, std::string_view key) {
    const Value* v = m->find(key);
    return v ? value_as_text(*v) : std::string("<absent>");
}

// The keys come in the map's own order, so comparing two results checks the position of each key
// as well as its presence. A stamp written twice or moved to the end shows up as a difference.
std::vector<std::string> keys_of(const MapRef& m) {
    std::vector<std::string> out;
    for (const Entry& e : *m) out.emplace_back(e.key().view());
    return out;
}

std::vector<std::string> to_std(const QStringList& l) {
    std::vector<std::string> out;
    for (const QString& s : l) out.push_back(s.toStdString());
    return out;
}

// A list view in a window with a solid black backdrop, so painted colours
// can be read back.
struct Harness {
    // The window must stay declared before ctrl. Members are destroyed in reverse order, so the
    // controller goes first, while the view and model it was given still exist.
    QWidget window;
    EditorListView* view;
    EditorListModel* model;
    std::unique_ptr<EditorCustomQListItems> ctrl;

    // The default style is a copy of the manager's style at the moment of the call. A later
    // style_manager().set_style() does not reach a harness already built; a test that wants
    // another style passes one in or calls set_style on the controller.
    explicit Harness(StyleRef style = std::make_shared<StyleRecord>(style_manager().get_style()),
                     QSize size = QSize(1200, 600)) {
        window.setAutoFillBackground(true);
        QPalette pal = window.palette();
        pal.setColor(QPalette::Window, Qt::black);
        window.setPalette(pal);
        auto* lay = new QVBoxLayout(&window);
        lay->setContentsMargins(0, 0, 0, 0);
        view = new EditorListView(&window);
        lay->addWidget(view);
        model = new EditorListModel(view);
        test::check_model(model);
        // The model and the view must exist before the controller is made and attached, and the
        // window is shown only once all three are connected. Tests load their data afterwards, so
        // the first rows arrive in a view that is already on screen.
        ctrl = std::make_unique<EditorCustomQListItems>(model, std::move(style), &window);
        ctrl->attach_view(view);
        window.resize(size);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    QPoint centre(const QRect& r) const { return r.center(); }
    // Press and release land on the same point, which makes a tap and not a drag. The point is in
    // viewport coordinates, the same ones row_geometry gives, because the viewport of an item view
    // is what receives the mouse.
    void click(const QPoint& p) {
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, p);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, p);
    }
    // The picture is of the whole window, not of the viewport. A point taken from a row's geometry
    // must have the viewport's origin in the window added before its pixel is read.
    QImage grab() { return window.grab().toImage(); }
};

}  // namespace

// The class has no fields: each test builds its own tree and its own controller or Harness. What
// tests do share is the style manager and the LogoCache instance, so a test that changes the style
// puts it back, and one that counts loads clears the cache and takes a starting count.
class TestEditorList : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once before the first test. The argument true picks the dark style, which
    // the later tests then find as the current one unless they set another.
    void initTestCase() { style_manager().set_style(true); }

    // Qt Test finds tests by their slots: one whose name ends in _data fills a table, and the slot
    // of the same name without the ending runs once for each row of it, reading the row with
    // QFETCH. The column names must match the names of the fetched variables.
    void stamps_and_ids_data();
    void stamps_and_ids();
    void stamps_touch_only_the_level_shown();
    void channel_entries_are_copies();
    void selection_memory_data();
    void selection_memory();
    void twin_in_empty_named_group_shows_selected();
    void select_items_by_type_data();
    void select_items_by_type();
    void add_and_remove_items();
    void one_record_edit_remakes_its_row_only();
    void single_row_edits_patch_the_rows_data();
    void single_row_edits_patch_the_rows();
    void odd_levels_data();
    void odd_levels();
    void counts_data();
    void counts();
    void indicators_data();
    void indicators();
    void labels_and_logo_address_data();
    void labels_and_logo_address();
    void indicator_cells_fit_the_strip_data();
    void indicator_cells_fit_the_strip();
    void press_regions_data();
    void press_regions();
    void back_row_goes_up_on_the_press();
    void press_then_drag_scrolls_and_selects_nothing();
    void release_off_the_image_does_nothing();
    void keyboard();
    void view_reports_presses_by_signals();
    void keys_scroll_data();
    void keys_scroll();
    void painted_colours_data();
    void painted_colours();
    void set_style_repaints_without_rebuilding();
    void logos_from_files_are_cached_by_address();
    void logos_over_http_respect_the_size_cap();
    void logos_load_only_for_rows_on_screen();
    void slow_logo_servers_free_their_slots_at_the_deadline();
    void long_counts_are_never_cut_data();
    void long_counts_are_never_cut();
    void long_count_is_painted_whole();
    void rebuild_keeps_the_scroll_position_data();
    void rebuild_keeps_the_scroll_position();
};

// ---------------------------------------------------------------------------

void TestEditorList::stamps_and_ids_data() {
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<QString>("group_key");
    QTest::addColumn<QString>("group_id");
    QTest::addColumn<bool>("has_name");
    QTest::addColumn<QString>("channel_id");
    // The two kinds of id write the level path differently. A group's has the path as a quoted
    // list, "[]" at the root, then "::" and the key. A channel's has the path joined by "::", then
    // the name and the url: an empty path, "A" and "U" give "::A::U".
    QTest::newRow("root") << QStringList{} << "Sports"
                          << "[]::Sports" << true << "::A::U";
    QTest::newRow("nested") << QStringList{"Sports", "Football"} << "Premier"
                            << "['Sports', 'Football']::Premier" << true << "Sports::Football::A::U";
    QTest::newRow("group named Back") << QStringList{} << "Back"
                                      << "[]::Back" << true << "::A::U";
    // A path of one empty key joins to an empty text, so the channel gets the root's "::A::U". The
    // group's id still tells the levels apart, with "['']" against "[]".
    QTest::newRow("empty key in path") << QStringList{""} << "x"
                                       << "['']::x" << true << "::A::U";
    // Inside the list form a key with an apostrophe is put in double quotes and a backslash is
    // doubled. The group's own key after "::" and the path in the channel's id are written raw, so
    // q" and a\b stay as they are there.
    QTest::newRow("quotes and backslash") << QStringList{"It's", "a\\b"} << "q\""
                                          << "[\"It's\", 'a\\\\b']::q\"" << true << "It's::a\\b::A::U";
    // An absent name becomes "Unknown" and an absent url becomes nothing, so at the root the parts
    // "", "Unknown" and "" give "::Unknown::".
    QTest::newRow("no name, no url") << QStringList{} << "G"
                                     << "[]::G" << false << "::Unknown::";
}

// Builds a tree whose level at the given path holds one group and one channel, shows that level,
// and reads the stamps both from the rows and from the tree record. It then rebuilds, to check
// that old stamps are replaced and not appended.
void TestEditorList::stamps_and_ids() {
    QFETCH(QStringList, path);
    QFETCH(QString, group_key);
    QFETCH(QString, group_id);
    QFETCH(bool, has_name);
    QFETCH(QString, channel_id);

    MapRef rec = has_name ? channel("A", "U") : Map::make();
    if (!has_name) rec->set("tvg-id", "x");
    MapRef shown = level(list_of({rec}));
    shown->set(group_key.toStdString(), Value(level()));
    MapRef root = level();
    MapRef at = root;
    for (const QString& k : path) {
        // The last step is found by its text, not by its position. A path in the table must
        // therefore not use its last key at an earlier step as well, or the level under test would
        // be put in there too.
        MapRef next = k == path.last() ? shown : level();
        at->set(k.toStdString(), Value(next));
        at = next;
    }
    // With an empty path the loop above does nothing, and the level under test has to be the root
    // itself.
    if (path.isEmpty()) root = shown;

    EditorCustomQListItems ctrl;
    ctrl.load_data(Value(root));
    // load_data has already built the rows for the root. Setting the path changes no rows by
    // itself, so populate_list must follow to build the level the path names.
    ctrl.current_path = to_std(path);
    ctrl.populate_list();

    // A level below the root starts with the Back row, so the group sits at index 1 and the
    // channel at 2. At the root they are at 0 and 1.
    const std::size_t first = path.isEmpty() ? 0 : 1;
    QCOMPARE(ctrl.items.size(), first + 2);
    if (!path.isEmpty()) {
        const MapRef& back = ctrl.items[0].data();
        QCOMPARE(keys_of(back), (std::vector<std::string>{"name", "item_type", "_unique_id", "_display_name"}));
        QCOMPARE(text(back, "_unique_id"), std::string("back"));
        QCOMPARE(text(back, "name"), std::string("Back"));
    }
    const MapRef& group = ctrl.items[first].data();
    QCOMPARE(keys_of(group),
             (std::vector<std::string>{"name", "item_type", "children", "key", "_unique_id", "_display_name"}));
    QCOMPARE(ctrl.items[first].item_type, std::string("group"));
    QCOMPARE(QString::fromStdString(text(group, "_unique_id")), group_id);
    QCOMPARE(QString::fromStdString(text(group, "_display_name")), group_key);
    QVERIFY(group->get("children").same(shown->get(group_key.toStdString())));

    // The stamps land in the tree record, after its last key, id first.
    QCOMPARE(QString::fromStdString(text(rec, "_unique_id")), channel_id);
    QCOMPARE(text(rec, "_display_name"), std::string(has_name ? "A" : "Unknown"));
    const auto keys = keys_of(rec);
    QCOMPARE(keys[keys.size() - 2], std::string("_unique_id"));
    QCOMPARE(keys.back(), std::string("_display_name"));

    // A second rebuild changes them in place (no duplicates, same order).
    if (has_name) rec->set("url", "V");
    // The keys must equal those from before the rebuild, order included, while the id now ends in
    // the new url. Appending a second pair of stamps, or erasing and adding them again elsewhere,
    // would break one of the checks.
    ctrl.populate_list();
    QCOMPARE(keys_of(rec), keys);
    QVERIFY(QString::fromStdString(text(rec, "_unique_id")).endsWith(has_name ? "::A::V" : "::Unknown::"));
}

void TestEditorList::stamps_touch_only_the_level_shown() {
    MapRef inner = channel("I", "u1");
    MapRef outer = channel("O", "u2");
    MapRef root = level(list_of({outer}));
    root->set("G", Value(level(list_of({inner}))));

    EditorCustomQListItems ctrl;
    ctrl.load_data(Value(root));
    QVERIFY(outer->contains("_unique_id"));
    QVERIFY(!inner->contains("_unique_id"));

    // The group's record inside was left unstamped while the root was shown. Opening the group
    // rebuilds for the path G, and only then does the inner channel get its id, with that path in
    // front: "G::I::u1".
    ctrl.open_group(ctrl.items[0].data());
    QCOMPARE(text(inner, "_unique_id"), std::string("G::I::u1"));
    QCOMPARE(ctrl.items.size(), std::size_t(2));
    QCOMPARE(ctrl.items[0].item_type, std::string("back"));
    ctrl.go_back();
    QVERIFY(ctrl.current_path.empty());
    ctrl.go_back();  // at the root: nothing happens
    QVERIFY(ctrl.current_path.empty());
    QCOMPARE(ctrl.items.size(), std::size_t(2));
}

void TestEditorList::channel_entries_are_copies() {
    MapRef rec = channel("A", "U");
    rec->set("item_type", "something");  // replaced in place in the copy
    MapRef root = level(list_of({rec}));
    EditorCustomQListItems ctrl;
    ctrl.load_data(Value(root));

    QCOMPARE(ctrl.items.size(), std::size_t(1));
    const CustomListItem& row = ctrl.items[0];
    QVERIFY(row.data() != rec);
    // A row holds two handles: data() is the row's own copy, and tree_record is the record in the
    // document. Changing the copy leaves the document alone, so code that means to edit the
    // playlist has to go through tree_record.
    QVERIFY(row.tree_record == rec);
    QCOMPARE(text(row.data(), "item_type"), std::string("channel"));
    QCOMPARE(keys_of(row.data()), keys_of(rec));  // item_type kept its place
    QCOMPARE(text(rec, "item_type"), std::string("something"));
    row.data()->set("name", "changed");
    QCOMPARE(text(rec, "name"), std::string("A"));

    MapRef plain = channel("B", "V");
    // The channel is pushed straight into the tree's list, which tells the controller nothing. The
    // row appears only because populate_list is called by hand afterwards.
    root->get("_channels").list()->push_back(Value(plain));
    ctrl.populate_list();
    // This record has no item_type, so the copy gets one as a new last key, behind the two stamps.
    // The record in the tree stays without it.
    QCOMPARE(keys_of(ctrl.items[1].data()).back(), std::string("item_type"));
    QVERIFY(!plain->contains("item_type"));
}

void TestEditorList::selection_memory_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QList<bool>>("expected");  // selection of rows A, A', B, group G after the action
    // Rows: group G, then channels A(U), A(U) (twin), B(V). Row 1 (A) and the group are selected first.
    QTest::newRow("plain rebuild keeps, twins together") << "rebuild" << QList<bool>{true, true, true, false};
    // The expected values are read in the order G, A, twin, B. The test selects G and A only, yet
    // the twin is true as well after a rebuild: selection is remembered by id, and both channels
    // have "::A::U".
    QTest::newRow("reorder keeps") << "reorder" << QList<bool>{true, true, true, false};
    // The renamed channel now has the id "::A2::U", which nobody selected, so it comes back plain.
    // The twin still has "::A::U" and takes over the remembered selection.
    QTest::newRow("renamed channel comes back unselected") << "rename_channel" << QList<bool>{true, false, true, false};
    // A group's id holds its key, so moving the same map from G to H changes "[]::G" to "[]::H"
    // and the selection is lost, although the contents are the same object.
    QTest::newRow("renamed group comes back unselected") << "rename_group" << QList<bool>{false, true, true, false};
    QTest::newRow("open and back clears") << "open_back" << QList<bool>{false, false, false, false};
    QTest::newRow("reload of the same tree keeps") << "reload" << QList<bool>{true, true, true, false};
}

void TestEditorList::selection_memory() {
    QFETCH(QString, action);
    QFETCH(QList<bool>, expected);
    MapRef a = channel("A", "U"), twin = channel("A", "U"), b = channel("B", "V");
    MapRef root = level(list_of({a, twin, b}));
    MapRef g = level();
    root->set("G", Value(g));
    EditorCustomQListItems ctrl;
    ctrl.load_data(Value(root));
    // Groups are listed before channels whatever the order of the keys in the tree, so G is row 0
    // and A is row 1.
    ctrl.set_row_selected(0, true);  // G
    ctrl.set_row_selected(1, true);  // A

    if (action == "rebuild") {
        ctrl.populate_list();
    } else if (action == "reorder") {
        ListRef l = root->get("_channels").list_ref();
        // The swap is done in the tree's own list, behind the document's back, so the rows follow
        // only at the rebuild. A ends at the last place and must still be found selected.
        std::swap((*l)[0], (*l)[2]);  // B, A', A
        ctrl.populate_list();
    } else if (action == "rename_channel") {
        a->set("name", "A2");  // the twin keeps the old id, which is remembered
        ctrl.populate_list();
    } else if (action == "rename_group") {
        root->erase("G");
        root->set("H", Value(g));
        ctrl.populate_list();
    } else if (action == "open_back") {
        ctrl.open_group(ctrl.items[0].data());
        ctrl.go_back();
    } else if (action == "reload") {
        ctrl.load_data(Value(root));
    }

    // Read back by record identity, whatever order the rows are in.
    auto selected_of = [&](const MapRef& rec) {
        // A and its twin have the same name, url and id, so only the record handle can tell their
        // rows apart. A record with no row gives false, the same answer as one that is not
        // selected.
        for (const CustomListItem& it : ctrl.items)
            if (it.tree_record == rec) return it.selected;
        return false;
    };
    bool group_selected = false;
    for (const CustomListItem& it : ctrl.items)
        if (it.item_type == "group") group_selected = it.selected;
    QCOMPARE(group_selected, expected[0]);
    QCOMPARE(selected_of(a), expected[1]);
    QCOMPARE(selected_of(twin), expected[2]);
    QCOMPARE(selected_of(b), expected[3]);
}

void TestEditorList::twin_in_empty_named_group_shows_selected() {
    MapRef root = level(list_of({channel("A", "U")}));
    root->set("", Value(level(list_of({channel("A", "U")}))));
    EditorCustomQListItems ctrl;
    ctrl.load_data(Value(root));
    QCOMPARE(ctrl.items[1].item_type, std::string("channel"));
    ctrl.set_row_selected(1, true);
    // Opening the group carries the remembered ids into its level. The group's key is the empty
    // text, so the channel inside has the same id as the selected one at the root and shows
    // selected, although it is another record.
    ctrl.open_group(ctrl.items[0].data());
    QCOMPARE(ctrl.items.size(), std::size_t(2));
    QVERIFY(ctrl.items[1].selected);   // its id is ::A::U, the root twin's
    QVERIFY(!ctrl.items[0].selected);  // never the Back row
}

void TestEditorList::select_items_by_type_data() {
    QTest::addColumn<bool>("value");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QList<bool>>("expected");  // Back, group, channel (channel starts selected, group not)
    // The Back row stays unselected in each case, even for "all". It is a way up and not an item
    // of the playlist, so edits on the selection must not meet it.
    QTest::newRow("all true") << true << "all" << QList<bool>{false, true, true};
    QTest::newRow("all false") << false << "all" << QList<bool>{false, false, false};
    QTest::newRow("group true") << true << "group" << QList<bool>{false, true, true};
    QTest::newRow("group false keeps channels") << false << "group" << QList<bool>{false, false, true};
    QTest::newRow("channel false") << false << "channel" << QList<bool>{false, false, false};
    QTest::newRow("unknown type changes nothing") << true << "other" << QList<bool>{false, false, true};
}

void TestEditorList::select_items_by_type() {
    QFETCH(bool, value);
    QFETCH(QString, type);
    QFETCH(QList<bool>, expected);
    // Opened, this level has three rows in a fixed order: Back at 0, the group Inner at 1 and the
    // channel C at 2. The expected lists follow that order.
    MapRef sub = level(list_of({channel("C", "c")}));
    sub->set("Inner", Value(level()));
    MapRef root = Map::make();
    root->set("Sub", Value(sub));
    EditorCustomQListItems ctrl;
    ctrl.load_data(Value(root));
    ctrl.open_group(ctrl.items[0].data());
    QCOMPARE(ctrl.items.size(), std::size_t(3));
    ctrl.set_row_selected(2, true);
    ctrl.select_items(value, type.toStdString());
    for (int i = 0; i < 3; ++i) QCOMPARE(ctrl.items[std::size_t(i)].selected, expected[i]);

    const auto selected = ctrl.get_selected_items();
    for (const MapRef& m : selected) QVERIFY(text(m, "item_type") != "back");
    // The flat list counts the Back row too, unlike get_selected_items. A caller that wants
    // playlist items alone has to skip the entry whose item_type is "back".
    QCOMPARE(ctrl.get_all_items_flat().size(), std::size_t(3));
    QCOMPARE(text(ctrl.get_all_items_flat()[0], "item_type"), std::string("back"));
    ctrl.clear_selection();
    QVERIFY(ctrl.get_selected_items().empty());
}

void TestEditorList::add_and_remove_items() {
    MapRef sub = level();
    MapRef root = Map::make();
    root->set("S", Value(sub));
    EditorCustomQListItems ctrl;
    ctrl.load_data(Value(root));
    ctrl.open_group(ctrl.items[0].data());
    QSignalSpy rebuilt(&ctrl, &EditorCustomQListItems::rows_changed);

    MapRef ch = channel("N", "n");
    ch->set("item_type", "channel");
    MapRef gr = Map::make();
    gr->set("item_type", "group");
    MapRef other = channel("X", "x");
    ctrl.add_item(ch);
    ctrl.add_item(gr);
    ctrl.add_item(other);
    QCOMPARE(ctrl.items.size(), std::size_t(4));
    // The id of an added channel has no level path, so it is "N::n" here, while a rebuild would
    // write "S::N::n" for a record in this group. The added group below does get its path,
    // "['S']::Unnamed".
    QCOMPARE(text(ch, "_unique_id"), std::string("N::n"));  // no level path
    QCOMPARE(text(gr, "_unique_id"), std::string("['S']::Unnamed"));
    QCOMPARE(text(gr, "_display_name"), std::string("Unnamed"));
    // This record has no item_type, so add_item shows it as a row but writes no stamps into it.
    QVERIFY(!other->contains("_unique_id"));
    QVERIFY(sub->get("_channels").list()->empty());  // the tree is untouched

    // The added rows' buttons do nothing; their presses still select.
    RowGeometry g = RowGeometry::compute(QRect(0, 0, 1000, 70), "group");
    // Row 2 is the added group: Back is 0 and the first added channel is 1. There is no view here,
    // so the geometry is computed from a plain rectangle and the press is handed to the controller
    // directly.
    ctrl.activate_button(2, RowRegion::OpenImage);
    QCOMPARE(ctrl.current_path.size(), std::size_t(1));
    QVERIFY(ctrl._on_item_touch(2, g, g.label.center()));
    QVERIFY(ctrl.items[2].selected);

    // remove_item goes by equality, first match only.
    MapRef equal = channel("N", "n");
    // The copy takes every entry of the added record, stamps and item_type included. It is another
    // record with equal contents, which is what remove_item needs to find a match.
    for (const Entry& e : *ch) equal->set(e.key().view(), e.value);
    ctrl.remove_item(equal);
    QCOMPARE(ctrl.items.size(), std::size_t(3));
    ctrl.remove_item(channel("nobody", ""));
    QCOMPARE(ctrl.items.size(), std::size_t(3));
    // The four signals are the three additions and the one removal that found its row. The removal
    // with no match sends nothing, so listeners are not told of a change that did not happen.
    QCOMPARE(rebuilt.count(), 4);
}

// An edit of one record in place makes that row again and nothing else: the
// same rows, stamps and selection as a rebuild, without a model reset. With a
// filter asked for, the level is rebuilt as before.
void TestEditorList::one_record_edit_remakes_its_row_only() {
    // The two passes run the same edit down two paths. Without a filter the row is replaced
    // through the model; with one, any edit could change which rows are shown, so the controller
    // rebuilds the level.
    for (const bool filtered : {false, true}) {
        Harness h;
        MapRef root = level(list_of({channel("A", "a"), channel("B", "b"), channel("C", "c")}));
        root->set("G", Value(level()));
        h.ctrl->load_data(Value(root));
        if (filtered)
            h.ctrl->set_filter_provider([](const std::vector<std::string>&, std::uint64_t) {
                // The first vector is for the groups and the second for the channels, one flag
                // each: one group and three channels, all shown. The filter hides nothing, so both
                // passes must end with the same rows.
                return std::make_shared<const EditorCustomQListItems::RowFilter>(
                    EditorCustomQListItems::RowFilter{{1}, {1, 1, 1}});
            });
        h.ctrl->populate_list();
        h.ctrl->items[1].selected = true;  // A stays selected
        // The starting count is taken after the load and the rebuild, which reset the model
        // themselves. The checks below look only at how far the number has moved since.
        const std::uint64_t resets = h.model->resets();
        QSignalSpy changed(h.model, &QAbstractItemModel::dataChanged);

        MapRef fields = Map::make();
        fields->set("name", Value("B2"));
        // The edit finds its target by this value from the list, so it is read before the edit
        // runs. Index 1 in the list is channel B, shown as row 2 because the group comes first.
        const Value b = root->get("_channels").list()->items()[1];
        QVERIFY(
            h.ctrl->document()->apply(std::make_unique<EditChannelEdit>(std::vector<std::string>{}, b, Value(fields))));
        QCOMPARE(h.model->resets(), resets + (filtered ? 1 : 0));
        // A patch announces itself with dataChanged and a rebuild with a model reset, so a
        // filtered pass must send no dataChanged at all.
        QCOMPARE(changed.isEmpty(), filtered);
        auto shown = [&] {
            std::vector<std::string> out;
            for (const CustomListItem& it : h.ctrl->items)
                out.push_back(text(it.data(), "_unique_id") + "|" + text(it.data(), "_display_name") + "|" +
                              (it.selected ? "x" : ""));
            return out;
        };
        // The first entry is a placeholder for the group's row. The loop below starts at 1 and
        // compares the channels only.
        const std::vector<std::string> expected{"", "::A::a|A|x", "::B2::b|B2|", "::C::c|C|"};
        const std::vector<std::string> patched = shown();
        QCOMPARE(patched.size(), expected.size());
        for (std::size_t i = 1; i < expected.size(); ++i) QCOMPARE(patched[i], expected[i]);
        h.ctrl->populate_list();  // a rebuild agrees
        QCOMPARE(shown(), patched);

        QVERIFY(h.ctrl->document()->undo());
        // Without a filter the one reset is the populate_list above, as neither the edit nor the
        // undo makes any. With a filter there are three: the edit, that populate_list and the
        // undo.
        QCOMPARE(h.model->resets(), resets + (filtered ? 3 : 1));  // counting the populate_list above
        // Undo shows the row it changed selected.
        QCOMPARE(text(h.ctrl->items[2].data(), "_unique_id"), std::string("::B::b"));
        // The undo moves the selection to the row it restored, so A, which was selected before the
        // edit, is no longer selected.
        QVERIFY(h.ctrl->items[2].selected);
        QVERIFY(!h.ctrl->items[1].selected);
    }
}

// One channel row added, removed or moved, or a group renamed: the list
// changes those rows through the model (no reset) and ends with the rows,
// stamps, selection and current row a rebuild gives, after the edit, its
// undo and its redo. An edit of a level not shown rebuilds.
void TestEditorList::single_row_edits_patch_the_rows_data() {
    // Each table row names an edit as words that the test takes apart: the verb, then the channel,
    // then for a drop the place. Selected and current rows are given by name, since their indexes
    // differ between the root and G1.
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QStringList>("path");      // the level edited, shown
    QTest::addColumn<QStringList>("selected");  // rows selected before, by name
    QTest::addColumn<QString>("current");       // the current row before, by name
    QTest::addColumn<QString>("rebuilds");      // the steps that rebuild the level (apply, undo, redo)
    QTest::addColumn<QString>("as_rebuilt");    // the steps whose rows must equal a rebuild's
    const QStringList root, nested{"G1"};
    const QStringList bd{"B", "D"};
    const QString all = "apply undo redo undo again";
    QTest::newRow("add at root") << "add" << root << bd << "E"
                                 << "" << all;
    QTest::newRow("add nested") << "add" << nested << bd << "A"
                                << "" << all;
    // After the redo only the row added is selected; a rebuild selects its
    // twin too, by the id they share.
    QTest::newRow("add a twin of a selected row") << "add twin" << root << bd << "B"
                                                  << ""
                                                  << "apply undo undo again";
    QTest::newRow("remove the current row") << "remove C" << root << bd << "C"
                                            << "" << all;
    QTest::newRow("remove a selected row") << "remove D" << root << bd << "A"
                                           << "" << all;
    QTest::newRow("remove the first channel") << "remove A" << nested << bd << "E"
                                              << "" << all;
    QTest::newRow("remove the last row") << "remove E" << root << QStringList{"E"} << "E"
                                         << "" << all;
    QTest::newRow("up past an entry not shown") << "up C" << root << bd << "C"
                                                << "" << all;
    QTest::newRow("up") << "up D" << nested << bd << "D"
                        << "" << all;
    QTest::newRow("down") << "down A" << root << QStringList{"A"} << "A"
                          << "" << all;
    // The number counts places in the channel list, the hidden number included: A 0, B 1, the
    // number 2, C 3, D 4, E 5. So 5 is the place before E, and 6, used further down, is the end of
    // the list.
    QTest::newRow("drop near the end") << "drop A 5" << root << bd << "A"
                                       << "" << all;
    QTest::newRow("drop at the top") << "drop E 0" << nested << bd << "C"
                                     << "" << all;
    QTest::newRow("drop at the end") << "drop B 6" << root << QStringList{"B"} << "D"
                                     << "" << all;
    QTest::newRow("rename a group") << "rename" << root << QStringList{"G2", "B"} << "G2"
                                    << "" << all;
    // Undo shows the level of the edit; the redo finds it shown.
    QTest::newRow("add in a level not shown") << "add elsewhere" << root << bd << "C"
                                              << "apply undo" << all;
}

void TestEditorList::single_row_edits_patch_the_rows() {
    QFETCH(QString, edit);
    QFETCH(QStringList, path);
    QFETCH(QStringList, selected);
    QFETCH(QString, current);
    QFETCH(QString, rebuilds);
    QFETCH(QString, as_rebuilt);

    // A number among the channels has no row: rows and channel positions differ.
    auto channels = [] {
        // Each call makes new records, so G1 and the root have equal channels but share none. A
        // stamp or an edit in one level can then not show up in the other.
        ListRef l = list_of({channel("A", "a"), channel("B", "b")});
        l->push_back(Value::integer(7));
        for (const char* n : {"C", "D", "E"}) l->push_back(Value(channel(n, n)));
        return l;
    };
    MapRef root = Map::make();
    root->set(std::string(kM3uHeaderKey), Value("#EXTM3U x-tvg-url=\"http://guide\""));
    root->set("G1", Value(level(channels())));
    root->set("_channels", Value(channels()));
    root->set("G2", Value(level()));
    const std::vector<std::string> at = to_std(path);
    // h patches; twin shows the same document and level, rebuilding at every
    // change (a filter that hides nothing is asked for).
    Harness h, twin;
    // The twin takes over h's document instead of loading the tree itself. One edit applied to
    // that document then reaches both lists, and their results can be compared step by step.
    h.ctrl->load_data(Value(root));
    twin.ctrl->set_document(h.ctrl->document());
    twin.ctrl->set_filter_provider([](const std::vector<std::string>&, std::uint64_t) {
        // Sixteen flags for the groups and sixteen for the channels are more than either level has
        // entries, and all are 1. Asking for a filter is what makes the twin rebuild; the flags
        // themselves leave every row in place.
        return std::make_shared<const EditorCustomQListItems::RowFilter>(
            EditorCustomQListItems::RowFilter{std::vector<char>(16, 1), std::vector<char>(16, 1)});
    });
    for (Harness* x : {&h, &twin}) {
        x->ctrl->current_path = at;
        x->ctrl->populate_list();
    }
    auto row_of = [&](Harness& x, const QString& name) {
        // Channels are matched by name and groups by key. The first match wins, so after "add
        // twin" the name B means the earlier of the two rows. With no match the result is -1, and
        // id_of must not be called then, since it uses the result as an index.
        for (std::size_t i = 0; i < x.ctrl->items.size(); ++i)
            if (QString::fromStdString(text(x.ctrl->items[i].data(), "name")) == name ||
                QString::fromStdString(text(x.ctrl->items[i].data(), "key")) == name)
                return int(i);
        return -1;
    };
    for (Harness* x : {&h, &twin}) {
        for (const QString& name : selected) x->ctrl->set_row_selected(row_of(*x, name), true);
        x->view->set_current_row(row_of(*x, current), false);
    }
    auto id_of = [&](const QString& name) {
        return text(h.ctrl->items[std::size_t(row_of(h, name))].data(), "_unique_id");
    };

    std::unique_ptr<Edit> e;
    const QStringList words = edit.split(' ');
    if (words[0] == "add") {
        // For "add twin" the new record has the name and url of a channel already in the level,
        // which gives both the same id. That is the one case in the table where a selection
        // remembered by id covers two rows.
        MapRef rec = edit == "add twin" ? channel("B", "b") : channel("F", "f");
        e = std::make_unique<AddChannelEdit>(edit == "add elsewhere" ? std::vector<std::string>{"G1"} : at, Value(rec));
    } else if (words[0] == "remove") {
        RemoveItemsEdit::Target t;
        // The target is given as the row's copy, which has the stamps and an item_type, and not as
        // the record in the tree. This is the form in which the list hands out its rows.
        t.channel_data = Value(h.ctrl->items[std::size_t(row_of(h, words[1]))].data());
        e = std::make_unique<RemoveItemsEdit>(at, std::vector<RemoveItemsEdit::Target>{t});
    } else if (words[0] == "up" || words[0] == "down") {
        // Moves name their channels by id and not by index, so the id is read from the row before
        // the edit is built. The empty vector after it means that no groups are moved.
        e = std::make_unique<ReorderItemsEdit>(at, std::vector<std::string>{id_of(words[1])},
                                               std::vector<std::string>{},
                                               words[0] == "up" ? MoveDirection::Up : MoveDirection::Down);
    } else if (words[0] == "drop") {
        e = std::make_unique<PlaceItemsEdit>(at, std::vector<std::string>{id_of(words[1])}, std::vector<std::string>{},
                                             words[2].toULongLong(), 0);
    } else {
        e = std::make_unique<RenameGroupEdit>(at, "G2", "G9");
    }

    // Turns a list into lines of text so that two lists can be compared whole: a line for each row
    // with its type, id, name and key, selection mark and the stamp in the tree, then the current
    // row, then the number selected.
    auto shown = [](Harness& x) {
        std::vector<std::string> out;
        std::size_t n = 0;
        for (const CustomListItem& it : x.ctrl->items) {
            out.push_back(it.item_type + "|" + text(it.data(), "_unique_id") + "|" + text(it.data(), "name") +
                          text(it.data(), "key") + (it.selected ? "|x" : "|") +
                          (it.tree_record ? "|" + text(it.tree_record, "_unique_id") : ""));
            n += it.selected ? 1 : 0;
        }
        out.push_back("current " + std::to_string(x.view->current_row()));
        // The number counted from the rows stands next to the one the controller keeps. The
        // patches have to keep that total up to date themselves, so the two can drift apart if one
        // of them forgets to.
        out.push_back("selected " + std::to_string(n) + ", counted " + std::to_string(x.ctrl->level_counts().selected));
        return out;
    };
    auto same = [](const char* what, const std::vector<std::string>& a, const std::vector<std::string>& b) {
        // Runs to the end of the longer list, so an extra or absent row is reported as "none"
        // against the other side's row. A failed QVERIFY2 returns from this lambda only, which is
        // why the loop over the steps asks currentTestFailed afterwards.
        for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i)
            QVERIFY2(i < a.size() && i < b.size() && a[i] == b[i],
                     qPrintable(QStringLiteral("%1, row %2: %3 after the patch, %4 after a rebuild")
                                    .arg(what)
                                    .arg(i)
                                    .arg(QString::fromStdString(i < a.size() ? a[i] : "none"),
                                         QString::fromStdString(i < b.size() ? b[i] : "none"))));
    };
    // Each step against the twin, then against a rebuild of h; the patches
    // follow each other without a rebuild between. The focus of an undo or
    // redo goes to the first list only: the twin is shown it after.
    PlaylistDocument& doc = *h.ctrl->document();
    // The pointer has to be taken here, because the apply step moves the edit into the document.
    // It is used later to read where the undo and the redo put the focus, and the document keeps
    // the edit in its history until then.
    const Edit* applied = e.get();
    // Each step returns whether the document accepted it. For an undo or redo the comma expression
    // first shows the twin the edit's focus and then yields true, and && skips that when the
    // document refused.
    const std::vector<std::pair<const char*, std::function<bool()>>> steps{
        {"apply", [&] { return doc.apply(std::move(e)); }},
        {"undo", [&] { return doc.undo() && (twin.ctrl->reveal(applied->focus_after_undo()), true); }},
        {"redo", [&] { return doc.redo() && (twin.ctrl->reveal(applied->focus_after_redo()), true); }},
        {"undo again", [&] { return doc.undo() && (twin.ctrl->reveal(applied->focus_after_undo()), true); }},
    };
    for (const auto& [what, act] : steps) {
        // Counted afresh for each step, as what matters is whether this one step reset the model
        // and not how many resets came before it.
        const std::uint64_t resets = h.model->resets();
        QVERIFY2(act(), what);
        QCOMPARE(h.model->resets() != resets, rebuilds.split(' ').contains(QString::fromUtf8(what)));
        const std::vector<std::string> after = shown(h);
        const std::string& count = after.back();
        // Cuts both numbers out of the last line. From "selected 2, counted 2" the first part is
        // what lies between the first space and the comma, and the second is what follows the last
        // space; both give "2".
        QCOMPARE(count.substr(count.find(' ') + 1, count.find(',') - count.find(' ') - 1),
                 count.substr(count.rfind(' ') + 1));
        // A step not named in the table is not compared with the twin. This lets "add a twin of a
        // selected row" differ after its redo, where a rebuild would select more rows than the
        // patch does.
        if (!as_rebuilt.split(' ').contains(QString::fromUtf8(what))) continue;
        same(what, after, shown(twin));
        if (QTest::currentTestFailed()) return;
    }
    // The text is taken before the rebuild, since the rebuild replaces the rows. Any error the
    // patches left behind over the steps would be put right by the rebuild and so appear as a
    // difference here.
    const std::vector<std::string> last = shown(h);
    h.ctrl->populate_list();
    same("rebuilt at the end", last, shown(h));
}

void TestEditorList::odd_levels_data() {
    QTest::addColumn<QString>("shape");
    QTest::addColumn<QStringList>("rows");  // item types as shown
    // A map under _channels is neither read as channels nor shown as a group, although it is a map
    // under a key. Only Sub is left beside the Back row.
    QTest::newRow("_channels not a list") << "channels_map" << QStringList{"back", "group"};
    // Of the five entries only the two maps become rows. The text, the number and the empty list
    // are passed over without stopping the rebuild.
    QTest::newRow("entries not mappings") << "mixed_entries" << QStringList{"back", "channel", "channel"};
    // A level may be a plain list instead of a map, and its records are then the channels. They
    // get the usual ids too, with the group's path in front: "G::A::a".
    QTest::newRow("bare channel list") << "bare_list" << QStringList{"back", "channel", "channel"};
    // The Back row depends on the path alone and not on what is found there. A level that cannot
    // be read still has a way out.
    QTest::newRow("level is a number") << "number" << QStringList{"back"};
    QTest::newRow("path leads nowhere") << "missing" << QStringList{"back"};
    QTest::newRow("path through a list") << "through_list" << QStringList{"back"};
}

void TestEditorList::odd_levels() {
    QFETCH(QString, shape);
    QFETCH(QStringList, rows);
    MapRef root = Map::make();
    std::vector<std::string> path{"G"};
    if (shape == "channels_map") {
        MapRef g = Map::make();
        MapRef not_list = Map::make();
        not_list->set("name", "x");
        g->set("_channels", Value(not_list));
        g->set("Sub", Value(level()));
        root->set("G", Value(g));
    } else if (shape == "mixed_entries") {
        ListRef l = List::make();
        l->push_back(Value(channel("A", "a")));
        l->push_back(Value("text"));
        l->push_back(Value::integer(7));
        l->push_back(Value::new_list());
        MapRef numeric = Map::make();
        numeric->set("name", Value::integer(42));
        numeric->set("url", Value::real(1.5));
        l->push_back(Value(numeric));
        MapRef g = Map::make();
        g->set("_channels", Value(l));
        root->set("G", Value(g));
    } else if (shape == "bare_list") {
        root->set("G", Value(list_of({channel("A", "a"), channel("B", "b")})));
    } else if (shape == "number") {
        root->set("G", Value::integer(3));
    } else if (shape == "missing") {
        path = {"nowhere", "deeper"};
    } else if (shape == "through_list") {
        root->set("G", Value(list_of({channel("A", "a")})));
        path = {"G", "x"};
    }
    EditorCustomQListItems ctrl;
    ctrl.load_data(Value(root));
    // The path is set directly because open_group starts from a row, and no row leads to a place
    // that is not in the tree.
    ctrl.current_path = path;
    ctrl.populate_list();
    QStringList got;
    for (const CustomListItem& it : ctrl.items) got << QString::fromStdString(it.item_type);
    QCOMPARE(got, rows);
    if (shape == "mixed_entries") {
        // A number as name reads as its text in the id and the label.
        QCOMPARE(text(ctrl.items[2].data(), "_unique_id"), std::string("G::42::1.5"));
        QCOMPARE(row_name_text(*ctrl.items[2].data()), QString("42"));
        // The stamp keeps the number as a number. It is turned into text only for the id and for
        // the label.
        QVERIFY(ctrl.items[2].data()->get("_display_name").is_number());
    }
    if (shape == "bare_list") QCOMPARE(text(ctrl.items[1].data(), "_unique_id"), std::string("G::A::a"));
    // A path that leads nowhere yields an empty map and not a null value, so callers can look up
    // keys in it without a check of their own.
    if (shape == "missing") QVERIFY(ctrl.get_current_data().is_map() && ctrl.get_current_data().map()->empty());
}

void TestEditorList::counts_data() {
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("count");
    // Only the channels directly in the group count. The ten in Sub are left out, so the result is
    // 2 and not 12.
    QTest::newRow("own channels only") << "own_and_sub" << 2;
    QTest::newRow("only sub-groups") << "only_sub" << 0;
    QTest::newRow("bare list of three") << "bare3" << 3;
    QTest::newRow("text value") << "text" << 0;
    // Here _channels holds a text, which counts as no channels; its length plays no part.
    QTest::newRow("_channels not a list") << "bad_channels" << 0;
}

void TestEditorList::counts() {
    QFETCH(QString, shape);
    QFETCH(int, count);
    Value children;
    if (shape == "own_and_sub") {
        MapRef m = level(list_of({channel("a", ""), channel("b", "")}));
        ListRef ten = List::make();
        for (int i = 0; i < 10; ++i) ten->push_back(Value(channel("x", "")));
        m->set("Sub", Value(level(ten)));
        children = Value(m);
    } else if (shape == "only_sub") {
        MapRef m = Map::make();
        m->set("Sub", Value(level(list_of({channel("x", "")}))));
        children = Value(m);
    } else if (shape == "bare3") {
        children = Value(list_of({channel("a", ""), channel("b", ""), channel("c", "")}));
    } else if (shape == "text") {
        children = Value("hello");
    } else {
        MapRef m = Map::make();
        m->set("_channels", Value("nope"));
        children = Value(m);
    }
    QCOMPARE(group_channel_count(children), count);
}

void TestEditorList::indicators_data() {
    QTest::addColumn<QStringList>("fields");  // field=value pairs
    QTest::addColumn<QStringList>("icons");
    QTest::addColumn<int>("red_at");  // index of the red indicator, -1 for none
    QTest::newRow("none filled") << QStringList{"tvg-id=", "radio="} << QStringList{} << -1;
    // The indicator looks at tvg-logo alone. The logo key serves as a fallback for the picture,
    // but it does not light the logo indicator.
    QTest::newRow("empty tvg-logo, logo set: no indicator")
        << QStringList{"tvg-logo=", "logo=http://x/l.png"} << QStringList{} << -1;
    QTest::newRow("broken logo, empty tvg-logo: nothing red")
        << QStringList{"tvg-logo=", "logo_valid=false", "url=u"} << QStringList{"url.png"} << -1;
    // Icons follow the table's order and not the record's: id.png comes before logo.png although
    // tvg-logo was set first, so the red one is at index 1.
    QTest::newRow("broken logo is red") << QStringList{"tvg-logo=l", "logo_valid=false", "tvg-id=i"}
                                        << QStringList{"id.png", "logo.png"} << 1;
    QTest::newRow("logo_valid true is not red")
        << QStringList{"tvg-logo=l", "logo_valid=true"} << QStringList{"logo.png"} << -1;
    // The fields are given in nearly the reverse of the table's order, to show that the record's
    // order does not matter. The icon url.png appears twice, since both tvg-url and url are
    // filled.
    QTest::newRow("all nine in table order")
        << QStringList{"url=u",         "tvg-chno=1", "tvg-rec=r", "tvg-url=e", "tvg-language=l",
                       "tvg-country=c", "tvg-logo=g", "tvg-id=i",  "radio=true"}
        << QStringList{"radio.png", "id.png",  "logo.png", "country.png", "language.png",
                       "url.png",   "rec.png", "chno.png", "url.png"}
        << -1;
}

void TestEditorList::indicators() {
    QFETCH(QStringList, fields);
    QFETCH(QStringList, icons);
    QFETCH(int, red_at);
    MapRef rec = Map::make();
    for (const QString& f : fields) {
        // Only the part up to a second "=" is used, so the values in the table must not hold one.
        // The words true and false become booleans below, as logo_valid and radio need; anything
        // else stays text, even the 1 of tvg-chno.
        const auto kv = f.split('=');
        const std::string v = kv[1].toStdString();
        if (v == "false") rec->set(kv[0].toStdString(), Value(false));
        else if (v == "true") rec->set(kv[0].toStdString(), Value(true));
        else rec->set(kv[0].toStdString(), Value(v));
    }
    const auto got = channel_indicators(*rec);
    QStringList got_icons;
    int got_red = -1;
    for (std::size_t i = 0; i < got.size(); ++i) {
        got_icons << got[i].icon;
        // The index of the last red icon is kept, so -1 means that none was red.
        if (got[i].red) got_red = int(i);
    }
    QCOMPARE(got_icons, icons);
    QCOMPARE(got_red, red_at);
}

void TestEditorList::labels_and_logo_address_data() {
    QTest::addColumn<QString>("shape");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("logo");
    // An absent name reads "Unnamed", but a name that is there and empty stays empty in the next
    // row of the table. Label code has to look at whether the key exists and not at whether its
    // text is empty.
    QTest::newRow("no name") << "noname"
                             << "Unnamed"
                             << "";
    QTest::newRow("empty name") << "empty"
                                << ""
                                << "";
    // An empty tvg-logo counts as not set, and the address then comes from logo. When both are
    // filled, tvg-logo is used.
    QTest::newRow("logo fallback") << "fallback"
                                   << "N"
                                   << "file:///l.png";
    QTest::newRow("tvg-logo wins") << "both"
                                   << "N"
                                   << "http://t/l.png";
    QTest::newRow("number name") << "number"
                                 << "7"
                                 << "";
}

void TestEditorList::labels_and_logo_address() {
    QFETCH(QString, shape);
    QFETCH(QString, label);
    QFETCH(QString, logo);
    MapRef rec = Map::make();
    if (shape == "empty") rec->set("name", "");
    if (shape == "fallback" || shape == "both") rec->set("name", "N");
    if (shape == "number") rec->set("name", Value::number("7"));
    if (shape == "fallback") {
        rec->set("tvg-logo", "");
        rec->set("logo", "file:///l.png");
    }
    if (shape == "both") {
        rec->set("tvg-logo", "http://t/l.png");
        rec->set("logo", "file:///l.png");
    }
    QCOMPARE(row_name_text(*rec), label);
    QCOMPARE(channel_logo_address(*rec), logo);
}

void TestEditorList::indicator_cells_fit_the_strip_data() {
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("width");
    QTest::newRow("one") << 1 << 24;
    // The strip is 150 px wide. Six cells of 24 px take 144 and still fit, so they keep their full
    // width.
    QTest::newRow("six keep 24") << 6 << 24;
    // Seven cells of 24 px would need 168 px, so the 150 are shared: 150 / 7 is 21.4, which gives
    // cells of 21 or 22 px. With nine it is 16.7, so 16 or 17.
    QTest::newRow("seven share") << 7 << 21;
    QTest::newRow("nine share") << 9 << 16;
}

void TestEditorList::indicator_cells_fit_the_strip() {
    QFETCH(int, n);
    QFETCH(int, width);
    const RowGeometry g = RowGeometry::compute(QRect(0, 0, 1000, 70), "channel");
    QCOMPARE(g.indicators.width(), 150);
    const auto cells = g.indicator_cells(n);
    QCOMPARE(int(cells.size()), n);
    for (const QRect& c : cells) {
        QVERIFY(g.indicators.contains(c));
        // One pixel more is allowed because the strip rarely divides evenly, and the rest is
        // spread over some of the cells.
        QVERIFY(c.width() >= width && c.width() <= width + 1);
    }
    // QRect::right() is the last pixel inside the rectangle, so touching cells differ by one here.
    // This rules out both gaps and overlaps.
    for (std::size_t i = 1; i < cells.size(); ++i) QCOMPARE(cells[i].left(), cells[i - 1].right() + 1);
}

void TestEditorList::press_regions_data() {
    QTest::addColumn<int>("row");  // 0 = group G, 1 = channel A
    QTest::addColumn<int>("region");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QString>("effect");
    // The regions go into the table as plain integers and are cast back in the test. That avoids
    // registering the enum as a column type.
    const int body = int(RowRegion::Body), ei = int(RowRegion::EditImage), em = int(RowRegion::EditMargin),
              oi = int(RowRegion::OpenImage), om = int(RowRegion::OpenMargin);
    QTest::newRow("group name") << 0 << body << true << "";
    QTest::newRow("group edit image") << 0 << ei << false << "rename";
    QTest::newRow("group edit margin") << 0 << em << false << "";
    QTest::newRow("group open image") << 0 << oi << false << "open";
    QTest::newRow("group open margin") << 0 << om << false << "";
    QTest::newRow("channel icon area") << 1 << body << true << "";
    QTest::newRow("channel edit image") << 1 << ei << false << "edit";
    QTest::newRow("channel edit margin") << 1 << em << false << "";
}

void TestEditorList::press_regions() {
    QFETCH(int, row);
    QFETCH(int, region);
    QFETCH(bool, selected);
    QFETCH(QString, effect);
    Harness h;
    MapRef a = channel("A", "U");
    MapRef root = level(list_of({a}));
    root->set("G", Value(level()));
    QString happened;
    MapRef edited;
    // These callbacks only note that they were called, and nothing is edited. A press that should
    // do nothing is told by the text staying empty.
    h.ctrl->on_rename_group = [&](EditorCustomQListItems&, const MapRef&) { happened = "rename"; };
    h.ctrl->on_edit_channel = [&](EditorCustomQListItems&, const MapRef& r) {
        happened = "edit";
        edited = r;
    };
    h.ctrl->load_data(Value(root));

    const RowGeometry g = h.view->row_geometry(row);
    // The geometry is empty for a row that is not laid out, and presses on it would then land
    // anywhere. The test stops here instead.
    QVERIFY(!g.row.isEmpty());
    QPoint p;
    switch (RowRegion(region)) {
    case RowRegion::Body: p = row == 0 ? g.label.center() : g.icon.center(); break;
    case RowRegion::EditImage: p = g.edit.image_rect().center(); break;
    // The two margin cases aim at different places. This one is at the corner of the edit box,
    // outside the coloured square; the one for the open button is inside its square but off the
    // image. Both must count as margin.
    case RowRegion::EditMargin: p = g.edit.box.topLeft() + QPoint(2, 2); break;
    case RowRegion::OpenImage: p = g.open.image_rect().center(); break;
    case RowRegion::OpenMargin: p = g.open.bg_rect().bottomRight() - QPoint(1, 1); break;
    default: break;
    }
    // Confirms that the chosen point really lies in the region meant, so a change in the layout
    // fails here and is not mistaken for a wrong reaction to the press.
    QCOMPARE(int(hit_test(g, p)), region);
    h.click(p);
    if (effect == "open") {
        QCOMPARE(h.ctrl->current_path, std::vector<std::string>{"G"});
        QCOMPARE(h.ctrl->items[0].item_type, std::string("back"));
        // After the group is opened, the rows are those of another level, so the checks below on
        // this row would look at the wrong thing.
        return;
    }
    QCOMPARE(h.ctrl->current_path.size(), std::size_t(0));
    QCOMPARE(h.ctrl->items[std::size_t(row)].selected, selected);
    QCOMPARE(happened, effect);
    // The row shows a copy, but the callback must get the record in the tree, because an editor
    // working on the copy would change nothing in the document.
    if (effect == "edit") QVERIFY(edited == a);  // the tree's record, not the row's copy
}

void TestEditorList::back_row_goes_up_on_the_press() {
    Harness h;
    MapRef root = Map::make();
    root->set("G", Value(level(list_of({channel("A", "U")}))));
    h.ctrl->load_data(Value(root));
    h.ctrl->open_group(h.ctrl->items[0].data());
    const RowGeometry g = h.view->row_geometry(0);
    QTest::mousePress(h.view->viewport(), Qt::LeftButton, {}, g.label.center());
    // No release: the press alone goes up, once the tap is told from a drag.
    QTRY_VERIFY(h.ctrl->current_path.empty());
    // By now the root is shown, and the release falls where its first row, the group G, stands. It
    // belongs to a press on the old rows and must neither select G nor open it.
    QTest::mouseRelease(h.view->viewport(), Qt::LeftButton, {}, g.label.center());
    QVERIFY(h.ctrl->current_path.empty());
    QVERIFY(!h.ctrl->items[0].selected);

    // A row of the back kind added by add_item is no way up.
    h.ctrl->open_group(h.ctrl->items[0].data());
    // Its item_type is "back", but it came through add_item, so the kind alone must not decide. A
    // press on it neither goes up nor selects it.
    MapRef added = Map::make();
    added->set("name", "Not the way up");
    added->set("item_type", "back");
    h.ctrl->add_item(added);
    const int row = int(h.ctrl->items.size()) - 1;
    // The new row has to be laid out before its geometry can be asked for.
    QApplication::processEvents();
    h.click(h.view->row_geometry(row).label.center());
    QCOMPARE(h.ctrl->current_path, std::vector<std::string>{"G"});
    QVERIFY(!h.ctrl->items[std::size_t(row)].selected);
}

void TestEditorList::press_then_drag_scrolls_and_selects_nothing() {
    Harness h(std::make_shared<StyleRecord>(style_manager().get_style()), QSize(800, 400));
    ListRef l = List::make();
    for (int i = 0; i < 200; ++i) l->push_back(Value(channel("C" + std::to_string(i), "u")));
    h.ctrl->load_data(Value(level(l)));
    QApplication::processEvents();
    // Lays the rows out now, so the scroll bar has its full range. Otherwise the value 1000 could
    // be cut down to a smaller maximum, which the next check would catch.
    h.view->doItemsLayout();
    h.view->verticalScrollBar()->setValue(1000);
    QCOMPARE(h.view->verticalScrollBar()->value(), 1000);
    const QPoint start = h.view->row_geometry(h.view->indexAt(QPoint(10, 200)).row()).label.center();
    QTest::mousePress(h.view->viewport(), Qt::LeftButton, {}, start);
    // The move event is built by hand so that it says the left button is held down. A move without
    // a held button is no drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(0, -150)),
                     h.view->viewport()->mapToGlobal(QPointF(start + QPoint(0, -150))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(h.view->viewport(), &move);
    QTest::mouseRelease(h.view->viewport(), Qt::LeftButton, {}, start + QPoint(0, -150));
    // The finger went up by 150 px, so the list moves on by the same amount, from 1000 to 1150.
    // The press must not have selected the row it began on.
    QCOMPARE(h.view->verticalScrollBar()->value(), 1150);
    QVERIFY(h.ctrl->get_selected_items().empty());
}

void TestEditorList::release_off_the_image_does_nothing() {
    Harness h;
    MapRef root = Map::make();
    root->set("G", Value(level()));
    bool renamed = false;
    h.ctrl->on_rename_group = [&](EditorCustomQListItems&, const MapRef&) { renamed = true; };
    h.ctrl->load_data(Value(root));
    const RowGeometry g = h.view->row_geometry(0);
    QTest::mousePress(h.view->viewport(), Qt::LeftButton, {}, g.open.image_rect().center());
    // The release is on a button image, but not on the one pressed. Neither button may act: the
    // group is not opened and not renamed.
    QTest::mouseRelease(h.view->viewport(), Qt::LeftButton, {}, g.edit.image_rect().center());
    QVERIFY(!renamed);
    QVERIFY(h.ctrl->current_path.empty());
}

void TestEditorList::keyboard() {
    Harness h;
    MapRef root = level(list_of({channel("A", "U")}));
    root->set("G", Value(level(list_of({channel("B", "V")}))));
    h.ctrl->load_data(Value(root));
    h.view->setFocus();
    // Selects both the group and the channel. Return below then has to pick the group out of that
    // selection, as a channel cannot be opened.
    QTest::keyClick(h.view, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(h.ctrl->get_selected_items().size(), std::size_t(2));
    QTest::keyClick(h.view, Qt::Key_Return);  // no current row: the first group selected
    QCOMPARE(h.ctrl->current_path, std::vector<std::string>{"G"});
    QTest::keyClick(h.view, Qt::Key_Backspace);
    QVERIFY(h.ctrl->current_path.empty());
    // Back out, the group left is the current row, and Enter acts on it.
    QCOMPARE(h.view->current_row(), 0);
    QTest::keyClick(h.view, Qt::Key_Return);
    QCOMPARE(h.ctrl->current_path, std::vector<std::string>{"G"});
    h.view->set_current_row(-1);
    QTest::keyClick(h.view, Qt::Key_Backspace);
    // Going back made the group left the current row again, as checked above, so it has to be
    // cleared a second time before the last key.
    h.view->set_current_row(-1);
    QTest::keyClick(h.view, Qt::Key_Return);  // nothing selected, no current row: stays
    QVERIFY(h.ctrl->current_path.empty());
}

void TestEditorList::view_reports_presses_by_signals() {
    // The view knows rows, not the controller: over a bare model it still
    // tells a tap, the list's own Back row, a button release and the keys apart.
    QWidget window;
    auto* lay = new QVBoxLayout(&window);
    lay->setContentsMargins(0, 0, 0, 0);
    auto* view = new EditorListView(&window);
    lay->addWidget(view);
    EditorListModel model;
    const MapRef group = group_entry("G", Value::new_map(), "[]::");
    MapRef added_back = Map::make();
    added_back->set("item_type", "back");
    model.reset_rows([&](std::vector<CustomListItem>& rows) {
        const MapRef back = back_entry();
        rows.emplace_back(back, back);
        rows.emplace_back(group, group);
        // The flag detached marks a row that came from outside the tree. It is all that tells this
        // row from the list's own Back row, as both have the item_type "back".
        rows.emplace_back(added_back, added_back).detached = true;
    });
    view->setModel(&model);
    window.resize(1000, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QSignalSpy pressed(view, &EditorListView::row_pressed);
    QSignalSpy back(view, &EditorListView::back_pressed);
    QSignalSpy released(view, &EditorListView::row_button_released);
    auto click = [&](const QPoint& p) {
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, p);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, p);
    };
    click(view->row_geometry(0).label.center());
    // A tap on the Back row sends two signals: row_pressed, like a tap on any row, and
    // back_pressed besides.
    QCOMPARE(pressed.count(), 1);
    QCOMPARE(pressed[0][0].toInt(), 0);
    QCOMPARE(back.count(), 1);
    click(view->row_geometry(2).label.center());  // a back row added from outside
    QCOMPARE(pressed.count(), 2);
    QCOMPARE(back.count(), 1);

    const RowGeometry g = view->row_geometry(1);
    click(g.open.image_rect().center());
    QCOMPARE(pressed.count(), 3);
    // The signal carries the geometry the press was measured with, so a receiver can find out what
    // was hit without asking the view again.
    QCOMPARE(qvariant_cast<RowGeometry>(pressed[2][1]).open.box, g.open.box);
    QCOMPARE(released.count(), 1);
    QCOMPARE(released[0][0].toInt(), 1);
    QCOMPARE(qvariant_cast<RowRegion>(released[0][1]), RowRegion::OpenImage);
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, g.edit.image_rect().center());
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, g.edit.bg_rect().topLeft());  // off the image
    QCOMPARE(released.count(), 1);
    QCOMPARE(back.count(), 1);

    QSignalSpy open(view, &EditorListView::open_selected_requested);
    QSignalSpy activated(view, &EditorListView::row_activated);
    QSignalSpy up(view, &EditorListView::go_back_requested);
    QSignalSpy all(view, &EditorListView::select_all_requested);
    view->setFocus();
    // The keys below depend on each other. With no current row, Return asks to open the selection;
    // the two Downs go to row 0 and then row 1; Return and Enter then both activate row 1, which
    // makes two activations.
    view->set_current_row(-1);
    QTest::keyClick(view, Qt::Key_Return);  // no current row
    QTest::keyClick(view, Qt::Key_Down);    // the first row becomes current
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Return);
    QTest::keyClick(view, Qt::Key_Enter);
    QTest::keyClick(view, Qt::Key_Backspace);
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(open.count(), 1);
    QCOMPARE(activated.count(), 2);
    QCOMPARE(activated[0][0].toInt(), 1);
    QCOMPARE(up.count(), 1);
    QCOMPARE(all.count(), 1);
    QCOMPARE(back.count(), 1);  // Backspace asks; only the Back row's tap is back_pressed
}

void TestEditorList::keys_scroll_data() {
    // The keys move the current row, and the list scrolls as far as needed
    // to show it.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("start");  // current row before the key
    QTest::addColumn<int>("expected");
    QTest::newRow("down") << int(Qt::Key_Down) << 40 << 41;
    QTest::newRow("up") << int(Qt::Key_Up) << 40 << 39;
    QTest::newRow("up at the top") << int(Qt::Key_Up) << 0 << 0;
    QTest::newRow("down at the bottom") << int(Qt::Key_Down) << 99 << 99;
    QTest::newRow("page down") << int(Qt::Key_PageDown) << 40 << 45;  // 400 px show 5 rows of 75
    QTest::newRow("page up") << int(Qt::Key_PageUp) << 40 << 35;
    // Five rows on from 97 would be 102, which is past the end, so the move stops at the last row,
    // 99.
    QTest::newRow("page down near the end") << int(Qt::Key_PageDown) << 97 << 99;
    QTest::newRow("home") << int(Qt::Key_Home) << 40 << 0;
    QTest::newRow("end") << int(Qt::Key_End) << 40 << 99;
    QTest::newRow("down without a current row") << int(Qt::Key_Down) << -1 << 0;
    QTest::newRow("end without a current row") << int(Qt::Key_End) << -1 << 99;
}

void TestEditorList::keys_scroll() {
    QFETCH(int, key);
    QFETCH(int, start);
    QFETCH(int, expected);
    Harness h(std::make_shared<StyleRecord>(style_manager().get_style()), QSize(800, 400));
    ListRef l = List::make();
    for (int i = 0; i < 100; ++i) l->push_back(Value(channel("C" + std::to_string(i), "u")));
    h.ctrl->load_data(Value(level(l)));
    QApplication::processEvents();
    h.view->set_current_row(start);
    h.view->setFocus();
    QTest::keyClick(h.view, Qt::Key(key));
    QCOMPARE(h.view->current_row(), expected);
    // The current row is on screen.
    const QRect r = h.view->visualRect(h.model->index(expected));
    QVERIFY(h.view->viewport()->rect().contains(r.topLeft()));
    // Only the height of the row itself has to fit, so its top plus kHeight is compared. The gap
    // below the row may be cut off by the edge.
    QVERIFY(r.top() + RowGeometry::kHeight <= h.view->viewport()->height());
    QVERIFY(h.ctrl->get_selected_items().empty());  // moving selects nothing
}

void TestEditorList::painted_colours_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("selected");
    QTest::newRow("dark") << true << false;
    QTest::newRow("dark selected") << true << true;
    QTest::newRow("light") << false << false;
    QTest::newRow("light selected") << false << true;
}

void TestEditorList::painted_colours() {
    QFETCH(bool, dark);
    QFETCH(bool, selected);
    style_manager().set_style(dark);
    const StyleRecord st = style_manager().get_style();
    Harness h(std::make_shared<StyleRecord>(st));
    MapRef rec = channel("", "u");  // empty name: the label area is plain background
    // No such file exists, so no picture can cover the icon. Together with logo_valid set to false
    // it gives a logo indicator that must be red.
    rec->set("tvg-logo", "no-such-file.png");
    rec->set("logo_valid", Value(false));
    MapRef root = level(list_of({rec}));
    root->set("G", Value(level()));
    h.ctrl->load_data(Value(root));
    if (selected) h.ctrl->set_row_selected(1, true);
    QApplication::processEvents();
    const QImage img = h.grab();

    const RowGeometry g = h.view->row_geometry(1);
    const QPoint origin = h.view->viewport()->mapTo(&h.window, QPoint(0, 0));
    auto at = [&](QPoint p) { return img.pixelColor(p + origin); };
    // Row background over the black backdrop.
    QColor expect = selected ? QColor::fromRgbF(0.3f * 0.3f, 0.5f * 0.3f, 0.9f * 0.3f) : st.background.to_qcolor();
    QColor got = at(g.label.center());
    // A selected row is a see-through colour over black, so each part is the colour times 0.3:
    // 0.3, 0.5 and 0.9 come to about 23, 38 and 69 of 255. A difference of 2 is allowed for
    // rounding while blending.
    QVERIFY2(std::abs(got.red() - expect.red()) <= 2 && std::abs(got.green() - expect.green()) <= 2 &&
                 std::abs(got.blue() - expect.blue()) <= 2,
             qPrintable(got.name() + " vs " + expect.name()));
    // The edit box: its 60 x 60 square in the button colour, the margin around it in the row's colour.
    const QColor sq = at(g.edit.bg_rect().topLeft() + QPoint(1, 1));
    QCOMPARE(sq.rgb(), st.button.background_normal.to_qcolor().rgb());
    QCOMPARE(at(g.edit.box.topLeft() + QPoint(1, 1)).rgb(), got.rgb());
    // The broken logo's indicator is painted red; nothing else in the strip is.
    const auto cells = g.indicator_cells(2);
    // The record fills tvg-logo and url, which gives two indicators with the logo first, so the
    // search is in cell 0. One clearly red pixel is enough, since the icon's edges are blended
    // with the background.
    bool red_found = false;
    for (int y = cells[0].top(); y <= cells[0].bottom() && !red_found; ++y)
        for (int x = cells[0].left(); x <= cells[0].right(); ++x) {
            const QColor c = at(QPoint(x, y));
            if (c.red() > 200 && c.green() < 40 && c.blue() < 40) {
                red_found = true;
                break;
            }
        }
    QVERIFY(red_found);
    // The light rows of the table leave the light style current. Later tests copy the manager's
    // style as their default, so dark is put back here.
    style_manager().set_style(true);
}

void TestEditorList::set_style_repaints_without_rebuilding() {
    style_manager().set_style(true);
    Harness h;
    h.ctrl->load_data(Value(level(list_of({channel("A", "U")}))));
    const MapRef before = h.ctrl->items[0].data();
    auto light = std::make_shared<StyleRecord>(*style_manager().style("light"));
    h.ctrl->set_style(light);
    QVERIFY(h.ctrl->items[0].data() == before);  // same rows
    // The row points at the new style at once, while built_style still names the one it was built
    // with. That difference shows that the row was kept and only painted again.
    QVERIFY(h.ctrl->items[0].style == light.get());
    QVERIFY(h.ctrl->items[0].built_style != light.get());
    QApplication::processEvents();
    const QImage img = h.grab();
    const RowGeometry g = h.view->row_geometry(0);
    const QPoint origin = h.view->viewport()->mapTo(&h.window, QPoint(0, 0));
    QCOMPARE(img.pixelColor(g.label.topLeft() + QPoint(2, 2) + origin).rgb(), light->background.to_qcolor().rgb());
}

void TestEditorList::logos_from_files_are_cached_by_address() {
    QTemporaryDir dir;
    QImage logo(32, 32, QImage::Format_ARGB32);
    logo.fill(Qt::green);
    const QString path = dir.filePath("logo.png");
    QVERIFY(logo.save(path));
    QFile junk(dir.filePath("junk.png"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture");
    junk.close();

    LogoCache& cache = LogoCache::instance();
    cache.clear();
    // The cache is one object for the whole program, so only the growth of its counter from here
    // on belongs to this test.
    const auto started = cache.loads_started();
    Harness h;
    MapRef good = channel("G", "u");
    good->set("tvg-logo", Value(path.toStdString()));
    MapRef bad = channel("B", "u");
    bad->set("logo", Value(dir.filePath("junk.png").toStdString()));
    // The same file again, written as a file URL. The cache goes by the text of the address and
    // not by the file behind it, so this is a third load and a third entry.
    MapRef url_form = channel("F", "u");
    url_form->set("tvg-logo", Value(QUrl::fromLocalFile(path).toString().toStdString()));
    h.ctrl->load_data(Value(level(list_of({good, bad, url_form}))));
    QApplication::processEvents();
    // Painting a row is what asks for its logo. The repaint starts the loads, and the waits below
    // let the event loop finish them.
    h.view->viewport()->repaint();
    QTRY_COMPARE(cache.state(path), LogoCache::State::Ready);
    QTRY_COMPARE(cache.state(dir.filePath("junk.png")), LogoCache::State::Failed);
    QTRY_COMPARE(cache.state(QUrl::fromLocalFile(path).toString()), LogoCache::State::Ready);
    QCOMPARE(cache.loads_started() - started, std::uint64_t(3));

    // A rebuild makes new rows; the pictures are not loaded again.
    h.ctrl->populate_list();
    // The new rows ask the cache again when painted. The count stays at three, so the file that
    // failed is not tried a second time either.
    h.view->viewport()->repaint();
    QApplication::processEvents();
    QCOMPARE(cache.loads_started() - started, std::uint64_t(3));

    // The loaded picture is what the row shows.
    const QImage img = h.grab();
    const RowGeometry g = h.view->row_geometry(0);
    const QPoint origin = h.view->viewport()->mapTo(&h.window, QPoint(0, 0));
    QCOMPARE(img.pixelColor(g.icon.center() + origin).rgb(), QColor(Qt::green).rgb());
}

void TestEditorList::logos_over_http_respect_the_size_cap() {
    // A small server: /small answers a PNG, /big a body over the cap, /text no picture.
    QTcpServer server;
    // The server runs in the test's own thread, and port 0, the default, lets the system choose a
    // free one. It answers only while the event loop runs, which the waiting macros below see to.
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QMap<QString, int> hits;
    QByteArray png;
    {
        QImage img(16, 16, QImage::Format_ARGB32);
        img.fill(Qt::blue);
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
    }
    connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket* s = server.nextPendingConnection()) {
            connect(s, &QTcpSocket::readyRead, s, [&, s] {
                const QByteArray req = s->readAll();
                // The request line reads "GET /small HTTP/1.1", so the second word is the path.
                // The count for each path later shows how often the cache really asked.
                const QString path = QString::fromLatin1(req.split(' ').value(1));
                hits[path] += 1;
                QByteArray body = path == "/small" ? png
                                  : path == "/big" ? QByteArray(int(LogoCache::kMaxBodyBytes) + 1024, 'x')
                                                   : QByteArray("hello");
                // All three answers claim to be image/png with status 200. The text must then fail
                // because it cannot be read as a picture, and the big one because of its length.
                s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: " +
                         QByteArray::number(body.size()) + "\r\n\r\n");
                s->write(body);
                s->disconnectFromHost();
            });
        }
    });
    const QString base = QString("http://127.0.0.1:%1").arg(server.serverPort());
    LogoCache& cache = LogoCache::instance();
    cache.clear();
    for (const char* p : {"/small", "/big", "/text"}) cache.get(base + p);
    QTRY_COMPARE(cache.state(base + "/small"), LogoCache::State::Ready);
    QTRY_COMPARE(cache.state(base + "/big"), LogoCache::State::Failed);
    QTRY_COMPARE(cache.state(base + "/text"), LogoCache::State::Failed);
    // The picture is ready by now, so these calls must be answered from memory. A new request
    // would raise the count for /small above one.
    for (int i = 0; i < 3; ++i) cache.get(base + "/small");
    QApplication::processEvents();
    QCOMPARE(hits.value("/small"), 1);
    QVERIFY(cache.get(base + "/small") != nullptr);
}

// Six servers' worth of logos that drip a byte every 2 s hold every download
// slot (the silence time-out never runs out); the overall deadline ends them,
// and the logo queued behind them loads.
void TestEditorList::slow_logo_servers_free_their_slots_at_the_deadline() {
    test::TestServer drip([](const test::Request&) {
        // A thousand bytes at one byte every 2 s would take over half an hour, so the downloads
        // cannot end by themselves within the test.
        test::Response r = test::Response::ok(QByteArray(1000, 'x'), "image/png");
        r.chunk_bytes = 1;
        r.pause_ms = 2000;
        return r;
    });
    QVERIFY(drip.listening());
    QTemporaryDir dir;
    QImage picture(8, 8, QImage::Format_ARGB32);
    picture.fill(Qt::green);
    const QString waiting = dir.filePath("waiting.png");
    QVERIFY(picture.save(waiting));

    // A cache of its own and not the shared instance, so the short deadline and the blocked slots
    // do not reach the other tests.
    LogoCache cache;
    cache.set_deadline_ms(3000);
    QElapsedTimer clock;
    clock.start();
    QStringList slow;
    for (int i = 0; i < LogoCache::kMaxInFlight; ++i) {
        slow << drip.url("/logo" + QByteArray::number(i) + ".png");
        QVERIFY(cache.get(slow.last()) == nullptr);
    }
    // This logo is a local file, yet it waits as well: files and downloads use the same slots, and
    // the loop above has taken all of them.
    QVERIFY(cache.get(waiting) == nullptr);
    QCOMPARE(cache.in_flight(), LogoCache::kMaxInFlight);
    QCOMPARE(cache.state(waiting), LogoCache::State::Queued);
    QTRY_COMPARE_WITH_TIMEOUT(drip.requests(), LogoCache::kMaxInFlight, 5000);
    // Two seconds are less than the deadline of three, so the slots must still be held. This shows
    // that the file was freed by the deadline and not by something earlier.
    QTest::qWait(2000);
    QCOMPARE(cache.state(waiting), LogoCache::State::Queued);  // still held by the drips

    QTRY_COMPARE_WITH_TIMEOUT(cache.state(waiting), LogoCache::State::Ready, 8000);
    // The deadline is a coarse timer: it may end up to 5 % early.
    QVERIFY2(clock.elapsed() >= 2850 && clock.elapsed() < 7000, qPrintable(QString::number(clock.elapsed())));
    // A download stopped by the deadline ends as Failed, and its slot is given back, which the
    // last line waits for.
    for (const QString& address : slow) QCOMPARE(cache.state(address), LogoCache::State::Failed);
    QTRY_COMPARE(cache.in_flight(), 0);
}

void TestEditorList::logos_load_only_for_rows_on_screen() {
    QTemporaryDir dir;
    LogoCache& cache = LogoCache::instance();
    cache.clear();
    const auto before = cache.loads_started();
    Harness h(std::make_shared<StyleRecord>(style_manager().get_style()), QSize(900, 400));
    ListRef l = List::make();
    for (int i = 0; i < 2000; ++i) {
        MapRef c = channel("C" + std::to_string(i), "u");
        // None of these files exist, so a load ends in Failed. That state therefore means the logo
        // was asked for, and Unknown means it never was.
        c->set("tvg-logo", Value(dir.filePath(QString("logo%1.png").arg(i)).toStdString()));
        l->push_back(Value(c));
    }
    h.ctrl->load_data(Value(level(l)));
    QApplication::processEvents();
    h.view->viewport()->repaint();
    // Rows fully in view plus two for those cut by the upper and lower edge. With 400 px and 75 px
    // for a row and its gap that is 5 + 2 = 7, far below the 2000 rows loaded.
    const int visible = h.view->viewport()->height() / (RowGeometry::kHeight + EditorRowDelegate::kRowGap) + 2;
    QTRY_VERIFY(cache.state(dir.filePath("logo0.png")) == LogoCache::State::Failed);
    QVERIFY(cache.loads_started() - before > 0);
    QVERIFY2(cache.loads_started() - before <= std::uint64_t(visible),
             qPrintable(QString::number(cache.loads_started() - before)));
    QCOMPARE(cache.state(dir.filePath("logo1999.png")), LogoCache::State::Unknown);
    // Scrolled to the end, the last rows ask for theirs.
    h.view->verticalScrollBar()->setValue(h.view->verticalScrollBar()->maximum());
    h.view->viewport()->repaint();
    QTRY_VERIFY(cache.state(dir.filePath("logo1999.png")) == LogoCache::State::Failed);
}

void TestEditorList::long_counts_are_never_cut_data() {
    QTest::addColumn<int>("text_width");
    QTest::addColumn<int>("count_width");  // -1: as wide as the room left of the edit box
    QTest::newRow("fits: the 180 px cell") << 120 << 180;
    QTest::newRow("exactly 180") << 180 << 180;
    QTest::newRow("wider: takes from the name") << 260 << 260;
    QTest::newRow("wider than the row: all the name's room") << 5000 << -1;
}

void TestEditorList::long_counts_are_never_cut() {
    QFETCH(int, text_width);
    QFETCH(int, count_width);
    const RowGeometry before = RowGeometry::compute(QRect(0, 0, 1000, 70), "group");
    RowGeometry g = before;
    // fit_count changes the geometry it is called on, so the untouched copy is kept for comparing.
    // A text of 260 px widens the 180 px cell by 80, which the label loses; one of 120 px leaves
    // the cell as it was.
    g.fit_count(text_width);
    const int room = before.edit.box.left() - before.label.left();
    QCOMPARE(g.count.width(), count_width < 0 ? room : count_width);
    QCOMPARE(g.count.right(), before.count.right());  // still against the edit box
    QCOMPARE(g.label.left(), before.label.left());
    // Left plus width is used because QRect::right() is one pixel less. It also holds when the
    // count takes all the room and the label is left with a width of zero.
    QCOMPARE(g.label.left() + g.label.width(), g.count.left());  // the name gives up what the count took
    QCOMPARE(g.edit.box, before.edit.box);
    QCOMPARE(g.open.box, before.open.box);
}

void TestEditorList::long_count_is_painted_whole() {
    // "Channels:100000  " at 24 px is wider than 180 px; the digits must not be
    // cut off, so text shows left of the 180 px cell (the name is empty here).
    style_manager().set_style(true);
    Harness h;
    ListRef many = List::make();
    // The entries are null values. What matters here is a number with six digits, and real records
    // would only make the list slower to build.
    for (int i = 0; i < 100000; ++i) many->push_back(Value());
    MapRef root = Map::make();
    root->set("", Value(many));
    h.ctrl->load_data(Value(root));
    QApplication::processEvents();
    const QImage img = h.grab();
    const RowGeometry g = h.view->row_geometry(0);
    const QPoint origin = h.view->viewport()->mapTo(&h.window, QPoint(0, 0));
    bool text_left_of_cell = false;
    // Looks through the 40 px to the left of the normal cell, away from the row's upper and lower
    // edges. The name is empty, so a bright pixel there against the dark background can only be
    // part of the count.
    for (int x = g.count.left() - 40; x < g.count.left() && !text_left_of_cell; ++x)
        for (int y = g.row.top() + 20; y < g.row.bottom() - 20; ++y)
            if (img.pixelColor(QPoint(x, y) + origin).blue() > 150) {
                text_left_of_cell = true;
                break;
            }
    QVERIFY(text_left_of_cell);
}

void TestEditorList::rebuild_keeps_the_scroll_position_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("expected");  // scroll position after the action; -1: where it was
    QTest::newRow("rebuild of the same level") << "rebuild" << -1;
    QTest::newRow("style switch") << "style" << -1;
    QTest::newRow("row added") << "add" << -1;
    QTest::newRow("into a group: its top") << "open" << 0;
    // The root is left at 4000 and the group is then scrolled to 5000. Going back must give the
    // root's own 4000, so a position kept from the level just left would fail.
    QTest::newRow("back out: where the level was left") << "back" << 4000;
    QTest::newRow("new tree: its top") << "load" << 0;
}

void TestEditorList::rebuild_keeps_the_scroll_position() {
    // Reordering, editing or switching the style deep in a long level must not
    // move the list; a level entered starts at its top, and going back returns
    // to where that level was left.
    QFETCH(QString, action);
    QFETCH(int, expected);
    Harness h(std::make_shared<StyleRecord>(style_manager().get_style()), QSize(800, 400));
    ListRef l = List::make();
    for (int i = 0; i < 300; ++i) l->push_back(Value(channel("C" + std::to_string(i), "u")));
    // The levels share one list of 300 channels, so each is long enough for 5000 to be a valid
    // scroll position. Without that the bar would stop at its maximum.
    MapRef inner = level(l);
    inner->set("Deeper", Value(level(l)));
    MapRef root = level(l);
    root->set("G", Value(inner));
    h.ctrl->load_data(Value(root));
    QApplication::processEvents();
    QScrollBar* bar = h.view->verticalScrollBar();
    if (action == "back") {
        bar->setValue(4000);
        h.ctrl->open_group(h.ctrl->items[0].data());
        QApplication::processEvents();
    }
    bar->setValue(5000);
    QCOMPARE(bar->value(), 5000);
    if (action == "rebuild") h.ctrl->populate_list();
    if (action == "style") {
        // The field is set directly and the level rebuilt, which makes new rows. The controller's
        // set_style, tested further up, changes the style and keeps the rows.
        h.ctrl->style = std::make_shared<StyleRecord>(style_manager().get_style());
        h.ctrl->populate_list();
    }
    if (action == "add") h.ctrl->add_item(channel("New", "n"));
    if (action == "open") h.ctrl->open_group(h.ctrl->items[0].data());
    if (action == "back") h.ctrl->go_back();
    if (action == "load") h.ctrl->load_data(Value(level(l)));
    // The position is read only after the pending events are done, since the view may lay out its
    // rows and move the bar then.
    QApplication::processEvents();
    QCOMPARE(bar->value(), expected < 0 ? 5000 : expected);
}

// Makes the main function, with the application object that widgets need, and runs the slots of
// the class. The .moc file has to be included after it because the Q_OBJECT class is defined in a
// .cpp and not in a header.
QTEST_MAIN(TestEditorList)
#include "test_editor_list.moc"
