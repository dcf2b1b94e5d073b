// SPDX-License-Identifier: GPL-3.0-or-later
// The plug-ins that ship with the program, run in the embedded interpreter
// on small live trees: each case calls the plug-in's own functions on the
// tree read from `input` and compares the tree after with `expected` (and
// what the call returned with `result`). They load through the plug-in
// manager like any user's script.
#include <pybind11/embed.h>
#include <pybind11/stl.h>

#include "tests/plugins/plugin_test_support.h"

#include "app/document/json_reader.h"
#include "app/document/json_writer.h"
#include "app/plugins/gil.h"
#include "app/plugins/interpreter.h"
#include "app/plugins/plugin_manager.h"
#include "app/plugins/tree_proxy.h"
#include "app/settings/config_manager.h"

#include <fstream>
#include <map>

namespace py = pybind11;
using namespace vestrel;
using namespace vestrel::test;

namespace {

// Each table entry below pairs a small JSON tree with a Python snippet. The parameterised test
// parses the tree into a C++ Value, hands Python a live view of it, runs the snippet against a
// newly loaded plug-in script, then writes that same Value back to text and compares it. The last
// test takes the other way in: it copies the scripts into the plug-ins folder and checks the menus
// the manager builds from them. Both need the interpreter started first, and the scripts come from
// the source tree named by VESTREL_SOURCE_DIR, which must be set.
fs::path shipped_dir() { return fs::path(std::getenv("VESTREL_SOURCE_DIR")) / "plugins"; }

// The plug-in module as the host runs it: a fresh module from the file.
py::object load_module(const std::string& stem) {
    // The caller must already hold the GIL, since this function takes no lock of its own. Nothing
    // here enters the module in sys.modules, so a second call for the same stem runs the script
    // again and module-level state set by one case does not reach the next.
    py::dict scope;
    scope["path"] = (shipped_dir() / (stem + ".py")).string();
    scope["stem"] = stem;
    // With no separate locals given, the dict is both globals and locals, so `stem` and `path` are
    // read from it and `spec` and `module` are left in it.
    py::exec(R"(
import importlib.util
spec = importlib.util.spec_from_file_location(stem, path)
module = importlib.util.module_from_spec(spec)
spec.loader.exec_module(module)
)",
             scope);
    // Converting the dict entry to py::object takes a reference of its own, which keeps the module
    // alive after `scope` is gone.
    return scope["module"];
}

// Expected trees pass through the same parser and writer as the result, so line breaks and
// indentation in the raw strings do not count as differences. The group sorting cases also need
// the order of keys to survive this round trip, or a sorted tree would look like an unsorted one.
std::string normalized(const std::string& json) { return to_json_text(parse_json_text(json)); }

// The tables fill this by position, so a new field belongs at the end and needs a default, as
// `result` has; otherwise existing entries would shift or stop compiling. An empty `result` means
// the returned value is not compared at all. It cannot be confused with a case that returns
// nothing, whose repr is "None".
struct PluginCase {
    std::string label;
    std::string module;       // file stem in plugins/
    std::string input;        // the tree, as JSON
    std::string call;         // Python with `mod`, `root` (the live tree) and `vestrel`; may set `result`
    std::string expected;     // the tree after, as JSON
    std::string result = {};  // repr(result), when the case sets one
};

// GoogleTest finds this operator through the type's namespace and prints the label for a failing
// case; without it the message would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const PluginCase& c) { return os << c.label; }

// The four INSTANTIATE_TEST_SUITE_P tables below share this fixture, and each forms a suite of its
// own.
class ShippedPlugin : public testing::TestWithParam<PluginCase> {
protected:
    // Runs once for each instantiated suite, so a full run comes here four times in one process
    // and ensure_started has to accept repeated calls.
    static void SetUpTestSuite() { ASSERT_TRUE(python::ensure_started()); }
};

