// SPDX-License-Identifier: GPL-3.0-or-later
// The file dialog driven offscreen over temporary folder trees: results of
// the three modes, the continuation contract, recent folders, the sidebar,
// filters, "New folder", and the keyboard.
#include "app/ui/file_dialog/file_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <stdexcept>

using namespace vestrel;
using Mode = FileDialog::Mode;

// The data tables carry Mode values through QTest's typed columns, so addColumn<Mode> and QFETCH
// need the enum known to the meta-type system. The macro has to stand at global scope, ahead of
// the first table that uses it, hence the fully qualified name.
Q_DECLARE_METATYPE(vestrel::FileDialog::Mode)

namespace {

// Creates missing parent folders first, so a test can name a deep path directly; an existing file
// is truncated and rewritten. By default a failed QVERIFY returns only from this helper: the test
// is marked failed, but its caller runs on. The file is flushed and closed when f goes out of
// scope.
void touch(const QString& path, const QByteArray& bytes = "#EXTM3U\n") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Reads the rows the model currently holds under the folder on show. QFileSystemModel fills them
// in the background, so a call right after opening or changing folder may return a partial list;
// callers therefore poll with the QTRY macros or go through wait_listed.
QStringList listed_names(FileDialog* dlg) {
    QStringList names;
    const QModelIndex root = dlg->filechooser()->rootIndex();
    for (int i = 0; i < dlg->filesystem_model()->rowCount(root); ++i)
        names << dlg->filesystem_model()->index(i, 0, root).data().toString();
    // Sorting by character code makes the result independent of the view's own order. Expected
    // lists must be written in that order too: ".." comes before "a.m3u", and capitals before
    // small letters.
    std::sort(names.begin(), names.end());
    return names;
}

// Keeps the order of the buttons, so comparing the result checks their sequence as well as their
// labels.
QStringList button_texts(const QList<QPushButton*>& buttons) {
    QStringList out;
    for (QPushButton* b : buttons) out << b->text();
    return out;
}

}  // namespace

// Most tests open a dialog over the shared window, act through its widgets or on_ok(), and then
// compare the path handed to the callback, the open state and the stored recent folders. A slot
// with a matching _data slot runs once per row, with init and cleanup around each row. The
// temporary tree is kept for the whole run, so tests use subfolders of their own to stay
// independent.
class TestFileDialog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void accept_results_data();
    void accept_results();
    void continuation_sees_open_dialog_data();
    void continuation_sees_open_dialog();
    void cancel_calls_nothing_data();
    void cancel_calls_nothing();
    void filter_switch();
    void filter_switch_drops_hidden_selection();
    void new_folder_numbering();
    void new_folder_failure_shows_error();
    void sidebar_recent_folders_data();
    void sidebar_recent_folders();
    void sidebar_buttons_move_the_chooser();
    void sidebar_keeps_every_button_reachable_data();
    void sidebar_keeps_every_button_reachable();
    void selection_fills_filename();
    void open_mode_navigation_and_activation();
    void keyboard_enter_accepts_typed_name();
    void default_location_not_recorded();
    void open_hook_and_choose();
    void failing_continuation_is_reported();
    void path_label_and_layout();
    void missing_start_folder_data();
    void missing_start_folder();
    void tile_labels_data();
    void tile_labels();

private:
    FileDialog* open_dialog(Mode mode, const QString& folder, FileDialog::Callback cb = {},
                            const QStringList& types = FileDialog::default_file_types());
    void wait_listed(FileDialog* dlg, const QString& name);
    void select_in_view(FileDialog* dlg, const QString& path);

    QWidget window_;
    // The X's are replaced by random characters, and the whole tree is deleted with this object.
    // The template is kept short because sidebar_recent_folders builds paths of an exact length
    // below it.
    QTemporaryDir tmp_{QDir::tempPath() + "/fd-XXXXXX"};
    // Path of tmp_ without a trailing slash; tests append "/name" to it.
    QString root_;
};

void TestFileDialog::initTestCase() {
    // Guards the real home folder: init deletes the recent-folders file, and one sidebar test
    // removes Desktop, Documents and Downloads below home. When initTestCase fails, QTest runs
    // none of the test functions, so this check has to stay ahead of everything else.
    QVERIFY(QDir::homePath().contains("test-home"));
    QDir().mkpath(QDir::homePath());
    QVERIFY(tmp_.isValid());
    root_ = tmp_.path();
    // path_label_and_layout computes the expected panel size from these two numbers; change them
    // together.
    window_.resize(1200, 800);
    window_.show();
    set_main_window(&window_);
    // Geometry checks and simulated mouse input need a window that is really on show, so no test
    // may start before this.
    QVERIFY(QTest::qWaitForWindowExposed(&window_));
}

// Every row starts without stored recent folders. Several tests rely on it: a refused or cancelled
// dialog is proved by the file still being absent, and an accepted one by a list of exactly one
// folder.
void TestFileDialog::init() {
    QFile::remove(recent_file());
    FileDialog::set_open_hook({});
}

// Also runs after a test that returned early on a failed check, so dialogs and error popups left
// open do not become the top popup of the next test.
void TestFileDialog::cleanup() {
    for (Popup* p : Popup::open_popups(&window_)) p->dismiss();
    // Objects released with deleteLater() would otherwise wait for the event loop. Sending the
    // events here destroys them before the next test starts; their callbacks may hold references
    // to locals of the test that has just ended.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A hook set by a test captures that test's locals by reference, so it must not outlive the
    // test.
    FileDialog::set_open_hook({});
}

