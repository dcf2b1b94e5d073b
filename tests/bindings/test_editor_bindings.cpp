// SPDX-License-Identifier: GPL-3.0-or-later
// Plug-in functions working on a real editor window: what they see of it,
// and that their changes to the tree reach the list at its next rebuild.
// Python's headers first: Qt defines "slots" as a macro.
#include <pybind11/embed.h>
#include <pybind11/stl.h>

#include "app/document/value.h"
#include "app/plugins/gil.h"
#include "app/plugins/python_ref_cast.h"

#include <QtTest>

#include "app/bindings/editor_bindings.h"
#include "app/document/emw_file_utils.h"
#include "app/plugins/plugin_manager.h"
#include "app/settings/config_manager.h"
#include "app/settings/paths_module.h"
#include "app/ui/common/popup.h"
#include "app/ui/common/style_manager.h"
#include "app/ui/editor/dropdown_menu_popup.h"
#include "app/ui/editor/editor_main_window.h"
#include "tests/bindings/bindings_test_support.h"

#include <QTemporaryDir>

#include <filesystem>
#include <memory>

using namespace vestrel;
using test::row_data;
namespace py = pybind11;

// Runs Python code against a real editor window and checks from C++ what it did to the playlist
// tree, the rows shown, the undo history and the pop-ups. The settings, the plug-in manager and
// the loaded fixture script are made once and shared, while each test gets a fresh editor on the
// same playlist copy. Python reaches the window in two ways: run() calls a function of the fixture
// script through the manager, and other tests execute inline code that has the wrapped window as
// w. Results held in Python objects are read back under Python's lock.
class TestEditorBindings : public QObject, private test::EditorWindowFixture {
    Q_OBJECT
private slots:
    // The order matters: the fixture script is in the plug-ins folder and the editor's types are
    // in Python before load_plugins() runs. No editor is opened here, as init() does that for each
    // test.
    void initTestCase() {
        // The test empties the plug-ins folder of HOME: only a test home will do.
        if (!test::run_by_ctest()) QFAIL("run this test through ctest");
        style_manager().set_style(true);
        test::install_fixture_script("editor_tools.py");
        playlist_ = work_.filePath("small.m3u");
        QVERIFY(QFile::copy(qEnvironmentVariable("VESTREL_FIXTURES") + "/opening/small.m3u", playlist_));
        config_ = std::make_unique<ConfigManager>();
        manager_ = std::make_unique<PluginManager>(config_.get());
        // The interpreter runs already: the editor's types are added at once.
        bindings::install_editor_bindings();
        manager_->load_plugins();
        // The manager's key is Editor/Tools, not the file name editor_tools.py. tools() relies on
        // this check, since it uses what find() returns directly.
        QVERIFY(manager_->plugins.contains("Editor/Tools"));
        window_.resize(1600, 800);
        window_.show();
        set_main_window(&window_);
    }