// The order of the locals matters: they are destroyed in reverse, so the Python objects in `scope`
// go first while the GIL is still held, then the GIL is released, and `root` goes last, after the
// views that refer to it.
TEST_P(ShippedPlugin, ChangesTheTreeAsExpected) {
    const PluginCase& c = GetParam();
    Value root = parse_json_text(c.input);
    python::Gil gil;
    py::dict scope;
    scope["mod"] = load_module(c.module);
    // This is a view of `root` and not a converted copy: what the snippet changes through it lands
    // in the C++ Value that is written out below.
    scope["root"] = python::to_python(root);
    scope["vestrel"] = py::module_::import("vestrel");
    // Set beforehand so that the lookup after the call finds an entry even if the snippet assigns
    // none; a forgotten assignment then shows up as 'None' against the expected text.
    scope["result"] = py::none();
    try {
        // One dict serves as globals and locals. Assignments such as `result = ...` therefore stay
        // readable here, and nested comprehensions such as the one over `d.sets` can find `d` as a
        // global, which they might not with separate locals.
        py::exec(c.call, scope);
    } catch (const py::error_already_set& e) {
        // A failed `assert` inside a snippet arrives here too. FAIL returns from the test, so a
        // tree left half changed is not compared as well.
        FAIL() << e.what();
    }
    // Checked for every case that gets this far: one that must not write gives its input again as
    // the expected tree.
    EXPECT_EQ(to_json_text(root), normalized(c.expected));
    if (!c.result.empty()) {
        // Comparing the repr tells types apart as well as values: the number 1 from the text '1',
        // a tuple from a list.
        EXPECT_EQ(py::repr(scope["result"]).cast<std::string>(), c.result);
    }
}

// Builds a JSON array of records holding just a name: {"b", "a"} gives
// [{"name":"b"},{"name":"a"}], and an empty list gives []. Names go in unescaped, so they must not
// contain quotes, backslashes or control characters.
std::string names(const std::vector<std::string>& list) {
    std::string out = "[";
    // `out` is the single character "[" before the first entry, so the comma starts with the
    // second one.
    for (const std::string& n : list) out += (out.size() > 1 ? "," : "") + std::string("{\"name\":\"") + n + "\"}";
    return out + "]";
}

std::string level(const std::vector<std::string>& channel_names) {
    return "{\"_channels\":" + names(channel_names) + "}";
}

// The number here is 5,000 nines, and the one in kLongTen is exactly one more: a 1 and 5,000
// zeros. Compared as text "x1..." would come first, so only a comparison by numeric value puts
// kLongNine before kLongTen. Both exceed the 4,300 digits that Python's int() accepts from text by
// default.
const std::string kLongNine = "x" + std::string(5000, '9');
const std::string kLongTen = "x1" + std::string(5000, '0');

// In the case with mixed keys the groups stand in slots 1, 3, 5 and 6; their sorted names 2, a 9,
// A 10, b fill just those slots, so _channels stays second and _m3u_header fourth. Its assert
// checks that a view of 'A 10' taken before the sort still stands for that group afterwards.
// Sorting by number must be stable: " 2 " and "2.0" are equal and keep their input order. NaN and
// 1e400, which is too large for a double, count as having no number.
INSTANTIATE_TEST_SUITE_P(
    Sort, ShippedPlugin,
    testing::Values(
        PluginCase{"natural order, case and accents folded", "sort_channels",
                   level({"Channel 10", "channel 2", "\xc3\x89psilon", "alpha", "10", "2", "\xc3\x98re", "Beta", "zeta",
                          "Ch 3", "Ch \xd9\xa1\xd9\xa2"}),
                   "mod.sort_by_name(root)",
                   level({"2", "10", "alpha", "Beta", "Ch 3", "Ch \xd9\xa1\xd9\xa2", "channel 2", "Channel 10",
                          "\xc3\x89psilon", "\xc3\x98re", "zeta"})},
        PluginCase{"reversed", "sort_channels", level({"b 2", "A 10", "a 9", "C"}), "mod.sort_by_name(root, True)",
                   level({"C", "b 2", "A 10", "a 9"})},
        PluginCase{"numbers longer than int() takes, leading zeros", "sort_channels",
                   level({kLongTen, kLongNine, "7", "007", "x"}), "mod.sort_by_name(root)",
                   level({"007", "7", "x", kLongNine, kLongTen})},
        PluginCase{"groups (bare lists too) A-Z; _channels and keys that are no group keep their places",
                   "sort_channels",
                   R"({"b": {}, "_channels": [], "A 10": {"_channels": []}, "_m3u_header": "x", "a 9": [], "2": {}})",
                   "a = root['A 10']\nmod.sort_by_name(root)\nassert vestrel.same(a, root['A 10'])",
                   R"({"2": {}, "_channels": [], "a 9": [], "_m3u_header": "x", "A 10": {"_channels": []}, "b": {}})"},
        PluginCase{"groups Z-A", "sort_channels", R"({"a": {}, "c": {}, "b": {}, "_channels": []})",
                   "mod.sort_by_name(root, reverse=True)", R"({"c": {}, "b": {}, "a": {}, "_channels": []})"},
        PluginCase{"a bare channel list; entries that are no record and names that are no text", "sort_channels",
                   R"({"L": [{"name": "b"}, 5, {"name": 3}, {}, {"name": "a"}]})", "mod.sort_by_name(root['L'])",
                   R"({"L": [{}, {"name": 3}, {"name": "a"}, {"name": "b"}, 5]})"},
        PluginCase{"by channel number: numbers first, then the rest in their order; groups stay", "sort_channels",
                   R"({"z": {}, "a": {}, "_channels": [
                       {"name": "ten", "tvg-chno": "10"}, {"name": "none b"}, {"name": "two", "tvg-chno": " 2 "},
                       {"name": "text", "tvg-chno": "x"}, {"name": "half", "tvg-chno": "1.5"}, 4,
                       {"name": "json number", "tvg-chno": 3}, {"name": "none a"}, {"name": "nan", "tvg-chno": "NaN"},
                       {"name": "another two", "tvg-chno": "2.0"}, {"name": "huge", "tvg-chno": "1e400"}]})",
                   "mod.sort_by_number(root)",
                   R"({"z": {}, "a": {}, "_channels": [
                       {"name": "half", "tvg-chno": "1.5"}, {"name": "two", "tvg-chno": " 2 "},
                       {"name": "another two", "tvg-chno": "2.0"}, {"name": "json number", "tvg-chno": 3},
                       {"name": "ten", "tvg-chno": "10"}, {"name": "none b"}, {"name": "text", "tvg-chno": "x"},
                       4, {"name": "none a"}, {"name": "nan", "tvg-chno": "NaN"},
                       {"name": "huge", "tvg-chno": "1e400"}]})"}));

