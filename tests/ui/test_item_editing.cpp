// SPDX-License-Identifier: GPL-3.0-or-later
// Adding, editing, renaming and removing items in the editor screen, through
// its pop-ups and the channel dialog, offscreen: what reaches the tree, what
// the list shows and selects after each step, undo and redo.
#include "tests/ui/editor_test_support.h"
#include "app/document/emw_file_utils.h"
#include "app/document/item_removal.h"
#include "app/ui/common/emw_icon_button.h"
#include "app/ui/common/frame_scheduler.h"
#include "app/ui/common/popup.h"
#include "app/ui/editor/add_channel_dialog.h"
#include "app/ui/editor/editor_main_window.h"
#include "app/ui/editor/emw_items_utils.h"
#include "app/ui/editor/logo_cache.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace vestrel;

namespace {

// Runs the real editor window on a small playlist and drives it through buttons, keys and the
// functions behind them. Each test builds an Editor, which writes the playlist to a temporary
// directory, opens it and waits until the window is idle, so undo history and selection start
// fresh. A test then finds the top pop-up, fills its fields by object name and compares the rows
// and the tree, often with the whole JSON text saved beforehand to show that undo restores
// everything. This default playlist has a channel at the root, a nested group, an empty group and
// a group that is a bare list of channels.
const char* kPlaylist = R"({
  "_channels": [{"name": "Root", "url": "r", "group-title": ""}],
  "News": {"_channels": [{"name": "N1", "url": "n1", "group-title": "News", "logo_valid": false},
                         {"name": "N2", "url": "n2", "group-title": "News"}],
           "Local": {"_channels": [{"name": "L", "url": "l", "group-title": "News/Local"}]}},
  "Sports": {"_channels": []},
  "Bare": [{"name": "b1", "url": "b1"}, {"name": "b2", "url": "b2"}]
})";

// (Kept out of the test class: moc reads raw strings inside it wrongly.)
const char* kEmptyGroup = R"({"_channels": []})";
// Equal to the records in the playlist below as they stand in the file, before the editor adds
// anything to them.
const char* kChannelA = R"({"name": "A", "url": "a"})";
// Channel A stands both at the root and in G, and a second group G lies deeper, in H inside the
// first. Removal by value and by name thus meets matches on more than one level.
const char* kTwoG = R"({"_channels": [{"name": "A", "url": "a"}], "G": {"_channels": [{"name": "A", "url": "a"}],
                     "H": {"G": {"_channels": []}}}})";

// dir is declared before w, so the window is destroyed first and its file exists as long as it
// does.
struct Editor {
    QTemporaryDir dir;
    std::unique_ptr<EditorMainWindow> w;

    // On return the window has been shown and its deferred loading has had time to finish, so a
    // test can use the rows at once.
    explicit Editor(const QByteArray& text = kPlaylist) {
        const QString path = dir.filePath("p.json");
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write(text);
        // Flushes the playlist before the editor reads it.
        f.close();
        w = std::make_unique<EditorMainWindow>(path.toStdString(), false, nullptr, nullptr);
        test::check_model(w->list_model());
        w->resize(1600, 800);
        w->show();
        // A window that is not exposed in time gives a warning and does not end the test.
        if (!QTest::qWaitForWindowExposed(w.get())) qWarning("editor window not exposed");
        FrameScheduler::instance().run_until_idle(2.0);
        QApplication::processEvents();
    }
    EditorCustomQListItems& list() const { return *w->list_controller(); }
    // The whole tree as text. Comparing it with an earlier copy shows that nothing changed
    // anywhere, key order included.
    std::string json() const { return to_json_text(Value(w->data())); }
    Popup* top() const { return Popup::top_popup(w.get()); }
    // Index of the first row with this name, or -1. Inside a group the row "Back" counts too, so
    // the first entry of "Bare" is row 1. Rows without a name are passed over.
    int row_of(std::string_view name) const {
        for (std::size_t i = 0; i < list().items.size(); ++i) {
            const Value* n = list().items[i].data()->find("name");
            if (n && n->str() == name) return int(i);
        }
        return -1;
    }
    // The group must be among the rows shown now: the index is used without a check for -1.
    void open(std::string_view group) { list().open_group(list().items[std::size_t(row_of(group))].data()); }
    // A name that is not shown counts as not selected, so a negative check alone does not prove
    // that the row exists.
    bool selected(std::string_view name) const {
        const int r = row_of(name);
        return r >= 0 && list().items[std::size_t(r)].selected;
    }
    // A row without a name gives an empty string, so positions here match the row numbers.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const CustomListItem& it : list().items) {
            const Value* n = it.data()->find("name");
            out.emplace_back(n ? n->str() : "");
        }
        return out;
    }
};

