// SPDX-License-Identifier: GPL-3.0-or-later
// The plug-in manager against real scripts in a real (per-test) plug-ins
// folder: what a scan and a load find, the exact lines they print, the
// enabled list and toggling, and how scripts are run.
#include <pybind11/embed.h>
#include <pybind11/stl.h>

#include "tests/plugins/plugin_test_support.h"

#include "app/settings/config_manager.h"
#include "app/plugins/interpreter.h"
#include "app/plugins/plugin_manager.h"
#include "app/plugins/gil.h"
#include "app/plugins/python_ref_cast.h"
#include "app/plugins/tree_proxy.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <thread>

namespace py = pybind11;
using namespace vestrel;
using namespace vestrel::test;

namespace {

// Reduces the manager's table to display name and active flag so a test can compare the whole
// state in one EXPECT_EQ. The std::map sorts by name, so load order is lost here; tests that care
// about order compare plugins.keys() instead.
std::map<std::string, bool> plugin_states(const PluginManager& pm) {
    std::map<std::string, bool> out;
    for (const auto& [name, entry] : pm.plugins) out[name] = entry.active;
    return out;
}

// ---- scan and load, one layout per case ----

struct LayoutCase {
    // Becomes the last part of the test's name through the lambda at the end of the instantiation.
    // GoogleTest accepts only unique names made of letters, digits and underscores, so a space or
    // a repeated label stops the run.
    std::string label;
    // One fixture may be installed under several names. The names_never_run case puts
    // must_not_run.py in five places, and its empty expected output shows that none of the five
    // was executed.
    std::vector<std::pair<std::string, std::string>> files;  // path in plug-ins folder <- fixture
    // File stems, not display names. With display_name.py installed, listing "display_name" makes
    // Pretty Name active, while listing "Pretty Name" leaves it inactive.
    std::vector<std::string> enabled;
    // A scan is silent about scripts it accepts and also about scripts without a usable
    // plugin_class. Only failures and the scripts' own prints appear here, so no_class.py expects
    // an empty list.
    std::vector<std::string> scan_lines;
    // Holds one file per stem, and the later file wins: good.py and sub/good.py leave only
    // sub/good.py. A scan does not construct the class, so ctor_raises.py and missing_name.py are
    // listed although loading them fails.
    std::map<std::string, std::string> scan;  // stem -> file, relative to the plug-ins folder
    std::vector<std::string> load_lines;
    // Two scripts with the same display name share one entry, and the later one decides its state.
    // In the Twin case the first script is enabled and the second is not, so the load prints
    // ACTIVE, then INACTIVE, and the map ends with false.
    std::map<std::string, bool> loaded;  // display name -> active
};

// GoogleTest prints the parameter when a case fails. Without this operator it would fall back to
// dumping the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const LayoutCase& c) { return os << c.label; }

class ScanAndLoad : public testing::TestWithParam<LayoutCase> {};

// Runs each layout through a scan and then a load on the same manager, capturing each step's
// output separately. Lines are compared as ordered lists, so an extra, missing or swapped line
// fails the case.
TEST_P(ScanAndLoad, FindsRunsAndReportsExactly) {
    const LayoutCase& c = GetParam();
    fs::path dir = install_plugins(c.files);
    auto cfg = fresh_config(c.enabled);
    // The manager is given a plain pointer to the store. Declaring cfg first means it is destroyed
    // last, so the store outlives the manager that uses it.
    PluginManager pm(cfg.get());
    // Fatal on purpose: if the manager looked at some other folder, the scan below would run
    // whatever scripts are in it.
    ASSERT_EQ(pm.plugin_path, get_plugins_dir().string());

    testing::internal::CaptureStdout();
    ScanTable scan = pm.scan_plugins();
    EXPECT_EQ(captured_lines(), c.scan_lines);
    std::map<std::string, std::string> found;
    for (const auto& [stem, rec] : scan) {
        EXPECT_TRUE(rec.cls) << stem;
        // Compares by path text alone, without resolving links, so the result shows the path the
        // scan walked rather than the place a link points to.
        found[stem] = fs::path(rec.file).lexically_relative(dir).string();
    }
    EXPECT_EQ(found, c.scan);
    EXPECT_TRUE(pm.available_plugins.empty()) << "a scan changes nothing in the manager";

    testing::internal::CaptureStdout();
    pm.load_plugins();
    EXPECT_EQ(captured_lines(), c.load_lines);
    EXPECT_EQ(plugin_states(pm), c.loaded);
}

// Starts the lines the manager prints itself. An expected line without it, such as "hello from
// prints", was printed by the script.
const std::string P = "[PluginManager] ";

// The values fill LayoutCase by position: label, files, enabled, scan lines, scan table, load
// lines, loaded states. Several neighbours have the same type or are both empty braces, so a
// skipped {} can still compile and move an expectation to the wrong field.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ScanAndLoad,
    testing::Values(
        LayoutCase{"empty_folder", {}, {}, {}, {}, {}, {}},
        LayoutCase{"good_enabled",
                   {{"good.py", "good.py"}},
                   {"good"},
                   {},
                   {{"good", "good.py"}},
                   {P + "Loaded plugin: good (ACTIVE)"},
                   {{"good", true}}},
        LayoutCase{"good_not_enabled",
                   {{"good.py", "good.py"}},
                   {"other"},
                   {},
                   {{"good", "good.py"}},
                   {P + "Loaded plugin: good (INACTIVE)"},
                   {{"good", false}}},
        LayoutCase{"failing_at_import",
                   {{"import_error.py", "import_error.py"}},
                   {"import_error"},
                   {P + "Error scanning import_error: broken at import"},
                   {},
                   {P + "Error loading import_error: broken at import"},
                   {}},
        LayoutCase{"syntax_error",
                   {{"syntax_error.py", "syntax_error.py"}},
                   {},
                   {P + "Error scanning syntax_error: invalid syntax (syntax_error.py, line 1)"},
                   {},
                   {P + "Error loading syntax_error: invalid syntax (syntax_error.py, line 1)"},
                   {}},
        LayoutCase{"sys_exit_does_not_end_the_run",
                   {{"exits.py", "exits.py"}},
                   {},
                   {P + "Error scanning exits: bye"},
                   {},
                   {P + "Error loading exits: bye"},
                   {}},
        LayoutCase{"without_plugin_class",
                   {{"no_class.py", "no_class.py"}},
                   {},
                   {},
                   {},
                   {P + "no_class does not define plugin_class, ignored."},
                   {}},
        LayoutCase{"plugin_class_lookup_raises",
                   {{"class_lookup_raises.py", "class_lookup_raises.py"}},
                   {},
                   {P + "Error scanning class_lookup_raises: no plugin_class today"},
                   {},
                   {P + "Error loading class_lookup_raises: no plugin_class today"},
                   {}},
        LayoutCase{"plugin_class_none",
                   {{"false_class.py", "false_class.py"}},
                   {},
                   {},
                   {},
                   {P + "false_class does not define plugin_class, ignored."},
                   {}},
        LayoutCase{"constructor_raises",
                   {{"ctor_raises.py", "ctor_raises.py"}},
                   {"ctor_raises"},
                   {},
                   {{"ctor_raises", "ctor_raises.py"}},
                   {P + "Error loading ctor_raises: constructor failed"},
                   {}},
        LayoutCase{"missing_get_functions",
                   {{"missing_functions.py", "missing_functions.py"}},
                   {},
                   {},
                   {{"missing_functions", "missing_functions.py"}},
                   {P + "missing_functions invalid (missing name or get_functions), ignored."},
                   {}},
        LayoutCase{"missing_name",
                   {{"missing_name.py", "missing_name.py"}},
                   {},
                   {},
                   {{"missing_name", "missing_name.py"}},
                   {P + "missing_name invalid (missing name or get_functions), ignored."},
                   {}},
        LayoutCase{"name_lookup_raises",
                   {{"name_property_raises.py", "name_property_raises.py"}},
                   {},
                   {},
                   {{"name_property_raises", "name_property_raises.py"}},
                   {P + "Error loading name_property_raises: 'no name today'"},
                   {}},
        LayoutCase{"display_name_with_a_lone_surrogate",
                   {{"surrogate_name.py", "surrogate_name.py"}},
                   {},
                   {},
                   {{"surrogate_name", "surrogate_name.py"}},
                   {P + "Error loading surrogate_name: 'utf-8' codec can't encode character '\\udc80' in position 3: "
                        "surrogates not allowed"},
                   {}},
        LayoutCase{"display_name_differs_from_stem",
                   {{"display_name.py", "display_name.py"}},
                   {"display_name"},
                   {},
                   {{"display_name", "display_name.py"}},
                   {P + "Loaded plugin: Pretty Name (ACTIVE)"},
                   {{"Pretty Name", true}}},
        LayoutCase{"enabled_by_display_name_is_not_matched",
                   {{"display_name.py", "display_name.py"}},
                   {"Pretty Name"},
                   {},
                   {{"display_name", "display_name.py"}},
                   {P + "Loaded plugin: Pretty Name (INACTIVE)"},
                   {{"Pretty Name", false}}},
        // A folder's own files come before its sub-folders, so the order is known.
        LayoutCase{"same_display_name_later_wins",
                   {{"same_name_first.py", "same_name_first.py"}, {"sub/same_name_second.py", "same_name_second.py"}},
                   {"same_name_first"},
                   {},
                   {{"same_name_first", "same_name_first.py"}, {"same_name_second", "sub/same_name_second.py"}},
                   {P + "Loaded plugin: Twin (ACTIVE)", P + "Loaded plugin: Twin (INACTIVE)"},
                   {{"Twin", false}}},
        LayoutCase{"same_stem_in_sub_folder_wins_the_scan",
                   {{"good.py", "good.py"}, {"sub/good.py", "good_other.py"}},
                   {"good"},
                   {},
                   {{"good", "sub/good.py"}},
                   {P + "Loaded plugin: good (ACTIVE)", P + "Loaded plugin: good from sub (ACTIVE)"},
                   {{"good", true}, {"good from sub", true}}},
        LayoutCase{"nested_folders",
                   {{"a/b/c/good.py", "good.py"}},
                   {},
                   {},
                   {{"good", "a/b/c/good.py"}},
                   {P + "Loaded plugin: good (INACTIVE)"},
                   {{"good", false}}},
        LayoutCase{"names_never_run",
                   {{"__x.py", "must_not_run.py"},
                    {"X.PY", "must_not_run.py"},
                    {"x.Py", "must_not_run.py"},
                    {"x.py.txt", "must_not_run.py"},
                    {"sub/__init__.py", "must_not_run.py"}},
                   {},
                   {},
                   {},
                   {},
                   {}},
        LayoutCase{"script_output_comes_in_order",
                   {{"prints.py", "prints.py"}},
                   {},
                   {"hello from prints"},
                   {{"prints", "prints.py"}},
                   {"hello from prints", "constructing printer", P + "Loaded plugin: printer (INACTIVE)"},
                   {{"printer", false}}}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return info.param.label; });