// root: two channels; Sports: a copy of the first by URL, two sharing tvg-id
// and name; News: one sharing a URL with the second of those (so all three
// are one set); Empty: URL and tvg-id missing or blank (never equal).
const std::string kDuplicateTree = R"({
  "Sports": {"_channels": [
     {"name": "A again", "url": " http://a "},
     {"name": "C", "tvg-id": "c.id", "url": "http://c1"},
     {"name": "C", "tvg-id": "c.id", "url": "http://c2"}],
   "Deep": {"_channels": [{"name": "B copy", "url": "http://b"}]}},
  "_channels": [{"name": "A", "url": "http://a"}, {"name": "B", "url": "http://b"}],
  "News": {"_channels": [{"name": "C elsewhere", "url": "http://c2"}]},
  "Empty": {"_channels": [{"name": "x", "url": ""}, {"name": "x", "url": " "}, {"name": "x", "tvg-id": ""}, {"name": "x"}]}
})";

// What is left of 1,100 copies of a channel, each followed by one without a
// URL or tvg-id (never a duplicate).
const std::string kManyRemoved = [] {
    // Starts with the one copy that stays; the loop appends the 1,100 others, each with its own
    // leading comma. Of the 2,200 entries the case creates, 1,099 go and 1,101 remain.
    std::string out = R"({"L": [{"name": "t", "url": "u"})";
    for (int i = 0; i < 1100; ++i) out += R"(, {"name": "other"})";
    return out + "]}";
}();