// Joins the message labels with a bar, so a second message would show in a comparison. No pop-up,
// or one without such a label, gives an empty text.
QString notice_text(Popup* p) {
    QStringList texts;
    if (p)
        for (QLabel* l : p->findChildren<QLabel*>(QStringLiteral("popup_message"))) texts << l->text();
    return texts.join('|');
}

// Null if there is no pop-up, or no child that has both this name and this type.
template <class T>
T* child(Popup* p, const char* name) {
    return p ? p->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

// A missing button is reported by its name, but QVERIFY2 returns from this helper alone and the
// test goes on.
void click(Popup* p, const char* button) {
    auto* b = child<QPushButton>(p, button);
    QVERIFY2(b, button);
    QTest::mouseClick(b, Qt::LeftButton);
}

// Null if nothing is open or another kind of pop-up is on top, so it also serves to check that the
// dialog has closed.
AddChannelDialog* dialog_of(const Editor& e) { return qobject_cast<AddChannelDialog*>(e.top()); }

}  // namespace

class TestItemOperations : public QObject {
    Q_OBJECT
private slots:
    // No test should depend on the network: one of them types a logo address into a channel.
    void initTestCase() { LogoCache::instance().set_remote_enabled(false); }

    // Toolbar "add" -> "Add Item" -> OK with "Group" -> "New Group", typed and
    // answered with Enter; then undo and redo from the keyboard.
    void add_a_group_through_add_item() {
        Editor e;
        const std::string original = e.json();
        QTest::mouseClick(e.w->toolbar_button(EditorMainWindow::ToolbarButton::Add), Qt::LeftButton);
        Popup* kind = e.top();
        QVERIFY(kind);
        QCOMPARE(kind->title(), QStringLiteral("Add Item"));
        QCOMPARE(kind->panel()->size(), QSize(640, 400));
        auto* selector = child<QComboBox>(kind, "item_type");
        QCOMPARE(selector->currentText(), QStringLiteral("Group"));
        QCOMPARE(selector->height(), 60);
        click(kind, "ok");
        Popup* name = e.top();
        // The second pop-up must be a new one; the old one still on top would mean that OK did
        // nothing.
        QVERIFY(name && name != kind);
        QCOMPARE(name->title(), QStringLiteral("New Group"));
        QCOMPARE(name->panel()->size(), QSize(640, 320));
        auto* input = child<QLineEdit>(name, "group_name");
        QCOMPARE(input->placeholderText(), QStringLiteral("Group name"));
        QCOMPARE(QApplication::focusWidget(), input);
        // The surrounding blanks must be trimmed, since the row and the key checked below are
        // plain "Movies".
        QTest::keyClicks(input, QStringLiteral("  Movies "));
        QTest::keyClick(input, Qt::Key_Return);
        // Both pop-ups are gone, the name entry as well as the one that asked for the kind.
        QVERIFY(!e.top());
        // The last group row, before the channels; its level holds an empty _channels.
        QCOMPARE(e.names(), (std::vector<std::string>{"News", "Sports", "Bare", "Movies", "Root"}));
        QCOMPARE(e.w->data()->get("Movies"), parse_json_text(kEmptyGroup));

        QTest::keyClick(e.w->list_view(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(e.json(), original);
        QTest::keyClick(e.w->list_view(), Qt::Key_Y, Qt::ControlModifier);
        // Redo puts the group back in its old place, row 3 after News, Sports and Bare, and
        // selects it.
        QCOMPARE(e.row_of("Movies"), 3);
        QVERIFY(e.selected("Movies"));
    }

    void new_group_answers_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("stays_open");
        QTest::addColumn<QString>("notice");
        // A blank answer is ignored without a message and the pop-up waits for another.
        QTest::newRow("blank") << "   " << true << "";
        // After trimming this is an existing group: the pop-up closes, nothing is added and no
        // message appears.
        QTest::newRow("a name the level has") << " News " << false << "";
        // "_channels" is the key under which a level keeps its channels, so a group of that name
        // would collide with it. The user is told, and the name pop-up stays open under the
        // notice.
        QTest::newRow("the reserved key") << "_channels" << true << emw_items_utils::kReservedGroupName;
    }
    void new_group_answers() {
        QFETCH(QString, typed);
        QFETCH(bool, stays_open);
        QFETCH(QString, notice);
        Editor e;
        const std::string original = e.json();
        Popup* name = emw_items_utils::add_group(e.list());
        QVERIFY(name);
        child<QLineEdit>(name, "group_name")->setText(typed);
        click(name, "ok");
        QCOMPARE(e.json(), original);
        // An answer that changes nothing must leave no undo step either.
        QVERIFY(!e.w->document()->can_undo());
        // Searches all open pop-ups, as a notice may lie on top of this one. It compares addresses
        // and does not use the object, which may be closed by now.
        QCOMPARE(Popup::open_popups(e.w.get()).contains(name), stays_open);
        if (notice.isEmpty()) {
            // Together with the next line: if the pop-up should have closed, the top one must not
            // be it, yet any pop-up left must be it. Both hold only when none is open. If it
            // should stay, it is on top with no notice over it.
            QVERIFY(e.top() != name || stays_open);
            if (e.top()) QCOMPARE(e.top(), name);
        } else {
            QCOMPARE(e.top()->title(), QStringLiteral("Notice"));
            QCOMPARE(notice_text(e.top()), notice);
        }
    }

    void no_group_in_a_bare_channel_list() {
        Editor e;
        e.open("Bare");
        const std::string original = e.json();
        // A level that is a bare list has no keys to hold a group, so no name is asked for and
        // null is returned.
        QVERIFY(!emw_items_utils::add_group(e.list()));
        QCOMPARE(e.top()->title(), QStringLiteral("Notice"));
        QCOMPARE(notice_text(e.top()), QString::fromUtf8(emw_items_utils::kNoGroupsInChannelList));
        QCOMPARE(e.json(), original);
    }

    // A channel added in the level News: its group-title is News, it is the
    // last row; the dialog's cancel adds nothing.
    void add_a_channel_through_add_item() {
        Editor e;
        e.open("News");
        e.w->add_popup();
        child<QComboBox>(e.top(), "item_type")->setCurrentText(QStringLiteral("Channel"));
        click(e.top(), "ok");
        AddChannelDialog* d = dialog_of(e);
        QVERIFY(d);
        QTest::mouseClick(d->cancel_button, Qt::LeftButton);
        QVERIFY(!e.w->document()->can_undo());

        // Goes straight to the step after the choice of kind, which the first half has already
        // covered.
        e.w->_on_add_popup_ok(QStringLiteral("Channel"), nullptr);
        d = dialog_of(e);
        QVERIFY(d);
        d->field_edits.value("name")->setText(QStringLiteral(" Fresh "));
        d->field_edits.value("url")->setText(QStringLiteral("http://fresh"));
        QTest::mouseClick(d->ok_button, Qt::LeftButton);
        const List& chans = *level_at(e.list().data_root(), {"News"}).map()->get("_channels").list();
        // N1 and N2 from the playlist and the new one.
        QCOMPARE(chans.size(), std::size_t(3));
        const Map& added = *chans.items().back().map();
        QCOMPARE(added.get("name").str(), std::string_view("Fresh"));
        // Records keep their key order, and in a new one group-title is the eleventh key. A change
        // in the dialog's field order shows here.
        QCOMPARE(added.at(10).key().str(), std::string("group-title"));
        QCOMPARE(added.get("group-title").str(), std::string_view("News"));
        QCOMPARE(e.names().back(), std::string("Fresh"));

        // One undo takes back the whole addition, and redo brings the row back selected.
        QVERIFY(e.w->undo());
        QCOMPARE(e.row_of("Fresh"), -1);
        QVERIFY(e.w->redo());
        QVERIFY(e.selected("Fresh"));
    }

    // The row's edit button opens the dialog on the record in the tree; the
    // record keeps its place, group-title and logo_valid; the row stays
    // selected when its identity (name, url) stays.
    void edit_a_channel_from_its_row_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("still_selected");
        QTest::newRow("country only") << "tvg-country"
                                      << "de" << true;
        QTest::newRow("name") << "name"
                              << "N1 HD" << false;
        // N1 has logo_valid false in the playlist. A new logo address does not reset that mark, as
        // the check further down requires.
        QTest::newRow("logo of a broken logo") << "tvg-logo"
                                               << "http://127.0.0.1:9/x.png" << true;
    }
    void edit_a_channel_from_its_row() {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(bool, still_selected);
        Editor e;
        e.open("News");
        const std::string original = e.json();
        // The row number is kept because one case changes the name, after which a search for N1
        // would give -1.
        const int row = e.row_of("N1");
        e.list().set_row_selected(row, true);
        e.list().activate_button(row, RowRegion::EditImage);
        AddChannelDialog* d = dialog_of(e);
        QVERIFY(d);
        QCOMPARE(d->field_edits.value("name")->text(), QStringLiteral("N1"));
        d->field_edits.value(field)->setText(value);
        // Enter in a field confirms the dialog like its OK button.
        QTest::keyClick(d->field_edits.value(field), Qt::Key_Return);
        QVERIFY(!dialog_of(e));
        // Index 0 shows that the record was changed in place and not removed and added at the end.
        const Map& rec = *level_at(e.list().data_root(), {"News"}).map()->get("_channels").list()->items()[0].map();
        QCOMPARE(rec.get(field.toStdString()).str(), value.toStdString());
        QCOMPARE(rec.get("group-title").str(), std::string_view("News"));
        QCOMPARE(rec.get("logo_valid"), Value(false));
        // The row must show the same value as the tree; a row left with an old copy would fail
        // here.
        QCOMPARE(e.list().items[std::size_t(row)].data()->get(field.toStdString()).str(), value.toStdString());
        QCOMPARE(e.list().items[std::size_t(row)].selected, still_selected);

        // Leaves the group first, so that undo has to return to the level of the change by itself,
        // as current_path shows below.
        e.list().go_back();
        QVERIFY(e.w->undo());
        QCOMPARE(e.json(), original);
        QCOMPARE(e.list().current_path, std::vector<std::string>{"News"});
        QVERIFY(e.selected("N1"));
        QVERIFY(e.w->redo());
        // Redo selects the row in all the cases, even after the change of name, where the edit
        // itself had left it unselected.
        QCOMPARE(e.list().items[std::size_t(row)].selected, true);
    }