// Opens the dialog on the shared window with the fixed title "Pick", which path_label_and_layout
// checks. The returned pointer may dangle once the dialog has closed, so tests that look at it
// after accepting keep a QPointer beside it.
FileDialog* TestFileDialog::open_dialog(Mode mode, const QString& folder, FileDialog::Callback cb,
                                        const QStringList& types) {
    auto* dlg = new FileDialog(mode, types, "Pick", folder, std::move(cb));
    dlg->open(&window_);
    return dlg;
}

// Keeps the event loop running for up to five seconds until the model has loaded the name. A
// timeout returns only from this helper, so the test fails but its remaining lines still run.
void TestFileDialog::wait_listed(FileDialog* dlg, const QString& name) {
    QTRY_VERIFY_WITH_TIMEOUT(listed_names(dlg).contains(name), 5000);
}

// Selects through the selection model, without mouse input and without moving the view's current
// index. ClearAndSelect replaces the earlier selection, so one path at most is selected
// afterwards.
void TestFileDialog::select_in_view(FileDialog* dlg, const QString& path) {
    const QModelIndex index = dlg->filesystem_model()->index(path);
    QVERIFY(index.isValid());
    dlg->filechooser()->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
}

void TestFileDialog::accept_results_data() {
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("selected");  // a file of the folder to tap, or empty
    QTest::addColumn<QString>("result");    // relative to the folder; empty: refused

    QTest::newRow("save_trims_blanks") << Mode::Save << "  list.m3u  "
                                       << ""
                                       << "list.m3u";
    QTest::newRow("new_plain") << Mode::New << "fresh.m3u"
                               << ""
                               << "fresh.m3u";
    QTest::newRow("save_no_extension_added") << Mode::Save << "plain"
                                             << ""
                                             << "plain";
    // The test creates a.m3u beforehand. Saving under that name goes straight to the callback,
    // with no question about overwriting in between.
    QTest::newRow("save_existing_name_not_checked") << Mode::Save << "a.m3u"
                                                    << ""
                                                    << "a.m3u";
    QTest::newRow("save_blanks_only_refused") << Mode::Save << "   "
                                              << ""
                                              << "";
    QTest::newRow("save_nothing_refused") << Mode::Save << ""
                                          << ""
                                          << "";
    // A tab counts as blank as well: "\t " trims to nothing and is refused like an empty field.
    QTest::newRow("new_tab_refused") << Mode::New << "\t "
                                     << ""
                                     << "";
    QTest::newRow("open_selected_file") << Mode::Open << ""
                                        << "a.m3u"
                                        << "a.m3u";
    QTest::newRow("open_nothing_refused") << Mode::Open << ""
                                          << ""
                                          << "";
}

// Drives one row with a real click on the accept button. Refusal and success are told apart by
// three things together: the callback, the open state and the recent-folders file.
void TestFileDialog::accept_results() {
    QFETCH(Mode, mode);
    QFETCH(QString, typed);
    QFETCH(QString, selected);
    QFETCH(QString, result);

    const QString folder = root_ + "/accept";
    touch(folder + "/a.m3u");
    QStringList got;
    // Collects paths in a list instead of a single string, so a callback that ran twice would fail
    // the comparison below.
    FileDialog* dlg = open_dialog(mode, folder, [&](const QString& p, FileDialog&) { got << p; });
    QPointer<FileDialog> alive(dlg);
    if (!typed.isEmpty()) dlg->filename_input()->setText(typed);
    if (!selected.isEmpty()) {
        // The index of a file can be looked up reliably only after the folder has been listed.
        wait_listed(dlg, selected);
        select_in_view(dlg, folder + "/" + selected);
    }
    QTest::mouseClick(dlg->accept_button(), Qt::LeftButton);

    if (result.isEmpty()) {
        QVERIFY(got.isEmpty());
        // A refused press leaves the dialog usable and records nothing.
        QVERIFY(alive && dlg->is_open());
        QVERIFY(!QFileInfo::exists(recent_file()));
    } else {
        // For the first row the typed "  list.m3u  " must arrive as the folder, a slash and
        // "list.m3u".
        QCOMPARE(got, QStringList{folder + "/" + result});
        // The order matters: alive is null once the dialog has been deleted, and only a living
        // dialog may be asked whether it is open.
        QVERIFY(!alive || !dlg->is_open());
        QCOMPARE(load_recent_paths(), QStringList{folder});
    }
}

void TestFileDialog::continuation_sees_open_dialog_data() {
    QTest::addColumn<QString>("picked");  // filter chosen before accepting, or empty
    QTest::addColumn<QString>("seen");

    // With nothing picked the box shows its first type, even though the listing still uses all the
    // types at that point (see filter_switch). The continuation reads the text of the box, so it
    // gets "*.m3u".
    QTest::newRow("none_picked_first_type") << ""
                                            << "*.m3u";
    QTest::newRow("json_picked") << "*.json"
                                 << "*.json";
}