// Sets are joined through shared members: c1 and the News channel have no URL or tvg-id in common,
// but c2 matches both, so the three form one set. An entry is a pair of group path and row, with
// () for the top level. Removing therefore takes rows 0 and 2 from Sports, keeps row 1 as the
// first of its set, and empties Deep and News, which gives the counts 2, 1 and 1.
INSTANTIATE_TEST_SUITE_P(
    Duplicates, ShippedPlugin,
    testing::Values(
        PluginCase{"sets across the tree, in tree order (a level's own channels before its groups')", "duplicates",
                   kDuplicateTree,
                   "d = mod.Duplicates(root)\n"
                   "result = [[d.entries[i] for i in s] for s in d.sets]",
                   kDuplicateTree,
                   "[[((), 0), (('Sports',), 0)], [((), 1), (('Sports', 'Deep'), 0)], "
                   "[(('Sports',), 1), (('Sports',), 2), (('News',), 0)]]"},
        PluginCase{"remove all but the first", "duplicates", kDuplicateTree, "result = mod.remove_all_but_first(root)",
                   R"({
  "Sports": {"_channels": [{"name": "C", "tvg-id": "c.id", "url": "http://c1"}], "Deep": {"_channels": []}},
  "_channels": [{"name": "A", "url": "http://a"}, {"name": "B", "url": "http://b"}],
  "News": {"_channels": []},
  "Empty": {"_channels": [{"name": "x", "url": ""}, {"name": "x", "url": " "}, {"name": "x", "tvg-id": ""}, {"name": "x"}]}
})",
                   "{('Sports',): 2, ('Sports', 'Deep'): 1, ('News',): 1}"},
        PluginCase{"selection of a level and where the copies are", "duplicates", kDuplicateTree,
                   "d = mod.Duplicates(root)\n"
                   "here, elsewhere = mod.select_in_level(d, ('Sports',))\n"
                   "result = (here, mod.describe_paths(elsewhere))",
                   kDuplicateTree, "([0, 1, 2], '(top level) (1), News (1)')"},
        PluginCase{"exact twins in one level, a bare list level, entries that are no record", "duplicates",
                   R"({"L": [{"name": "t", "url": "u"}, 7, {"name": "t", "url": "u"}, {"name": "t", "url": "u"}]})",
                   "result = mod.remove_all_but_first(root)", R"({"L": [{"name": "t", "url": "u"}, 7]})",
                   "{('L',): 2}"},
        PluginCase{"nothing repeats", "duplicates", R"({"_channels": [{"name": "a", "url": "1"}, {"name": "a"}]})",
                   "result = mod.remove_all_but_first(root)",
                   R"({"_channels": [{"name": "a", "url": "1"}, {"name": "a"}]})", "{}"},
        PluginCase{"many in one level go in one slice assignment, the rest in order", "duplicates", R"({"L": []})",
                   "root['L'] = [{'name': 't', 'url': 'u'}, {'name': 'other'}] * 1100\n"
                   "result = mod.remove_all_but_first(root)",
                   kManyRemoved, "{('L',): 1099}"}));

// Holds a trap for each rule: `_unique_id` contains HD but must stay, `tvg-chno` is a JSON number,
// "Sport hd" matches only when case is ignored, one entry is not a record, and one group is a bare
// list.
const std::string kReplaceTree = R"({
  "_channels": [
    {"name": "News HD", "url": "http://x/hd/1", "tvg-chno": 5, "_unique_id": "::News HD::http://x/hd/1"},
    {"name": "Sport hd", "url": "http://x/2"}],
  "G": {"_channels": [{"name": "Film HD", "tvg-name": "Film HD"}, "not a record"]},
  "Bare": [{"name": "Bare HD"}]
})";