    // Runs before each test. Qt Test skips the test function when a check in here fails, so the
    // tests use editor_ without looking for null.
    void init() {
        const QString error = open_editor();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    // Runs after each test, failed ones too. Resetting an editor_ that the test has already
    // emptied does nothing.
    void cleanup() { editor_.reset(); }

    void reports_the_window_as_scripts_see_it() {
        QVERIFY(!run("Report"));
        // The report is a Python dict, so the lock is taken before it is read. gil is declared
        // ahead of r because locals are destroyed in reverse order: the dict drops its reference
        // while the lock is still held. The other tests keep this order too.
        python::Gil gil;
        py::dict r = tools().attr("report");
        QCOMPARE(r["file_path"].cast<std::string>(), playlist_.toStdString());
        QCOMPARE(r["is_new"].cast<bool>(), false);
        QVERIFY(r["has_config"].cast<bool>());
        QVERIFY(r["dark_from_config"].cast<bool>());
        QVERIFY(r["manager_sees_me"].cast<bool>());
        QCOMPARE(r["dark_mode"].cast<bool>(), editor_->dark_mode());
        QCOMPARE(r["style_keys"].cast<std::vector<std::string>>(),
                 (std::vector<std::string>{"window_background_color", "background", "foreground", "button", "label"}));
        QVERIFY(r["data_is_mapping"].cast<bool>());
        QCOMPARE(r["current_path"].cast<std::vector<std::string>>(), editor_->list_controller()->current_path);
        QCOMPARE(py::len(r["row_types"]), editor_->list_controller()->items.size());
    }

    void tree_changes_reach_the_list() {
        std::size_t rows_before = editor_->list_controller()->items.size();
        QVERIFY(!run("Add channel"));
        // This pointer leads into the live tree, so the loop after Mark logos sees the records the
        // script changed, not a copy.
        const Value* chans = editor_->data()->find("_channels");
        QVERIFY(chans && chans->is_list());
        const Value& added = chans->list()->items().back();
        QCOMPARE(added.map()->get("name").str(), std::string_view("Added by plugin"));
        // The channel was added at the top level, which the list is showing. One more row, with no
        // populate_list() call in this test, means that the run itself led to the rebuild.
        QCOMPARE(editor_->list_controller()->items.size(), rows_before + 1);
        bool shown = false;
        for (const CustomListItem& row : editor_->list_controller()->items)
            shown = shown || (row_data(row) && row_data(row)->get("name").str() == "Added by plugin");
        QVERIFY(shown);

        QVERIFY(!run("Mark logos"));
        // Python's False has to arrive as a bool of the tree: neither a missing key nor a number 0
        // passes.
        for (const Value& ch : chans->list()->items()) {
            const Value* v = ch.map()->find("logo_valid");
            QVERIFY(v && v->is_bool() && !v->as_bool());
        }
    }

    // Theme runs twice, the first run flipping the mode and the second putting it back, so the
    // test leaves the mode as it found it, whichever that was.
    void window_operations() {
        bool dark = editor_->dark_mode();
        QVERIFY(!run("Theme"));
        QCOMPARE(editor_->dark_mode(), !dark);
        QVERIFY(!run("Theme"));
        QCOMPARE(editor_->dark_mode(), dark);

        QVERIFY(!run("Popup"));
        Popup* p = Popup::top_popup(&window_);
        QVERIFY(p);
        QCOMPARE(p->title(), QStringLiteral("Notice"));
        // The pop-up is found through window_, which outlives this test's editor, so it is not
        // left open for the next test to find.
        p->dismiss();
    }

    // The window's data and the list's data_root are one tree: a script that
    // puts a new tree in either changes both, and each such change undoes.
    void one_tree_for_window_and_list() {
        // Kept as text because the tree object is replaced below: the comparison at the end has to
        // be by content.
        const std::string original = to_json_text(Value(editor_->data()));
        // Compares addresses, not contents: two equal copies of a tree would not pass.
        auto same_tree = [&] { return editor_->list_controller()->data_root().map() == editor_->data().get(); };
        python::Gil gil;
        py::dict scope;
        scope["w"] = python::as_object(bindings::wrap(editor_.get()));
        py::exec("w.data = {'A': {'_channels': []}}", scope);
        QVERIFY(same_tree());
        QVERIFY(editor_->data()->contains("A"));
        py::exec("w.editor_helper.data_root = {'B': {'_channels': []}}", scope);
        QVERIFY(same_tree());
        QVERIFY(editor_->data()->contains("B"));
        QCOMPARE(py::eval("list(w.data.keys())", scope).cast<std::vector<std::string>>(),
                 std::vector<std::string>{"B"});
        // B has no channels and neither has the new top level, so the group B is the only row.
        QCOMPARE(editor_->list_controller()->items.size(), std::size_t(1));  // the list shows the new tree

        // Two assignments made two edits: the first undo goes from B back to A, the second from A
        // to the tree as it was opened, where the document counts as unmodified again.
        QVERIFY(editor_->undo());
        QVERIFY(same_tree() && editor_->data()->contains("A"));
        QVERIFY(editor_->undo());
        QCOMPARE(to_json_text(Value(editor_->data())), original);
        QVERIFY(!editor_->document()->is_modified());
    }

    // Import, save and export as scripts call them: the merge works on the
    // live level, the exports write the whole tree.
    void file_operations() {
        python::Gil gil;
        py::dict scope;
        scope["w"] = python::as_object(bindings::wrap(editor_.get()));
        scope["out"] = work_.filePath("script").toStdString();
        // The level is the top one, which already has a News. The merged News therefore becomes
        // News_1, Z keeps its name, and both land at the end in the order given. The last call
        // passes a channel list where a group is needed, which has to raise ValueError.
        py::exec(R"(
level = w.editor_helper.get_current_data()
merged = w.merge_data_with_recure_names({'News': {'_channels': []}, 'Z': {}}, level)
keys = list(merged.keys())
w.export_json(out + '.json')
w.export_m3u(out + '.m3u')
try:
    w.merge_data_with_recure_names({'X': {}}, level['_channels'])
    refused = False
except ValueError:
    refused = True
)",
                 scope);
        const auto keys = scope["keys"].cast<std::vector<std::string>>();
        // Guards the index keys.size() - 2 below: the size is unsigned and would wrap around with
        // fewer than two keys.
        QVERIFY(keys.size() >= 2);
        QCOMPARE(keys[keys.size() - 2], std::string("News_1"));
        QCOMPARE(keys.back(), std::string("Z"));
        QVERIFY(editor_->data()->contains("News_1"));  // the same tree, changed in place
        QVERIFY(scope["refused"].cast<bool>());
        const QString js = work_.filePath("script.json"), m3u = work_.filePath("script.m3u");
        // The JSON was written after the merge, so reading it back has to give the merged tree,
        // News_1 included.
        QCOMPARE(to_json_text(Value(load_file(js.toStdString(), false))), to_json_text(Value(editor_->data())));
        QCOMPARE(QString::fromStdString(config_->get(ConfigKey::last_file)), m3u);
        QVERIFY(QFile::exists(m3u));
        while (Popup* p = Popup::top_popup(&window_)) p->dismiss();
    }

