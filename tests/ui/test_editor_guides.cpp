// SPDX-License-Identifier: GPL-3.0-or-later
// Programme guides in the editor: the header's guide loaded beside the
// playlist, what the rows and the channel dialog show, the "No guide"
// filter, a time shift and Match tvg-id as single undo steps, and a load
// cancelled. Offscreen, the clock fixed, times shown in UTC.
#include "tests/ui/editor_test_support.h"
#include "app/ui/common/popup.h"
#include "app/ui/editor/editor_guides.h"
#include "app/ui/editor/editor_main_window.h"
#include "app/ui/editor/path_bar.h"
#include "app/ui/editor/search_bar.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <ctime>
#include <memory>

using namespace vestrel;

namespace {

using test::open_editor;
using test::write_file;

// Midnight falls inside both Early News (23:00 to 00:30) and First Film (23:30 to 01:30), so each
// has something on air; the expected texts and the 0.25 below depend on this instant.
constexpr std::int64_t kAt = 1711843200;  // 2024-03-31T00:00:00Z

// The four channels cover the cases the tests count: two with an id the guide has, one whose id
// the guide lacks, and one with no tvg-id. The header names the guide by a bare file name, which
// matches the file Loaded writes next to the playlist.
const char* const kPlaylist =
    "#EXTM3U x-tvg-url=\"guide.xml\"\n"
    "#EXTINF:-1 tvg-id=\"news.test\" group-title=\"News\",News One\nhttp://example.com/1\n"
    "#EXTINF:-1 tvg-id=\"film.test\" group-title=\"Films\",Film Channel\nhttp://example.com/2\n"
    "#EXTINF:-1 tvg-id=\"gone.test\" group-title=\"Films\",Gone Channel\nhttp://example.com/3\n"
    "#EXTINF:-1 group-title=\"Films\",Kino Plus\nhttp://example.com/4\n";

// kino.test has a channel entry but no programmes, and its display name differs from the
// playlist's by the HD ending. The match test needs both: the name must be matched loosely, and
// the id then counts as covered without any programme.
const char* const kGuide =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n"
    "<channel id=\"news.test\"><display-name>News One</display-name></channel>\n"
    "<channel id=\"film.test\"><display-name>Film Channel</display-name></channel>\n"
    "<channel id=\"kino.test\"><display-name>Kino Plus HD</display-name></channel>\n"
    "<programme start=\"20240330230000 +0000\" stop=\"20240331003000 +0000\" channel=\"news.test\">"
    "<title>Early News</title></programme>\n"
    "<programme start=\"20240331003000 +0000\" stop=\"20240331013000 +0000\" channel=\"news.test\">"
    "<title>Late News</title></programme>\n"
    "<programme start=\"20240330233000 +0000\" stop=\"20240331013000 +0000\" channel=\"film.test\">"
    "<title>First Film</title></programme>\n"
    "<programme start=\"20240331013000 +0000\" stop=\"20240331030000 +0000\" channel=\"film.test\">"
    "<title>Second Film</title></programme>\n"
    "</tv>\n";

// Searches only the rows of the level now shown, after any filter, and gives the first match or
// -1. A channel in Films is therefore not found until show_films has opened that group.
int row_of(const EditorMainWindow& w, const std::string& name) {
    const auto& items = w.list_controller()->items;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (const Value* n = items[i].data()->find("name"); n && n->is_string() && n->str() == name) return int(i);
    return -1;
}

// Leaves out the row that leads back, so a level inside a group compares as its content alone.
std::vector<std::string> shown_names(const EditorMainWindow& w) {
    std::vector<std::string> out;
    for (const CustomListItem& row : w.list_controller()->items)
        if (row.item_type != "back")
            if (const Value* n = row.data()->find("name"); n && n->is_string()) out.emplace_back(n->str());
    return out;
}

// The two placeholder texts differ on purpose: a row missing from the list cannot pass for a
// channel that has no programme.
QString programme_of(const EditorMainWindow& w, const std::string& name) {
    const int row = row_of(w, name);
    if (row < 0) return QStringLiteral("(no row)");
    const auto p = w.guides()->row_programme(*w.list_controller()->items[std::size_t(row)].data());
    return p ? p->text : QStringLiteral("(none)");
}

// The record in the playlist's tree, which the edits and the undo change; a null reference when
// the row is not shown.
MapRef tree_record(const EditorMainWindow& w, const std::string& name) {
    const int row = row_of(w, name);
    return row < 0 ? MapRef() : w.list_controller()->items[std::size_t(row)].tree_record;
}

// A null record, a missing key and a value that is not a string all give the empty string, which
// is how the tests recognise a key that undo took away.
std::string field(const MapRef& record, const char* key) {
    const Value* v = record ? record->find(key) : nullptr;
    return v && v->is_string() ? std::string(v->str()) : std::string();
}

// The Films group's level, from wherever the list is.
void show_films(EditorMainWindow& w) {
    // Going back to the top comes first because row_of sees one level only, and Films is a row of
    // the top level. If a filter hides Films, the list stays at the top.
    EditorCustomQListItems& list = *w.list_controller();
    while (!list.current_path.empty()) list.go_back();
    const int row = row_of(w, "Films");
    if (row >= 0) list.open_group(list.items[std::size_t(row)].data());
}

// Looks through every top-level window by object name, so a test can reach a label in the channel
// dialog without holding a pointer to that dialog.
template <class T>
T* find_child(const char* name) {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (T* t = top->findChild<T*>(QString::fromLatin1(name)); t) return t;
    return nullptr;
}

// The editor on the playlist and its header's guide, loaded.
struct Loaded {
    // Declared before the window, so it is destroyed after it: the editor is gone before its
    // folder is removed.
    QTemporaryDir dir;
    std::unique_ptr<EditorMainWindow> w;
    // Stays false if the editor does not open or any part of the load check fails; each test
    // verifies it before using w.
    bool ok = false;
    Loaded() {
        write_file(dir, "guide.xml", kGuide);
        w = open_editor(write_file(dir, "list.m3u", kPlaylist));
        if (!w) return;
        // The clock is fixed and the spy attached before the load starts, so nothing is computed
        // from the real time and the finishing signal cannot be missed.
        w->guides()->set_fixed_now(kAt);
        QSignalSpy done(w->guides(), &EditorGuides::loading_finished);
        w->guides()->load_playlist_guides();
        // The order matters: the progress pop-up is looked for before wait() runs the event loop,
        // and front() is read only once a signal has arrived. The signal's first argument tells
        // whether the load was cancelled, the second holds the error text.
        ok = w->guides()->progress_popup() && done.wait(10000) && !done.front().at(0).toBool() &&
             done.front().at(1).toString().isEmpty();
    }
};

}  // namespace