// Builds one link of each kind: to an outside folder, back to the plug-ins folder, to a file, and
// to a file that does not exist. Only the real script and the link to an existing file may be
// found.
TEST(ScanWalk, LinksToFoldersAreNotFollowedLinksToFilesAre) {
    fs::path dir = install_plugins({{"real/good.py", "good.py"}});
    fs::path outside = fs::path(std::getenv("HOME")) / "outside-plugins";
    // copy_file throws when its target already exists, so a folder left behind by an earlier run
    // has to go before the copy is made again.
    fs::remove_all(outside);
    fs::create_directories(outside);
    fs::copy_file(fixture("display_name.py"), outside / "display_name.py");
    fs::create_directory_symlink(outside, dir / "linked_folder");
    fs::create_directory_symlink(dir, dir / "real" / "loop");  // would walk forever if followed
    fs::create_symlink(outside / "display_name.py", dir / "linked_file.py");
    // A link whose target is missing must be passed over silently. The empty output expected below
    // shows that it is not reported as a scan error either.
    fs::create_symlink(outside / "gone.py", dir / "dangling.py");
    auto cfg = fresh_config({});
    PluginManager pm(cfg.get());
    testing::internal::CaptureStdout();
    ScanTable scan = pm.scan_plugins();
    EXPECT_EQ(captured_lines(), std::vector<std::string>{});
    std::map<std::string, std::string> found;
    for (const auto& [stem, rec] : scan) found[stem] = fs::path(rec.file).lexically_relative(dir).string();
    // The linked script is known by the link's own name. Its stem is linked_file, not
    // display_name, and its recorded path stays inside the plug-ins folder.
    EXPECT_EQ(found, (std::map<std::string, std::string>{{"good", "real/good.py"}, {"linked_file", "linked_file.py"}}));
}

