// SPDX-License-Identifier: GPL-3.0-or-later
// Refresh in the editor against a provider served on 127.0.0.1: F5 fetches,
// the review lists what changed upstream, Accept is one undo step and Ctrl+Z
// gives the tree back as it was; a failed fetch or a refused warning changes
// nothing; Ctrl+L links a file-opened playlist.
#include "app/document/emw_file_utils.h"
#include "app/document/file_options.h"
#include "app/refresh/source_link.h"
#include "app/ui/common/emw_icon_button.h"
#include "app/ui/editor/refresh_review.h"
#include "app/ui/editor/refresh_rules.h"
#include "app/document/json_writer.h"
#include "app/ui/editor/source_refresh.h"
#include "app/document/group_titles.h"
#include "app/document/json_reader.h"
#include "app/document/m3u_reader.h"
#include "app/document/row_identity.h"
#include "app/editing/item_edits.h"
#include "app/refresh/refresh_state.h"
#include "tests/refresh/refresh_lists.h"
#include "tests/sources/test_server.h"
#include "tests/ui/editor_test_support.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

using namespace vestrel;
using namespace vestrel::refresh;
using namespace vestrel::refresh::testing;
using vestrel::test::json;
using vestrel::test::Request;
using vestrel::test::Response;
using vestrel::test::TestServer;

namespace {

// Sets fields of the channel named name at path, as the channel dialog does.
bool set_fields(PlaylistDocument& d, const std::vector<std::string>& path, std::string_view name,
                const char* fields_json) {
    // The search covers the whole tree and takes the first channel with this name; path goes only
    // to the edit. Callers therefore need a unique name and the group it really is in. The change
    // goes through apply(), so it can be undone.
    for (const ChannelAt& c : walk_channels(d.root()).channels)
        if (c.record->get("name").str() == name)
            return d.apply(std::make_unique<EditChannelEdit>(path, Value(c.record), parse_json_text(fields_json)));
    // No channel has that name, and the document is untouched.
    return false;
}

// Two of the three gone: past the 30 % warning.
constexpr const char* kMostlyGone =
    "#EXTM3U\n"
    "#EXTINF:-1 tvg-id=\"one.de\" group-title=\"News\",One\nhttp://cdn.example/one.m3u8?token=b2\n";

}  // namespace

// Most tests follow one path: open_linked() builds an editor on the served list, the test swaps
// list_, press_refresh() fetches it, and the review is accepted or cancelled. The server reads
// list_ and status_ when a request comes in, so assigning them decides what the next fetch gets.
class TestRefreshUi : public QObject {
    Q_OBJECT
    QByteArray list_;
    // With 200 the server sends list_; any other value is sent as an error status and list_ is
    // ignored.
    int status_ = 200;
    std::unique_ptr<TestServer> server_;

    // The editor on the served list as the opening makes it: fetched,
    // naming its source, linked; the user has fixed Three's logo.
    std::unique_ptr<EditorMainWindow> open_linked() {
        // Parses the text the server is handing out at this moment, so a test has to change list_
        // after this call for a refresh to find differences.
        Value root(parse_m3u_text(list_.toStdString()));
        // The address has to be in the root before link_fetched_playlist() is called on it.
        root.map()->set(kSourceKey, Value(server_->url("/list.m3u").toStdString()));
        if (!link_fetched_playlist(root)) return nullptr;
        auto w = std::make_unique<EditorMainWindow>(std::make_unique<PlaylistDocument>(root), nullptr, nullptr);
        w->resize(1600, 800);
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get())) return nullptr;
        FrameScheduler::instance().run_until_idle(2.0);
        // Made through the document after opening, so this is the newest undo step when a test
        // begins. The tests use it to see that a refresh keeps the user's edit and that a refused
        // one adds no step.
        if (!set_fields(*w->document(), {"Sport"}, "Three", "{\"tvg-logo\": \"http://logos.example/three.png\"}"))
            return nullptr;
        return w;
    }

    // F5, then waits for the run to reach its review (or to end).
    static SourceRefresh* press_refresh(EditorMainWindow& w) {
        QTest::keyClick(w.list_view(), Qt::Key_F5);
        // The run must exist as soon as the key press is handled. Null here means F5 started
        // nothing.
        SourceRefresh* run = SourceRefresh::running(&w);
        if (!run) return nullptr;
        // The run can end and be deleted while the wait below handles events. The guard then turns
        // null, so neither the wait nor the caller gets a dangling pointer.
        QPointer<SourceRefresh> guard(run);
        // A run that never gets there is seen by the caller as no review.
        (void)QTest::qWaitFor([&] { return !guard || guard->review() || guard->warning_popup(); }, 10000);
        // Null if the run ended meanwhile. A run that stopped at a warning or timed out is
        // returned without a review, so callers check run and run->review() both.
        return guard;
    }