    // A plug-in function run through the window is one edit: undo takes back
    // all it did; a run that changes nothing records nothing.
    void a_function_run_is_one_edit() {
        // Gives the function's Python callable, or an empty reference when the plug-in has no
        // function of that name.
        auto fn = [&](const std::string& name) {
            for (const PluginFunction& f : manager_->get_functions("Editor/Tools"))
                if (f.name == name) return f.callable;
            return python::PyRef();
        };
        QVERIFY(!editor_->run_plugin_function("Report", fn("Report")));
        QVERIFY(!editor_->document()->can_undo());
        // Showing levels is no edit, though the list stamps the rows it shows.
        QVERIFY(!editor_->run_plugin_function("Browse", fn("Browse")));
        QVERIFY(!editor_->document()->can_undo());
        QVERIFY(!editor_->document()->is_modified());
        const std::string original = to_json_text(Value(editor_->data()));
        QVERIFY(!editor_->run_plugin_function("Add channel", fn("Add channel")));
        QVERIFY(!editor_->run_plugin_function("Mark logos", fn("Mark logos")));
        // Mark logos writes to each channel of the top level, yet the history grows by one entry a
        // run: two runs, two entries.
        QCOMPARE(editor_->document()->history().size(), std::size_t(2));
        QVERIFY(editor_->document()->is_modified());
        QVERIFY(editor_->undo());
        QVERIFY(editor_->undo());
        QCOMPARE(to_json_text(Value(editor_->data())), original);
        QVERIFY(!editor_->document()->is_modified());
        // One redo after two undos brings back only the first run, Add channel, so its row is
        // looked for and the logo marks are not.
        QVERIFY(editor_->redo());
        bool added = false;
        for (const CustomListItem& row : editor_->list_controller()->items)
            added = added || row_data(row)->get("name").str() == "Added by plugin";
        QVERIFY2(added, "the list shows the redone run");
    }

    void failures_stay_at_the_boundary() {
        // A failure inside the script comes back from call_function() as a returned text, not as
        // an exception.
        std::optional<std::string> failure = run("Fail");
        QCOMPARE(failure, std::optional<std::string>("plug-in function failed"));
        python::Gil gil;
        // A window that has gone: a script still holding it gets an error, not a crash.
        QVERIFY(!run("Keep"));
        // The plug-in's kept attribute still holds the Python side of the window when the C++
        // editor is destroyed here. The reset() in cleanup() then finds nothing left to do.
        editor_.reset();
        py::object kept = tools().attr("kept");
        QVERIFY(!kept.is_none());
        std::string raised;
        try {
            // Reading the attribute has to throw. If it does not, raised records the value that
            // came back, so the failed comparison below shows it.
            py::object path = kept.attr("file_path");
            raised = "no error, got " + py::repr(path).cast<std::string>();
        } catch (const py::error_already_set& e) {
            raised = e.matches(PyExc_RuntimeError) ? "RuntimeError" : e.what();
        }
        QCOMPARE(raised, std::string("RuntimeError"));
        // The plug-in instance is shared by the tests, so the dead window is taken out of it
        // again.
        tools().attr("kept") = py::none();
    }