// Scripts share one interpreter. One that empties sys.modules entries and
// builtins breaks itself, not the host: the scripts after it still run,
// print, load and sort.
TEST(ScanWalk, ScriptReplacingModulesAndBuiltinsLeavesTheHostWorking) {
    // Sub-folders come after a folder's own files, so prints.py runs second.
    fs::path dir = install_plugins({{"hijacker.py", "hijacker.py"}, {"later/prints.py", "prints.py"}});
    auto cfg = fresh_config({"prints"});
    PluginManager pm(cfg.get());

    testing::internal::CaptureStdout();
    ScanTable scan = pm.scan_plugins();
    std::vector<std::string> lines;
    bool entered = false;
    std::vector<std::string> sorted_names;
    {
        python::Gil gil;
        // find gives a pointer that is null when the stem is missing. If the hijacker kept
        // prints.py out of the scan, entered stays false and the test reports it below instead of
        // crashing here.
        if (const ScanRecord* rec = scan.find("prints")) entered = pm.load_scanned_plugin("prints", *rec);
        // A tree list sorts through Python's own sorted().
        py::list plain;
        for (const char* n : {"b", "c", "a"}) plain.append(n);
        // The round trip turns the plain Python list into a tree value and back into a proxy over
        // it, so sort runs the proxy's code and not list.sort. It sorts in place, and to_plain
        // then gives a list that can be cast.
        py::object proxy = python::to_python(python::from_python(plain));
        proxy.attr("sort")();
        sorted_names = proxy.attr("to_plain")().cast<std::vector<std::string>>();
    }
    lines = captured_lines();
    {
        // Puts the interpreter back before any result is checked. It is shared by every test in
        // this process, so leaving the hijacker's changes in place would affect the tests that run
        // later.
        python::Gil gil;
        // PyDict_GetItemString returns a borrowed reference, or null when the name is missing.
        // That is why the next lines check for null and wrap it with reinterpret_borrow, which
        // takes a reference of its own.
        PyObject* restore = PyDict_GetItemString(PyEval_GetBuiltins(), "restore_after_hijacker");
        ASSERT_NE(restore, nullptr);
        py::reinterpret_borrow<py::object>(restore)();
    }
    std::map<std::string, std::string> found;
    for (const auto& [stem, rec] : scan) found[stem] = fs::path(rec.file).lexically_relative(dir).string();
    EXPECT_EQ(found, (std::map<std::string, std::string>{{"hijacker", "hijacker.py"}, {"prints", "later/prints.py"}}));
    // The greeting appears once, from the scan. load_scanned_plugin constructs the class the scan
    // already found, without running the script again, and prints no "Loaded plugin" line.
    EXPECT_EQ(lines, (std::vector<std::string>{"hello from prints", "constructing printer"}));
    EXPECT_TRUE(entered);
    EXPECT_EQ(plugin_states(pm), (std::map<std::string, bool>{{"printer", true}}));
    EXPECT_EQ(sorted_names, (std::vector<std::string>{"a", "b", "c"}));
}

// ---- the run's start-up, toggling and the enabled list ----

TEST(PluginManagerStartUp, ScansOnceAndWritesNothing) {
    install_plugins({{"good.py", "good.py"}, {"sub/counter.py", "counter.py"}, {"no_class.py", "no_class.py"}});
    auto cfg = fresh_config({"good", "ghost"});
    std::string before = read_text(config_path());
    PluginManager pm(cfg.get());
    testing::internal::CaptureStdout();
    pm.start_up();
    EXPECT_EQ(captured_lines(), std::vector<std::string>{});
    // Three scripts are installed but two are available, because no_class.py defines no
    // plugin_class and is left out without a message.
    EXPECT_EQ(pm.available_plugins.keys().size(), 2u);
    EXPECT_TRUE(pm.available_plugins.contains("good"));
    EXPECT_TRUE(pm.available_plugins.contains("counter"));
    EXPECT_TRUE(pm.plugins.empty());
    EXPECT_EQ(read_text(config_path()), before) << "start-up has no objects to toggle, so nothing is written";
    // Every scan runs every script again, top level included.
    pm.scan_plugins();
    pm.load_plugins();
    // The script is run once each by start_up, scan_plugins and load_plugins, which makes three. A
    // load that reused classes from the scan would leave 2 here.
    EXPECT_EQ(read_text(get_plugins_dir() / "sub" / "counter.txt"), "3");
    // Running scripts leaves nothing behind in the user's plug-ins folder.
    EXPECT_FALSE(std::filesystem::exists(get_plugins_dir() / "__pycache__"));
    EXPECT_FALSE(std::filesystem::exists(get_plugins_dir() / "sub" / "__pycache__"));
}

// A manager built without a store creates one itself. The default file must exist after
// construction alone, with no setting saved by the test.
TEST(PluginManagerStartUp, WithoutAStoreMakesItsOwnOverTheDefaultFile) {
    install_plugins({});
    PluginManager pm;
    ASSERT_NE(pm.config, nullptr);
    EXPECT_EQ(pm.config->config_file(), get_config_file().string());
    EXPECT_TRUE(fs::exists(get_config_file()));
}

struct ToggleCase {
    std::string label;
    // File stems as they stand in the config file before the load. They may name scripts that are
    // not installed, as "ghost" does in one case.
    std::vector<std::string> enabled_before;
    // Display names with the wanted state, applied in order after the first load. These are the
    // keys of the manager's table, unlike the stems in the two enabled lists.
    std::vector<std::pair<std::string, bool>> toggles;
    std::map<std::string, bool> states_after;
    // A save rebuilds the list from the active entries and writes their stems. Starting with good,
    // ghost and display_name, switching good off leaves only display_name: good is inactive, and
    // ghost has no entry to be active.
    std::vector<std::string> enabled_after;
    // States after a second load in the same manager. They equal states_after when the saved stems
    // are the ones the load matches against; saving display names instead would bring Pretty Name
    // back inactive.
    std::map<std::string, bool> states_after_reload;
};

