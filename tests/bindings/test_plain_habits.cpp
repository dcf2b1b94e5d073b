// SPDX-License-Identifier: GPL-3.0-or-later
// A plug-in written only with plain dict and list habits (isinstance walks,
// json and pickle round trips, deep copies, sorted() and comprehensions
// assigned back, current_path and the rows changed in place) does on a real
// editor window what it would do to plain objects.
#include <pybind11/embed.h>
#include <pybind11/stl.h>

#include "app/document/value.h"
#include "app/plugins/gil.h"
#include "app/plugins/python_ref_cast.h"

#include <QtTest>

#include "app/bindings/editor_bindings.h"
#include "app/document/json_writer.h"
#include "app/plugins/plugin_manager.h"
#include "app/settings/config_manager.h"
#include "app/settings/paths_module.h"
#include "app/ui/common/popup.h"
#include "app/ui/common/style_manager.h"
#include "app/ui/editor/editor_main_window.h"
#include "tests/bindings/bindings_test_support.h"

#include <QTemporaryDir>

#include <filesystem>
#include <map>
#include <memory>

using namespace vestrel;
namespace py = pybind11;

namespace {

// Five entries: three in News, one in its sub-group Local and one at the root. The tests rely on
// these counts and on bravo standing before Alpha, which shows later whether a level was sorted.
const char* kPlaylist = R"(#EXTM3U
#EXTINF:-1 group-title="News",bravo
http://b
#EXTINF:-1 group-title="News",drop me
http://d
#EXTINF:-1 group-title="News",Alpha
http://a
#EXTINF:-1 group-title="News/Local",Local one
http://l
#EXTINF:-1,Root one
http://r
)";

// Reads a channel list into plain strings so that order and content compare in one step. It makes
// no check of its own: the value must hold a list, and each item a map.
std::vector<std::string> names(const Value& list) {
    std::vector<std::string> out;
    for (const Value& ch : *list.list()) out.emplace_back(ch.map()->get("name").str());
    return out;
}

}  // namespace