    // The group row's edit button: "Rename group" filled with the name; the
    // group keeps its place, its channels' titles follow; a clash is refused.
    void rename_a_group_from_its_row() {
        Editor e;
        const std::string original = e.json();
        e.list().activate_button(e.row_of("News"), RowRegion::EditImage);
        Popup* p = e.top();
        QVERIFY(p);
        QCOMPARE(p->title(), QStringLiteral("Rename group"));
        QCOMPARE(p->panel()->size(), QSize(960, 320));
        auto* input = child<QLineEdit>(p, "group_name");
        QCOMPARE(input->text(), QStringLiteral("News"));
        QCOMPARE(QApplication::focusWidget(), input);

        // "Sports" belongs to another group of the same level, so the name is refused.
        input->setText(QStringLiteral("Sports"));
        click(p, "save");
        QCOMPARE(e.top()->title(), QStringLiteral("Notice"));
        QCOMPARE(notice_text(e.top()),
                 QString::fromUtf8(emw_items_utils::kGroupNameTaken).arg(QStringLiteral("Sports")));
        e.top()->dismiss();
        QCOMPARE(e.top(), p);  // still there for another name
        QCOMPARE(e.json(), original);

        // After trimming this is the group's own name. It does not count as a clash with itself:
        // the pop-up closes and nothing changes.
        input->setText(QStringLiteral(" News "));
        click(p, "save");
        QVERIFY(!e.top());
        QCOMPARE(e.json(), original);

        // Two rows are selected, so that the checks after the rename can tell a selection that was
        // kept from one set anew on the renamed group alone.
        e.list().set_row_selected(e.row_of("Bare"), true);
        e.list().set_row_selected(e.row_of("News"), true);
        e.list().activate_button(e.row_of("News"), RowRegion::EditImage);
        // Looked up again, as this is a new pop-up with a field of its own.
        input = child<QLineEdit>(e.top(), "group_name");
        input->setText(QStringLiteral("World"));
        QTest::keyClick(input, Qt::Key_Return);
        // Renaming is no move: the group stays on its row, still selected,
        // and so does the other row selected.
        QCOMPARE(e.names(), (std::vector<std::string>{"World", "Sports", "Bare", "Root"}));
        QVERIFY(e.selected("World"));
        QVERIFY(e.selected("Bare"));
        QVERIFY(!e.selected("Sports"));
        const Value world = e.w->data()->get("World");
        // Item 1 is N2: the titles of all the group's channels follow, not just the first.
        QCOMPARE(world.map()->get("_channels").list()->items()[1].map()->get("group-title").str(),
                 std::string_view("World"));
        // In the nested group the title is a path, and its first part alone changes: "News/Local"
        // becomes "World/Local".
        QCOMPARE(level_at(Value(e.w->data()), {"World", "Local"})
                     .map()
                     ->get("_channels")
                     .list()
                     ->items()[0]
                     .map()
                     ->get("group-title")
                     .str(),
                 std::string_view("World/Local"));
        // The name and all the rewritten titles are one undo step: a single undo restores the text
        // exactly.
        QVERIFY(e.w->undo());
        QCOMPARE(e.json(), original);
        QCOMPARE(e.names().front(), std::string("News"));
        QVERIFY(e.selected("News"));
        QVERIFY(e.w->redo());
        QCOMPARE(e.names().front(), std::string("World"));
        QVERIFY(e.selected("World"));
    }