std::ostream& operator<<(std::ostream& os, const ToggleCase& c) { return os << c.label; }

class Toggling : public testing::TestWithParam<ToggleCase> {};

// Loads two plug-ins, toggles them, and checks the result in memory, in the file and after another
// load. One fixture's display name differs from its stem, so a mix-up of the two shows.
TEST_P(Toggling, SavesFileStemsOfActiveEntries) {
    const ToggleCase& c = GetParam();
    install_plugins({{"good.py", "good.py"}, {"display_name.py", "display_name.py"}});
    auto cfg = fresh_config(c.enabled_before);
    PluginManager pm(cfg.get());
    testing::internal::CaptureStdout();
    pm.load_plugins();
    // Called only to end the capture and drop the text. GoogleTest allows one stdout capture at a
    // time, so starting the next one without this would abort the program.
    captured_lines();
    for (const auto& [name, state] : c.toggles) pm.toggle_plugin(name, state);
    EXPECT_EQ(plugin_states(pm), c.states_after);
    EXPECT_EQ(cfg->get_enabled_plugins(), c.enabled_after);
    // The file holds it too, not just memory.
    EXPECT_EQ(ConfigManager(config_path().string()).get_enabled_plugins(), c.enabled_after);
    testing::internal::CaptureStdout();
    pm.load_plugins();
    captured_lines();
    EXPECT_EQ(plugin_states(pm), c.states_after_reload);
}

INSTANTIATE_TEST_SUITE_P(EnabledList, Toggling,
                         testing::Values(ToggleCase{"stem_equals_name",
                                                    {},
                                                    {{"good", true}},
                                                    {{"good", true}, {"Pretty Name", false}},
                                                    {"good"},
                                                    {{"good", true}, {"Pretty Name", false}}},
                                         // Toggling by display name writes the stem, which the next load
                                         // matches: the plug-in stays enabled.
                                         ToggleCase{"display_name_differs",
                                                    {"display_name"},
                                                    {{"Pretty Name", true}},
                                                    {{"good", false}, {"Pretty Name", true}},
                                                    {"display_name"},
                                                    {{"good", false}, {"Pretty Name", true}}},
                                         ToggleCase{"names_without_active_entry_drop_out",
                                                    {"good", "ghost", "display_name"},
                                                    {{"good", false}},
                                                    {{"good", false}, {"Pretty Name", true}},
                                                    {"display_name"},
                                                    {{"good", false}, {"Pretty Name", true}}},
                                         ToggleCase{"switching_off",
                                                    {"good"},
                                                    {{"good", false}},
                                                    {{"good", false}, {"Pretty Name", false}},
                                                    {},
                                                    {{"good", false}, {"Pretty Name", false}}}),
                         [](const testing::TestParamInfo<ToggleCase>& info) { return info.param.label; });

TEST(Toggling, UnknownNameChangesAndSavesNothing) {
    install_plugins({{"good.py", "good.py"}});
    auto cfg = fresh_config({"good", "ghost"});
    PluginManager pm(cfg.get());
    testing::internal::CaptureStdout();
    pm.load_plugins();
    captured_lines();
    fs::remove(config_path());  // any save would bring the file back
    // "ghost" is in the enabled list but has no loaded object, and "display_name" is neither
    // listed nor installed. Both count as unknown, since toggling looks for a loaded entry by
    // display name.
    pm.toggle_plugin("ghost", true);
    pm.toggle_plugin("display_name", true);
    EXPECT_FALSE(fs::exists(config_path()));
    EXPECT_EQ(plugin_states(pm), (std::map<std::string, bool>{{"good", true}}));
}

// ---- the step of the loading job that runs when the editor opens ----

TEST(LoadScannedPlugin, AddsAndReplacesWithoutEmptyingAndReadsTheListAfresh) {
    install_plugins({{"good.py", "good.py"},
                     {"display_name.py", "display_name.py"},
                     {"ctor_raises.py", "ctor_raises.py"},
                     {"missing_name.py", "missing_name.py"}});
    auto cfg = fresh_config({"good"});
    PluginManager pm(cfg.get());
    // The scan returns its table and leaves the manager alone, so the test stores it by hand. The
    // find calls below depend on this, because they dereference the result without a null check.
    pm.available_plugins = pm.scan_plugins();
    pm.plugins.set("left over", PluginEntry{});  // from an earlier opening

    testing::internal::CaptureStdout();
    EXPECT_TRUE(pm.load_scanned_plugin("good", *pm.available_plugins.find("good")));
    // Changed between two calls on purpose. display_name comes out active only if each call reads
    // the list again, while good keeps the state it was given when it was loaded.
    cfg->set_enabled_plugins({"display_name"});
    EXPECT_TRUE(pm.load_scanned_plugin("display_name", *pm.available_plugins.find("display_name")));
    EXPECT_FALSE(pm.load_scanned_plugin("ctor_raises", *pm.available_plugins.find("ctor_raises")));
    EXPECT_FALSE(pm.load_scanned_plugin("missing_name", *pm.available_plugins.find("missing_name")));
    // Both refused scripts return false, but only the raising constructor is reported. A script
    // without a name is skipped quietly here, whereas load_plugins prints its "invalid" line for
    // it.
    EXPECT_EQ(captured_lines(), std::vector<std::string>{P + "Error loading ctor_raises: constructor failed"});
    // keys() gives the entries in the order they were added, and the key is the display name: the
    // script with the stem display_name is stored as "Pretty Name".
    EXPECT_EQ(pm.plugins.keys(), (std::vector<std::string>{"left over", "good", "Pretty Name"}));
    EXPECT_EQ(plugin_states(pm),
              (std::map<std::string, bool>{{"left over", false}, {"good", true}, {"Pretty Name", true}}));

    // A second opening makes a new object that replaces the first in place.
    python::PyRef first = pm.plugins.find("good")->instance;
    EXPECT_TRUE(pm.load_scanned_plugin("good", *pm.available_plugins.find("good")));
    EXPECT_NE(pm.plugins.find("good")->instance.get(), first.get());
    EXPECT_FALSE(pm.plugins.find("good")->active) << "the enabled list now names only display_name";
    // Replacing an entry keeps its place: good stays second instead of moving to the end, and the
    // leftover entry is still present.
    EXPECT_EQ(pm.plugins.keys(), (std::vector<std::string>{"left over", "good", "Pretty Name"}));
}