// The continuation contract: the callback runs once, while the dialog is still open and active, so
// it can read widgets such as the filter box. Closing comes after it returns.
void TestFileDialog::continuation_sees_open_dialog() {
    QFETCH(QString, picked);
    QFETCH(QString, seen);
    int calls = 0;
    QString filter;
    bool was_open = false;
    FileDialog* dlg = open_dialog(Mode::Save, root_, [&](const QString&, FileDialog& d) {
        ++calls;
        filter = d.filter_spinner()->currentText();
        // Recorded here and checked after on_ok(), because a failing check inside the callback
        // would only leave the callback.
        was_open = d.is_open() && FileDialog::active() == &d;
    });
    QPointer<FileDialog> alive(dlg);
    if (!picked.isEmpty()) dlg->filter_spinner()->setCurrentText(picked);
    dlg->filename_input()->setText("out");
    // on_ok() returns true when it accepted; the second call on the closed dialog below returns
    // false and must not reach the callback again.
    QVERIFY(dlg->on_ok());
    QCOMPARE(calls, 1);
    QCOMPARE(filter, seen);
    QVERIFY(was_open);
    // Closed for good: a second press does nothing.
    if (alive) {
        QVERIFY(!dlg->is_open());
        QVERIFY(!dlg->on_ok());
    }
    QCOMPARE(calls, 1);
    QVERIFY(FileDialog::active() == nullptr);
}

// The strings are matched by the if chain in the test. Its last branch has no condition, so a new
// row with an unhandled string would silently press outside the panel.
void TestFileDialog::cancel_calls_nothing_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("cancel_button") << "button";
    QTest::newRow("escape_on_dialog") << "escape";
    QTest::newRow("escape_in_filename") << "escape_input";
    QTest::newRow("press_outside_panel") << "outside";
}

void TestFileDialog::cancel_calls_nothing() {
    QFETCH(QString, how);
    int calls = 0;
    FileDialog* dlg = open_dialog(Mode::Save, root_, [&](const QString&, FileDialog&) { ++calls; });
    QSignalSpy dismissed(dlg, &Popup::dismissed);
    // With a valid name in the field, accepting would succeed; a count of zero below therefore
    // shows that cancelling discards the name rather than that there was nothing to accept.
    dlg->filename_input()->setText("typed.m3u");
    // The last branch clicks the dialog itself near its corner, at (2, 2), in the margin the panel
    // leaves free.
    if (how == "button") QTest::mouseClick(dlg->cancel_button(), Qt::LeftButton);
    else if (how == "escape") QTest::keyClick(dlg, Qt::Key_Escape);
    else if (how == "escape_input") QTest::keyClick(dlg->filename_input(), Qt::Key_Escape);
    else QTest::mouseClick(dlg, Qt::LeftButton, {}, QPoint(2, 2));
    // One dismissal per cancel, so listeners to the signal do not react twice.
    QCOMPARE(dismissed.count(), 1);
    QCOMPARE(calls, 0);
    QVERIFY(!QFileInfo::exists(recent_file()));
}

void TestFileDialog::filter_switch() {
    const QString folder = root_ + "/filter";
    // Three names must not appear under any filter: "d.txt" and "e.JSON.bak" match no pattern, and
    // ".hidden.m3u" matches "*.m3u" but is a hidden file.
    for (const char* name : {"a.m3u", "b.m3u8", "c.json", "d.txt", "e.JSON.bak", ".hidden.m3u"})
        touch(folder + "/" + name);
    QDir().mkpath(folder + "/sub.txt");  // folders show whatever their name

    FileDialog* dlg = open_dialog(Mode::Open, folder);
    QCOMPARE(dlg->filter_spinner()->currentText(), QString("*.m3u"));
    QCOMPARE(dlg->filter_spinner()->count(), 3);
    // Before the first choice the filters in force and the text of the box differ: the box reads
    // "*.m3u" while all three default types are listed.
    QCOMPARE(dlg->current_filters(), FileDialog::default_file_types());
    const QStringList all{"..", "a.m3u", "b.m3u8", "c.json", "sub.txt"};
    QTRY_COMPARE(listed_names(dlg), all);

    // Choosing an entry narrows the filters to that one pattern. The list of filters changes at
    // once, whereas the listing follows through the model and has to be polled.
    dlg->filter_spinner()->setCurrentText("*.json");
    QCOMPARE(dlg->current_filters(), QStringList{"*.json"});
    QTRY_COMPARE(listed_names(dlg), (QStringList{"..", "c.json", "sub.txt"}));

    dlg->filter_spinner()->setCurrentText("*.m3u");
    QCOMPARE(dlg->current_filters(), QStringList{"*.m3u"});
    // "b.m3u8" is gone now because the pattern has to match the whole name. The initial state with
    // all types does not come back by choosing the first entry.
    QTRY_COMPARE(listed_names(dlg), (QStringList{"..", "a.m3u", "sub.txt"}));
}

void TestFileDialog::filter_switch_drops_hidden_selection() {
    // A file the new filter hides can no longer be seen, so it must not be
    // what "Accept" opens.
    const QString folder = root_ + "/filter-selection";
    touch(folder + "/a.m3u");
    touch(folder + "/c.json");
    int calls = 0;
    FileDialog* dlg = open_dialog(Mode::Open, folder, [&](const QString&, FileDialog&) { ++calls; });
    wait_listed(dlg, "a.m3u");
    select_in_view(dlg, folder + "/a.m3u");
    QCOMPARE(dlg->selection(), QStringList{folder + "/a.m3u"});

    dlg->filter_spinner()->setCurrentText("*.json");
    QTRY_VERIFY(!listed_names(dlg).contains("a.m3u"));
    // The selection is polled too, since it empties only as a result of the model dropping the
    // row.
    QTRY_VERIFY(dlg->selection().isEmpty());
    // In open mode an empty selection is refused, so the hidden file cannot reach the callback.
    QVERIFY(!dlg->on_ok());
    QCOMPARE(calls, 0);
    QVERIFY(dlg->is_open());
}