// The count of 6 is made of fields, not channels: name and url of News HD, the name of Sport hd,
// name and tvg-name of Film HD, and the name in Bare. Snippets work in two steps, plan and then
// apply, so an error while planning leaves the tree as it was. In the time limit case the final
// sleep of 0.7 s outlasts the 0.5 s limit on purpose: an alarm still pending would go off there
// and, with the default handler back in place, end the whole process.
INSTANTIATE_TEST_SUITE_P(
    FindReplace, ShippedPlugin,
    testing::Values(
        PluginCase{"plain text in names of the level", "find_replace", kReplaceTree,
                   "changes = mod.plan([mod.level_channels(root)], 'name', mod.make_replacer(' HD', ''))\n"
                   "mod.apply(changes)\nresult = len(changes)",
                   R"({
  "_channels": [
    {"name": "News", "url": "http://x/hd/1", "tvg-chno": 5, "_unique_id": "::News HD::http://x/hd/1"},
    {"name": "Sport hd", "url": "http://x/2"}],
  "G": {"_channels": [{"name": "Film HD", "tvg-name": "Film HD"}, "not a record"]},
  "Bare": [{"name": "Bare HD"}]
})",
                   "1"},
        PluginCase{"ignoring case, every text field, the whole tree; the program's own fields and numbers left",
                   "find_replace", kReplaceTree,
                   "changes = mod.plan(mod.channel_lists(root), '*', mod.make_replacer('hd', 'SD', ignore_case=True))\n"
                   "mod.apply(changes)\nresult = len(changes)",
                   R"({
  "_channels": [
    {"name": "News SD", "url": "http://x/SD/1", "tvg-chno": 5, "_unique_id": "::News HD::http://x/hd/1"},
    {"name": "Sport SD", "url": "http://x/2"}],
  "G": {"_channels": [{"name": "Film SD", "tvg-name": "Film SD"}, "not a record"]},
  "Bare": [{"name": "Bare SD"}]
})",
                   "6"},
        PluginCase{
            "the same with a regular expression (each field on its own)", "find_replace", kReplaceTree,
            "changes = mod.plan(mod.channel_lists(root), '*', mod.make_replacer(r'\\bhd\\b', 'SD', True, True))\n"
            "mod.apply(changes)\nresult = len(changes)",
            R"({
  "_channels": [
    {"name": "News SD", "url": "http://x/SD/1", "tvg-chno": 5, "_unique_id": "::News HD::http://x/hd/1"},
    {"name": "Sport SD", "url": "http://x/2"}],
  "G": {"_channels": [{"name": "Film SD", "tvg-name": "Film SD"}, "not a record"]},
  "Bare": [{"name": "Bare SD"}]
})",
            "6"},
        PluginCase{
            "a regular expression with a group, in one other field", "find_replace", kReplaceTree,
            "mod.apply(mod.plan(mod.channel_lists(root), 'url', mod.make_replacer(r'/(\\d+)$', r'/ch\\1', True)))",
            R"({
  "_channels": [
    {"name": "News HD", "url": "http://x/hd/ch1", "tvg-chno": 5, "_unique_id": "::News HD::http://x/hd/1"},
    {"name": "Sport hd", "url": "http://x/ch2"}],
  "G": {"_channels": [{"name": "Film HD", "tvg-name": "Film HD"}, "not a record"]},
  "Bare": [{"name": "Bare HD"}]
})"},
        PluginCase{"planning writes nothing; the summary counts fields and channels", "find_replace", kReplaceTree,
                   "changes = mod.plan(mod.channel_lists(root), '*', mod.make_replacer('Film', 'Movie'))\n"
                   "result = mod.summary(changes, limit=1)",
                   kReplaceTree, "\"2 fields in 1 channel would change, for example:\\nname: 'Film HD' → 'Movie HD'\""},
        PluginCase{"regular expression special characters are plain text when not asked for", "find_replace",
                   R"j({"_channels": [{"name": "a.b (1)"}, {"name": "axb 1"}]})j",
                   "mod.apply(mod.plan([mod.level_channels(root)], 'name', mod.make_replacer('.b (1)', '!')))",
                   R"({"_channels": [{"name": "a!"}, {"name": "axb 1"}]})"},
        PluginCase{"a bad expression and a bad group reference raise re.error before anything is written",
                   "find_replace", kReplaceTree,
                   "import re\n"
                   "result = []\n"
                   "for find, repl in (('(unclosed', 'x'), ('HD', r'\\1')):\n"
                   "    try:\n"
                   "        mod.apply(mod.plan(mod.channel_lists(root), 'name', mod.make_replacer(find, repl, True)))\n"
                   "    except re.error as e:\n"
                   "        result.append(type(e).__name__)",
                   kReplaceTree, "['error', 'error']"},
        // (a+)+$ on 40 a's and a b would take hours inside the expression
        // engine; the limit stops it, and the tree stays as it was.
        PluginCase{
            "an expression that runs past the time limit is stopped, nothing written", "find_replace",
            R"({"_channels": [{"name": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab"}, {"name": "a"}]})",
            "import time\n"
            "started = time.monotonic()\n"
            "try:\n"
            "    with mod.time_limit(0.5):\n"
            "        mod.apply(mod.plan(mod.channel_lists(root), 'name', mod.make_replacer(r'(a+)+$', 'x', True)))\n"
            "    result = 'finished'\n"
            "except mod.TooSlow:\n"
            "    result = 0.5 <= time.monotonic() - started < 3\n"
            "import signal\n"
            "assert signal.getsignal(signal.SIGALRM) in (signal.SIG_DFL, None), 'the alarm handler is put back'\n"
            "with mod.time_limit(0.5):\n"
            "    mod.apply(mod.plan(mod.channel_lists(root), 'name', mod.make_replacer(r'^a$', 'x', True)))\n"
            "time.sleep(0.7)  # the limit ended with its block: no late alarm",
            R"({"_channels": [{"name": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab"}, {"name": "x"}]})", "True"}));