// "Reload plug-ins": the edited script's new code runs, a broken one is
// reported and left out, the others stay, a removed one goes.
TEST(ReloadPlugins, NewCodeRunsBrokenScriptsAreReportedOthersStay) {
    const fs::path dir = install_plugins({{"good.py", "good.py"}});
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before any scan can read it. An existing file is truncated, so writing edited.py twice
    // replaces the script.
    auto write = [&](const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; };
    // Makes the source of a small plug-in whose one function, Say, appends the given word to the
    // object's own list. The word is part of the code, so the list later tells which version of
    // the script ran.
    auto script = [](const std::string& said, const std::string& name = "Edited") {
        return "class P:\n"
               "    name = '" +
               name +
               "'\n"
               "    def __init__(self, config_manager=None):\n"
               "        self.said = []\n"
               "    def get_functions(self):\n"
               "        return [('Say', lambda window: self.said.append('" +
               said +
               "'))]\n"
               "plugin_class = P\n";
    };
    write("edited.py", script("old"));
    write("gone.py", script("gone", "Gone"));
    auto cfg = fresh_config({"edited"});
    PluginManager pm(cfg.get());
    testing::internal::CaptureStdout();
    pm.load_plugins();
    captured_lines();
    ASSERT_TRUE(pm.plugins.find("Edited") && pm.plugins.find("Gone") && pm.plugins.find("good"));

    write("edited.py", script("new"));
    // The undefined name raises NameError while the script's top level runs, so this one fails in
    // the scan, before there is a class to construct.
    write("broken.py", "plugin_class = undefined_name\n");
    fs::remove(dir / "gone.py");
    testing::internal::CaptureStdout();
    // Returns one "stem: message" text per failed script. The printed line carries the same
    // message, and the scripts that reload well print nothing, unlike in load_plugins.
    const std::vector<std::string> failures = pm.reload_plugins();
    const std::vector<std::string> lines = captured_lines();
    ASSERT_EQ(failures, std::vector<std::string>{"broken: name 'undefined_name' is not defined"});
    EXPECT_EQ(lines, std::vector<std::string>{P + "Error scanning broken: name 'undefined_name' is not defined"});
    EXPECT_TRUE(pm.plugins.find("good"));
    EXPECT_FALSE(pm.plugins.find("Gone")) << "its script was removed";
    ASSERT_TRUE(pm.plugins.find("Edited"));
    EXPECT_TRUE(pm.plugins.find("Edited")->active) << "the enabled list still names it";

    python::Gil gil;
    std::vector<PluginFunction> fns = pm.get_functions("Edited");
    ASSERT_EQ(fns.size(), 1u);
    py::object window = py::none();
    EXPECT_EQ(pm.call_function("Say", fns[0].callable, python::as_ref(window)), std::nullopt);
    // A list holding exactly "new" shows two things: the function comes from the edited source,
    // and the object was made by this reload, so nothing is carried over from the earlier one.
    py::list said = python::as_object(pm.plugins.find("Edited")->instance).attr("said");
    ASSERT_EQ(py::len(said), 1u);
    EXPECT_EQ(said[0].cast<std::string>(), "new");
}

// ---- calling into plug-ins ----

TEST(PluginCalls, FunctionsSettingsAndFailuresAtTheBoundary) {
    install_plugins({{"good.py", "good.py"}, {"display_name.py", "display_name.py"}});
    auto cfg = fresh_config({});
    PluginManager pm(cfg.get());
    testing::internal::CaptureStdout();
    pm.load_plugins();
    captured_lines();
    python::Gil gil;  // the test makes Python objects of its own

    std::vector<PluginFunction> fns = pm.get_functions("good");
    ASSERT_EQ(fns.size(), 2u);
    EXPECT_EQ(fns[0].name, "Say hello");
    EXPECT_EQ(fns[1].name, "Tools/Fail");
    // An unknown display name gives an empty list. It does not raise, and it does not add an
    // entry.
    EXPECT_TRUE(pm.get_functions("nobody").empty());

    py::object window = py::str("the window");
    testing::internal::CaptureStdout();
    EXPECT_EQ(pm.call_function("Say hello", fns[0].callable, python::as_ref(window)), std::nullopt);
    // A failing function does not throw into the host. Its exception text comes back as the result
    // and is also printed, while nullopt means that the call succeeded.
    EXPECT_EQ(pm.call_function("Tools/Fail", fns[1].callable, python::as_ref(window)),
              std::optional<std::string>("function failed"));
    EXPECT_EQ(captured_lines(), std::vector<std::string>{P + "Error in Tools/Fail: function failed"});
    py::object good = python::as_object(pm.plugins.find("good")->instance);
    EXPECT_EQ(py::len(good.attr("calls")), 1u);
    // Compares identity, not equality: the plug-in must receive the very object the caller passed,
    // not a converted copy. The count of one shows that the failing function recorded no call.
    EXPECT_TRUE(py::object(good.attr("calls")[py::int_(0)]).is(window));

    // Settings operation: by display name, parent passed by keyword.
    EXPECT_FALSE(pm.open_plugin_config("good"));
    EXPECT_FALSE(pm.open_plugin_config("display_name")) << "keyed by display name, not stem";
    py::object parent = py::str("settings screen");
    EXPECT_TRUE(pm.open_plugin_config("Pretty Name", python::as_ref(parent)));
    // Without a parent the plug-in still gets the argument, as None. That is the second value in
    // opened_with below.
    EXPECT_TRUE(pm.open_plugin_config("Pretty Name"));
    py::list opened = python::as_object(pm.plugins.find("Pretty Name")->instance).attr("opened_with");
    ASSERT_EQ(py::len(opened), 2u);
    EXPECT_TRUE(py::object(opened[0]).is(parent));
    EXPECT_TRUE(opened[1].is_none());

    EXPECT_EQ(pm.get_active_plugins().size(), 0u);
    pm.toggle_plugin("Pretty Name", true);
    ASSERT_EQ(pm.get_active_plugins().size(), 1u);
    // The active list hands out the same object the table holds, so work done through one is
    // visible through the other.
    EXPECT_EQ(pm.get_active_plugins()[0].get(), pm.plugins.find("Pretty Name")->instance.get());
}