// The plain name is taken, so numbers are tried from 1 upwards and the first free one wins. With 2
// and 3 occupied, the button makes "New folder 1" and the next call makes "New folder 4".
void TestFileDialog::new_folder_numbering() {
    const QString folder = root_ + "/numbering";
    QDir().mkpath(folder + "/New folder");
    QDir().mkpath(folder + "/New folder 2");
    touch(folder + "/New folder 3");  // a file takes the name too
    FileDialog* dlg = open_dialog(Mode::Save, folder);
    // Waits for the first listing to arrive, so that the unpolled check after the click tests the
    // new folder alone.
    wait_listed(dlg, "New folder 2");

    QTest::mouseClick(dlg->new_folder_button(), Qt::LeftButton);
    QVERIFY(QFileInfo(folder + "/New folder 1").isDir());
    QVERIFY(listed_names(dlg).contains("New folder 1"));  // shows at once, no wait
    QCOMPARE(dlg->current_folder(), folder);              // not entered
    QVERIFY(dlg->selection().isEmpty());

    // The return value is the bare name, not a path; it is empty when the folder could not be
    // made.
    QCOMPARE(dlg->create_folder(), QString("New folder 4"));
    QVERIFY(QFileInfo(folder + "/New folder 4").isDir());
    QCOMPARE(dlg->current_folder(), folder);
}

void TestFileDialog::new_folder_failure_shows_error() {
    const QString folder = root_ + "/vanishing";
    QDir().mkpath(folder);
    FileDialog* dlg = open_dialog(Mode::Save, folder);
    // Removing the folder under the open dialog makes the next creation fail.
    QVERIFY(QDir(folder).removeRecursively());

    QCOMPARE(dlg->create_folder(), QString());
    Popup* top = Popup::top_popup(&window_);
    // The error must be a popup of its own above the dialog, which stays open both while the
    // message shows and after it is dismissed.
    QVERIFY(top && top != dlg);
    QCOMPARE(top->title(), QString("Error"));
    auto* message = qobject_cast<QLabel*>(top->content());
    QVERIFY(message);
    // The text has to name both the folder that could not be made and the place where it was
    // tried.
    QVERIFY2(message->text().contains("New folder") && message->text().contains(folder), qPrintable(message->text()));
    QVERIFY(dlg->is_open());
    top->dismiss();
    QVERIFY(dlg->is_open());
}

void TestFileDialog::sidebar_recent_folders_data() {
    QTest::addColumn<QStringList>("stored");   // "@45" / "@30": existing folders of that length; "@gone"; "@home"
    QTest::addColumn<QStringList>("buttons");  // same markers, for the folders that get a button
    QTest::addColumn<bool>("heading");

    QTest::newRow("no_file") << QStringList{} << QStringList{} << false;
    // Folders that no longer exist and folders already among the default locations get no button;
    // the others keep their stored order.
    QTest::newRow("mixed") << QStringList{"@45", "@gone", "@home", "@30"} << QStringList{"@45", "@30"} << true;
    // The heading depends on whether anything was stored, not on how many buttons remain.
    QTest::newRow("none_left_heading_stays") << QStringList{"@gone", "@home"} << QStringList{} << true;
}

