// SPDX-License-Identifier: GPL-3.0-or-later
// The search field and the "set for all" edit, driven through the real
// editor window offscreen with key and mouse events: filtering the level
// shown as one types, toolbar actions on the rows shown, the everywhere list
// with group paths and the fields that matched (a group once for its
// channels' group-title), Enter / a double click opening a match's level with
// its row selected and in view, Escape, and one logo set on three channels in
// one undoable step.
#include "app/document/emw_file_utils.h"
#include "app/editing/item_edits.h"
#include "app/editing/playlist_document.h"
#include "app/ui/common/emw_icon_button.h"
#include "app/ui/common/frame_scheduler.h"
#include "app/ui/common/popup.h"
#include "app/ui/editor/add_channel_dialog.h"
#include "app/ui/editor/editor_main_window.h"
#include "app/ui/editor/logo_cache.h"
#include "app/ui/editor/search_bar.h"
#include "tests/ui/editor_test_support.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace vestrel;

namespace {

using test::json;

// Root channels with one word per field, a group whose name matches, and a
// deep level of 300 channels with one to find (far down its list).
QByteArray playlist() {
    QByteArray local;
    for (int i = 0; i < 300; ++i) {
        if (i) local += ",";
        const QByteArray name = i == 250 ? QByteArray("Needle") : "Local " + QByteArray::number(i);
        local += "{\"name\": \"" + name + "\", \"url\": \"http://l/" + QByteArray::number(i) +
                 "\", \"group-title\": \"News/Local\"}";
    }
    QByteArray text = "{\n";
    text += "  \"_channels\": [{\"name\": \"Télé Québec\", \"tvg-id\": \"tq.ca\", \"url\": \"http://q/1\"},\n";
    text += "    {\"name\": \"Arte\", \"tvg-id\": \"arte.fr\", \"url\": \"http://a/2\"},\n";
    text += "    {\"name\": \"CCTV 1\", \"tvg-id\": \"cctv1.cn\", \"url\": \"http://c/special\"},\n";
    text += "    {\"name\": \"Sky Sports\", \"url\": \"http://s/4\"}],\n";
    text +=
        "  \"Sports\": {\"_channels\": [{\"name\": \"Ball\", \"url\": \"http://b/5\", \"group-title\": "
        "\"Sports\"}]},\n";
    text += "  \"News\": {\"Local\": {\"_channels\": [" + local + "]}}\n}\n";
    return text;
}

// The names of the rows shown (groups by their key), Back left out.
QStringList names(const EditorMainWindow& w) {
    QStringList out;
    for (const CustomListItem& row : w.list_controller()->items) {
        if (row.item_type == "back") continue;
        const Value* n = row.data()->find("name");
        out << (n ? QString::fromUtf8(n->str().data(), qsizetype(n->str().size())) : QString());
    }
    return out;
}

QStringList selected_names(const EditorMainWindow& w) {
    QStringList out;
    for (const CustomListItem& row : w.list_controller()->items) {
        if (!row.selected) continue;
        const Value* n = row.data()->find("name");
        out << (n ? QString::fromUtf8(n->str().data(), qsizetype(n->str().size())) : QString());
    }
    return out;
}

int row_of(const EditorMainWindow& w, const QString& name) {
    const QStringList shown = names(w);
    const int i = int(shown.indexOf(name));
    return i < 0 ? -1 : i + (w.list_controller()->current_path.empty() ? 0 : 1);
}

// A tap on the row's name, as a finger or a mouse gives it.
void tap_row(EditorMainWindow& w, int row) {
    const QPoint p = w.list_view()->row_geometry(row).label.center();
    QTest::mousePress(w.list_view()->viewport(), Qt::LeftButton, {}, p);
    QTest::mouseRelease(w.list_view()->viewport(), Qt::LeftButton, {}, p);
}

QStringList result_texts(SearchBar* bar) {
    QStringList out;
    QAbstractItemModel* m = bar->results_view()->model();
    for (int i = 0; i < m->rowCount(); ++i) out << m->index(i, 0).data().toString();
    return out;
}

// The row is laid out inside the part of the list one sees.
bool row_in_view(const EditorMainWindow& w, int row) {
    const QRect r = w.list_view()->row_geometry(row).row;
    return !r.isEmpty() && w.list_view()->viewport()->rect().contains(r);
}

}  // namespace