// Function lists a menu cannot take: the plug-in is reported and offers none.
TEST(PluginCalls, FunctionListsThatCannotBeReadAreReported) {
    install_plugins({{"odd_functions.py", "odd_functions.py"}});
    // Each name is written to the odd_functions setting and is also the display name looked up
    // afterwards. The error is the expected text, and an empty one marks the ordinary list that
    // must be accepted.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"endless", "get_functions() gave more than 10000 functions"},
        {"surrogate", "'utf-8' codec can't encode character '\\udc80' in position 3: surrogates not allowed"},
        {"plain", ""},
    };
    for (const auto& [name, error] : cases) {
        auto cfg = fresh_config({});
        // Has to be set before load_plugins, because the load is what runs the script. Each round
        // has its own store and manager, so no choice is carried into the next one.
        cfg->set("odd_functions", name);
        PluginManager pm(cfg.get());
        testing::internal::CaptureStdout();
        pm.load_plugins();
        captured_lines();
        testing::internal::CaptureStdout();
        std::vector<PluginFunction> fns = pm.get_functions(name);
        std::vector<std::string> lines = captured_lines();
        if (error.empty()) {
            EXPECT_EQ(fns.size(), 1u) << name;
            EXPECT_TRUE(lines.empty()) << name;
        } else {
            // One unreadable function rejects the whole list. For the endless case the count limit
            // is also what lets get_functions return at all.
            EXPECT_TRUE(fns.empty()) << name;
            EXPECT_EQ(lines, std::vector<std::string>{P + "Error reading the functions of " + name + ": " + error});
        }
    }
}

TEST(PluginCalls, SettingValuesTheFileCannotHoldRaiseInPythonsTerms) {
    auto cfg = fresh_config({});
    PluginManager pm(cfg.get());
    python::Gil gil;
    py::dict scope;
    scope["__builtins__"] = py::module_::import("builtins");
    // The reference policy means that Python does not own the store: cfg still deletes it, and the
    // Python object must not be used after cfg is gone.
    scope["config"] = py::cast(cfg.get(), py::return_value_policy::reference);
    py::exec(R"(
try:
    config.set("key", "bad\udc80value")
    outcome = "stored"
except UnicodeEncodeError as e:
    outcome = str(e)
config.set("other", "caf\u00e9")
)",
             scope);
    // Position 3 counts from zero: "bad" fills 0 to 2, so the surrogate is the fourth character.
    // The script catches UnicodeEncodeError, so the C++ failure must arrive as that type with
    // Python's own wording.
    EXPECT_EQ(scope["outcome"].cast<std::string>(),
              "'utf-8' codec can't encode character '\\udc80' in position 3: surrogates not allowed");
    // The refused value left no trace, since the key still gives the caller's default. The next
    // check shows that non-ASCII text which can be encoded is stored as usual.
    EXPECT_EQ(cfg->get("key", "absent"), "absent");
    EXPECT_EQ(cfg->get("other", ""), "caf\u00e9");
}

TEST(PluginCalls, SettingsObjectsForTheSettingsScreen) {
    install_plugins({{"with_settings.py", "with_settings.py"},
                     {"display_name.py", "display_name.py"},
                     {"sub/introspect.py", "introspect.py"},
                     {"ctor_raises.py", "ctor_raises.py"}});
    auto cfg = fresh_config({});
    PluginManager pm(cfg.get());
    testing::internal::CaptureStdout();
    ScanTable scan = pm.scan_plugins();
    // Constructor without check_init, no settings operation, constructor raising:
    // no object, and nothing is printed.
    EXPECT_FALSE(pm.make_settings_object(*scan.find("display_name")));
    EXPECT_FALSE(pm.make_settings_object(*scan.find("introspect")));
    EXPECT_FALSE(pm.make_settings_object(*scan.find("ctor_raises")));
    // The object is built straight from the scan record. No load has taken place, so it is
    // separate from anything in pm.plugins.
    python::PyRef obj = pm.make_settings_object(*scan.find("with_settings"));
    ASSERT_TRUE(obj);
    EXPECT_EQ(captured_lines(), std::vector<std::string>{});

    python::Gil gil;
    py::object parent = py::str("settings screen");
    py::object fail = py::str("fail");
    testing::internal::CaptureStdout();
    EXPECT_EQ(pm.open_settings_object("with_settings", obj, python::as_ref(parent)), std::nullopt);
    // The parent "fail" makes the settings operation raise. As with call_function, the text is
    // returned and printed, but here the printed line says "settings" after the name.
    EXPECT_EQ(pm.open_settings_object("with_settings", obj, python::as_ref(fail)),
              std::optional<std::string>("settings failed"));
    EXPECT_EQ(captured_lines(), std::vector<std::string>{P + "Error in with_settings settings: settings failed"});
    py::list opened = python::as_object(obj).attr("opened");
    // Both openings were recorded, including the one that failed, so the failing operation did
    // start. Each record is a pair: the check_init value and the parent.
    ASSERT_EQ(py::len(opened), 2u);
    EXPECT_TRUE(py::tuple(opened[0])[0].cast<bool>()) << "made with check_init=True";
    EXPECT_EQ(py::tuple(opened[0])[1].cast<std::string>(), "settings screen");
}