    // The editing operations from a script: those that ask open their pop-up
    // as from the toolbar; the others are one undoable edit each.
    void item_operations_from_a_script() {
        // Undo shows the level of News, which stamps its channels: stamp them first.
        editor_->list_controller()->current_path = {"News"};
        // Going back afterwards leaves the list at the top level, where the script below looks for
        // Three. Only then is the tree's text taken, stamps included, so the comparison after both
        // undos can be exact.
        editor_->list_controller()->populate_list();
        editor_->list_controller()->go_back();
        const std::string original = to_json_text(Value(editor_->data()));
        python::Gil gil;
        py::dict scope;
        scope["w"] = python::as_object(bindings::wrap(editor_.get()));
        // A group is removed by its name but a channel by its record, which is why Three is first
        // looked up among the rows. names_after is read without a populate_list() call, so it also
        // shows that the removal rebuilt the list.
        py::exec(R"(
import vestrel
u = vestrel.emw_items_utils
h = w.editor_helper
u.remove_group_recursive(h, 'Local')
removed_local = 'Local' not in w.data['News']
three = [r['data'] for r in h.items if r['data'].get('name') == 'Three'][0]
u.remove_channel(h, three)
names_after = [r['data']['name'] for r in h.items]
)",
                 scope);
        QVERIFY(scope["removed_local"].cast<bool>());
        QCOMPARE(scope["names_after"].cast<std::vector<std::string>>(), std::vector<std::string>{"News"});
        QCOMPARE(editor_->document()->history().size(), std::size_t(2));
        QVERIFY(editor_->undo());
        QVERIFY(editor_->undo());
        QCOMPARE(to_json_text(Value(editor_->data())), original);