    void remove_selected_channels_of_a_bare_list() {
        Editor e;
        e.open("Bare");
        e.list().set_row_selected(e.row_of("b2"), true);
        QTest::mouseClick(e.w->toolbar_button(EditorMainWindow::ToolbarButton::Remove), Qt::LeftButton);
        // The row left selected is the one removed, at once and with no question in between;
        // "Back" is no channel and stays.
        QCOMPARE(e.names(), (std::vector<std::string>{"Back", "b1"}));
        QVERIFY(e.w->undo());
        QCOMPARE(e.names(), (std::vector<std::string>{"Back", "b1", "b2"}));
        // Undo puts the channel back in its old place and selects it again.
        QVERIFY(e.selected("b2"));
    }

    void remove_everywhere() {
        Editor e(kTwoG);
        // The root's record carries the list's stamps now: only G's plain twin is equal.
        QVERIFY(emw_items_utils::remove_channel_recursive(e.list(), parse_json_text(kChannelA).map_ref()));
        QVERIFY(e.w->data()->get("G").map()->get("_channels").list()->empty());
        QCOMPARE(e.names(), (std::vector<std::string>{"G", "A"}));
        QVERIFY(e.w->undo());
        // One undo restores the channel, so that the group removal below starts from the full
        // tree.
        QCOMPARE(e.w->data()->get("G").map()->get("_channels").list()->size(), std::size_t(1));
        // Removing the outer G takes H and the inner G with it, so the call below finds none left
        // and returns false.
        QVERIFY(emw_items_utils::remove_group_recursive(e.list(), "G"));
        QCOMPARE(e.names(), std::vector<std::string>{"A"});
        QVERIFY(!emw_items_utils::remove_group_recursive(e.list(), "G"));
        // The call that found nothing left no undo step, so this undo takes back the removal
        // before it.
        QVERIFY(e.w->undo());
        QCOMPARE(e.names(), (std::vector<std::string>{"G", "A"}));
        QVERIFY(e.selected("G"));
    }