// The introspect fixture records how it was run and constructed, and the test reads that back from
// its object: module name, file path, constructor arguments and the store it was given.
TEST(ScriptRuns, FreshModuleNamedByStemWithFileAndStoreByKeyword) {
    fs::path dir = install_plugins({{"deep/introspect.py", "introspect.py"}, {"uses_config.py", "uses_config.py"}});
    auto cfg = fresh_config({});
    PluginManager pm(cfg.get());
    testing::internal::CaptureStdout();
    pm.load_plugins();
    captured_lines();
    python::Gil gil;
    py::module_ sys = py::module_::import("sys");
    ASSERT_TRUE(pm.plugins.contains("introspect"));
    py::object obj = python::as_object(pm.plugins.find("introspect")->instance);
    EXPECT_EQ(obj.attr("module_name").cast<std::string>(), "introspect");
    EXPECT_EQ(obj.attr("module_file").cast<std::string>(), (dir / "deep" / "introspect.py").string());
    // The first check is what the script itself saw, the second is the state after the load.
    // Staying out of sys.modules means that a script cannot take the place of a real module with
    // the same name.
    EXPECT_FALSE(obj.attr("in_sys_modules").cast<bool>());
    EXPECT_FALSE(sys.attr("modules").contains("introspect"));
    EXPECT_EQ(py::len(obj.attr("extra")), 0u) << "constructed with config_manager only";
    // The store is the run's own object, live.
    EXPECT_EQ(obj.attr("config_manager").attr("config_file").cast<std::string>(), config_path().string());
    // The script changed the store through its own reference, and the change is visible here
    // without rereading the file. Values come back as text, so a true value reads "True" and the
    // number reads "3".
    EXPECT_EQ(cfg->get("touched", "", "EXTRA"), "True");
    EXPECT_EQ(cfg->get("count", "", "EXTRA"), "3");
    EXPECT_EQ(ConfigManager(config_path().string()).get("touched", "", "EXTRA"), "True");
    EXPECT_TRUE(python::as_object(pm.plugins.find("uses config")->instance).attr("seen_dark").cast<bool>());
    // Missing keys give the caller's default as it is; keys match in any letter case.
    EXPECT_EQ(py::repr(python::as_object(pm.plugins.find("uses config")->instance).attr("missing")).cast<std::string>(),
              "(None, '', None, '')");
}

// A script that never ends (spinning in Python code, asleep, or in its
// constructor) is stopped at the time limit and reported with the usual
// line; the scan and the load go on with the next script.
TEST(TimeLimit, HangingScriptsAreStoppedAndReported) {
    install_plugins({{"a_spins.py", "spins.py"},
                     {"b_sleeps.py", "sleeps.py"},
                     {"c_slow_init.py", "slow_init.py"},
                     {"good.py", "good.py"}});
    auto cfg = fresh_config({"good"});
    PluginManager pm(cfg.get());
    // In seconds and applied to each script separately: a load with three hanging scripts takes
    // about 0.9 seconds in all, not 0.3.
    pm.script_time_limit = 0.3;
    const std::string late = ": the script took longer than 0.3 seconds";

    struct Step {
        const char* label;
        std::function<void()> run;
        // A set, so the order of files within a folder does not matter. It also merges repeated
        // lines, so the check tells which lines appeared but not how often.
        std::set<std::string> lines;
    };
    // Filled by the first step and read by the third, so the order of the steps matters. It is
    // declared before them because their lambdas hold it by reference.
    ScanTable scanned;
    const std::vector<Step> steps = {
        {"scan",
         [&] { scanned = pm.scan_plugins(); },
         {"[PluginManager] Error scanning a_spins" + late, "[PluginManager] Error scanning b_sleeps" + late}},
        {"load",
         [&] { pm.load_plugins(); },
         {"[PluginManager] Error loading a_spins" + late, "[PluginManager] Error loading b_sleeps" + late,
          "[PluginManager] Error loading c_slow_init" + late, "[PluginManager] Loaded plugin: good (ACTIVE)"}},
        {"loading job",
         [&] {
             for (const auto& [stem, record] : scanned) pm.load_scanned_plugin(stem, record);
         },
         {"[PluginManager] Error loading c_slow_init" + late}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        testing::internal::CaptureStdout();
        const auto started = std::chrono::steady_clock::now();
        step.run();
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::vector<std::string> lines = captured_lines();
        EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), step.lines);
        // Far above the roughly one second the slowest step needs. It catches a script that was
        // not stopped without failing on a slow machine.
        EXPECT_LT(took, 10.0);
    }
    const std::vector<std::string> stems = scanned.keys();
    // c_slow_init passes the scan because its top level ends and only its constructor hangs. The
    // two scripts that hang at top level give no class, so the loading job never meets them.
    EXPECT_EQ(std::set<std::string>(stems.begin(), stems.end()), (std::set<std::string>{"c_slow_init", "good"}));
    EXPECT_EQ(plugin_states(pm), (std::map<std::string, bool>{{"good", true}}));

    // The limit is gone once a script has ended: Python code run later is not interrupted.
    pm.script_time_limit = 0.2;
    testing::internal::CaptureStdout();
    pm.scan_plugins();
    captured_lines();
    python::Gil gil;
    // The sleep of 0.5 seconds outlasts the 0.2 second limit, so an interrupt left armed by the
    // scan would fire during it. The loop then gives Python code in which a late one could
    // surface.
    EXPECT_NO_THROW(py::exec("import time\ntime.sleep(0.5)\nx = 0\nfor i in range(2000000): x += i"));
}

// A name config.cfg cannot hold reaches a script as ValueError; the file
// stays readable and keeps every other setting.
TEST(ScriptRuns, StoreRefusesNamesTheFileCannotHold) {
    auto cfg = fresh_config({"kept"});
    PluginManager pm(cfg.get());
    python::Gil gil;
    py::dict scope;
    scope["c"] = py::cast(cfg.get(), py::return_value_policy::reference);
    py::exec(R"(
refused = []
for key, section in [("bad\nkey", "GENERAL"), ("a=b", "GENERAL"), ("#x", "GENERAL"), ("k", "a]b"), ("k", "x\ny")]:
    try:
        c.set(key, "v", section)
    except ValueError:
        refused.append(key)
c.set("fine key", "v", "MINE")
)",
             scope);
    // One entry is added per refused call, so all five pairs raised ValueError. The key "k" is
    // listed twice because it was refused with two different sections.
    EXPECT_EQ(py::len(scope["refused"]), 5u);
    // Opened after the script ran, so it parses what is really on disk. The older setting and the
    // one accepted last must both survive the refused calls.
    ConfigManager again(config_path().string());
    EXPECT_EQ(again.get_enabled_plugins(), (std::vector<std::string>{"kept"}));
    EXPECT_EQ(again.get("fine key", "", "MINE"), "v");
}

