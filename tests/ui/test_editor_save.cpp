// SPDX-License-Identifier: GPL-3.0-or-later
// Import, save and export in the editor screen as a user does them: the file
// dialog answered through its seam, the pop-ups read back, the unsaved-changes
// question when the window closes. Offscreen, on small files and a real
// playlist.
#include "tests/ui/editor_test_support.h"
#include "app/document/emw_file_utils.h"
#include "app/editing/remove_items_edit.h"
#include "app/settings/config_manager.h"
#include "app/ui/common/emw_icon_button.h"
#include "app/ui/common/frame_scheduler.h"
#include "app/ui/common/popup.h"
#include "app/ui/editor/editor_main_window.h"
#include "app/ui/editor/path_bar.h"
#include "app/ui/editor/logo_cache.h"
#include "app/ui/file_dialog/file_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <iostream>
#include <unistd.h>
#include <memory>
#include <sstream>

using namespace vestrel;

namespace {

using test::json;
using test::write_file;

// A file that cannot be opened reads as "<missing>", so a comparison with expected bytes fails
// with a telling value and an absent file is not taken for an empty one.
QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The program's one window, the editor inside it, as main() has it.
struct Shown {
    // Owns the whole widget tree. When a Shown goes out of scope the window dies and takes the
    // editor with it, so references to the editor must not outlive it.
    std::unique_ptr<QWidget> window;
    // Not owned here: adding the editor to the window's layout makes the window its Qt parent.
    // Null tells the caller that open_editor failed.
    EditorMainWindow* editor = nullptr;
};

// Opens path as an existing playlist and shows it in a window laid out as in the program. It
// returns a value, so it cannot use QVERIFY itself; it hands back an empty Shown on failure and
// the tests check s.editor. Without a config the editor gets a null one.
Shown open_editor(const QString& path, ConfigManager* config = nullptr) {
    Shown s;
    std::unique_ptr<PlaylistDocument> doc = PlaylistDocument::open(path.toStdString(), false);
    s.window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(s.window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The document is moved into the editor; from here on the tests reach it through w.document().
    s.editor = new EditorMainWindow(std::move(doc), config, nullptr);
    layout->addWidget(s.editor);
    s.window->resize(1600, 800);
    s.window->show();
    // Returning an empty Shown destroys the local one, window and editor included, so nothing half
    // shown is left behind.
    if (!QTest::qWaitForWindowExposed(s.window.get())) return {};
    // Scheduled work is run first and the events still queued after it, so that a test's first key
    // or click meets a settled window.
    FrameScheduler::instance().run_until_idle(2.0);
    QApplication::processEvents();
    return s;
}

// Title and message of the top pop-up, "" when none is open.
QString top_popup_text(QWidget* window) {
    // Joins the texts with '|', for example "Error|Unsupported file type: .txt". Most callers
    // compare the whole string, so one more label in a pop-up changes the result. The content
    // widget is tried as a label on its own because findChildren looks only at descendants and
    // would miss it.
    Popup* p = Popup::top_popup(window);
    if (!p || !p->is_open()) return {};
    QStringList texts{p->title()};
    if (auto* label = qobject_cast<QLabel*>(p->content())) texts << label->text();
    for (QLabel* l : p->content()->findChildren<QLabel*>()) texts << l->text();
    return texts.join('|');
}

// Dismisses from the top down until no pop-up is left. The loop ends only because a dismissed
// pop-up stops being the top one at once; a dismissal that waited for the event loop would spin
// here.
void close_popups(QWidget* window) {
    while (Popup* p = Popup::top_popup(window)) p->dismiss();
}

// Answers the next file dialog: picks path (a filter first, when given).
void answer_dialog(const QString& path, const QString& filter = {}) {
    // Captures by value, because the hook runs later, when the dialog opens, and the arguments of
    // answer_dialog are gone by then. Arm it before the key or click that opens the dialog.
    FileDialog::set_open_hook([path, filter](FileDialog& dlg) {
        // Copies first: clearing the hook ends this closure.
        const QString p = path, f = filter;
        // Disarmed before the dialog is answered, so one call answers exactly one dialog and a
        // second one needs its own answer_dialog.
        FileDialog::set_open_hook({});
        // The filter has to be set before choosing, since a name typed without an extension takes
        // its extension from it: "list" with "*.m3u" is saved as list.m3u.
        if (!f.isEmpty()) dlg.filter_spinner()->setCurrentText(f);
        dlg.choose(p);
    });
}

// Standard output while body runs.
template <typename Body>
std::string stdout_of(Body body) {
    // Works by swapping the stream buffer of std::cout, so it catches what goes through that
    // stream and not what is written to the descriptor by other means. Callers that only want the
    // import dump kept out of the test log ignore the result.
    std::ostringstream captured;
    std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
    body();
    // The old buffer goes back before captured is destroyed; otherwise std::cout would be left
    // pointing at a dead buffer.
    std::cout.rdbuf(old);
    return captured.str();
}

// Keys of the root in the order the map holds them. The tests compare this order too, not just the
// set of names.
std::vector<std::string> keys(const EditorMainWindow& w) {
    std::vector<std::string> k;
    for (const Entry& e : *w.data()) k.push_back(e.key().str());
    return k;
}

// Own has no group-title and lands in the root's _channels, N lands in the group News. The root
// keys are therefore _channels, News, in the order the file first needs them.
const QByteArray kBase = "#EXTM3U\n#EXTINF:-1,Own\nhttp://own\n#EXTINF:-1 group-title=\"News\",N\nhttp://n\n";
// Made to clash with kBase on purpose: News and _channels exist in both, Sports only here. The
// channel without a group comes last, so this file's own key order is News, Sports, _channels.
const QByteArray kOther =
    "#EXTM3U\n#EXTINF:-1 group-title=\"News\",N2\nhttp://n2\n#EXTINF:-1 group-title=\"Sports\",S\nhttp://s\n"
    "#EXTINF:-1,Top\nhttp://top\n";

}  // namespace

// Drives the editor through real key presses and clicks, with the file dialog answered by a hook,
// and then looks at three places: the pop-up shown, the bytes on disk and the state of the
// document. Qt Test runs each private slot as a test, and a slot ending in _data fills the rows
// for the slot of the same name. Each test has its own temporary folder and window; the dialog
// hook is the state they share, which is why cleanup() clears it.
class TestEditorSave : public QObject {
    Q_OBJECT
private slots:
    // The logo cache is one instance for the whole process, so switching remote logos off once
    // covers every window the tests open.
    void initTestCase() { LogoCache::instance().set_remote_enabled(false); }
    // Runs after each test and each data row. A failed QVERIFY leaves a test early, and a hook
    // still armed then could hold references to that test's locals or answer a dialog of the next
    // one.
    void cleanup() { FileDialog::set_open_hook({}); }
    void import_merges_into_the_level_shown_as_one_step();
    void import_refusals();
    void a_big_import_says_it_is_reading();
    void save_as_by_extension_data();
    void save_as_by_extension();
    void save_data();
    void save();
    void save_as_starts_at_the_open_file();
    void a_plain_save_that_drops_lines_asks_data();
    void a_plain_save_that_drops_lines_asks();
    void save_failures_keep_the_old_file();
    void exports_and_print();
    void closing_with_unsaved_changes_asks();
    void real_playlist_edited_saved_and_read_back();
    void the_lossless_setting_reads_imports_and_saves();
    void the_lossless_header_is_no_row_yet_is_saved();
};

void TestEditorSave::import_merges_into_the_level_shown_as_one_step() {
    QTemporaryDir dir;
    Shown s = open_editor(write_file(dir, "base.m3u", kBase));
    QVERIFY(s.editor);
    EditorMainWindow& w = *s.editor;
    // The tree as text before any import, to prove further down that undoing both imports gives
    // back exactly this.
    const std::string original = json(w);
    const QString other = write_file(dir, "other.m3u", kOther);

    std::string out;
    answer_dialog(other);
    // The key press is handled before keyClick returns, dialog included, so the dump printed by
    // the import falls inside the capture.
    out = stdout_of([&] { QTest::keyClick(w.list_view(), Qt::Key_O, Qt::ControlModifier); });
    // The imported keys are appended in their own order, and only a name already taken gets a
    // suffix: News becomes News_1, Sports is free and stays, _channels becomes _channels_1.
    QCOMPARE(keys(w), (std::vector<std::string>{"_channels", "News", "News_1", "Sports", "_channels_1"}));
    QVERIFY2(out.find("\"News_1\": {") != std::string::npos, out.c_str());  // the merged level, dumped
    QVERIFY(w.document()->is_modified());
    // Imported channels keep their own titles; the rows show the new groups.
    QCOMPARE(QString::fromUtf8(
                 w.data()->get("News_1").map()->get("_channels").list()->items()[0].map()->get("group-title").str()),
             QString("News"));
    // Only the key named exactly _channels is unfolded into channel rows. News, News_1, Sports and
    // _channels_1 each give one group row, and Own is the fifth.
    QCOMPARE(w.list_controller()->items.size(), std::size_t{5});  // 4 groups + Own

    // The same file again, from the toolbar: one more suffix each.
    answer_dialog(other);
    stdout_of([&] { QTest::mouseClick(w.toolbar_button(EditorMainWindow::ToolbarButton::Import), Qt::LeftButton); });
    // 5 keys and 3 more: nothing is merged into or written over a key that is already there.
    QCOMPARE(w.data()->size(), std::size_t{8});
    QVERIFY(w.data()->contains("_channels_2"));

    // Each import is one undo step.
    QTest::keyClick(w.list_view(), Qt::Key_Z, Qt::ControlModifier);
    // One undo takes away all three keys of the second import together, 8 back to 5.
    QCOMPARE(w.data()->size(), std::size_t{5});
    QTest::keyClick(w.list_view(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(json(w), original);
    // The modified mark follows the position in the undo history; it is not a flag that stays set
    // after the first change.
    QVERIFY(!w.document()->is_modified());

    // Into a group: the imported groups land under it, the rest of the tree
    // stays, and a save still writes the whole tree.
    w.list_controller()->current_path = {"News"};
    w.list_controller()->populate_list();
    stdout_of([&] { w.on_file_chosen(other); });
    // The level held only _channels. The imported News does not clash inside News and keeps its
    // name, Sports too, and only _channels needs a suffix: 1 + 3 = 4.
    QCOMPARE(w.data()->get("News").map()->size(), std::size_t{4});  // _channels, News, Sports, _channels_1
    QVERIFY(w.data()->contains("_channels"));
    // The name comes without an extension, so the filter supplies it and the file written is
    // whole.m3u.
    QVERIFY(w.on_file_selected(dir.filePath("whole"), "*.m3u"));
    const QByteArray m3u = read_file(dir.filePath("whole.m3u"));
    QVERIFY(m3u.contains("http://own") && m3u.contains("http://top"));
    QCOMPARE(top_popup_text(s.window.get()), "Success|File saved in:\n" + dir.filePath("whole.m3u"));
}

// Two ways of refusing are told apart here: a wrong extension or a wrong top-level structure gives
// an error pop-up, while an error during reading or merging is printed and shows no pop-up. In
// each case the tree has to stay as it was.
void TestEditorSave::import_refusals() {
    QTemporaryDir dir;
    // Bare maps straight to a list of channels instead of to a map with a _channels key, which is
    // the shape the failing merge further down needs.
    Shown s = open_editor(write_file(dir, "base.json", R"({"_channels": [], "Bare": [{"name": "b", "url": "b"}]})"));
    QVERIFY(s.editor);
    EditorMainWindow& w = *s.editor;
    const std::string original = json(w);

    // The content is a valid playlist, so the extension alone is the reason for the refusal.
    w.on_file_chosen(write_file(dir, "list.txt", kOther));
    QCOMPARE(top_popup_text(s.window.get()), QString("Error|Unsupported file type: .txt"));
    close_popups(s.window.get());
    // The upper-case extension shows that case does not matter: the file gets past the extension
    // check and is refused for holding an array where an object is needed.
    w.on_file_chosen(write_file(dir, "arr.JSON", "[1, 2]"));
    QCOMPARE(top_popup_text(s.window.get()), QString("Error|Invalid file structure."));
    close_popups(s.window.get());

    // Read failures go to standard output only.
    std::string out = stdout_of([&] { w.on_file_chosen(write_file(dir, "bad.json", "{\"a\": ")); });
    // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
    // message depends on the parser.
    QVERIFY2(out.rfind("Error importing data: ", 0) == 0, out.c_str());
    QCOMPARE(top_popup_text(s.window.get()), QString());
    QCOMPARE(json(w), original);

    // A bare channel list shown: the merge fails at its first key.
    w.list_controller()->current_path = {"Bare"};
    w.list_controller()->populate_list();
    const std::string shown = json(w);  // the rows stamped their records
    out = stdout_of([&] { w.on_file_chosen(write_file(dir, "other.m3u", kOther)); });
    QVERIFY2(out.rfind("Error importing data: ", 0) == 0, out.c_str());
    QCOMPARE(json(w), shown);
    // A merge that fails must not leave an empty step in the undo history either.
    QVERIFY(!w.document()->can_undo());

    // An ".m3u" holding a JSON object is merged as a tree.
    w.list_controller()->current_path = {};
    w.list_controller()->populate_list();
    // The content decides the reading, not the name. Bare is already a root key, so the imported
    // one arrives as Bare_1.
    stdout_of([&] { w.on_file_chosen(write_file(dir, "tree.m3u", R"({"Bare": {"_channels": []}})")); });
    QVERIFY(w.data()->contains("Bare_1"));
}

// Records the texts of every pop-up shown while it lives.
class PopupWatch : public QObject {
public:
    // Installed on the application, the filter sees the events of every widget, so it catches
    // pop-ups that open and close again inside a single call, where looking at the top pop-up
    // afterwards would find nothing.
    PopupWatch() { qApp->installEventFilter(this); }
    ~PopupWatch() override { qApp->removeEventFilter(this); }
    QStringList seen;

protected:
    // Texts are read at the moment of the Show event, so a pop-up must have its labels by then.
    // Only labels below the content widget are recorded.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show)
            if (auto* p = qobject_cast<Popup*>(o))
                for (QLabel* l : p->content()->findChildren<QLabel*>()) seen << p->title() + "|" + l->text();
        // False lets the event go on to its receiver; true would swallow the application's events.
        return false;
    }
};

void TestEditorSave::a_big_import_says_it_is_reading() {
    QTemporaryDir dir;
    Shown s = open_editor(write_file(dir, "base.m3u", kBase));
    QVERIFY(s.editor);
    QByteArray big = "#EXTM3U\n";
    // Stops at the first size that is no longer below the threshold, so the file is big by less
    // than one record and follows the constant if that is changed.
    while (big.size() < EditorMainWindow::kBigImportBytes)
        big += "#EXTINF:-1 tvg-id=\"x\" group-title=\"Big\",A channel with a long enough name\nhttp://example.com/s\n";
    const QString path = write_file(dir, "big.m3u", big);
    // Has to exist before the import starts, since the pop-up is already gone when on_file_chosen
    // returns.
    PopupWatch watch;
    const std::string out = stdout_of([&] { s.editor->on_file_chosen(path); });
    // The whole list is compared, so this also says that a successful import shows no second
    // pop-up.
    QCOMPARE(watch.seen, QStringList{"Loading...|Reading big.m3u..."});
    QVERIFY(!Popup::top_popup(s.window.get()));  // gone once the file is read
    QVERIFY(s.editor->data()->contains("Big"));
    // The dump stays bounded whatever the size of the level.
    QVERIFY(out.size() < EditorMainWindow::kImportDumpLimit + 200);
    QVERIFY(out.find("the rest of the level is not shown") != std::string::npos);

    // A small file shows nothing.
    PopupWatch small;
    // Needs a watcher of its own, as the first one still holds the text from the big file.
    stdout_of([&] { s.editor->on_file_chosen(write_file(dir, "small.m3u", kOther)); });
    QVERIFY(small.seen.isEmpty());
}

// Each row gives a typed name, the filter selected and the outcome. An extension in the typed name
// wins; the filter counts only when there is none. A row with an empty written column is a
// refusal, and message then holds the error text.
void TestEditorSave::save_as_by_extension_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("written");  // empty: refused
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("message");
    QTest::newRow("json selector") << "list"
                                   << "*.json"
                                   << "list.json"
                                   << "json"
                                   << "";
    QTest::newRow("m3u selector") << "list"
                                  << "*.m3u"
                                  << "list.m3u"
                                  << "m3u"
                                  << "";
    // The typed extension beats the *.json filter, is recognised whatever its case and is kept as
    // typed in the file name.
    QTest::newRow("upper-case M3U") << "LIST.M3U"
                                    << "*.json"
                                    << "LIST.M3U"
                                    << "m3u"
                                    << "";
    // A dot at the very start begins a hidden file's name and not an extension, so the filter
    // still adds its own: .m3u becomes .m3u.json.
    QTest::newRow("leading dot only") << ".m3u"
                                      << "*.json"
                                      << ".m3u.json"
                                      << "json"
                                      << "";
    QTest::newRow("m3u8 is M3U") << "list"
                                 << "*.m3u8"
                                 << "list.m3u8"
                                 << "m3u"
                                 << "";
    // A dot at the end counts as an extension, an empty one. The filter therefore adds nothing,
    // and "list." is refused with "." as the extension reported.
    QTest::newRow("a final dot") << "list."
                                 << "*.m3u"
                                 << ""
                                 << ""
                                 << "Unsupported extension: .";
    // An unknown extension is refused; it is neither replaced nor completed to a.txt.m3u.
    QTest::newRow("other extension") << "a.txt"
                                     << "*.m3u"
                                     << ""
                                     << ""
                                     << "Unsupported extension: .txt";
}

void TestEditorSave::save_as_by_extension() {
    QFETCH(QString, typed);
    QFETCH(QString, filter);
    QFETCH(QString, written);
    QFETCH(QString, form);
    QFETCH(QString, message);
    QTemporaryDir dir;
    Shown s = open_editor(write_file(dir, "base.m3u", kBase));
    QVERIFY(s.editor);
    EditorMainWindow& w = *s.editor;
    // Something to save: the title carries the mark until the save.
    QVERIFY(w.document()->apply(std::make_unique<RemoveItemsEdit>(
        std::vector<std::string>{}, std::vector<RemoveItemsEdit::Target>{{true, "News", {}}})));
    QVERIFY(w.document()->is_modified());
    // Hidden files are listed as well, so a refused save that left a dot file behind would show up
    // in the comparison.
    const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);