    // Rows are 70 px with 5 px between them: n rows take 70n + 5(n - 1) px.
    void rows_take_seventy_and_five_between() {
        // Forty rows take 70 * 40 + 5 * 39 = 2995 px, well over the window's height of 800, so the
        // list has to scroll.
        QByteArray text = "{\"_channels\": [";
        for (int i = 0; i < 40; ++i)
            text += (i ? "," : "") + QByteArray("{\"name\": \"c") + QByteArray::number(i) + "\", \"url\": \"u\"}";
        text += "]}";
        Editor e(text);
        EditorListView* view = e.w->list_view();
        const int n = int(e.list().items.size());
        // Far beyond the end: the view stops at its maximum, which puts the last row at the bottom
        // edge.
        view->scroll_to(1 << 30);
        // The bar's maximum is the content height less the visible height, so adding the latter
        // gives the full content.
        const int content = view->verticalScrollBar()->maximum() + view->viewport()->height();
        QCOMPARE(content, 70 * n + 5 * (n - 1));
        const QRect last = view->visualRect(e.w->list_model()->index(n - 1));
        // The last row ends exactly at the lower edge: the 5 px lie between rows, with none after
        // the last.
        QCOMPARE(last.top() + 70, view->viewport()->height());
        QCOMPARE(
            view->visualRect(e.w->list_model()->index(1)).top() - view->visualRect(e.w->list_model()->index(0)).top(),
            75);
    }
};

QTEST_MAIN(TestItemOperations)
#include "test_item_editing.moc"