// Depends on the manager letting go of the interpreter lock after the load. If the host thread
// kept it, the script's thread would be blocked and the count below would stay under 50.
TEST(Interpreter, ScriptThreadsRunBetweenCalls) {
    install_plugins({{"threaded.py", "threaded.py"}});
    auto cfg = fresh_config({});
    PluginManager pm(cfg.get());
    testing::internal::CaptureStdout();
    pm.load_plugins();
    captured_lines();
    ASSERT_TRUE(pm.plugins.contains("threaded"));
    // The host holds no interpreter lock here and calls no Python meanwhile:
    // the script's thread must get through all its steps on its own.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    python::Gil gil;
    EXPECT_EQ(python::as_object(pm.plugins.find("threaded")->instance).attr("steps").cast<int>(), 50);
}

TEST(Interpreter, IsolatedButKeepsTheSystemSitePackages) {
    // Set by main() before the interpreter starts: an isolated start ignores it.
    ASSERT_NE(std::getenv("PYTHONPATH"), nullptr);
    install_plugins({});
    PluginManager pm;
    python::Gil gil;
    py::module_ sys = py::module_::import("sys");
    EXPECT_EQ(sys.attr("flags").attr("isolated").cast<int>(), 1);
    std::vector<std::string> path = sys.attr("path").cast<std::vector<std::string>>();
    std::string cwd = fs::current_path().string();
    // A start that is not isolated may put an empty entry or the current folder first, and either
    // would let a stray file there replace a real module. The third check looks for the PYTHONPATH
    // folder made in main().
    for (const auto& p : path) {
        EXPECT_NE(p, "");
        EXPECT_NE(p, cwd);
        EXPECT_EQ(p.find("shadow_modules"), std::string::npos) << p;
    }
    EXPECT_EQ(sys.attr("executable").cast<std::string>(), "/usr/bin/python3");
    // main() did write this module, so the import can fail only because its folder is not on the
    // path.
    EXPECT_THROW(py::module_::import("vestrel_shadow"), py::error_already_set);
    // Debian's python3-yaml lives in the system site packages.
    EXPECT_NO_THROW(py::module_::import("yaml"));
}

TEST(Interpreter, SeesTheUsersOwnSitePackagesBeforeTheSystems) {
    install_plugins({});
    PluginManager pm;
    python::Gil gil;
    // Written by main() before the interpreter started.
    EXPECT_EQ(py::module_::import("vestrel_user_module").attr("WHERE").cast<std::string>(), "user site");
    std::vector<std::string> path = py::module_::import("sys").attr("path").cast<std::vector<std::string>>();
    const std::string user = py::module_::import("site").attr("getusersitepackages")().cast<std::string>();
    auto at = std::find(path.begin(), path.end(), user);
    // Both lookups are fatal when they miss: comparing positions with end() would say nothing
    // about which folder comes first.
    ASSERT_NE(at, path.end());
    auto system = std::find(path.begin(), path.end(), "/usr/lib/python3/dist-packages");
    ASSERT_NE(system, path.end());
    EXPECT_LT(at, system) << "a user's pip install --user wins over the system's package, as in python3";
    // Its .pth files are honoured.
    EXPECT_NE(std::find(path.begin(), path.end(), user + "/from_pth"), path.end());
}

TEST(PluginCalls, FailureMessagesAreTheExceptionsTextEvenWhenEmpty) {
    install_plugins({});
    PluginManager pm;
    python::Gil gil;
    py::dict scope;
    // Each function fails in its own way: an exception without text, one with text, and a
    // KeyError, whose text is the quoted key, so 'k' keeps its quotes.
    py::exec(R"(
def empty(window): raise RuntimeError()
def texted(window): raise ValueError("bad value")
def keyed(window): {}["k"]
)",
             scope);
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""}, {"texted", "bad value"}, {"keyed", "'k'"}};
    for (const auto& [fn, message] : cases) {
        testing::internal::CaptureStdout();
        std::optional<std::string> failure =
            pm.call_function(fn, python::as_ref(scope[fn]), python::as_ref(py::none()));
        EXPECT_EQ(captured_lines(), std::vector<std::string>{P + "Error in " + fn + ": " + message});
        // An empty message still has to be a present value. Returning nullopt for RuntimeError()
        // would look like success to the caller, though the call failed.
        EXPECT_EQ(failure, std::optional<std::string>(message));
        // The traceback names the function that raised, for the menu to print.
        EXPECT_NE(pm.last_traceback.find(std::string("in ") + fn), std::string::npos) << pm.last_traceback;
    }
    // A call that succeeds even though the function returns something: len("x") gives 1, which is
    // not reported. The name passed in is only a label for messages and need not match the
    // function.
    EXPECT_EQ(pm.call_function("fine", python::as_ref(py::module_::import("builtins").attr("len")),
                               python::as_ref(py::str("x"))),
              std::nullopt);
    // The keyed failure just before left a traceback, so an empty one shows that a successful call
    // clears it.
    EXPECT_TRUE(pm.last_traceback.empty());
}

}  // namespace

int main(int argc, char** argv) {
    // Checked before anything is written, because the rest of main() and the tests create and
    // delete files below HOME.
    if (!in_test_home()) {
        std::fprintf(stderr, "Run this test through ctest: it replaces the plug-ins folder of HOME.\n");
        return 2;
    }
    // A PYTHONPATH that a non-isolated start would honour.
    fs::path shadow = fs::temp_directory_path() / "vestrel_plugin_test_shadow_modules";
    fs::create_directories(shadow);
    std::ofstream(shadow / "vestrel_shadow.py") << "VALUE = 1\n";
    // Has to happen before the first PluginManager, since Python reads the variable only when the
    // interpreter starts. The 1 replaces any value that was already set.
    setenv("PYTHONPATH", shadow.c_str(), 1);
    // A module the user installed with pip install --user, and a .pth file there.
    fs::path user_site = fs::path(std::getenv("HOME")) / ".local" / "lib" /
                         ("python" + std::to_string(PY_MAJOR_VERSION) + "." + std::to_string(PY_MINOR_VERSION)) /
                         "site-packages";
    fs::create_directories(user_site / "from_pth");
    std::ofstream(user_site / "vestrel_user_module.py") << "WHERE = 'user site'\n";
    // Each line of a .pth file names a folder to add to the path. Python skips folders that do not
    // exist, which is why from_pth is created above although it stays empty.
    std::ofstream(user_site / "extra.pth") << (user_site / "from_pth").string() << "\n";
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