void TestFileDialog::sidebar_recent_folders() {
    QFETCH(QStringList, stored);
    QFETCH(QStringList, buttons);
    QFETCH(bool, heading);

    // Folders of an exact length; the temporary root is short ("/tmp/fd-XXXXXX").
    auto of_length = [&](int n) {
        QString p = root_ + "/";
        // Pads with 'L' up to n characters. With a 14-character root such as "/tmp/fd-XXXXXX", p
        // is 15 long here, so a length of 45 takes 30 letters and a length of 30 takes 15.
        p += QString(n - p.size(), 'L');
        QDir().mkpath(p);
        return p;
    };
    // Checked before of_length is called: a root of at most 27 characters plus the slash leaves at
    // least two letters for the 30-character folder. With a longer root the padding count could
    // drop to zero or below, and the lengths would be wrong.
    QVERIFY(root_.size() < 28);
    const QMap<QString, QString> paths{{"@45", of_length(45)},
                                       {"@30", of_length(30)},
                                       {"@gone", root_ + "/not-there"},
                                       {"@home", QDir::toNativeSeparators(QDir::homePath())}};
    QStringList list;
    for (const QString& s : stored) list << paths[s];
    // With an empty list no file is written at all, so "no_file" tests a missing file and not an
    // empty one. The inner scope closes the file, and thereby flushes it, before the dialog is
    // built.
    if (!list.isEmpty()) {
        QFile f(recent_file());
        QDir().mkpath(QFileInfo(recent_file()).absolutePath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(encode_recent_paths(list));
    }
    const QByteArray before = list.isEmpty() ? QByteArray() : encode_recent_paths(list);

    FileDialog* dlg = open_dialog(Mode::Open, root_);
    QStringList expected;
    // A label keeps the last 30 characters of a longer path. The 45-character folder is cut to 30,
    // while the 30-character one sits exactly on the limit and shows whole.
    for (const QString& b : buttons) expected << (paths[b].size() > 30 ? paths[b].right(30) : paths[b]);
    QCOMPARE(button_texts(dlg->recent_buttons()), expected);
    // Without a heading the accessor returns null, so the text may be read only when one is
    // expected.
    QCOMPARE(dlg->recent_heading() != nullptr, heading);
    if (heading) QCOMPARE(dlg->recent_heading()->text(), QString("Recent"));

    QStringList location_labels;
    for (const auto& l : get_default_locations()) location_labels << l.first;
    QCOMPARE(button_texts(dlg->location_buttons()), location_labels);
    QVERIFY(location_labels.contains("Home"));

    // Building the dialog reads the file; it never rewrites it.
    dlg->cancel();
    if (!list.isEmpty()) {
        QFile f(recent_file());
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Compared byte by byte: even the dropped entries must still be in the file after the
        // dialog has been built and cancelled.
        QCOMPARE(f.readAll(), before);
    }
}

void TestFileDialog::sidebar_keeps_every_button_reachable_data() {
    QTest::addColumn<int>("window_height");
    QTest::addColumn<bool>("scrolls");
    QTest::newRow("smallest window") << 700 << true;
    QTest::newRow("tall window") << 1500 << false;
}

void TestFileDialog::sidebar_keeps_every_button_reachable() {
    QFETCH(int, window_height);
    QFETCH(bool, scrolls);
    // Every location a home folder usually has, and ten recent folders.
    for (const char* sub : {"Desktop", "Documents", "Downloads"}) QVERIFY(QDir().mkpath(QDir::home().filePath(sub)));
    // Runs on early returns from a failed check as well. Left behind, these folders could show up
    // as extra locations in later tests.
    auto forget_locations = qScopeGuard([] {
        for (const char* sub : {"Desktop", "Documents", "Downloads"})
            QDir(QDir::home().filePath(sub)).removeRecursively();
    });
    QStringList list;
    for (int i = 0; i < 10; ++i) {
        // Longer than 30 characters on purpose, so the labels have the full length: the first one
        // reads "ovies And Series/Provider HD 0".
        list << root_ + QStringLiteral("/recent/Movies And Series/Provider HD %1").arg(i);
        QDir().mkpath(list.back());
    }
    QDir().mkpath(QFileInfo(recent_file()).absolutePath());
    QFile f(recent_file());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(encode_recent_paths(list));
    // f lives until the end of the function, so it is closed by hand; otherwise the bytes might
    // still be buffered when the dialog reads the file.
    f.close();

    // A window of its own, because the height varies per row and the shared window has a fixed
    // size. cleanup handles only popups of the shared window, which is why this test cancels its
    // dialog itself.
    QWidget window;
    window.resize(1100, window_height);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* dlg = new FileDialog(Mode::Open, FileDialog::default_file_types(), "Pick", root_);
    dlg->Popup::open(&window);
    QCOMPARE(dlg->recent_buttons().size(), 10);
    // Home and the three folders made above give at least four.
    QVERIFY(dlg->location_buttons().size() >= 4);
    auto* scroller = dlg->findChild<QScrollArea*>("file_dialog_sidebar_scroll");
    QVERIFY(scroller);
    QTRY_VERIFY(scroller->height() > 0);
    // The scroll bar has a range only when the column is taller than the visible area, so a
    // maximum above zero means that scrolling is needed.
    QTRY_COMPARE(scroller->verticalScrollBar()->maximum() > 0, scrolls);

    // No button lies outside the column that holds it, and each can be brought into view.
    QWidget* column = scroller->widget();
    for (QPushButton* b : dlg->location_buttons() + dlg->recent_buttons()) {
        // bottom() is the last row inside the button (top + height - 1), so a button flush with
        // the end of the column still passes.
        QVERIFY(b->geometry().bottom() < column->height());
        // A fixed height shows that a crowded column scrolls instead of squeezing its buttons.
        QCOMPARE(b->height(), 35);
        scroller->ensureWidgetVisible(b, 0, 0);
        QVERIFY(!b->visibleRegion().isEmpty());
    }
    // A recent folder's text (its last 30 characters here) is not cut off,
    // even in the narrowest window.
    for (QPushButton* b : dlg->recent_buttons())
        QVERIFY2(b->fontMetrics().horizontalAdvance(b->text()) <= b->width() - 4,
                 qPrintable(QStringLiteral("%1: %2 px of text in %3 px, font %4 px")
                                .arg(b->text())
                                .arg(b->fontMetrics().horizontalAdvance(b->text()))
                                .arg(b->width())
                                .arg(b->font().pixelSize())));
    if (!scrolls)  // the recent folders sit at the bottom, the locations at the top
        QVERIFY(dlg->recent_buttons().back()->geometry().bottom() >= column->height() - 2);
    dlg->cancel();
}

void TestFileDialog::sidebar_buttons_move_the_chooser() {
    const QString a = root_ + "/side-a", b = root_ + "/side-b";
    QDir().mkpath(a);
    QDir().mkpath(b);
    // Saved in the order a, b; the newest comes first, so button 0 stands for b and button 1 for
    // a.
    QVERIFY(save_recent_path(a));
    QVERIFY(save_recent_path(b));
    FileDialog* dlg = open_dialog(Mode::Save, root_);
    QCOMPARE(dlg->recent_buttons().size(), 2);
    // The tooltip carries the full path, which the label may shorten.
    QCOMPARE(dlg->recent_buttons()[0]->toolTip(), b);

    QTest::mouseClick(dlg->recent_buttons()[1], Qt::LeftButton);
    QCOMPARE(dlg->current_folder(), a);
    QCOMPARE(dlg->path_label_text(), a);

    QTest::mouseClick(dlg->location_buttons()[0], Qt::LeftButton);  // "Home"
    QCOMPARE(dlg->current_folder(), QDir::toNativeSeparators(QDir::homePath()));

    // A folder that disappeared since the dialog was built: the button does nothing.
    QVERIFY(QDir(b).removeRecursively());
    // The chooser stays at Home, where the previous click left it; change_dir reports the same
    // refusal by returning false.
    QTest::mouseClick(dlg->recent_buttons()[0], Qt::LeftButton);
    QCOMPARE(dlg->current_folder(), QDir::toNativeSeparators(QDir::homePath()));
    QVERIFY(!dlg->change_dir(b));
}

// In save mode a selected file only suggests a name, which may still be edited; in open mode the
// field is a read-only display of the selection.
void TestFileDialog::selection_fills_filename() {
    const QString folder = root_ + "/select";
    touch(folder + "/first.m3u");
    touch(folder + "/second.json");
    QDir().mkpath(folder + "/inner");

    QString got;
    FileDialog* save = open_dialog(Mode::Save, folder, [&](const QString& p, FileDialog&) { got = p; });
    wait_listed(save, "first.m3u");
    select_in_view(save, folder + "/first.m3u");
    QCOMPARE(save->filename_input()->text(), QString("first.m3u"));
    QVERIFY(!save->filename_input()->isReadOnly());
    // Tapping a folder empties the file selection and leaves the name alone.
    select_in_view(save, folder + "/inner");
    QCOMPARE(save->filename_input()->text(), QString("first.m3u"));
    QVERIFY(save->selection().isEmpty());
    save->filename_input()->setText("first-copy.m3u");
    QVERIFY(save->on_ok());
    // The edited text decides the result, not the file that was tapped before.
    QCOMPARE(got, folder + "/first-copy.m3u");

    FileDialog* open = open_dialog(Mode::Open, folder);
    QVERIFY(open->filename_input()->isReadOnly());
    QCOMPARE(open->filename_input()->text(), QString());
    wait_listed(open, "second.json");
    select_in_view(open, folder + "/second.json");
    QCOMPARE(open->filename_input()->text(), QString("second.json"));
    QCOMPARE(open->selection(), QStringList{folder + "/second.json"});
}

void TestFileDialog::open_mode_navigation_and_activation() {
    const QString folder = root_ + "/nav";
    touch(folder + "/top.m3u");
    touch(folder + "/deeper/inside.m3u8");
    QString got;
    int calls = 0;
    FileDialog* dlg = open_dialog(Mode::Open, folder, [&](const QString& p, FileDialog&) {
        got = p;
        ++calls;
    });
    QPointer<FileDialog> alive(dlg);
    // Created after the dialog is open, so only later moves are counted.
    QSignalSpy moved(dlg, &FileDialog::folder_changed);
    wait_listed(dlg, "deeper");

    // Enter on a folder moves into it.
    QListView* view = dlg->filechooser();
    view->setFocus();
    // The Return key acts on the current index rather than on the selection, so select_in_view
    // would not be enough here.
    view->setCurrentIndex(dlg->filesystem_model()->index(folder + "/deeper"));
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(dlg->current_folder(), folder + "/deeper");
    QCOMPARE(dlg->path_label_text(), folder + "/deeper");
    QCOMPARE(moved.count(), 1);
    QVERIFY(calls == 0);

    // A double-click on ".." leads back up; one on a folder moves into it again.
    auto tile = [&](const QString& name) {
        // The root is read afresh on every call, since the view may have changed folder since the
        // last one.
        const QModelIndex root = view->rootIndex();
        for (int i = 0; i < dlg->filesystem_model()->rowCount(root); ++i) {
            const QModelIndex index = dlg->filesystem_model()->index(i, 0, root);
            if (index.data().toString() == name) return view->visualRect(index).center();
        }
        // Lies outside the viewport, so the QTRY checks below keep polling until the row exists
        // and has been laid out.
        return QPoint(-1, -1);
    };
    wait_listed(dlg, "..");
    // Layout of the tiles may lag behind the model; a click sent earlier would miss the tile.
    QTRY_VERIFY(view->viewport()->rect().contains(tile("..")));
    // (QTest's double-click reaches item views only after a plain click.)
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, tile(".."));
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, tile(".."));
    QCOMPARE(dlg->current_folder(), folder);
    QCOMPARE(dlg->path_label_text(), folder);
    wait_listed(dlg, "deeper");
    QTRY_VERIFY(view->viewport()->rect().contains(tile("deeper")));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, tile("deeper"));
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, tile("deeper"));
    QCOMPARE(dlg->current_folder(), folder + "/deeper");

    // Enter (or a double-click) on a file accepts it in "open" mode.
    wait_listed(dlg, "inside.m3u8");
    view->setCurrentIndex(dlg->filesystem_model()->index(folder + "/deeper/inside.m3u8"));
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(calls, 1);
    QCOMPARE(dlg->filename_input()->text(), QString("inside.m3u8"));
    QCOMPARE(got, folder + "/deeper/inside.m3u8");
    QVERIFY(!alive || !dlg->is_open());
    // The folder shown is recorded, not the file.
    QCOMPARE(load_recent_paths(), QStringList{folder + "/deeper"});
}