        // The call returns with its pop-up open instead of waiting for an answer, so the title can
        // be read at once. Each pop-up is dismissed before the next call, so that top_popup() does
        // not find an earlier one.
        py::exec("u.add_group(h)", scope);
        QCOMPARE(Popup::top_popup(&window_)->title(), QStringLiteral("New Group"));
        Popup::top_popup(&window_)->dismiss();
        py::exec("w.add_popup()", scope);
        QCOMPARE(Popup::top_popup(&window_)->title(), QStringLiteral("Add Item"));
        Popup::top_popup(&window_)->dismiss();
        // Calls the handler directly with the choice Channel, without going through the Add Item
        // pop-up.
        py::exec("w._on_add_popup_ok('Channel')", scope);
        QCOMPARE(Popup::top_popup(&window_)->title(), QStringLiteral("Add/Edit Channel"));
        Popup::top_popup(&window_)->dismiss();
        py::exec("u.rename_group(h, [r['data'] for r in h.items if r['item_type'] == 'group'][0])", scope);
        QCOMPARE(Popup::top_popup(&window_)->title(), QStringLiteral("Rename group"));
        Popup::top_popup(&window_)->dismiss();
        // Lets queued events run while the editor still exists, as cleanup() destroys it next.
        QApplication::processEvents();
    }

    // editor_helper.items makes its rows as they are used; each still stands for
    // the row shown when items was read, and none acts once the list is rebuilt.
    void items_rows_stand_for_the_rows_read() {
        EditorCustomQListItems& list = *editor_->list_controller();
        list.current_path = {"News"};  // Back, a group and a channel
        list.populate_list();
        std::vector<std::string> types;
        // The types as C++ sees them, taken before the script runs, are what the script's own
        // reading is compared with.
        for (const CustomListItem& row : list.items) types.push_back(row.item_type);
        QVERIFY(types.size() >= 3);
        python::Gil gil;
        py::dict scope;
        scope["w"] = python::as_object(bindings::wrap(editor_.get()));
        // rows has to behave like a Python list: stepped and empty slices, index -1, IndexError at
        // n and equality with a real list. With the three rows Back, group and channel,
        // rows[1:3:2] is the group alone. scope serves as the globals, so h, rows and channel are
        // still there for the next block.
        py::exec(R"(
import collections.abc
h = w.editor_helper
rows = h.items
n = len(rows)
types = [r["item_type"] for r in rows]
sliced = [r["item_type"] for r in rows[1:n:2]] == types[1:n:2] and rows[n:] == []
last = rows[-1]["item_type"] == types[-1] and rows[-1]["data"] == rows[n - 1]["data"]
try:
    rows[n]
    out_of_range = "no error"
except IndexError:
    out_of_range = "IndexError"
is_sequence = isinstance(rows, collections.abc.Sequence) and rows == list(rows) and rows != list(rows)[1:]
channel = types.index("channel")
rows[channel]["selected"] = True
)",
                 scope);
        // The selection written through the row reached the list.
        QVERIFY(list.items[scope["channel"].cast<std::size_t>()].selected);
        // kept is a row taken before the rebuild; later is a sequence read before it but first
        // indexed after it. Four reads and one write have to raise RuntimeError, because acting on
        // a stale position could hit a different row. Reading h.items anew works again.
        py::exec(R"(
kept = rows[0]
later = h.items            # read before the rebuild, its rows indexed after it
h.populate_list()
stale = []
for use in (lambda: kept["item_type"], lambda: kept.data, lambda: later[0]["selected"],
            lambda: next(iter(later))["data"], lambda: later[channel].__setitem__("selected", False)):
    try:
        use()
        stale.append("no error")
    except RuntimeError:
        stale.append("RuntimeError")
fresh = h.items[0]["item_type"] == types[0]
)",
                 scope);
        QCOMPARE(scope["types"].cast<std::vector<std::string>>(), types);
        QVERIFY(scope["sliced"].cast<bool>());
        QVERIFY(scope["last"].cast<bool>());
        QCOMPARE(scope["out_of_range"].cast<std::string>(), std::string("IndexError"));
        QVERIFY(scope["is_sequence"].cast<bool>());
        QCOMPARE(scope["stale"].cast<std::vector<std::string>>(), std::vector<std::string>(5, "RuntimeError"));
        QVERIFY(scope["fresh"].cast<bool>());
    }

    // The guide's worked example, taken from the guide itself, does what it says.
    void guide_example_runs() {
        // The guide is read from the source tree, so a changed example is tested without touching
        // this test.
        QFile guide(qEnvironmentVariable("VESTREL_SOURCE_DIR") + "/docs/plugins.md");
        QVERIFY(guide.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(guide.readAll());
        qsizetype at = text.indexOf("## A worked example");
        QVERIFY(at >= 0);
        qsizetype begin = text.indexOf("```python\n", at);
        // The search starts 10 characters on, past the opening fence: three backticks, the word
        // python and a line break. Starting at begin would find the opening fence again and give
        // an empty example.
        qsizetype end = text.indexOf("```", begin + 10);
        QVERIFY(begin >= 0 && end > begin);
        QString code = text.mid(begin + 10, end - begin - 10);
        python::Gil gil;

        // The example gets a namespace of its own, with Python's built-ins and a module name. A
        // class defined in it takes its __module__ from that name.
        py::dict scope;
        scope["__builtins__"] = py::module_::import("builtins");
        scope["__name__"] = "logo_check";
        py::exec(code.toStdString(), scope);
        // config_ owns the settings. Given a raw pointer, pybind11 would by default let the Python
        // object take ownership and delete it; the reference policy prevents a second deletion.
        py::object plugin = scope["plugin_class"](py::arg("config_manager") =
                                                      py::cast(config_.get(), py::return_value_policy::reference));
        QCOMPARE(plugin.attr("name").cast<std::string>(), std::string("Logo check"));
        py::list fns = plugin.attr("get_functions")();
        // The entry holds the function's name and then its callable, so index 1 is what can be
        // called.
        py::object mark = py::reinterpret_borrow<py::sequence>(fns[0])[1];
        QVERIFY(!manager_->call_function("Mark missing logos", python::as_ref(mark), bindings::wrap(editor_.get())));

        // small.m3u has no logos: every channel is marked, the count is stored.
        int channels = 0;
        // A std::function, because the lambda calls itself. A list holds channels, each of which
        // must be marked; a map is a group whose entries are walked in turn, so channels in nested
        // groups count too.
        std::function<void(const Value&)> walk = [&](const Value& level) {
            if (const List* l = level.list()) {
                for (const Value& ch : *l) {
                    ++channels;
                    const Value* v = ch.map()->find("logo_valid");
                    QVERIFY(v && v->is_bool() && !v->as_bool());
                }
            } else if (const Map* m = level.map()) {
                for (const Entry& e : *m) walk(e.value);
            }
        };
        walk(Value(editor_->data()));
        // Three channels over all levels together. The plug-in has to reach the same count by
        // itself, and the settings give it back as text.
        QCOMPARE(channels, 3);
        QCOMPARE(config_->get("last_missing", "", "LOGO_CHECK"), std::string("3"));
        Popup* p = Popup::top_popup(&window_);
        QVERIFY(p && p->title() == "Notice");
        p->dismiss();
    }

private:
    // The caller holds Python's lock, since the result is a Python reference, and drops the result
    // before letting the lock go.
    py::object tools() { return python::as_object(manager_->plugins.find("Editor/Tools")->instance); }

    // Empty when the function ran without failure, otherwise the failure's text, so !run(...)
    // reads as success. An unknown name also gives a text: a misspelt function fails the test
    // instead of passing unnoticed.
    std::optional<std::string> run(const std::string& function) {
        for (const PluginFunction& f : manager_->get_functions("Editor/Tools"))
            if (f.name == function) return manager_->call_function(f.name, f.callable, editor_.get());
        return std::string("no such function");
    }

private slots:
    // ---------------------------------------------------------------------
    // Menus, reordering, copy and move, as scripts reach them.
    void moves_and_menus_from_scripts() {
        python::Gil gil;
        py::dict scope;
        scope["w"] = python::as_object(bindings::wrap(editor_.get()));
        // The keys start as _channels, G1, G2. G2 up gives _channels, G2, G1; G1 down changes
        // nothing, as G1 is already last; G2 up again gives G2, _channels, G1. The channel list
        // thus takes part in the order like a group. Moving the channel at index 1 up puts b
        // first.
        py::exec(R"(
w.data = {'_channels': [{'name': 'a', 'url': '1'}, {'name': 'b', 'url': '2'}], 'G1': {}, 'G2': {}}
w.editor_helper.populate_list()
w._move_group(w.data, 'G2', 'up')
w._move_group(w.data, 'G1', 'down')
w._move_group(w.data, 'G2', 'up')
w._move_channel(w.data, w.data['_channels'][1], 'up')
)",
                 scope);
        QCOMPARE(py::eval("list(w.data.keys())", scope).cast<std::vector<std::string>>(),
                 (std::vector<std::string>{"G2", "_channels", "G1"}));
        QCOMPARE(py::eval("w.data['_channels'][0]['name']", scope).cast<std::string>(), std::string("b"));

        // The script above has already made edits of its own, so the checks below count from here,
        // not from zero.
        const std::size_t steps = editor_->document()->history().size();
        py::exec(
            "w.editor_helper.populate_list()\nw.editor_helper.select_items(True, 'group')\n"
            "w.reorder_selected_items('down')",
            scope);
        QCOMPARE(editor_->document()->history().size(), steps + 1);  // one press, one edit

        py::exec("w.select_dialog()", scope);
        QCOMPARE(DropDownMenuPopup::_active_popups().size(), std::size_t(1));
        QCOMPARE(DropDownMenuPopup::_active_popups().back()->title(), QStringLiteral("Select/Unselect items"));
        DropDownMenuPopup::_active_popups().back()->dismiss();

        // The destination pop-up's answer runs the script's continuation as an
        // edit of its own.
        py::exec(
            "got = []\nw.select_destination_group(lambda d: (got.append(d['path']), d['ref'].__setitem__('New', {})))",
            scope);
        Popup* p = Popup::top_popup(&window_);
        QVERIFY(p && p->title() == QStringLiteral("Select Destination Group"));
        QPushButton* ok = nullptr;
        for (QPushButton* b : p->findChildren<QPushButton*>())
            if (b->text() == "OK") ok = b;
        QVERIFY(ok);
        {
            // The test holds Python's lock through gil. It is let go for the click, so that the
            // program's handler starts as it does for a user's click, with no Python code running
            // around it, and takes the lock itself for the continuation.
            py::gil_scoped_release release;
            QTest::mouseClick(ok, Qt::LeftButton);
        }
        // One inner list, and that one empty: the continuation ran exactly once, and its path was
        // empty, which is the top level. No call at all would give an empty outer list.
        QCOMPARE(py::eval("got", scope).cast<std::vector<std::vector<std::string>>>(),
                 std::vector<std::vector<std::string>>{{}});
        QVERIFY(editor_->data()->contains("New"));
        // One step for the reordering and one for the continuation, so the single undo below takes
        // back New and leaves the new order.
        QCOMPARE(editor_->document()->history().size(), steps + 2);
        QVERIFY(editor_->undo());
        QVERIFY(!editor_->data()->contains("New"));
    }
};

// Supplies main(), which creates the QApplication that the widgets need and runs the private
// slots. The .moc file is included below because a class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TestEditorBindings)
#include "test_editor_bindings.moc"