// Numbers are written as text even where the start is an integer, and an existing one is replaced:
// "7" becomes "100". The "x" between the records uses up no number, so the next record gets 101,
// and the returned count is 3 for four entries.
INSTANTIATE_TEST_SUITE_P(
    Renumber, ShippedPlugin,
    testing::Values(
        PluginCase{"from a start number in row order; entries that are no record take none", "renumber",
                   R"({"_channels": [{"name": "b", "tvg-chno": "7"}, "x", {"name": "a"}, {"name": "c"}]})",
                   "result = mod.renumber(mod.level_channels(root), 100)",
                   R"({"_channels": [{"name": "b", "tvg-chno": "100"}, "x", {"name": "a", "tvg-chno": "101"},
                                  {"name": "c", "tvg-chno": "102"}]})",
                   "3"},
        PluginCase{"a bare list, negative start", "renumber", R"({"L": [{"name": "a"}, {"name": "b"}]})",
                   "result = mod.renumber(root['L'], -1)",
                   R"({"L": [{"name": "a", "tvg-chno": "-1"}, {"name": "b", "tvg-chno": "0"}]})", "2"}));

// Every shipped script that is there loads as a plug-in with its menu.
TEST(ShippedPlugins, LoadThroughThePluginManagerWithTheirMenus) {
    // This test is outside the ShippedPlugin fixture, so it must start the interpreter itself, for
    // instance when it is run alone through a filter.
    ASSERT_TRUE(python::ensure_started());
    // The folder is emptied first because the menus are compared as a whole: a script left by an
    // earlier run would add a menu and fail the test.
    const fs::path dir = get_plugins_dir();
    for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
    // This list and `expected` below have to change together when a script is added, removed or
    // given other menu entries.
    for (const char* name : {"sort_channels.py", "duplicates.py", "find_replace.py", "renumber.py"})
        fs::copy_file(shipped_dir() / name, dir / name);
    // Settings saved by an earlier run could carry switched-on plug-ins over and upset the check
    // at the end that they start switched off.
    fs::remove(fs::path(std::getenv("HOME")) / "shipped-test.cfg");
    ConfigManager config((fs::path(std::getenv("HOME")) / "shipped-test.cfg").string());
    // The manager keeps to the config through a pointer, so `config` is declared first and is
    // destroyed after it.
    PluginManager manager(&config);
    testing::internal::CaptureStdout();
    manager.load_plugins();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;
    std::map<std::string, std::vector<std::string>> menus;
    // Collects function names under the key the manager uses for each plug-in, which is its menu
    // path. The order of functions within a menu is part of the comparison; the order of the
    // plug-ins is not, since the map sorts them.
    for (const std::string& name : manager.plugins.keys())
        for (const PluginFunction& f : manager.get_functions(name)) menus[name].push_back(f.name);
    // "Name Z–A" is split into two literals because a hex escape takes in as many hex digits as
    // follow: in "\x93A" the A would become part of the number. Z is no hex digit, so "Name A–Z"
    // needs no split.
    const std::map<std::string, std::vector<std::string>> expected = {
        {"Tools/Sort",
         {"Name A\xe2\x80\x93Z",
          "Name Z\xe2\x80\x93"
          "A",
          "Channel number"}},
        {"Tools/Duplicates", {"Select", "Remove all but the first"}},
        {"Tools/Find and replace", {"In this level\xe2\x80\xa6", "In the whole playlist\xe2\x80\xa6"}},
        {"Tools/Renumber", {"Channel numbers\xe2\x80\xa6"}},
    };
    EXPECT_EQ(menus, expected);
    // Shipped plug-ins start switched off.
    for (const auto& [name, entry] : manager.plugins) EXPECT_FALSE(entry.active) << name;
}

}  // namespace

// The check comes before GoogleTest starts, so outside the test home no test gets to delete
// anything from the user's real plug-ins folder. The exit code 2 keeps such a run from passing as
// a success.
int main(int argc, char** argv) {
    if (!in_test_home()) {
        std::fprintf(stderr, "Run this test through ctest: it replaces the plug-ins folder of HOME.\n");
        return 2;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