void TestFileDialog::keyboard_enter_accepts_typed_name() {
    QString got;
    FileDialog* dlg = open_dialog(Mode::New, root_, [&](const QString& p, FileDialog&) { got = p; });
    // Sends real key events, leading blanks included; Return in the field accepts and the blanks
    // are trimmed as with the button.
    QTest::keyClicks(dlg->filename_input(), "  typed.m3u");
    QTest::keyClick(dlg->filename_input(), Qt::Key_Return);
    QCOMPARE(got, root_ + "/typed.m3u");

    got.clear();
    FileDialog* open = open_dialog(Mode::Open, root_, [&](const QString& p, FileDialog&) { got = p; });
    // With nothing selected, Return is refused just like a click on the accept button.
    QTest::keyClick(open->filename_input(), Qt::Key_Return);
    QVERIFY(got.isEmpty());
    QVERIFY(open->is_open());
}

// Accepting in a folder that is already a fixed sidebar location, here Home, leaves the recent
// list alone.
void TestFileDialog::default_location_not_recorded() {
    const QString home = QDir::toNativeSeparators(QDir::homePath());
    // Seeds the list with another folder, so the final comparison would notice an added entry as
    // well as a lost one.
    QVERIFY(save_recent_path(root_));
    const QStringList before = load_recent_paths();
    QString got;
    FileDialog* dlg = open_dialog(Mode::Save, home, [&](const QString& p, FileDialog&) { got = p; });
    dlg->filename_input()->setText("x.m3u");
    QVERIFY(dlg->on_ok());
    QCOMPARE(got, home + "/x.m3u");
    QCOMPARE(load_recent_paths(), before);
}