// The slots run in the order declared and share one editor, plug-in manager and config, so each
// starts from what the one before left. The first undoes its edit, which gives the second the five
// rows it counts on.
class TestPlainHabits : public QObject, private test::EditorWindowFixture {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (!test::run_by_ctest()) QFAIL("run this test through ctest");
        style_manager().set_style(true);
        test::install_fixture_script("plain_habits.py");
        playlist_ = work_.filePath("news.m3u");
        QFile f(playlist_);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kPlaylist);
        f.close();
        config_ = std::make_unique<ConfigManager>();
        // Set before the plug-in loads and runs; its report must later show the same true value.
        config_->set(ConfigKey::dark_mode, true);
        manager_ = std::make_unique<PluginManager>(config_.get());
        bindings::install_editor_bindings();
        manager_->load_plugins();
        QVERIFY(manager_->plugins.contains("Plain habits"));
        window_.resize(1600, 800);
        window_.show();
        set_main_window(&window_);
        const QString error = open_editor();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    // The editor goes first, while the window, manager and config it was used with still exist.
    void cleanupTestCase() { editor_.reset(); }

    void the_tree_changes_as_plain_objects_would() {
        // Kept as text, so later changes to the live tree cannot alter it; the undo at the end is
        // compared with it.
        const std::string original = to_json_text(Value(editor_->data()));
        QCOMPARE(run("Tidy"), std::optional<std::string>());
        // Taken before the report is fetched and so released after it: the dict's reference must
        // be dropped while the Gil is held.
        python::Gil gil;
        py::dict r = report();
        QVERIFY(r["round_trips"].cast<bool>());
        QVERIFY(r["indented"].cast<bool>());
        QCOMPARE(r["walked"].cast<int>(), 5);
        QCOMPARE(r["dark_mode"].cast<bool>(), true);
        QVERIFY(r["sections"].cast<bool>());
        QCOMPARE(r["missing_option"].cast<std::string>(), std::string("NoOptionError"));
        using Options = std::map<std::string, std::string>;
        QCOMPARE(r["options"].cast<Options>(), (Options{{"runs", "1"}, {"seen", "yes"}}));
        // A new ConfigManager rather than config_, so a value held only in config_'s memory would
        // not pass.
        QCOMPARE(ConfigManager().get("seen", "", "PLAIN_HABITS"), std::string("yes"));  // saved at once

        const Map& root = *editor_->data();
        const Value& news = root.get("News");
        // In the playlist the order was bravo, drop me, Alpha: one entry is gone and the other two
        // have changed places.
        QCOMPARE(names(news.map()->get("_channels")), (std::vector<std::string>{"Alpha", "bravo"}));
        for (const Value& ch : *news.map()->get("_channels").list()) QVERIFY(ch.map()->get("checked").as_bool());
        QVERIFY(!news.map()->contains("not in the tree"));
        // The deep copy is a level of its own: what was added to it is not in News.
        const Value& archive = root.get("Archive");
        QCOMPARE(names(archive.map()->get("_channels")),
                 (std::vector<std::string>{"Alpha", "bravo", "only in the archive"}));
        QVERIFY(archive.map()->get("Local").is_map() && !archive.map()->get("Local").same(news.map()->get("Local")));

        // The whole run is one edit.
        QVERIFY(editor_->undo());
        QCOMPARE(to_json_text(Value(editor_->data())), original);
    }

    void the_path_and_rows_are_the_lists_own() {
        QCOMPARE(run("Open News"), std::optional<std::string>());
        // The plug-in moved the path from Python; here the change is read on the C++ side, and
        // below in the plug-in's own report.
        QCOMPARE(editor_->list_controller()->current_path, std::vector<std::string>{"News"});
        {
            python::Gil gil;
            QCOMPARE(report()["path"].cast<std::vector<std::string>>(), std::vector<std::string>{"News"});
        }
        // Back, Local, bravo, drop me, Alpha: the odd rows are selected.
        QCOMPARE(run("Select odd rows"), std::optional<std::string>());
        std::vector<bool> selected;
        for (const CustomListItem& row : editor_->list_controller()->items) selected.push_back(row.selected);
        // Index 1 is Local and index 3 is drop me, the two names the report must give.
        QCOMPARE(selected, (std::vector<bool>{false, true, false, true, false}));
        python::Gil gil;
        QCOMPARE(report()["selected"].cast<std::vector<std::string>>(), (std::vector<std::string>{"Local", "drop me"}));
    }

    // Every function of the guide's worked example runs as written.
    void guide_example_functions_run() {
        QFile guide(qEnvironmentVariable("VESTREL_SOURCE_DIR") + "/docs/plugins.md");
        QVERIFY(guide.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(guide.readAll());
        // Without the heading the inner search gives -1, the outer one then starts at the last
        // character and finds nothing, so the check below fails.
        qsizetype begin = text.indexOf("```python\n", text.indexOf("## A worked example"));
        // The opening fence with its line break is 10 characters long; searching from after it
        // keeps the opening fence from matching as the closing one.
        qsizetype end = text.indexOf("```", begin + 10);
        QVERIFY(begin >= 0 && end > begin);
        editor_->list_controller()->current_path = {"News"};
        // The path was assigned directly, so the rows are rebuilt to match it before the functions
        // run.
        editor_->list_controller()->populate_list();
        std::vector<std::pair<std::string, python::PyRef>> functions;
        {
            python::Gil gil;
            py::dict scope;
            scope["__builtins__"] = py::module_::import("builtins");
            scope["__name__"] = "logo_check";
            py::exec(text.mid(begin + 10, end - begin - 10).toStdString(), scope);
            // The reference policy leaves ownership with config_; Python must not delete the
            // object.
            py::object plugin = scope["plugin_class"](py::arg("config_manager") =
                                                          py::cast(config_.get(), py::return_value_policy::reference));
            for (py::handle f : plugin.attr("get_functions")()) {
                py::tuple t = py::reinterpret_borrow<py::tuple>(f);
                // Held as PyRef outside the block, so the callables outlive the scope dict and the
                // Gil taken here.
                functions.emplace_back(t[0].cast<std::string>(), python::as_ref(t[1]));
            }
        }
        QCOMPARE(functions.size(), std::size_t(3));
        for (const auto& [label, fn] : functions) {
            QCOMPARE(editor_->run_plugin_function(label, fn), std::optional<std::string>());
            for (Popup* p : Popup::open_popups(&window_)) p->dismiss();  // the notice of "Mark missing logos"
        }
        QCOMPARE(names(editor_->data()->get("News").map()->get("_channels")),
                 (std::vector<std::string>{"Alpha", "bravo", "drop me"}));
        // All five playlist entries are counted, though the open level, News, has only three
        // channels of its own.
        QCOMPARE(config_->get("last_missing", "", "LOGO_CHECK"), std::string("5"));
    }

private:
    // Read afresh from the plug-in instance on each call, so it shows the latest run. The caller
    // must hold the Gil, and the plug-in must be loaded, as the lookup is not checked.
    py::dict report() { return python::as_object(manager_->plugins.find("Plain habits")->instance).attr("report"); }
    // No value means success and a text is the error. The tests call it before taking the Gil
    // themselves.
    std::optional<std::string> run(const std::string& function) {
        for (const PluginFunction& f : manager_->get_functions("Plain habits"))
            if (f.name == function) return editor_->run_plugin_function(f.name, f.callable);
        // A name the plug-in does not offer gives a text, so a misspelt or renamed function fails
        // the test instead of passing unrun.
        return std::string("no such function");
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its generated .moc has to be included after
// it.
QTEST_MAIN(TestPlainHabits)
#include "test_plain_habits.moc"