class TestEditorSearch : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        LogoCache::instance().set_remote_enabled(false);
        path_ = test::write_file(dir_, "search.json", playlist());
        QVERIFY(!path_.isEmpty());
    }
    void init() {
        window_ = std::make_unique<EditorMainWindow>(path_.toStdString(), false, nullptr, nullptr);
        test::check_model(window_->list_model());
        window_->resize(1200, 800);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        FrameScheduler::instance().run_until_idle(2.0);
        QApplication::processEvents();
        bar_ = window_->search_bar();
        QVERIFY(bar_);
        test::check_model(bar_->results_view()->model());
    }
    void cleanup() {
        while (Popup* p = Popup::top_popup(window_.get())) p->dismiss();
        window_.reset();
    }

    void typing_filters_the_level_shown_data();
    void typing_filters_the_level_shown();
    void toolbar_actions_take_the_rows_shown();
    void a_filter_change_keeps_the_rows_built();
    void an_edit_while_filtered_keeps_the_rows_shown_and_the_selection();
    void everywhere_lists_matches_with_their_path_and_enter_opens_one();
    void a_double_click_opens_a_group_match_and_escape_clears();
    void everywhere_rows_say_which_field_matched_data();
    void everywhere_rows_say_which_field_matched();
    void set_for_all_changes_three_channels_in_one_step();
    void a_big_tree_is_indexed_in_the_background_and_an_edit_meanwhile_counts();

private:
    // Ctrl+F (Ctrl+Shift+F: everywhere), then the keys typed into the field,
    // waiting for their answer.
    void search(const QString& typed, bool everywhere = false) {
        QTest::keyClick(window_->list_view(), Qt::Key_F,
                        everywhere ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
        QVERIFY(bar_->is_open());
        QCOMPARE(bar_->everywhere(), everywhere);
        QVERIFY(bar_->field()->hasFocus());
        QTest::keyClicks(bar_->field(), typed);
        QTRY_VERIFY(!bar_->searching());
        QApplication::processEvents();
    }

    QTemporaryDir dir_;
    QString path_;
    std::unique_ptr<EditorMainWindow> window_;
    SearchBar* bar_ = nullptr;
};

void TestEditorSearch::typing_filters_the_level_shown_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("accents and case folded") << "TELE que" << QStringList{"Télé Québec"};
    QTest::newRow("by tvg-id") << "cctv1.CN" << QStringList{"CCTV 1"};
    QTest::newRow("by URL") << "special" << QStringList{"CCTV 1"};
    QTest::newRow("a group by its name, then channels") << "sport" << QStringList{"Sports", "Sky Sports"};
    QTest::newRow("only this level") << "needle" << QStringList{};
    QTest::newRow("nothing") << "zzz" << QStringList{};
}

void TestEditorSearch::typing_filters_the_level_shown() {
    QFETCH(QString, typed);
    QFETCH(QStringList, shown);
    const QStringList all = names(*window_);
    QCOMPARE(all.size(), 6);
    search(typed);
    QCOMPARE(names(*window_), shown);
    QVERIFY(window_->list_controller()->is_filtered());
    QCOMPARE(bar_->count_label()->text(), QStringLiteral("%1 found").arg(shown.size()));

    // Escape empties the field, hides it and shows the whole level again.
    QTest::keyClick(bar_->field(), Qt::Key_Escape);
    QVERIFY(!bar_->is_open());
    QVERIFY(bar_->field()->text().isEmpty());
    QCOMPARE(names(*window_), all);
    QVERIFY(!window_->list_controller()->is_filtered());
}