void TestFileDialog::open_hook_and_choose() {
    const QString folder = root_ + "/hook";
    touch(folder + "/pick.json");
    QStringList got;
    // Used only to see that the hook ran. The dialog may be gone by the time it is checked, so the
    // pointer is compared with null and not followed.
    FileDialog* seen = nullptr;
    // The hook gets the dialog while it is active and before FileDialog::open returns, which lets
    // a test answer it without running an event loop. A check that fails in here leaves only the
    // lambda.
    FileDialog::set_open_hook([&](FileDialog& dlg) {
        seen = &dlg;
        QVERIFY(FileDialog::active() == &dlg);
        QCOMPARE(dlg.title(), QString("Select M3U File"));
        // choose() takes a full path and accepts it in one step, calling the continuation and
        // closing the dialog.
        QVERIFY(dlg.choose(folder + "/pick.json"));
    });
    FileDialog::open(
        &window_, Mode::Open, [&](const QString& p, FileDialog&) { got << p; }, "Select M3U File");
    QVERIFY(seen);
    QCOMPARE(got, QStringList{folder + "/pick.json"});
    QVERIFY(FileDialog::active() == nullptr);

    // In new mode the chosen path need not exist yet.
    FileDialog::set_open_hook([&](FileDialog& dlg) { QVERIFY(dlg.choose(folder + "/new.m3u")); });
    FileDialog::open(&window_, Mode::New, [&](const QString& p, FileDialog&) { got << p; });
    QCOMPARE(got.last(), folder + "/new.m3u");
    // Both picks came from the same folder, which is stored once.
    QCOMPARE(load_recent_paths(), QStringList{folder});
}

// An exception thrown by the continuation does not leave on_ok(). The dialog counts as accepted
// and closes, and the text of what() appears in an error popup.
void TestFileDialog::failing_continuation_is_reported() {
    FileDialog* dlg =
        open_dialog(Mode::Save, root_, [](const QString&, FileDialog&) { throw std::runtime_error("disk on fire"); });
    QPointer<FileDialog> alive(dlg);
    dlg->filename_input()->setText("x.m3u");
    QVERIFY(dlg->on_ok());
    QVERIFY(!alive || !dlg->is_open());
    Popup* top = Popup::top_popup(&window_);
    QVERIFY(top);
    QCOMPARE(top->title(), QString("Error"));
    QCOMPARE(qobject_cast<QLabel*>(top->content())->text(), QString("disk on fire"));
}