    answer_dialog(dir.filePath(typed), filter);
    QTest::keyClick(w.list_view(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(!FileDialog::active());
    // The refused rows end inside this branch: no new file, the modified mark still set and the
    // playlist still under its old name.
    if (written.isEmpty()) {
        QCOMPARE(top_popup_text(s.window.get()), "Error|" + message);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before);
        QVERIFY(w.document()->is_modified());
        QCOMPARE(w.file_path(), dir.filePath("base.m3u").toStdString());
        return;
    }
    const QString path = dir.filePath(written);
    QCOMPARE(top_popup_text(s.window.get()), "Success|File saved in:\n" + path);
    // The bytes the file layer writes for this tree (every line kept).
    const QString reference = dir.filePath("reference");
    // The reference is written from the same tree by the file layer itself, so what is checked is
    // which form the editor picked and that it passed on the whole tree, not how that form looks.
    if (form == "m3u") save_m3u_with(w.document()->root(), reference.toStdString(), FileOptions{});
    else save_json(w.document()->root(), reference.toStdString());
    QCOMPARE(read_file(path), read_file(reference));
    QVERIFY(!w.document()->is_modified());
    // The playlist is that file now.
    QCOMPARE(w.file_path(), path.toStdString());
    // The whole title is compared, so it also shows that the bullet put in front while there are
    // unsaved changes is gone.
    QCOMPARE(s.window->windowTitle(), QFileInfo(path).fileName() + QString::fromUtf8(" \u2014 Vestrel"));
}

// Ctrl+S and Ctrl+Shift+S over files of every kind. opened: the file the
// editor opens ("" a new file, "scheme://..." an address a plug-in gave).
void TestEditorSave::save_data() {
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("save_as");   // Ctrl+Shift+S instead of Ctrl+S
    QTest::addColumn<QString>("typed");  // the dialog's answer; empty: no dialog may open
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("form");  // "m3u" (every line kept) or "json"
    // Holds an option line between the #EXTINF line and the address. The plain form would drop it,
    // so it shows whether a save kept every line.
    const QByteArray kodi =
        "#EXTM3U\n#EXTINF:-1 tvg-id=\"a\" group-title=\"News\",A\n#KODIPROP:inputstream=x\nhttp://a\n"
        "#EXTINF:-1 group-title=\"News\",B\nhttp://b\n";
    QTest::newRow("in place, option lines kept") << "kodi.m3u" << kodi << false << ""
                                                 << "kodi.m3u"
                                                 << "m3u";
    QTest::newRow("in place, json") << "tree.json" << QByteArray(R"({"News": {"_channels": []}})") << false << ""
                                    << "tree.json"
                                    << "json";
    QTest::newRow("in place, m3u8") << "list.m3u8" << kodi << false << ""
                                    << "list.m3u8"
                                    << "m3u";
    // The name gives no extension to go by, and the save must still write JSON, the form the file
    // was opened with, and ask nothing.
    QTest::newRow("in place, a name without extension holding json")
        << "playlist" << QByteArray(R"({"News": {"_channels": []}})") << false << ""
        << "playlist"
        << "json";
    QTest::newRow("as another name") << "kodi.m3u" << kodi << true << "copy.json"
                                     << "copy.json"
                                     << "json";
    QTest::newRow("as m3u8") << "kodi.m3u" << kodi << true << "out.m3u8"
                             << "out.m3u8"
                             << "m3u";
    QTest::newRow("a new file asks for a name") << "" << QByteArray() << false << "named.m3u"
                                                << "named.m3u"
                                                << "m3u";
    // A file name can be read off the address, but there is no local file to write over, so Ctrl+S
    // has to ask.
    QTest::newRow("an address asks for a name") << "http://example.com/list.m3u" << QByteArray() << false << "local.m3u"
                                                << "local.m3u"
                                                << "m3u";
}

void TestEditorSave::save() {
    QFETCH(QString, opened);
    QFETCH(QByteArray, content);
    QFETCH(bool, save_as);
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QFETCH(QString, form);
    QTemporaryDir dir;
    // The settings file lives in the temporary folder, so the checks on last_file start from an
    // empty setting and no real settings are touched.
    ConfigManager config(dir.filePath("config.cfg").toStdString());
    const bool is_new = opened.isEmpty(), address = opened.contains("://");
    const QString opened_path = address ? opened : dir.filePath(is_new ? "new.m3u" : opened);
    // For the new-file row a file with a bare header does exist at the path. Ctrl+S must ask all
    // the same, because the document's is_new flag decides and not what lies on disk.
    if (!address) write_file(dir, QFileInfo(opened_path).fileName(), is_new ? QByteArray("#EXTM3U\n") : content);
    // Built by hand instead of with open_editor, because the document needs its is_new flag or an
    // address. An address is not opened: the document starts with an empty path and is given the
    // address as its path afterwards.
    std::unique_ptr<PlaylistDocument> doc =
        PlaylistDocument::open(address ? std::string() : opened_path.toStdString(), is_new);
    if (address) doc->set_file_path(opened.toStdString());
    Shown s;
    s.window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(s.window.get());
    s.editor = new EditorMainWindow(std::move(doc), &config, nullptr);
    layout->addWidget(s.editor);
    s.window->resize(1600, 800);
    s.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
    EditorMainWindow& w = *s.editor;

    // A change to save: a group added at the root.
    w.document()->begin_snapshot();
    // The tree is changed directly, so the change has to sit between begin_snapshot and
    // end_snapshot for the document to record it as an undo step and count as modified.
    w.data()->set("Added", Value::new_map());
    w.data()->get("Added").map()->set("_channels", Value::new_list());
    w.document()->end_snapshot();
    QVERIFY(w.document()->is_modified());

    bool dialog_opened = false;
    // Unlike answer_dialog this hook stays armed and captures locals by reference, so it is
    // cleared right after the key press. A dialog that should not have opened is cancelled, and
    // the flag lets the check below report it.
    FileDialog::set_open_hook([&](FileDialog& dlg) {
        dialog_opened = true;
        if (!typed.isEmpty()) dlg.choose(dir.filePath(typed));
        else dlg.cancel();
    });
    QTest::keyClick(w.list_view(), Qt::Key_S, save_as ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
    FileDialog::set_open_hook({});
    // The dialog must open in exactly those rows that give a typed name; a plain save over a known
    // file must not show one.
    QCOMPARE(dialog_opened, !typed.isEmpty());

    const QString path = dir.filePath(written);
    QCOMPARE(top_popup_text(s.window.get()), "Success|File saved in:\n" + path);
    const QString reference = dir.filePath("reference");
    if (form == "m3u") save_m3u_with(w.document()->root(), reference.toStdString(), FileOptions{});
    else save_json(w.document()->root(), reference.toStdString());
    QCOMPARE(read_file(path), read_file(reference));
    if (content.contains("#KODIPROP")) QVERIFY(read_file(path).contains("#KODIPROP:inputstream=x"));
    if (save_as && !is_new && !address) QCOMPARE(read_file(opened_path), content);  // the old file stays

    // The document is that file now: title, mark, close question, last_file.
    QVERIFY(!w.document()->is_modified());
    QVERIFY(!w.is_new());
    QCOMPARE(w.file_path(), path.toStdString());
    QCOMPARE(s.window->windowTitle(), written + QString::fromUtf8(" \u2014 Vestrel"));
    QCOMPARE(w.path_bar()->path_text(), written);
    // last_file is written only when the save gives the playlist a new name. Saving kodi.m3u over
    // itself leaves it empty; saving it as copy.json records the full new path.
    QCOMPARE(QString::fromStdString(config.get(ConfigKey::last_file)),
             written == QFileInfo(opened_path).fileName() ? QString() : path);
    close_popups(s.window.get());
    w.document()->begin_snapshot();
    // A second change, made after the save, so that closing has something to ask about and the
    // question can be checked for the new file name.
    w.data()->erase("Added");
    w.document()->end_snapshot();
    QVERIFY(!s.window->close());
    QVERIFY(top_popup_text(s.window.get()).contains(written + " has unsaved changes."));
    close_popups(s.window.get());
    w.document()->undo();  // back to the saved state: the window may close
}

void TestEditorSave::save_as_starts_at_the_open_file() {
    QTemporaryDir dir;
    // The file sits in a subfolder so that the folder the dialog starts in can be told apart from
    // the top of the temporary one.
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    Shown s = open_editor(write_file(dir, "sub/kodi.m3u8", kBase));
    QVERIFY(s.editor);
    QString folder, name, filter, title;
    FileDialog::set_open_hook([&](FileDialog& dlg) {
        // The hook only collects values, and the checks come after it: a failing QCOMPARE in here
        // would leave just the lambda, and the dialog would never be cancelled.
        folder = dlg.current_folder();
        name = dlg.filename_input()->text();
        filter = dlg.filter_spinner()->currentText();
        title = dlg.title();
        dlg.cancel();
    });
    // The file already has a name and the dialog opens all the same: the toolbar button saves
    // under a chosen name, where Ctrl+S would write in place.
    QTest::mouseClick(s.editor->toolbar_button(EditorMainWindow::ToolbarButton::Save), Qt::LeftButton);
    FileDialog::set_open_hook({});
    QCOMPARE(title, QString("Save File"));
    // Both sides are made canonical, because the temporary folder may be reached through a
    // symbolic link and the two spellings would then differ.
    QCOMPARE(QDir(folder).canonicalPath(), QDir(dir.filePath("sub")).canonicalPath());
    QCOMPARE(name, QString("kodi.m3u8"));
    QCOMPARE(filter, QString("*.m3u8"));
    QCOMPARE(top_popup_text(s.window.get()), QString());  // cancelled: nothing written, nothing said
    QVERIFY(s.editor->toolbar_button(EditorMainWindow::ToolbarButton::Save)->toolTip().contains("Ctrl+W"));
}

// The plain form chosen in the settings, a playlist holding what it drops:
// asked once per document, "Keep them" the default answer.
void TestEditorSave::a_plain_save_that_drops_lines_asks_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("answer");  // button pressed; "enter": the default
    QTest::addColumn<bool>("kept");
    const QByteArray options = "#EXTM3U\n#EXTINF:-1 tvg-id=\"a\",A\n#EXTVLCOPT:http-referrer=http://r\nhttp://a\n";
    // The plain form keeps the guide address x-tvg-url, as the lossless setting's test shows, so
    // catchup is the part of this header it loses.
    const QByteArray header = "#EXTM3U x-tvg-url=\"http://epg\" catchup=\"x\"\n#EXTINF:-1 tvg-id=\"a\",A\nhttp://a\n";
    QTest::newRow("option lines, keep them") << options << "keep_button" << true;
    QTest::newRow("option lines, the default") << options << "enter" << true;
    QTest::newRow("option lines, plain") << options << "plain_button" << false;
    QTest::newRow("header data, keep them") << header << "keep_button" << true;
    QTest::newRow("header data, plain") << header << "plain_button" << false;
}

void TestEditorSave::a_plain_save_that_drops_lines_asks() {
    QFETCH(QByteArray, content);
    QFETCH(QString, answer);
    QFETCH(bool, kept);
    QTemporaryDir dir;
    ConfigManager config(dir.filePath("config.cfg").toStdString());
    // Read with every line (as it was opened before the user chose plain).
    const QString path = write_file(dir, "list.m3u", content);
    Shown s = open_editor(path, &config);
    QVERIFY(s.editor);
    EditorMainWindow& w = *s.editor;
    // The order matters: the document was read with every line first, and only then is the plain
    // form chosen. It now holds lines the chosen form would drop, which is what brings up the
    // question.
    config.set_lossless(false);

    QTest::keyClick(w.list_view(), Qt::Key_S, Qt::ControlModifier);
    Popup* q = w.plain_save_popup();
    QVERIFY(q);
    QCOMPARE(read_file(path), content);  // nothing written before the answer
    QVERIFY(top_popup_text(s.window.get()).contains("Keep them?"));
    // "enter" stands for pressing Return on the default button. The other answers are the object
    // names of the buttons and go straight to findChild.
    if (answer == "enter") {
        auto* keep = q->findChild<QPushButton*>("keep_button");
        QVERIFY(keep && keep->isDefault());
        QTest::keyClick(keep, Qt::Key_Return);
    } else {
        auto* b = q->findChild<QPushButton*>(answer);
        QVERIFY(b);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    QVERIFY(!w.plain_save_popup());
    QCOMPARE(top_popup_text(s.window.get()), "Success|File saved in:\n" + path);
    FileOptions plain;
    plain.lossless = false;
    const QString reference = dir.filePath("reference");
    // The answer outranks the setting for this document: after "keep" the every-line form is
    // written although the config says plain.
    save_m3u_with(w.document()->root(), reference.toStdString(), kept ? FileOptions{} : plain);
    QCOMPARE(read_file(path), read_file(reference));
    // Keeping the lines reproduces the opened file byte for byte, and the plain form does not, so
    // the two answers cannot be mixed up by a test that always passes.
    QCOMPARE(read_file(path) == content, kept);
    close_popups(s.window.get());

    // Once per document: the next save does as answered without asking.
    QTest::keyClick(w.list_view(), Qt::Key_S, Qt::ControlModifier);
    // Neither the question nor its default comes up again, and the same bytes are written, so the
    // first answer is remembered for later saves.
    QVERIFY(!w.plain_save_popup());
    QCOMPARE(top_popup_text(s.window.get()), "Success|File saved in:\n" + path);
    QCOMPARE(read_file(path), read_file(reference));
}

void TestEditorSave::save_failures_keep_the_old_file() {
    QTemporaryDir dir;
    Shown s = open_editor(write_file(dir, "base.m3u", kBase));
    QVERIFY(s.editor);
    EditorMainWindow& w = *s.editor;
    // Used twice: first as a file standing where a folder is needed, later as the target of a save
    // and an export that must fail without touching its "{}".
    const QString old = write_file(dir, "old.json", "{}");

    QVERIFY(w.document()->apply(std::make_unique<RemoveItemsEdit>(
        std::vector<std::string>{}, std::vector<RemoveItemsEdit::Target>{{true, "News", {}}})));
    const QString title = s.window->windowTitle();
    // The bullet in front marks unsaved changes. The title is kept so that each failed save can be
    // shown to leave it exactly as it was.
    QVERIFY(title.startsWith(QString::fromUtf8("\u2022 base.m3u")));

    // A folder that cannot exist: its parent is a file. The playlist keeps
    // its name and its mark.
    QVERIFY(!w.on_file_selected(old + "/x.json", "*.json"));
    QVERIFY(top_popup_text(s.window.get()).startsWith("Error|Cannot save \"" + old + "/x.json\": "));
    QCOMPARE(w.file_path(), dir.filePath("base.m3u").toStdString());
    QVERIFY(w.document()->is_modified());
    QCOMPARE(s.window->windowTitle(), title);
    close_popups(s.window.get());

    // In place, over a file that cannot be replaced (its folder is read-only).
    if (geteuid() != 0) {
        // Takes away the right to write in the folder, which is what creating or renaming a file
        // there needs. Root is not held back by permission bits, hence the check on the user id.
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        QTest::keyClick(w.list_view(), Qt::Key_S, Qt::ControlModifier);
        // Put back before anything is checked: a failing check leaves the test at once, and the
        // temporary folder could then not be cleaned up.
        QVERIFY(QFile::setPermissions(dir.path(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QVERIFY(top_popup_text(s.window.get()).startsWith("Error|Cannot save "));
        QCOMPARE(read_file(dir.filePath("base.m3u")), kBase);
        QVERIFY(w.document()->is_modified());
        QCOMPARE(s.window->windowTitle(), title);
        close_popups(s.window.get());
    }

    // A tree a plug-in nested deeper than the files take.
    Value level(w.data());
    // Each round hangs a new map under the last one and steps down into it. Copies of a Value
    // refer to the same map, so the chain grows inside the document's own tree. 100000 levels are
    // far beyond the 1000 named in the message, so the limit has to stop the descent early.
    for (int i = 0; i < 100000; ++i) {
        Value next = Value::new_map();
        level.map()->set("deeper", next);
        level = next;
    }
    QVERIFY(!w.on_file_selected(old, "*.json"));
    QCOMPARE(w.file_path(), dir.filePath("base.m3u").toStdString());
    QVERIFY2(top_popup_text(s.window.get()).contains("nested more than 1000 levels deep"),
             qPrintable(top_popup_text(s.window.get())));
    // The refusal has to come before the target is replaced or emptied, so the old content is
    // still there.
    QCOMPARE(read_file(old), QByteArray("{}"));
    close_popups(s.window.get());
    w.export_m3u(old);
    QVERIFY(top_popup_text(s.window.get()).startsWith("Error|"));
    QCOMPARE(read_file(old), QByteArray("{}"));
    // The whole chain hangs from this one key at the root, so erasing it takes every level out of
    // the document.
    w.data()->erase("deeper");
}

void TestEditorSave::exports_and_print() {
    QTemporaryDir dir;
    ConfigManager config(dir.filePath("config.cfg").toStdString());
    const QString base = write_file(dir, "base.m3u", kBase);
    Shown s = open_editor(base, &config);
    QVERIFY(s.editor);
    EditorMainWindow& w = *s.editor;
    // The names contradict the content on purpose, JSON going to out.m3u, to show that the export
    // calls write exactly the path and form asked for and neither add nor check an extension.
    const QString m3u = dir.filePath("out.any"), js = dir.filePath("out.m3u");

    w.export_m3u(m3u);  // the name's extension is not looked at
    // Exports say "saved to" where a save says "saved in"; the texts are compared whole, so the
    // two must stay distinct.
    QCOMPARE(top_popup_text(s.window.get()), "Success|File saved to:\n" + m3u);
    save_m3u_with(w.document()->root(), dir.filePath("reference").toStdString(), FileOptions{});
    QCOMPARE(read_file(m3u), read_file(dir.filePath("reference")));
    QCOMPARE(QString::fromStdString(config.get(ConfigKey::last_file)), m3u);
    close_popups(s.window.get());

    w.export_json(js);
    QCOMPARE(top_popup_text(s.window.get()), "Success|File saved to:\n" + js);
    // The exported file is the JSON text with nothing after it; the printed form further down adds
    // one newline.
    QCOMPARE(read_file(js).toStdString(), json(w));
    QCOMPARE(QString::fromStdString(config.get(ConfigKey::last_file)), m3u);  // only export_m3u records it

    StringSink out;
    w.print_json_data_to(out);
    QCOMPARE(out.text(), json(w) + "\n");
}

// GENERAL/lossless: the window reads, imports and saves in that form, the
// setting read afresh each time.
void TestEditorSave::the_lossless_setting_reads_imports_and_saves() {
    QTemporaryDir dir;
    ConfigManager config(dir.filePath("config.cfg").toStdString());
    config.set_lossless(true);
    // Each part tells the forms apart: the duration 0 would be written as -1 and the option line
    // would be dropped in the plain form, so a byte-equal export proves that every line was kept.
    const QByteArray kept =
        "#EXTM3U x-tvg-url=\"http://epg\"\n#EXTINF:0 tvg-id=\"a\" tvg-chno=\"4\",A\n"
        "#EXTVLCOPT:http-referrer=http://r\nhttp://a\n";
    const QString base = write_file(dir, "base.m3u", kept);
    QString error;
    Shown s;
    s.window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(s.window.get());
    // create opens the file itself and is given the config, so the lossless setting decides how
    // the file is read; open_editor opens the document without it. On failure it returns null and
    // fills in error. The editor has no parent until it is added to the layout.
    s.editor = EditorMainWindow::create(base.toStdString(), false, &config, nullptr, &error);
    QVERIFY2(s.editor, qPrintable(error));
    layout->addWidget(s.editor);
    s.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
    EditorMainWindow& w = *s.editor;

    const QString out = dir.filePath("out.m3u");
    w.export_m3u(out);
    QCOMPARE(read_file(out), kept);
    close_popups(s.window.get());

    // An imported file's header stays out of the level; its channels keep
    // their option lines.
    answer_dialog(
        write_file(dir, "other.m3u", "#EXTM3U url-tvg=\"http://other\"\n#EXTINF:-1,B\n#KODIPROP:k=v\nhttp://b\n"));
    stdout_of([&] { QTest::keyClick(w.list_view(), Qt::Key_O, Qt::ControlModifier); });
    // There is one _m3u_header, the opened file's own. The imported header was left out; it was
    // not added under a suffixed name as the channels were.
    QCOMPARE(keys(w), (std::vector<std::string>{"_m3u_header", "_channels", "_channels_1"}));
    w.export_m3u(out);
    // The channel from _channels_1 follows the opened file's channels and is written without a
    // group-title, since it never had one of its own.
    QCOMPARE(read_file(out), kept + "#EXTINF:-1,B\n#KODIPROP:k=v\nhttp://b\n");
    close_popups(s.window.get());

    // Switched off, the next save is the plain form (with the dialog's field
    // and the header's guide address).
    config.set_lossless(false);
    // The setting is looked up at the moment of the export, and an export writes the plain form
    // straight away, without the question Ctrl+S asks.
    w.export_m3u(out);
    // The duration 0 has become -1 and both option lines are gone. B has no attributes, which
    // leaves the space before its comma.
    QCOMPARE(read_file(out),
             QByteArray("#EXTM3U x-tvg-url=\"http://epg\"\n#EXTINF:-1 tvg-id=\"a\" tvg-chno=\"4\",A\nhttp://a\n"
                        "#EXTINF:-1 ,B\nhttp://b\n"));
    close_popups(s.window.get());
}

// The header a lossless reading keeps is no row: select all and remove take
// every row and leave it, the root's groups move past it, a save writes it.
void TestEditorSave::the_lossless_header_is_no_row_yet_is_saved() {
    QTemporaryDir dir;
    ConfigManager config(dir.filePath("config.cfg").toStdString());
    config.set_lossless(true);
    const QString base = write_file(dir, "base.m3u",
                                    "#EXTM3U x-tvg-url=\"http://epg\"\n#EXTINF:-1 group-title=\"News\",N\nhttp://n\n"
                                    "#EXTINF:-1 group-title=\"Sports\",S\nhttp://s\n#EXTINF:-1,A\nhttp://a\n");
    QString error;
    Shown s;
    s.window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(s.window.get());
    s.editor = EditorMainWindow::create(base.toStdString(), false, &config, nullptr, &error);
    QVERIFY2(s.editor, qPrintable(error));
    layout->addWidget(s.editor);
    s.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
    EditorMainWindow& w = *s.editor;
    QCOMPARE(keys(w), (std::vector<std::string>{"_m3u_header", "News", "Sports", "_channels"}));
    // Names of the rows on screen, to set against the root's keys: four keys give three rows,
    // since _m3u_header has none and _channels is unfolded into its channel A.
    auto row_names = [&] {
        std::vector<std::string> out;
        for (const CustomListItem& row : w.list_controller()->items) out.emplace_back(row.data()->get("name").str());
        return out;
    };
    QCOMPARE(row_names(), (std::vector<std::string>{"News", "Sports", "A"}));

    // The first group going up: nothing to pass, the header is no group.
    w.list_controller()->set_row_selected(0, true);
    QTest::keyClick(w.list_view(), Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(row_names(), (std::vector<std::string>{"News", "Sports", "A"}));

    QTest::keyClick(w.list_view(), Qt::Key_A, Qt::ControlModifier);
    QTest::mouseClick(w.toolbar_button(EditorMainWindow::ToolbarButton::Remove), Qt::LeftButton);
    // (The move laid the root out with _channels first.)
    QCOMPARE(keys(w), (std::vector<std::string>{"_channels", "_m3u_header"}));
    // Removing the channel rows empties the list but leaves its key, while a removed group
    // disappears together with its key.
    QVERIFY(w.data()->get("_channels").list()->empty());
    QVERIFY(w.list_controller()->items.empty());
    const QString out = dir.filePath("out.m3u");
    w.export_m3u(out);
    // With no channels left the header line is still written from the entry that was never a row.
    QCOMPARE(read_file(out), QByteArray("#EXTM3U x-tvg-url=\"http://epg\"\n"));
    close_popups(s.window.get());
}

void TestEditorSave::closing_with_unsaved_changes_asks() {
    QTemporaryDir dir;
    const QString base = write_file(dir, "base.m3u", kBase);
    auto remove_news = [](EditorMainWindow& w) {
        return w.document()->apply(std::make_unique<RemoveItemsEdit>(
            std::vector<std::string>{}, std::vector<RemoveItemsEdit::Target>{{true, "News", {}}}));
    };
    // Accepts a null pop-up and reports it as a failure. QVERIFY leaves only this lambda, so the
    // calling test is marked as failed but goes on. The events are processed so that what the
    // button set off can run before the caller looks.
    auto press = [](Popup* p, const char* button) {
        auto* b = p ? p->findChild<QPushButton*>(button) : nullptr;
        QVERIFY(b);
        QTest::mouseClick(b, Qt::LeftButton);
        QApplication::processEvents();
    };

    {  // Nothing changed: no question.
        Shown s = open_editor(base);
        QVERIFY(s.editor);
        QVERIFY(s.window->close());
        QVERIFY(!s.window->isVisible());
    }
    {  // Changed: the window manager's close asks; Cancel keeps everything.
        Shown s = open_editor(base);
        EditorMainWindow& w = *s.editor;
        QVERIFY(remove_news(w));
        // close() returns false when the close event is refused, which is how the editor keeps the
        // window open while it asks.
        QVERIFY(!s.window->close());
        QVERIFY(s.window->isVisible());
        QVERIFY(w.unsaved_changes_popup());
        QCOMPARE(top_popup_text(s.window.get()).section('|', 0, 0), QString("Warning"));
        press(w.unsaved_changes_popup(), "cancel_button");
        QVERIFY(s.window->isVisible());
        QVERIFY(!w.unsaved_changes_popup());

        // Save writes the open file in place, and the window closes.
        QTest::keyClick(w.list_view(), Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(w.unsaved_changes_popup());
        press(w.unsaved_changes_popup(), "save_button");
        // The window may close only after further turns of the event loop, so this waits for it
        // instead of looking once.
        QTRY_VERIFY(!s.window->isVisible());
        QVERIFY(!read_file(base).contains("http://n"));
        QVERIFY(read_file(base).contains("http://own"));
        // Puts the original content back, because the last block opens the same file and compares
        // it with kBase at the end.
        write_file(dir, "base.m3u", kBase);
    }
    {  // A new file: Save asks for a name first.
        // The second argument marks the document as new; no file exists at this path, and it only
        // supplies a name.
        std::unique_ptr<PlaylistDocument> doc = PlaylistDocument::open(dir.filePath("new.m3u").toStdString(), true);
        Shown s;
        s.window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(s.window.get());
        s.editor = new EditorMainWindow(std::move(doc), nullptr, nullptr);
        layout->addWidget(s.editor);
        s.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
        EditorMainWindow& w = *s.editor;
        w.document()->begin_snapshot();
        w.data()->set("G", Value::new_map());
        w.document()->end_snapshot();

        // Ctrl+Q asks the same; Save with the dialog cancelled stays open.
        QTest::keyClick(w.list_view(), Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(w.unsaved_changes_popup());
        FileDialog::set_open_hook([](FileDialog& dlg) {
            FileDialog::set_open_hook({});
            dlg.cancel();
        });
        press(w.unsaved_changes_popup(), "save_button");
        // Gives a wrongly scheduled close the time to happen. QTRY_VERIFY would be no use here, as
        // the window is still visible at the first look.
        QTest::qWait(20);
        QVERIFY(s.window->isVisible());
        QVERIFY(w.document()->is_modified());

        // Save that fails: still open, the error shown.
        QTest::keyClick(w.list_view(), Qt::Key_Q, Qt::ControlModifier);
        answer_dialog(dir.filePath("list.txt"));
        press(w.unsaved_changes_popup(), "save_button");
        QTest::qWait(20);
        QVERIFY(s.window->isVisible());
        QCOMPARE(top_popup_text(s.window.get()), QString("Error|Unsupported extension: .txt"));
        // The error is dismissed first, so that the next Ctrl+Q starts with no other pop-up open.
        close_popups(s.window.get());

        // Save that writes the file: the window closes.
        QTest::keyClick(w.list_view(), Qt::Key_Q, Qt::ControlModifier);
        answer_dialog(dir.filePath("saved.json"));
        press(w.unsaved_changes_popup(), "save_button");
        QTRY_VERIFY(!s.window->isVisible());
        // Closing hides the window and does not destroy it; s still owns it, so the editor and its
        // tree can be read here.
        QCOMPARE(read_file(dir.filePath("saved.json")).toStdString(), json(w));
    }
    {  // Discard closes without writing.
        Shown s = open_editor(base);
        EditorMainWindow& w = *s.editor;
        QVERIFY(remove_news(w));
        QVERIFY(!s.window->close());
        press(w.unsaved_changes_popup(), "discard_button");
        QTRY_VERIFY(!s.window->isVisible());
        QCOMPARE(read_file(base), kBase);
    }
}

void TestEditorSave::real_playlist_edited_saved_and_read_back() {
    const QString real = QDir(qEnvironmentVariable("VESTREL_REAL_FIXTURES")).filePath("free-tv/playlist.m3u8");
    // Reported as skipped and not as failed where the playlist is not found.
    if (!QFile::exists(real)) QSKIP("real playlists not available");
    QTemporaryDir dir;
    // Works on a copy, so the shared fixture is never written to.
    QVERIFY(QFile::copy(real, dir.filePath("free.m3u8")));
    Shown s = open_editor(dir.filePath("free.m3u8"));
    QVERIFY(s.editor);
    EditorMainWindow& w = *s.editor;
    const Map& root = *w.data();
    // More than two keys, so that there is one at index 1 to remove and at least two are left for
    // comparing the order.
    QVERIFY(root.size() > 2);
    // Copied into a string, because the entry it comes from is about to be removed from the tree.
    const std::string removed = root.at(1).key().str();
    QVERIFY(w.document()->apply(std::make_unique<RemoveItemsEdit>(
        std::vector<std::string>{}, std::vector<RemoveItemsEdit::Target>{{true, removed, {}}})));
    const std::string tree = json(w);

    // Two saves in a row from one document: the first makes edited.json the open file, the second
    // chooses M3U through the filter. Both must write the same tree, so its text was taken before
    // them.
    answer_dialog(dir.filePath("edited"), "*.json");
    w.save_btn_action();
    answer_dialog(dir.filePath("edited"), "*.m3u");
    w.save_btn_action();

    // JSON holds the tree exactly.
    const std::string js = dir.filePath("edited.json").toStdString();
    QCOMPARE(to_json_text(Value(load_file(js, false))), tree);
    // M3U read back gives the same channels in the same groups, and saving
    // that again is the same file.
    const std::string m3u = dir.filePath("edited.m3u").toStdString();
    const MapRef back = load_file(m3u, false);
    QVERIFY(!back->contains(removed));
    std::vector<std::string> back_keys, tree_keys;
    for (const Entry& e : *back) back_keys.push_back(e.key().str());
    for (const Entry& e : root) tree_keys.push_back(e.key().str());
    // Compares the order of the groups as well as their names. The channels themselves are covered
    // by the next step, which saves the tree read back and expects the same bytes again.
    QCOMPARE(back_keys, tree_keys);
    save_m3u_with(Value(back), dir.filePath("again.m3u").toStdString(), FileOptions{});
    QCOMPARE(read_file(dir.filePath("again.m3u")), read_file(QString::fromStdString(m3u)));
}

// Supplies main() with a QApplication. The .moc file is included below because the class with
// Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestEditorSave)
#include "test_editor_save.moc"