private slots:
    // Qt Test calls this before every test and every data row, so a list or status set by one test
    // does not leak into the next.
    void init() {
        list_ = kOlder;
        status_ = 200;
        // Captures this, not copies of the fields, which is what lets a test change the answer
        // while the server runs.
        server_ = std::make_unique<TestServer>([this](const Request&) {
            if (status_ != 200) return Response::error(status_, "Not Found");
            return Response::ok(list_);
        });
    }
    void cleanup() { server_.reset(); }

    void review_then_accept_is_one_undo_step() {
        auto w = open_linked();
        QVERIFY(w);
        const std::string before = render(w->document()->root());
        // Swapped only after the editor has opened on kOlder, so the fetch brings a list that
        // differs from the tree.
        list_ = kNewer;
        SourceRefresh* run = press_refresh(*w);
        QVERIFY(run && run->review());
        RefreshReview* review = run->review();
        QVERIFY(run->review_popup()->is_open());
        QVERIFY(review->isVisible());
        // Grouped by kind, with counts and the group path of each row.
        QVERIFY(review->kind_item(RowKind::RenamedUpstream));
        QCOMPARE(review->kind_item(RowKind::RenamedUpstream)->text(0), QStringLiteral("Renamed upstream (1)"));
        QCOMPARE(review->kind_item(RowKind::Added)->text(0), QStringLiteral("Added (1)"));
        // A kind without rows has no heading at all, so kind_item() gives null for it.
        QVERIFY(!review->kind_item(RowKind::Ambiguous));
        // In a channel row, column 0 is the name and column 1 the group path.
        QTreeWidgetItem* added = review->kind_item(RowKind::Added)->child(0);
        QCOMPARE(added->text(0), QStringLiteral("Four"));
        QCOMPARE(added->text(1), QStringLiteral("Sport"));
        QCOMPARE(added->checkState(0), Qt::Checked);
        QVERIFY(review->summary()->text().contains(QStringLiteral("renamed upstream 1")));
        QCOMPARE(render(w->document()->root()), before);  // nothing changes before Accept

        QTest::mouseClick(review->accept_button(), Qt::LeftButton);
        QTRY_VERIFY(!SourceRefresh::running(w.get()));
        const std::string after = render(w->document()->root());
        // The merge in one picture: the addresses carry the fetched token b2, Two takes its new
        // upstream name, Four is added, and Three keeps the logo the user set.
        QCOMPARE(after, std::string("News | One | http://cdn.example/one.m3u8?token=b2 | tvg-id=one.de\n"
                                    "News | Two International | http://cdn.example/two.m3u8?token=b2 | tvg-id=two.de\n"
                                    "Sport | Three | http://cdn.example/three.m3u8?token=b2 | tvg-id=three.de | "
                                    "tvg-logo=http://logos.example/three.png\n"
                                    "Sport | Four | http://cdn.example/four.m3u8?token=b2 | tvg-id=four.de\n"));
        QTest::keyClick(w->list_view(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(render(w->document()->root()), before);  // one step back: before the refresh
        // The link was made before the document was created, so undoing the refresh must leave it
        // in place.
        QCOMPARE(linked_address(w->document()->root()), server_->url("/list.m3u").toStdString());
        QTest::keyClick(w->list_view(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(render(w->document()->root()), after);
    }

    void unticked_rows_and_ambiguous_choices() {
        auto w = open_linked();
        QVERIFY(w);
        list_ = kNewer;
        SourceRefresh* run = press_refresh(*w);
        QVERIFY(run && run->review());
        // Added rows start ticked. Unticking one must keep its channel out of the tree on Accept,
        // while the run still ends normally.
        run->review()->kind_item(RowKind::Added)->child(0)->setCheckState(0, Qt::Unchecked);
        QTest::mouseClick(run->review()->accept_button(), Qt::LeftButton);
        QTRY_VERIFY(!SourceRefresh::running(w.get()));
        QVERIFY(render(w->document()->root()).find("Four") == std::string::npos);

        // Two channels fit One: it is offered, unticked, until one is picked.
        auto v = open_linked();
        // This second editor opened on kNewer, which list_ still held, so the ambiguity comes from
        // the step from kNewer to kAmbiguous.
        QVERIFY(v);
        list_ = kAmbiguous;
        run = press_refresh(*v);
        QVERIFY(run && run->review());
        RefreshReview* review = run->review();
        QVERIFY(review->kind_item(RowKind::Ambiguous));
        // The loop has no end check of its own. It relies on the heading found just above, which
        // means there is at least one ambiguous row.
        std::size_t at = 0;
        while (review->rows()[at].kind != RowKind::Ambiguous) ++at;
        QCOMPARE(review->row_item(at)->checkState(0), Qt::Unchecked);
        QComboBox* box = review->choice_box(at);
        QVERIFY(box);
        // Entry 0 leaves the channel alone, and entry i stands for candidates[i - 1].
        QCOMPARE(box->count(), 3);  // leave it, or either candidate
        QVERIFY(box->itemText(2).contains(QStringLiteral("one-b.m3u8")));
        // Picking a candidate also ticks the row. Entry 2 is candidates[1], the one-b.m3u8 address
        // that must be in the tree after Accept.
        box->setCurrentIndex(2);
        QCOMPARE(review->row_item(at)->checkState(0), Qt::Checked);
        QCOMPARE(review->rows()[at].choice, review->rows()[at].candidates[1]);
        QTest::mouseClick(review->accept_button(), Qt::LeftButton);
        QTRY_VERIFY(!SourceRefresh::running(v.get()));
        QVERIFY(render(v->document()->root()).find("News | One | http://cdn2.example/one-b.m3u8") != std::string::npos);
    }

    // The review's "Rules...": one rule hides new "Adult" groups, another puts
    // every other new group below a group typed in; the review is made anew
    // with them, and after Accept the next refresh applies them again.
    void rules_from_the_review_apply_on_this_and_the_next_refresh() {
        auto w = open_linked();
        QVERIFY(w);
        // kOlder plus two channels in new groups, so these two are the only additions the rules
        // have to deal with.
        const std::string first = std::string(kOlder) +
                                  "#EXTINF:-1 group-title=\"Adult XX\",Hidden\nhttp://cdn.example/h.m3u8\n"
                                  "#EXTINF:-1 group-title=\"Kids\",Kid\nhttp://cdn.example/k.m3u8\n";
        list_ = QByteArray::fromStdString(first);
        SourceRefresh* run = press_refresh(*w);
        QVERIFY(run && run->review());
        QCOMPARE(run->review()->kind_item(RowKind::Added)->text(0), QStringLiteral("Added (2)"));
        QTest::mouseClick(run->review()->rules_button(), Qt::LeftButton);
        GroupRulesEditor* rules = run->rules_editor();
        QVERIFY(rules && run->rules_popup()->is_open());
        QCOMPARE(rules->row_count(), 1);  // an empty row to fill in
        // Lower case on purpose for the check: it must still match the group "Adult XX". The
        // action box is left at its first entry, which hides.
        rules->pattern_field(0)->setText(QStringLiteral("adult*"));
        QTest::mouseClick(rules->add_button(), Qt::LeftButton);
        // This pattern fits "Adult XX" as well, yet Hidden must stay hidden, so the earlier rule
        // has to win.
        rules->pattern_field(1)->setText(QStringLiteral("*"));
        // Entry 1 is "Put into", the action that needs a target and so enables the group box.
        rules->action_box(1)->setCurrentIndex(1);
        QVERIFY(rules->group_box(1)->isEnabled());
        // "Put into" with no group is refused with a reason.
        QTest::mouseClick(rules->ok_button(), Qt::LeftButton);
        QVERIFY(run->rules_popup() && run->rules_popup()->is_open());
        QVERIFY(rules->error_label()->text().contains(QStringLiteral("needs the group")));
        rules->group_box(1)->setCurrentText(QStringLiteral("Extras"));
        QTest::mouseClick(rules->ok_button(), Qt::LeftButton);
        QTRY_VERIFY(run->review() && run->review()->isVisible());
        // Fetched again, because applying the rules makes a new review and an earlier pointer
        // would not refer to it.
        RefreshReview* review = run->review();
        QTreeWidgetItem* added = review->kind_item(RowKind::Added);
        // A hidden channel is still listed, only unticked, so both additions are counted and the
        // user can still tick it.
        QVERIFY(added && added->childCount() == 2);
        QCOMPARE(added->child(0)->text(0), QStringLiteral("Hidden"));
        QCOMPARE(added->child(0)->checkState(0), Qt::Unchecked);
        // The typed group becomes the parent and the channel's own group is kept below it: Kids
        // under Extras gives Extras/Kids.
        QCOMPARE(added->child(1)->text(1), QStringLiteral("Extras/Kids"));
        QCOMPARE(added->child(1)->checkState(0), Qt::Checked);
        QTest::mouseClick(review->accept_button(), Qt::LeftButton);
        QTRY_VERIFY(!SourceRefresh::running(w.get()));
        QVERIFY(render(w->document()->root()).ends_with("Extras/Kids | Kid | http://cdn.example/k.m3u8\n"));
        QVERIFY(!QString::fromStdString(render(w->document()->root())).contains(QStringLiteral("Hidden")));
        // Kept with the playlist, as saved.
        const std::optional<RefreshState> saved = read_state(parse_json_text(to_json_text(w->document()->root())));
        QVERIFY(saved && saved->rules.size() == 2);
        QCOMPARE(saved->rules[1].to, std::vector<std::string>{"Extras"});

        // Again one group for each rule. The rules editor is not opened this time, so the result
        // can come only from the kept rules.
        list_ = QByteArray::fromStdString(first +
                                          "#EXTINF:-1 group-title=\"Adult YY\",Hidden too\nhttp://cdn.example/h2.m3u8\n"
                                          "#EXTINF:-1 group-title=\"Music\",Tune\nhttp://cdn.example/m.m3u8\n");
        run = press_refresh(*w);
        QVERIFY(run && run->review());
        QTest::mouseClick(run->review()->accept_button(), Qt::LeftButton);
        QTRY_VERIFY(!SourceRefresh::running(w.get()));
        const QString after = QString::fromStdString(render(w->document()->root()));
        QVERIFY2(after.endsWith(QStringLiteral("Extras/Kids | Kid | http://cdn.example/k.m3u8\n"
                                               "Extras/Music | Tune | http://cdn.example/m.m3u8\n")),
                 qPrintable(after));
        // Covers both "Hidden" and "Hidden too", since one name contains the other.
        QVERIFY(!after.contains(QStringLiteral("Hidden")));
    }

    void failed_fetch_and_refused_warning_change_nothing() {
        auto w = open_linked();
        QVERIFY(w);
        const std::string before = json(*w);
        struct Case {
            const char* what;
            int status;
            const char* list;
        };
        // One fetch fails by its status, the other succeeds but brings no playlist. In the 404
        // case the list is never sent, because the server checks the status first.
        for (const Case& c :
             {Case{"HTTP 404", 404, kNewer}, Case{"an HTML page", 200, "<html><body>x</body></html>"}}) {
            status_ = c.status;
            list_ = c.list;
            // Pressed directly, since these runs end without a review and leave their message in a
            // popup of the window.
            QTest::keyClick(w->list_view(), Qt::Key_F5);
            QTRY_VERIFY_WITH_TIMEOUT(!SourceRefresh::running(w.get()), 10000);
            // Closed popups can remain children of the window, so only an open one counts.
            Popup* error = nullptr;
            for (Popup* p : w->window()->findChildren<Popup*>())
                if (p->is_open()) error = p;
            QVERIFY2(error, c.what);
            QVERIFY(error->findChild<QLabel*>() != nullptr);
            bool says_nothing_changed = false;
            for (QLabel* l : error->findChildren<QLabel*>())
                says_nothing_changed |= l->text().contains(QStringLiteral("Nothing was changed"));
            QVERIFY2(says_nothing_changed, c.what);
            // Dismissed so that the next case cannot take this message for its own.
            error->dismiss();
            QCOMPARE(json(*w), before);
        }
        status_ = 200;
        list_ = kMostlyGone;
        SourceRefresh* run = press_refresh(*w);
        // One of three channels is left, so about 67 % are gone. The warning has to come first,
        // with no review behind it until the user agrees.
        QVERIFY(run && run->warning_popup() && !run->review());
        QPointer<SourceRefresh> guard(run);
        QPushButton* cancel = run->warning_popup()->findChild<QPushButton*>(QStringLiteral("cancel_button"));
        QVERIFY(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
        // Waits for the run object itself to be deleted, not only for it to stop being listed as
        // running.
        QTRY_VERIFY(!guard);
        QCOMPARE(json(*w), before);
        // The last step is still the user's logo.
        QVERIFY(w->undo());
        QVERIFY(render(w->document()->root()).find("logos.example") == std::string::npos);
    }

    void link_a_file_opened_playlist() {
        QTemporaryDir dir;
        const QString file = vestrel::test::write_file(dir, "tv.m3u", kOlder);
        auto w = vestrel::test::open_editor(file);
        QVERIFY(w);
        // An empty address is how a playlist without a link reads.
        QCOMPARE(linked_address(w->document()->root()), std::string());
        QTest::keyClick(w->list_view(), Qt::Key_F5);  // not linked: says so
        QVERIFY(!SourceRefresh::running(w.get()));
        QVERIFY(!w->refresh_button()->isVisible());  // no Refresh on the toolbar

        QTest::keyClick(w->list_view(), Qt::Key_L, Qt::ControlModifier);
        Popup* link = nullptr;
        // The window may have other popups, so the right one is recognised by its address field.
        for (Popup* p : w->window()->findChildren<Popup*>())
            if (p->is_open() && p->findChild<QLineEdit*>(QStringLiteral("address"))) link = p;
        QVERIFY(link);
        auto* field = link->findChild<QLineEdit*>(QStringLiteral("address"));
        field->setText(QStringLiteral("not an address"));
        QTest::mouseClick(link->findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
        QVERIFY(link->is_open());  // refused, with the reason
        QVERIFY(link->findChild<QLabel*>(QStringLiteral("error"))->text().contains(QStringLiteral("no address")));
        const QString base = server_->url("/list.m3u");
        field->setText(base.left(7) + "me:pw@" + base.mid(7));
        QTest::mouseClick(link->findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
        QTRY_VERIFY(!link->isVisible());
        // Kept without its password; one undo step.
        QCOMPARE(linked_address(w->document()->root()), (base.left(7) + "me@" + base.mid(7)).toStdString());
        QVERIFY(w->document()->root().map()->find(kSourceKey));
        QVERIFY(w->refresh_button()->isVisible());  // linked: Refresh is there

        // The server does not look at the request, so the fetch works although the kept address
        // has lost its password.
        list_ = kNewer;
        SourceRefresh* run = press_refresh(*w);
        QVERIFY(run && run->review());
        QCOMPARE(run->review()->kind_item(RowKind::Added)->childCount(), 1);
        // Cancelled, so that linking stays the newest undo step for the undo below.
        QTest::mouseClick(run->review()->cancel_button(), Qt::LeftButton);
        QTRY_VERIFY(!SourceRefresh::running(w.get()));

        QVERIFY(w->undo());
        QCOMPARE(linked_address(w->document()->root()), std::string());
        QVERIFY(!w->document()->root().map()->find(kSourceKey));
        // Linking also writes a key into the channels, so the one undo has to clear it from each
        // of them and not just from the root.
        for (const ChannelAt& c : walk_channels(w->document()->root()).channels)
            QVERIFY(!c.record->find(kSourceKeyField));
        QVERIFY(!w->refresh_button()->isVisible());  // the undo took the link away, and the button
    }

    // A linked playlist's toolbar has Refresh: beside Theme where the column
    // has room, in Theme's place where it has not; every shown button whole.
    void toolbar_refresh_button_data() {
        // The rows at 744 and 745 sit on either side of the height where Theme gives up its place.
        // The tall row checks a window higher than it is wide.
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("theme_shown");
        QTest::newRow("smallest window") << QSize(1100, 700) << false;
        QTest::newRow("wide, 744 high") << QSize(1300, 744) << false;
        QTest::newRow("wide, 745 high") << QSize(1300, 745) << true;
        QTest::newRow("full size") << QSize(1920, 1080) << true;
        QTest::newRow("tall") << QSize(800, 1200) << true;
    }
    void toolbar_refresh_button() {
        QFETCH(QSize, size);
        QFETCH(bool, theme_shown);
        auto w = open_linked();
        QVERIFY(w);
        w->resize(size);
        // Called directly and followed by processEvents(), so the new arrangement is settled
        // before any position is read.
        w->update_layout_orientation();
        QApplication::processEvents();
        IconButton* refresh = w->refresh_button();
        IconButton* theme = w->toolbar_button(EditorMainWindow::ToolbarButton::Theme);
        QVERIFY(refresh->isVisible());
        QCOMPARE(theme->isVisible(), theme_shown);
        QCOMPARE(refresh->icon_path, QStringLiteral("app/icons/refresh.png"));
        // Coloured as the others, in either theme.
        IconButton* save = w->toolbar_button(EditorMainWindow::ToolbarButton::Save);
        // The first pass checks the starting theme and the second the other one. The second toggle
        // returns to the start, so the rest runs in the original theme.
        for (int pass = 0; pass < 2; ++pass) {
            QCOMPARE(refresh->bg_color, save->bg_color);
            w->toggle_theme();
        }
        QVERIFY(refresh->icon->has_image());
        // Maps to window coordinates, so buttons and panel can be compared whatever their parents
        // are.
        auto geo = [&](QWidget* b) { return QRect(b->mapTo(w.get(), QPoint(0, 0)), b->size()); };
        std::vector<QWidget*> shown{refresh};
        for (IconButton* b : w->toolbar_buttons())
            if (b->isVisible()) shown.push_back(b);
        // Refresh is put in by hand and the visible toolbar buttons follow. With Theme hidden
        // there is one fewer, 10 instead of 11.
        QCOMPARE(shown.size(), theme_shown ? std::size_t(11) : std::size_t(10));
        const QRect panel(w->toolbar()->mapTo(w.get(), QPoint(0, 0)), w->toolbar()->size());
        for (QWidget* b : shown) {
            QVERIFY(panel.contains(geo(b)));
            // The visible region leaves out what a parent clips or a sibling covers, so it equals
            // the full rectangle only if the button is whole.
            QCOMPARE(b->visibleRegion().boundingRect(), b->rect());  // nothing cut off
            for (QWidget* other : shown)
                if (other != b) QVERIFY(!geo(b).intersects(geo(other)));
        }
        // Just before Plug-ins (Theme's place, or the one before Theme).
        IconButton* plugins = w->toolbar_button(EditorMainWindow::ToolbarButton::Plugins);
        IconButton* before_plugins = theme_shown ? theme : refresh;
        // QRect::bottom() is the last row inside the rectangle, so + 1 gives the first one below
        // it, and 5 is the gap. A button at top 0 with height 40 has bottom 39, and the next
        // starts at 45. In portrait the same holds from left to right.
        if (w->is_landscape()) QCOMPARE(geo(before_plugins).bottom() + 1 + 5, geo(plugins).top());
        else QCOMPARE(geo(before_plugins).right() + 1 + 5, geo(plugins).left());
        if (theme_shown) {
            if (w->is_landscape()) QCOMPARE(geo(refresh).bottom() + 1 + 5, geo(theme).top());
            else QCOMPARE(geo(refresh).right() + 1 + 5, geo(theme).left());
        }
        // It refreshes.
        list_ = kNewer;
        // The button has to start the same kind of run as F5, ending in a review.
        QTest::mouseClick(refresh, Qt::LeftButton);
        SourceRefresh* run = SourceRefresh::running(w.get());
        QVERIFY(run);
        QTRY_VERIFY_WITH_TIMEOUT(run->review(), 10000);
        // Cancelled and waited for, so no run is still active when the editor is destroyed.
        QTest::mouseClick(run->review()->cancel_button(), Qt::LeftButton);
        QTRY_VERIFY(!SourceRefresh::running(w.get()));
    }
};

QTEST_MAIN(TestRefreshUi)
#include "test_refresh_ui.moc"