void TestFileDialog::path_label_and_layout() {
    // Empty default path: the label shows the working folder, the chooser starts there.
    FileDialog* cwd = open_dialog(Mode::Open, QString());
    QCOMPARE(cwd->path_label_text(), QDir::toNativeSeparators(QDir::currentPath()));
    QCOMPARE(cwd->current_folder(), QDir::toNativeSeparators(QDir::currentPath()));
    cwd->cancel();

    // Two names of 120 characters make a path too wide for the label, yet each stays within the
    // usual length limit for one file name.
    const QString deep = root_ + "/" + QString(120, 'd') + "/" + QString(120, 'e');
    QDir().mkpath(deep);
    FileDialog* dlg = open_dialog(Mode::Save, deep);
    QCOMPARE(dlg->title(), QString("Pick"));
    QCOMPARE(dlg->path_label_text(), deep);
    QTRY_VERIFY(dlg->path_label()->width() > 0);
    QLabel* label = dlg->path_label();
    // The label shows a shortened text that fits and keeps the end of the path, whereas
    // path_label_text() above still returns it whole.
    QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width());
    QVERIFY(label->text().endsWith(QString(5, 'e')));

    const QRect panel = dlg->panel()->geometry();
    // 95 % of the 1200 x 800 window set in initTestCase: 1140 x 760.
    QCOMPARE(panel.width(), qRound(1200 * 0.95));
    QCOMPARE(panel.height(), qRound(800 * 0.95));
    QCOMPARE(dlg->filter_spinner()->width(), 100);
    QCOMPARE(dlg->path_label()->height(), 25);
    QCOMPARE(dlg->filename_input()->placeholderText(), QString("Filename"));
    QCOMPARE(dlg->accept_button()->height(), 40);
    // Three equal shares of the row (give or take the rounding pixel).
    QVERIFY(qAbs(dlg->new_folder_button()->width() - dlg->accept_button()->width()) <= 1);
    QVERIFY(qAbs(dlg->cancel_button()->width() - dlg->accept_button()->width()) <= 1);
    const QWidget* sidebar = dlg->findChild<QWidget*>("file_dialog_sidebar");
    QVERIFY(sidebar);
    const double ratio = double(dlg->filechooser()->width()) / sidebar->width();
    // The chooser and the sidebar share the width about 4 to 1; the range leaves room for
    // rounding.
    QVERIFY2(ratio > 3.8 && ratio < 4.2, qPrintable(QString::number(ratio)));
    // Locations at the top, recent folders (none here) at the bottom.
    QCOMPARE(dlg->location_buttons().front()->height(), 35);
    QVERIFY(dlg->location_buttons().front()->y() < 80);
}

void TestFileDialog::missing_start_folder_data() {
    QTest::addColumn<QString>("start");  // under the test root
    QTest::addColumn<QString>("shown");  // the folder the chooser shows instead
    // The shown folder is the nearest existing one going upwards: for "/start/gone/deeper" both
    // missing levels are dropped. A path to a file leads to the folder that holds it.
    QTest::newRow("gone folder") << "/start/gone"
                                 << "/start";
    QTest::newRow("gone two levels") << "/start/gone/deeper"
                                     << "/start";
    QTest::newRow("a file, not a folder") << "/start/file.m3u"
                                          << "/start";
}

void TestFileDialog::missing_start_folder() {
    // The chooser, its label and what "Accept" joins must agree on one
    // existing folder.
    QFETCH(QString, start);
    QFETCH(QString, shown);
    // Also creates "/start" itself, the folder each row has to end up in.
    touch(root_ + "/start/file.m3u");
    QString got;
    FileDialog* dlg = open_dialog(Mode::Save, root_ + start, [&](const QString& p, FileDialog&) { got = p; });
    QCOMPARE(dlg->current_folder(), root_ + shown);
    QCOMPARE(dlg->path_label_text(), root_ + shown);
    // Asks the view's root index as well, since the label and current_folder() could agree with
    // each other while the tiles show another folder.
    QCOMPARE(dlg->filesystem_model()->filePath(dlg->filechooser()->rootIndex()), root_ + shown);
    wait_listed(dlg, "file.m3u");
    dlg->filename_input()->setText("new.m3u");
    QVERIFY(dlg->on_ok());
    QCOMPARE(got, root_ + shown + "/new.m3u");
}

void TestFileDialog::tile_labels_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("whole");  // every character still shows
    QTest::newRow("short name unchanged") << "news.m3u" << true;
    // The line break replaces the blank, so no character is lost; with "long" names part of the
    // text has to be left out.
    QTest::newRow("two lines at a blank") << "sports channels.m3u" << true;
    QTest::newRow("long, with blanks") << "a very long playlist name that wraps around.m3u" << false;
    QTest::newRow("long, no blanks") << "averyveryveryverylongplaylistnamewithoutanyblanks.m3u8" << false;
    // Each clef takes two UTF-16 units, so a cut at an arbitrary position could leave half a
    // character.
    QTest::newRow("non-ASCII, long") << QString::fromUtf8("Спортивные каналы высокой четкости 𝄞𝄞𝄞.json") << false;
}

void TestFileDialog::tile_labels() {
    QFETCH(QString, name);
    QFETCH(bool, whole);
    // Widths depend on the font of the machine, so the test measures with the same metrics it
    // passes in and expects no fixed line breaks.
    const QFontMetrics fm(QApplication::font());
    const int width = 104;
    const QString label = tile_label(name, fm, width);
    const QStringList lines = label.split(u'\n');
    QVERIFY2(lines.size() <= 2, qPrintable(label));
    for (const QString& line : lines) {
        QVERIFY2(fm.horizontalAdvance(line) <= width, qPrintable(line));
        QVERIFY(!line.isEmpty());
        // A line ending in a high surrogate would mean that a pair was split there.
        QVERIFY(!line.back().isHighSurrogate());
    }
    // A name that fits on one line must come back untouched; any wider one has to use exactly two
    // lines.
    if (fm.horizontalAdvance(name) <= width) QCOMPARE(label, name);
    else QCOMPARE(lines.size(), 2);
    // Turning the break back into a blank has to restore the name exactly.
    if (whole) QCOMPARE(QString(label).replace(u'\n', u' '), name);
    else  // the ending, where the extension is, stays visible
        QVERIFY2(lines.back().endsWith(name.right(3)), qPrintable(label));
}

// Provides main() with the application object the widgets need. The .moc include has to follow
// because the Q_OBJECT class is defined in a .cpp file, so its generated code must be compiled
// where the class is visible.
QTEST_MAIN(TestFileDialog)
#include "test_file_dialog.moc"