// Every test builds its own Loaded, so filters, edits and undo history do not carry over. The
// can_undo() checks rely on that fresh history.
class TestEditorGuides : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // Replaces whatever zone the machine has; tzset() makes the C library read it again.
        // Without this, texts such as 23:30 to 01:30 would vary with the local zone.
        setenv("TZ", "UTC", 1);
        tzset();
    }

    void the_guides_popup_lists_the_header_and_starts_the_actions() {
        Loaded l;
        QVERIFY(l.ok);
        EditorMainWindow& w = *l.w;
        Popup* popup = w.open_guides();
        QVERIFY(popup);
        auto* list = popup->findChild<QListWidget*>("guide_addresses");
        QVERIFY(list);
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->item(0)->text(), QString("guide.xml"));
        QVERIFY(popup->findChild<QLabel*>("loaded_guides")->text().contains("1 guide: 3 channels, 4 programmes"));
        popup->findChild<QPushButton*>("no_guide")->click();
        QVERIFY(w.guides()->no_guide_filter());
        QVERIFY(!w.document()->is_modified());  // the list was not changed: nothing written
        // "Load guides" loads what the list holds then, the header's guide again.
        popup = w.open_guides();
        QSignalSpy done(w.guides(), &EditorGuides::loading_finished);
        popup->findChild<QPushButton*>("load_guides")->click();
        QVERIFY(done.wait(10000));
        QCOMPARE(w.guides()->guides().guides().size(), std::size_t(1));  // replaced, not added twice
    }

    void rows_and_the_channel_dialog_show_what_is_on() {
        Loaded l;
        QVERIFY(l.ok);
        EditorMainWindow& w = *l.w;
        QCOMPARE(w.guides()->guides().guides().size(), std::size_t(1));
        // News One and Film Channel have ids in the guide; Gone Channel and Kino Plus make up the
        // two without.
        QVERIFY(w.path_bar()->counts_text().contains("guide: 2 of 4"));
        QVERIFY(w.path_bar()->counts_text().contains("2 without"));
        show_films(w);
        struct Case {
            const char* row;
            const char* shows;
        } cases[] = {
            {"Film Channel", "23:30\u201301:30 First Film"},
            {"Gone Channel", "(none)"},  // its tvg-id is not in the guide
            {"Kino Plus", "(none)"},     // no tvg-id
        };
        for (const Case& c : cases) QCOMPARE(programme_of(w, c.row), QString::fromUtf8(c.shows));
        const int film = row_of(w, "Film Channel");
        const auto p = w.guides()->row_programme(*w.list_controller()->items[std::size_t(film)].data());
        QVERIFY(p && p->on_air);
        QCOMPARE(p->done, 0.25);                               // half an hour of two
        QVERIFY(!w.list_view()->viewport()->grab().isNull());  // painted with its programme line

        w._edit_channel_requested(tree_record(w, "Film Channel"));
        QLabel* now_next = find_child<QLabel>("now_next");
        QVERIFY(now_next);
        // Retried rather than checked once, since the label may become visible only after events
        // have run.
        QTRY_VERIFY(now_next->isVisible());
        QVERIFY(now_next->text().contains("Now: 23:30\u201301:30 First Film"));
        QVERIFY(now_next->text().contains("Next: 01:30\u201303:00 Second Film"));
    }

    void no_guide_lists_the_rest() {
        Loaded l;
        QVERIFY(l.ok);
        EditorMainWindow& w = *l.w;
        EditorCustomQListItems& list = *w.list_controller();
        w.guides()->set_no_guide_filter(true);
        QVERIFY(list.is_filtered());
        QCOMPARE(shown_names(w), std::vector<std::string>{"Films"});  // News has a guide for all
        // The filter stays on while levels change, so the opened group lists only its own channels
        // without a guide.
        show_films(w);
        QCOMPARE(shown_names(w), (std::vector<std::string>{"Gone Channel", "Kino Plus"}));
        // The search narrows within it.
        w.search_bar()->open_search(false);
        w.search_bar()->set_query("kino");
        // The query takes effect after a delay, hence the retry; switching the No guide filter
        // shows at once and is compared directly.
        QTRY_COMPARE(shown_names(w), std::vector<std::string>{"Kino Plus"});
        w.search_bar()->close_search();
        QTRY_COMPARE(shown_names(w), (std::vector<std::string>{"Gone Channel", "Kino Plus"}));
        w.guides()->set_no_guide_filter(false);
        QCOMPARE(shown_names(w), (std::vector<std::string>{"Film Channel", "Gone Channel", "Kino Plus"}));
    }

    void a_time_shift_on_a_group_is_one_undo_step() {
        Loaded l;
        QVERIFY(l.ok);
        EditorMainWindow& w = *l.w;
        EditorCustomQListItems& list = *w.list_controller();
        list.set_row_selected(row_of(w, "Films"), true);
        // Selecting the group row stands for the channels in it: one selected row gives three
        // targets.
        QCOMPARE(w.guides()->shift_targets().size(), std::size_t(3));
        Popup* dialog = w.guides()->time_shift_dialog();
        QVERIFY(dialog);
        auto* hours = dialog->findChild<QDoubleSpinBox*>("hours");
        QVERIFY(hours);
        hours->setValue(-0.5);
        dialog->findChild<QPushButton*>("ok")->click();
        show_films(w);
        for (const char* name : {"Film Channel", "Gone Channel", "Kino Plus"})
            QCOMPARE(field(tree_record(w, name), "tvg-shift"), std::string("-0.5"));
        // Half an hour earlier: the film shows from 23:00.
        QCOMPARE(programme_of(w, "Film Channel"), QString::fromUtf8("23:00\u201301:00 First Film"));
        // A single undo must clear the shift from all three channels; can_undo() being false
        // afterwards proves they were written as one step.
        QVERIFY(w.undo());
        show_films(w);
        for (const char* name : {"Film Channel", "Gone Channel", "Kino Plus"})
            QCOMPARE(field(tree_record(w, name), "tvg-shift"), std::string());
        QCOMPARE(programme_of(w, "Film Channel"), QString::fromUtf8("23:30\u201301:30 First Film"));
        QVERIFY(!w.document()->can_undo());
        // Selected channels, an hour and a half later: nothing yet, the film is next.
        list.set_row_selected(row_of(w, "Film Channel"), true);
        // First Film moves from 23:30 to 01:00, after the fixed midnight, so the row changes to
        // the "Next:" form with a start time only. A later shift is stored with its plus sign.
        QVERIFY(w.guides()->apply_time_shift(w.guides()->shift_targets(), 1.5));
        QCOMPARE(field(tree_record(w, "Film Channel"), "tvg-shift"), std::string("+1.5"));
        QCOMPARE(field(tree_record(w, "Kino Plus"), "tvg-shift"), std::string());
        QCOMPARE(programme_of(w, "Film Channel"), QString::fromUtf8("Next: 01:00 First Film"));
    }

    void match_tvg_id_writes_the_ticked_ids_as_one_step() {
        Loaded l;
        QVERIFY(l.ok);
        EditorMainWindow& w = *l.w;
        Popup* review = w.guides()->match_tvg_ids();
        QVERIFY(review);
        auto* proposals = review->findChild<QListWidget*>("proposals");
        QVERIFY(proposals);
        QCOMPARE(proposals->count(), 1);  // Kino Plus; Gone Channel's name fits nothing
        QVERIFY(proposals->item(0)->text().contains("kino.test"));
        // Nothing is ticked by hand before this click, so the proposal has to arrive already
        // ticked.
        review->findChild<QPushButton*>("write")->click();
        EditorCustomQListItems& list = *w.list_controller();
        show_films(w);
        QCOMPARE(field(tree_record(w, "Kino Plus"), "tvg-id"), std::string("kino.test"));
        QVERIFY(w.path_bar()->counts_text().contains("guide: 3 of 4"));
        QVERIFY(w.undo());
        show_films(w);
        QCOMPARE(field(tree_record(w, "Kino Plus"), "tvg-id"), std::string());
        QVERIFY(!w.document()->can_undo());
    }

    void a_cancelled_load_keeps_what_was_loaded() {
        Loaded l;
        QVERIFY(l.ok);
        EditorMainWindow& w = *l.w;
        // A big guide, cancelled at once; a missing one is named.
        QByteArray big = "<tv>";
        // The guide is made large so that the load is still running when loading() is checked and
        // the cancel comes.
        for (int i = 0; i < 200000; ++i)
            big += "<programme start=\"20240331000000\" channel=\"c" + QByteArray::number(i % 500) +
                   "\"><title>T</title></programme>";
        big += "</tv>";
        const QString path = write_file(l.dir, "big.xml", big);
        QSignalSpy done(w.guides(), &EditorGuides::loading_finished);
        w.guides()->load({path});
        QVERIFY(w.guides()->loading());
        w.guides()->cancel_loading();
        // A cancelled load still emits loading_finished, with true as its first argument, and the
        // guide loaded earlier stays in place.
        QVERIFY(done.wait(10000));
        QVERIFY(done.front().at(0).toBool());
        QCOMPARE(w.guides()->guides().guides().size(), std::size_t(1));
        QVERIFY(!w.guides()->loading());

        // Drops the cancelled load's signal; otherwise front() below would read that one instead
        // of the result for the missing file.
        done.clear();
        w.guides()->load({QStringLiteral("missing.xml")});
        QVERIFY(done.wait(10000));
        QVERIFY(done.front().at(1).toString().contains("missing.xml"));
        QCOMPARE(w.guides()->guides().guides().size(), std::size_t(1));
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestEditorGuides)
#include "test_editor_guides.moc"