// Select all and remove while filtered: only the rows shown go, in one step.
void TestEditorSearch::toolbar_actions_take_the_rows_shown() {
    const std::string original = json(*window_);
    search(QStringLiteral("sport"));
    QCOMPARE(names(*window_), (QStringList{"Sports", "Sky Sports"}));
    window_->list_view()->setFocus();
    QTest::keyClick(window_->list_view(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(selected_names(*window_), (QStringList{"Sports", "Sky Sports"}));
    QTest::mouseClick(window_->toolbar_button(EditorMainWindow::ToolbarButton::Remove), Qt::LeftButton);
    const Map& root = *window_->data();
    QVERIFY(!root.contains("Sports"));
    QVERIFY(root.contains("News"));
    QCOMPARE(root.get("_channels").list()->size(), std::size_t(3));
    QCOMPARE(window_->document()->history().size(), std::size_t(1));
    QTRY_VERIFY(!bar_->searching());
    QCOMPARE(names(*window_), QStringList{});  // still filtered, nothing matches now

    QTest::keyClick(window_->list_view(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(json(*window_), original);
}

// Narrowing, widening and clearing the filter show the very row objects the
// level was built with (their entry records are not made again), and a row
// the filter hides lets go of its selection as it always did.
void TestEditorSearch::a_filter_change_keeps_the_rows_built() {
    EditorCustomQListItems& list = *window_->list_controller();
    std::map<QString, const Map*> entry_of;  // name -> entry record of its row
    auto same_rows = [&] {
        for (const CustomListItem& row : list.items) {
            const Value* n = row.data()->find("name");
            const QString name = n ? QString::fromUtf8(n->str().data(), qsizetype(n->str().size())) : QString();
            if (entry_of.count(name) && entry_of[name] != row.data().get()) return false;
        }
        return true;
    };
    for (const CustomListItem& row : list.items) {
        const Value* n = row.data()->find("name");
        entry_of[QString::fromUtf8(n->str().data(), qsizetype(n->str().size()))] = row.data().get();
    }
    QCOMPARE(entry_of.size(), std::size_t(6));
    list.set_row_selected(row_of(*window_, "Arte"), true);
    list.set_row_selected(row_of(*window_, "Sky Sports"), true);

    // reset: whether the view is given new rows to lay out (not when the
    // rows shown stay the same).
    struct Step {
        QString typed;
        QStringList shown, selected;
        bool reset;
    };
    const std::vector<Step> steps{
        {"sport", {"Sports", "Sky Sports"}, {"Sky Sports"}, true},
        {"sports", {"Sports", "Sky Sports"}, {"Sky Sports"}, false},
        {"", {"Sports", "News", "Télé Québec", "Arte", "CCTV 1", "Sky Sports"}, {"Sky Sports"}, true},
        {"arte", {"Arte"}, {}, true},
        {"", {"Sports", "News", "Télé Québec", "Arte", "CCTV 1", "Sky Sports"}, {}, true},
    };
    QTest::keyClick(window_->list_view(), Qt::Key_F, Qt::ControlModifier);
    for (const Step& step : steps) {
        QSignalSpy resets(window_->list_view()->model(), &QAbstractItemModel::modelReset);
        bar_->set_query(step.typed);
        QTRY_VERIFY(!bar_->searching());
        QApplication::processEvents();
        QCOMPARE(names(*window_), step.shown);
        QCOMPARE(selected_names(*window_), step.selected);
        QVERIFY(same_rows());
        QCOMPARE(window_->list_view()->model()->rowCount(), int(list.items.size()));
        QCOMPARE(!resets.isEmpty(), step.reset);
    }
    // A style set while filtered reaches the rows hidden then.
    bar_->set_query(QStringLiteral("arte"));
    QTRY_VERIFY(!bar_->searching());
    const StyleRef restyled = std::make_shared<StyleRecord>(style_manager().get_style());
    list.set_style(restyled);
    QTest::keyClick(bar_->field(), Qt::Key_Escape);
    QCOMPARE(names(*window_).size(), 6);
    QVERIFY(same_rows());
    for (const CustomListItem& row : list.items) QCOMPARE(row.style, restyled.get());
}

// An edit made while filtered rebuilds the level: the rows shown are those
// the filter lets through in the new tree, the selection stays on its row,
// and a tap, a toolbar action and clearing the filter then act on the right
// rows.
void TestEditorSearch::an_edit_while_filtered_keeps_the_rows_shown_and_the_selection() {
    EditorCustomQListItems& list = *window_->list_controller();
    search(QStringLiteral("sport"));
    tap_row(*window_, row_of(*window_, "Sky Sports"));
    QCOMPARE(selected_names(*window_), QStringList{"Sky Sports"});

    QVERIFY(window_->document()->apply(std::make_unique<AddGroupEdit>(std::vector<std::string>{}, "Sportier")));
    QTRY_VERIFY(!bar_->searching());
    QApplication::processEvents();
    QCOMPARE(names(*window_), (QStringList{"Sports", "Sportier", "Sky Sports"}));
    QCOMPARE(selected_names(*window_), QStringList{"Sky Sports"});
    QCOMPARE(window_->list_view()->model()->rowCount(), 3);

    // The rows shown are what a tap and the toolbar take.
    tap_row(*window_, row_of(*window_, "Sports"));
    QCOMPARE(selected_names(*window_), (QStringList{"Sports", "Sky Sports"}));
    QTest::mouseClick(window_->toolbar_button(EditorMainWindow::ToolbarButton::Remove), Qt::LeftButton);
    QTRY_VERIFY(!bar_->searching());
    QApplication::processEvents();
    QCOMPARE(names(*window_), QStringList{"Sportier"});
    const Map& root = *window_->data();
    QVERIFY(!root.contains("Sports"));
    QVERIFY(root.contains("Sportier"));
    QCOMPARE(root.get("_channels").list()->size(), std::size_t(3));

    // Rows hidden when the level was rebuilt stand on the tree's records
    // once shown: what edits them edits the tree.
    QTest::keyClick(bar_->field(), Qt::Key_Escape);
    QCOMPARE(names(*window_), (QStringList{"News", "Sportier", "Télé Québec", "Arte", "CCTV 1"}));
    QVERIFY(selected_names(*window_).isEmpty());
    const Value channel_list = window_->data()->get("_channels");
    const List& channels = *channel_list.list();
    QCOMPARE(list.items.size(), std::size_t(2) + channels.size());  // the groups, then the channels
    for (std::size_t i = 0; i < channels.size(); ++i)
        QCOMPARE(static_cast<const Map*>(list.items[2 + i].tree_record.get()), channels.items()[i].map());
}

void TestEditorSearch::everywhere_lists_matches_with_their_path_and_enter_opens_one() {
    search(QStringLiteral("NEEDLE"), true);
    QVERIFY(bar_->results_view()->isVisible());
    QCOMPARE(result_texts(bar_), QStringList{QStringLiteral("Needle  \u2014  News / Local  \u00b7  name")});
    QCOMPARE(bar_->count_label()->text(), QStringLiteral("1 found"));
    // The level below is not filtered meanwhile.
    QCOMPARE(names(*window_).size(), 6);

    QTest::keyClick(bar_->field(), Qt::Key_Return);
    QVERIFY(!bar_->is_open());
    QVERIFY(!bar_->results_view()->isVisible());
    QCOMPARE(window_->list_controller()->current_path, (std::vector<std::string>{"News", "Local"}));
    QCOMPARE(names(*window_).size(), 300);  // the level is shown whole
    QCOMPARE(selected_names(*window_), QStringList{"Needle"});
    QApplication::processEvents();
    QVERIFY(row_in_view(*window_, row_of(*window_, "Needle")));
    QVERIFY(!row_in_view(*window_, 1));  // it took scrolling

    // Up and Down choose among several matches; Enter opens the chosen one.
    search(QStringLiteral("local 29"), true);
    QCOMPARE(result_texts(bar_).size(), 11);  // 29, 290 ... 299
    QCOMPARE(result_texts(bar_).front(), QStringLiteral("Local 29  \u2014  News / Local  \u00b7  name"));
    QTest::keyClick(bar_->field(), Qt::Key_Down);
    QTest::keyClick(bar_->field(), Qt::Key_Down);
    QTest::keyClick(bar_->field(), Qt::Key_Up);
    QTest::keyClick(bar_->field(), Qt::Key_Enter);
    QCOMPARE(selected_names(*window_), QStringList{"Local 290"});
    QVERIFY(row_in_view(*window_, row_of(*window_, "Local 290")));
}

void TestEditorSearch::a_double_click_opens_a_group_match_and_escape_clears() {
    // News by its name; Local by the group-title of its 300 channels, once.
    search(QStringLiteral("news"), true);
    QCOMPARE(result_texts(bar_),
             (QStringList{QStringLiteral("[group] News  \u2014  (top level)  \u00b7  name"),
                          QStringLiteral("[group] Local  \u2014  News  \u00b7  group-title (300 channels)")}));
    QCOMPARE(bar_->count_label()->text(), QStringLiteral("2 found"));
    QListView* results = bar_->results_view();
    const QRect r = results->visualRect(results->model()->index(0, 0));
    // As a double click arrives: a click, then the second press as a double click.
    QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, r.center());
    QVERIFY(bar_->is_open());  // one click only chooses
    QTest::mouseDClick(results->viewport(), Qt::LeftButton, {}, r.center());
    QVERIFY(!bar_->is_open());
    // A group matched by its name: its row in its level, selected.
    QCOMPARE(window_->list_controller()->current_path, std::vector<std::string>{});
    QCOMPARE(selected_names(*window_), QStringList{"News"});

    // A group matched by its channels' group-title opens to those channels.
    search(QStringLiteral("news/loc"), true);
    QCOMPARE(result_texts(bar_),
             QStringList{QStringLiteral("[group] Local  \u2014  News  \u00b7  group-title (300 channels)")});
    const QPoint first = results->visualRect(results->model()->index(0, 0)).center();
    QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, first);
    QTest::mouseDClick(results->viewport(), Qt::LeftButton, {}, first);
    QVERIFY(!bar_->is_open());
    QCOMPARE(window_->list_controller()->current_path, (std::vector<std::string>{"News", "Local"}));
    QCOMPARE(names(*window_).size(), 300);
    QVERIFY(selected_names(*window_).isEmpty());
    window_->list_controller()->go_back();
    QCOMPARE(window_->list_controller()->current_path, std::vector<std::string>{"News"});

    // Escape in the everywhere mode: the list goes, the level stays as it is.
    search(QStringLiteral("arte"), true);
    QCOMPARE(result_texts(bar_), QStringList{QStringLiteral("Arte  \u2014  (top level)  \u00b7  name, tvg-id")});
    QTest::keyClick(bar_->field(), Qt::Key_Escape);
    QVERIFY(!bar_->is_open());
    QVERIFY(!results->isVisible());
    QVERIFY(bar_->field()->text().isEmpty());
    QCOMPARE(window_->list_controller()->current_path, std::vector<std::string>{"News"});
    QCOMPARE(names(*window_), QStringList{"Local"});
}

void TestEditorSearch::everywhere_rows_say_which_field_matched_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("tooltip");  // of the first row
    QTest::newRow("name") << "sky" << QStringList{"Sky Sports  \u2014  (top level)  \u00b7  name"}
                          << "name: Sky Sports";
    QTest::newRow("tvg-id") << "cctv1.cn" << QStringList{"CCTV 1  \u2014  (top level)  \u00b7  tvg-id"}
                            << "tvg-id: cctv1.cn";
    QTest::newRow("url") << "special" << QStringList{"CCTV 1  \u2014  (top level)  \u00b7  url"}
                         << "url: http://c/special";
    QTest::newRow("name and tvg-id") << "arte" << QStringList{"Arte  \u2014  (top level)  \u00b7  name, tvg-id"}
                                     << "name: Arte\ntvg-id: arte.fr";
    QTest::newRow("a group by name and group-title, a channel by name")
        << "sport"
        << QStringList{"[group] Sports  \u2014  (top level)  \u00b7  name, group-title (1 channel)",
                       "Sky Sports  \u2014  (top level)  \u00b7  name"}
        << "";
}

void TestEditorSearch::everywhere_rows_say_which_field_matched() {
    QFETCH(QString, typed);
    QFETCH(QStringList, rows);
    QFETCH(QString, tooltip);
    search(typed, true);
    QCOMPARE(result_texts(bar_), rows);
    QCOMPARE(bar_->count_label()->text(), QStringLiteral("%1 found").arg(rows.size()));
    QCOMPARE(bar_->results_view()->model()->index(0, 0).data(Qt::ToolTipRole).toString(), tooltip);
}

// Three channels selected by taps, Ctrl+E, a logo typed into the "set for
// all" form: all three get it, nothing else changes, one undo restores them.
void TestEditorSearch::set_for_all_changes_three_channels_in_one_step() {
    const std::string original = json(*window_);
    for (const char* name : {"Télé Québec", "CCTV 1", "Sky Sports"}) tap_row(*window_, row_of(*window_, name));
    QCOMPARE(selected_names(*window_), (QStringList{"Télé Québec", "CCTV 1", "Sky Sports"}));

    QTest::keyClick(window_->list_view(), Qt::Key_E, Qt::ControlModifier);
    auto* dialog = qobject_cast<AddChannelDialog*>(Popup::top_popup(window_.get()));
    QVERIFY(dialog);
    QVERIFY(dialog->is_set_for_all());
    QLineEdit* logo = dialog->field_edits.value(QStringLiteral("tvg-logo"));
    QLineEdit* name = dialog->field_edits.value(QStringLiteral("name"));
    QVERIFY(logo && name);
    QVERIFY(name->text().isEmpty());  // the names differ
    // The discard port: the preview's download fails at once, quietly.
    const QString address = QStringLiteral("http://127.0.0.1:9/one.png");
    QTest::keyClicks(logo, address);
    QTest::mouseClick(dialog->ok_button, Qt::LeftButton);
    QApplication::processEvents();
    QVERIFY(!Popup::top_popup(window_.get()));

    const List& channels = *window_->data()->get("_channels").list();
    auto logo_of = [&](std::size_t i) { return std::string(channels[i].map()->get("tvg-logo").str()); };
    QCOMPARE(logo_of(0), address.toStdString());
    QCOMPARE(logo_of(1), std::string());  // Arte was not selected
    QCOMPARE(logo_of(2), address.toStdString());
    QCOMPARE(logo_of(3), address.toStdString());
    QCOMPARE(std::string(channels[0].map()->get("name").str()), std::string("Télé Québec"));
    QCOMPARE(window_->document()->history().size(), std::size_t(1));
    const std::string edited = json(*window_);

    QTest::keyClick(window_->list_view(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(json(*window_), original);
    QCOMPARE(selected_names(*window_), (QStringList{"Télé Québec", "CCTV 1", "Sky Sports"}));
    QTest::keyClick(window_->list_view(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(json(*window_), edited);
}

// Past the size built at once, the index is built while the event loop runs:
// a query typed meanwhile is answered when it is ready, and an edit made
// meanwhile (here before the walk's second slice) is in the answer, not a
// walk of the tree as it was.
void TestEditorSearch::a_big_tree_is_indexed_in_the_background_and_an_edit_meanwhile_counts() {
    MapRef root = Map::make();
    for (int g = 0; g < 3; ++g) {
        ListRef channels = List::make();
        for (int i = 0; i < 15000; ++i) {
            MapRef r = Map::make();
            r->set("name", Value(g == 2 && i == 12000 ? std::string("Target") : "Chan " + std::to_string(i)));
            r->set("url", Value("http://x/" + std::to_string(g) + "/" + std::to_string(i)));
            channels->push_back(Value(r));
        }
        MapRef group = Map::make();
        group->set("_channels", Value(channels));
        root->set("G" + std::to_string(g), Value(group));
    }
    QWidget host;
    host.resize(1000, 700);
    auto* view = new EditorListView(&host);
    view->setGeometry(0, 0, 1000, 700);
    EditorCustomQListItems list;
    list.attach_view(view);
    SearchBar bar(&list, &host);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    list.load_data(Value(root));

    bar.open_search(true);
    QVERIFY(bar.searching());  // 45,003 entries: not built at once
    QTest::keyClicks(bar.field(), QStringLiteral("target"));
    QVERIFY(bar.searching());
    QCOMPARE(bar.count_label()->text(), QStringLiteral("searching\u2026"));
    MapRef added = Map::make();
    added->set("name", Value("Target two"));
    added->set("url", Value("http://x/added"));
    QVERIFY(list.document()->apply(std::make_unique<AddChannelEdit>(std::vector<std::string>{}, Value(added))));

    QTRY_VERIFY_WITH_TIMEOUT(!bar.searching(), 20000);
    QCOMPARE(result_texts(&bar), (QStringList{QStringLiteral("Target two  \u2014  (top level)  \u00b7  name"),
                                              QStringLiteral("Target  \u2014  G2  \u00b7  name")}));
    QCOMPARE(bar.count_label()->text(), QStringLiteral("2 found"));
    QTest::keyClick(bar.field(), Qt::Key_Down);
    QTest::keyClick(bar.field(), Qt::Key_Return);
    QCOMPARE(list.current_path, std::vector<std::string>{"G2"});
    QVERIFY(list.items[12001].selected);  // after the Back row
}

QTEST_MAIN(TestEditorSearch)
#include "test_editor_search.moc"
