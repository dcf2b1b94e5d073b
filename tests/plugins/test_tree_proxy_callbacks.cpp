// SPDX-License-Identifier: GPL-3.0-or-later
// Tree proxy operations that run the script's own code half-way: generators,
// mappings converted through keys() and [k], sort keys, __index__. Each case
// runs once against plain Python containers and once against the live tree,
// and both must end the same way (result or exception type, and the
// contents left behind), without touching freed or stale entries.
//
// The tree converts a plain value before it stores or compares it, so the
// plain side gets the same conversion (`conv`); the tree side passes the
// value as it is and converts it itself.
#include <pybind11/embed.h>

#include <gtest/gtest.h>

#include "app/plugins/gil.h"
#include "app/plugins/interpreter.h"
#include "app/plugins/tree_proxy.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
namespace py = pybind11;
using namespace vestrel;

namespace {

// Python code put in front of each case. outcome() runs the case and turns its result and the
// final contents of c and d into one repr, so two runs can be compared as plain text. An exception
// is reduced to its type name; a case that cares about the wording catches it and returns str(e).
// The helper classes change the container from inside keys(), [k] or __index__, which is the
// moment an implementation might still hold an old index or entry. vestrel is not imported here,
// so the caller has to put it in the scope.
const char* kHarness = R"(
import collections.abc as abc

def plain_of(v):
    # What the tree stores for a plain value (keys() then [k] for mappings).
    if isinstance(v, (str, bytes)):
        return v
    if isinstance(v, abc.Mapping):
        return {k: plain_of(v[k]) for k in v.keys()}
    if isinstance(v, (abc.Sequence, abc.Iterator)):
        return [plain_of(x) for x in v]
    return v

def same(v):
    return v

def empty(t):
    # del t[:] lets the tree's list free its storage, so a stale entry is
    # freed memory, not just a cleared one.
    if isinstance(t, abc.MutableSequence):
        del t[:]
    else:
        t.clear()

class Emptying(abc.Mapping):
    # Empties `target` from the methods the tree and plain Python both call.
    def __init__(self, target, key="name", value="x"):
        self.t, self.k, self.v = target, key, value
    def keys(self):
        empty(self.t)
        return [self.k]
    def __getitem__(self, k):
        empty(self.t)
        return self.v
    def __iter__(self):
        empty(self.t)
        return iter([self.k])
    def __len__(self):
        return 1

class Filling(abc.Mapping):
    # Puts key "k" into `target` while it is read.
    def __init__(self, target):
        self.t = target
    def keys(self):
        self.t["k"] = "set while converting"
        return ["name"]
    def __getitem__(self, k):
        return "v"
    def __iter__(self):
        return iter(self.keys())
    def __len__(self):
        return 1

class EmptyingSeq(abc.Sequence):
    def __init__(self, target):
        self.t = target
    def __getitem__(self, i):
        if i >= 2:
            raise IndexError(i)
        empty(self.t)
        return {"name": "x"}
    def __len__(self):
        return 2

class Index:
    # An index whose __index__ empties the list.
    def __init__(self, target, n):
        self.t, self.n = target, n
    def __index__(self):
        empty(self.t)
        return self.n

def shape(v):
    # Plain data by value; any other object by its type (its repr holds an address).
    if v is None or type(v) in (bool, int, float, str, dict, list, tuple, vestrel.TreeDict, vestrel.TreeList):
        return vestrel.to_plain(v)
    return type(v).__name__

def outcome(run, c, d, conv):
    try:
        result = ("returned", shape(run(c, d, conv)))
    except Exception as e:
        result = ("raised", type(e).__name__)
    return repr((result, vestrel.to_plain(c), vestrel.to_plain(d)))
)";

// One script body to run on both kinds of container. The label ends up in the test's name, so it
// has to be unique and made of letters, digits and underscores.
struct HostileCase {
    std::string label;
    // Written without outer indentation, as the test adds it. The body may use return, in which
    // case the value is compared too; otherwise the result is None and the contents left in c and
    // d decide. conv has to be called where the tree would convert a value, or the two sides would
    // run the script's code at different moments.
    std::string body;  // the body of run(c, d, conv); c a list of 50 records, d a record
};

// Lets GoogleTest name a failing case by its label instead of dumping the struct's bytes.
std::ostream& operator<<(std::ostream& os, const HostileCase& c) { return os << c.label; }

Value tree_with_channels(int channels = 50) {
    Value root = Value::new_map();
    Value chans = Value::new_list();
    for (int i = 0; i < channels; ++i) {
        Value ch = Value::new_map();
        ch.map()->set("name", Value("ch" + std::to_string(i)));
        ch.map()->set("url", Value("http://" + std::to_string(i)));
        chans.list()->push_back(ch);
    }
    root.map()->set("_channels", chans);
    // A single record outside the channel list, handed to the cases as d. Since it is not an item
    // of c, a case can empty one of them and still show that the other kept its contents.
    Value level = Value::new_map();
    level.map()->set("name", Value("A"));
    level.map()->set("url", Value("http://a"));
    root.map()->set("level", level);
    return root;
}

class TreeProxyCallbacks : public testing::TestWithParam<HostileCase> {
protected:
    // Starts the interpreter once for the suite, before a case takes the GIL.
    static void SetUpTestSuite() { ASSERT_TRUE(python::ensure_started()); }
};

// Builds a function from the case's body, calls it on plain containers and on proxies with the
// same contents, and expects the two reports to be identical. Python's own behaviour is thus the
// reference, so the table holds no expected results to keep up to date.
TEST_P(TreeProxyCallbacks, EndsAsPlainPythonDoes) {
    const HostileCase& hc = GetParam();
    // Taken before scope exists and released after it is gone, because dropping the references in
    // scope also needs the lock.
    python::Gil gil;
    py::dict scope;
    scope["__builtins__"] = py::module_::import("builtins");
    // The harness calls vestrel.to_plain and names the proxy types in shape(), so the module has
    // to be in scope by the time outcome() runs.
    scope["vestrel"] = py::module_::import("vestrel");
    std::string body;
    // Indents each line by four spaces so that the body fits under "def run". For "a\nb" (3
    // characters) the first pass takes 0 to 1 and moves start to 2, the second takes 2 to 3 and
    // moves start to 4, which ends the loop. An empty body would give a function without
    // statements, which Python rejects, so a case needs at least one line.
    for (std::size_t start = 0; start < hc.body.size();) {
        std::size_t end = hc.body.find('\n', start);
        // The last line has no newline after it. Without this, end + 1 would wrap from npos to 0
        // and the loop would begin again at the first line for ever.
        if (end == std::string::npos) end = hc.body.size();
        body += "    " + hc.body.substr(start, end - start) + "\n";
        start = end + 1;
    }
    // Kept outside the try block so that the comparison at the end can still read them after the
    // Python part is done.
    std::string plain, tree;
    try {
        // The harness and the function are compiled as one text in one scope, so the body can use
        // Emptying, Index and the others directly. A syntax error in a body also surfaces here and
        // is reported as a failure of that case.
        py::exec(std::string(kHarness) + "def run(c, d, conv):\n" + body, scope);
        // A new tree for each case, since nearly all of them change or empty it.
        Value root = tree_with_channels();
        scope["data"] = python::to_python(root);
        // Has to be taken before either run. It is a separate copy in plain dicts and lists, so
        // the first run cannot disturb the tree that the second one works on.
        scope["plain_data"] = python::to_plain(root);
        // The plain run passes plain_of as conv and the tree run passes same, which returns its
        // argument unchanged, because the proxies do that conversion themselves. setdefault finds
        // _channels already present, so it returns the live list and the empty default goes
        // unused; this also puts setdefault's return value to the test, as changes through it must
        // reach the tree.
        py::exec(R"(
plain_result = outcome(run, plain_data["_channels"], plain_data["level"], plain_of)
tree_result = outcome(run, data.setdefault("_channels", []), data["level"], same)
)",
                 scope);
        // Copied into C++ strings here, so the comparison below needs no Python object.
        plain = scope["plain_result"].cast<std::string>();
        tree = scope["tree_result"].cast<std::string>();
    } catch (const py::error_already_set& e) {
        // Reached for errors outside the case itself, such as a body that does not compile.
        // Ordinary exceptions raised by the body are caught in outcome() and become part of its
        // report.
        FAIL() << e.what();
    }
    // One comparison covers the returned value or exception type and what is left in both
    // containers. On a mismatch GoogleTest prints both texts, which shows where the tree went
    // another way.
    EXPECT_EQ(tree, plain);
}

// The body says what happens and plain Python says what is right. Two examples: "c[::25] = 'ab'"
// selects positions 0 and 25 of the 50 records, so two characters fit and 'abc' raises ValueError.
// In slice_from_generator_that_empties the list is emptied while the value is read, so bounds 1
// and 3 no longer exist and the one yielded record is all that remains. A case whose outcome
// depends on the Python version needs no special handling, since both sides run in the same
// interpreter.
INSTANTIATE_TEST_SUITE_P(
    Cases, TreeProxyCallbacks,
    testing::Values(
        // Slices assigned from generators that change the list first.
        HostileCase{"slice_from_generator_that_empties", R"(def g():
    del c[:]
    yield {"name": "g"}
c[1:3] = g())"},
        HostileCase{"negative_slice_from_generator_that_refills", R"(def g():
    del c[:]
    c.extend([{"name": str(i)} for i in range(10)])
    yield {"name": "g"}
c[-3:-1] = g())"},
        HostileCase{"extended_slice_from_generator_that_shrinks", R"(def g():
    del c[5:]
    yield from ({"name": str(i)} for i in range(5))
c[40::2] = conv(g()))"},
        // Plain slices take the value as Python's list does (the slice fitted
        // before or after the value is read, as the running version does it).
        HostileCase{"slice_below_the_list_from_generator_that_shrinks", R"(def g():
    del c[2:]
    yield {"name": "g"}
    yield 2
c[-6:-87] = g())"},
        HostileCase{"slice_past_the_end_from_generator_that_grows", R"(def g():
    c.extend({"name": "new" + str(i)} for i in range(20))
    yield {"name": "g"}
c[60:70] = g())"},
        HostileCase{"reversed_slice_from_generator_that_shrinks", R"(def g():
    del c[10:]
    yield from ({"name": str(i)} for i in range(3))
c[8:3] = g())"},
        HostileCase{"slice_from_list_whose_conversion_shrinks", R"(class Cut(abc.Mapping):
    def keys(self):
        del c[10:]
        return ["name"]
    def __getitem__(self, k):
        return "cut"
    def __iter__(self):
        return iter(self.keys())
    def __len__(self):
        return 1
c[-3:-1] = conv([Cut()]))"},
        // Extended slices: the value is read first, then the slice is fitted
        // to what is left of the list.
        HostileCase{"step_2_from_generator_that_shrinks", R"(def g():
    del c[10:]
    yield from ({"name": str(i)} for i in range(5))
c[::2] = conv(g()))"},
        HostileCase{"step_2_from_generator_that_grows", R"(def g():
    c.extend({"name": "new" + str(i)} for i in range(10))
    yield from ({"name": str(i)} for i in range(30))
c[::2] = conv(g()))"},
        HostileCase{"step_minus_1_from_generator_that_shrinks", R"(def g():
    del c[3:]
    yield from ({"name": str(i)} for i in range(3))
c[::-1] = conv(g()))"},
        HostileCase{"step_minus_2_out_of_range_from_generator_that_shrinks", R"(def g():
    del c[6:]
    yield from ({"name": str(i)} for i in range(3))
c[100:-100:-2] = conv(g()))"},
        HostileCase{"step_2_from_generator_that_clears", R"(def g():
    c.clear()
    return
    yield
c[1::2] = conv(g()))"},
        HostileCase{"step_minus_2_sizes_in_the_message", R"(def g():
    del c[7:]
    yield from ({"name": str(i)} for i in range(25))
try:
    c[::-2] = conv(g())
except ValueError as e:
    return str(e))"},
        HostileCase{"not_iterable_to_slices_message", R"(out = []
for s in (slice(0, 2), slice(0, 4, 2), slice(None, None, -1)):
    try:
        c[s] = 5
    except TypeError as e:
        out.append(str(e))
return out)"},
        // Deletion: the bounds' __index__ runs first, the slice is fitted after.
        HostileCase{"delete_slices_whose_bound_shrinks", R"(class Cut:
    def __index__(self):
        del c[10:]
        return -3
del c[Cut():1:-2]
del c[Cut():100:1]
del c[-100:Cut():3])"},
        // A start below the list with a negative step: an empty extended slice.
        HostileCase{"extended_slice_starting_below_the_list", "del c[8:]\nc[-113:-2:-2] = [{'name': 'x'}]"},
        HostileCase{"extended_slice_starting_below_the_list_empty", "del c[8:]\nc[-113:-2:-2] = []"},
        HostileCase{"slice_bound_whose_index_empties", "return c[1:Index(c, 10)]"},
        HostileCase{"slice_delete_bound_whose_index_empties", "del c[0:Index(c, 10)]"},
        HostileCase{"slice_assign_bound_whose_index_empties", "c[0:Index(c, 10)] = [{'name': 'n'}]"},
        HostileCase{"item_whose_index_empties", "return c[Index(c, 3)]"},
        // Sort keys that change the list: plain lists look empty while they sort.
        HostileCase{"sort_key_that_empties", "c.sort(key=lambda ch: (c.clear(), ch['name'])[1])"},
        HostileCase{"sort_key_that_appends", "c.sort(key=lambda ch: (c.append({}), ch['name'])[1])"},
        HostileCase{"sort_key_that_appends_then_fails", R"(def k(ch):
    c.append({"name": "late"})
    if ch["name"] == "ch7":
        raise KeyError("boom")
    return ch["name"]
c.sort(key=k, reverse=True))"},
        HostileCase{"sort_key_sees_the_length", "c.sort(key=lambda ch: (len(c), ch['name']))"},
        HostileCase{"sort_key_that_appends_and_removes",
                    "c.sort(key=lambda ch: (c.append({}), c.pop(), ch['name'])[2])"},
        // A comparison that fails halfway leaves the order the sort had reached.
        HostileCase{"sort_whose_comparison_fails", R"(def k(ch):
    i = int(ch["name"][2:])
    return None if i == 45 else i * 7 % 50
c.sort(key=k))"},
        HostileCase{"sort_reversed_whose_comparison_fails",
                    "c.sort(key=lambda ch: None if ch['name'] == 'ch7' else ch['name'], reverse=True)"},
        HostileCase{"sort_without_key_whose_comparison_fails", "c[:] = [3, 1, 2, None, 0, 5]\nc.sort()"},
        HostileCase{"sort_compare_that_empties", R"(class K:
    def __init__(self, n):
        self.n = n
    def __lt__(self, other):
        c.clear()
        return self.n < other.n
c.sort(key=lambda ch: K(ch["name"])))"},
        // Mappings whose conversion empties the list being searched or written.
        HostileCase{"index_of_mapping_that_empties", "return c.index(conv(Emptying(c)))"},
        HostileCase{"index_of_equal_mapping_that_empties", "return c.index(conv(Emptying(c, 'name', 'ch3')))"},
        HostileCase{"contains_mapping_that_empties", "return conv(Emptying(c)) in c"},
        HostileCase{"remove_mapping_that_empties", "c.remove(conv(Emptying(c)))"},
        HostileCase{"count_mapping_that_empties", "return c.count(conv(Emptying(c)))"},
        HostileCase{"set_item_to_mapping_that_empties", "c[40] = conv(Emptying(c))"},
        HostileCase{"set_negative_item_to_mapping_that_empties", "c[-1] = conv(Emptying(c))"},
        HostileCase{"insert_mapping_that_empties", "c.insert(40, conv(Emptying(c)))"},
        HostileCase{"append_mapping_that_empties", "c.append(conv(Emptying(c)))"},
        HostileCase{"equal_to_sequence_that_empties", "return c == conv(EmptyingSeq(c))"},
        HostileCase{"extend_from_generator_that_empties", R"(def g():
    yield {"name": "first"}
    del c[:]
    yield {"name": "second"}
c.extend(g()))"},
        HostileCase{"add_in_place_from_generator_that_empties", R"(def g():
    yield {"name": "first"}
    del c[1:]
    yield {"name": "second"}
c += g())"},
        HostileCase{"extend_from_itself", "c.extend(c)"},
        // Subclasses of list and tuple with their own __iter__ are read as they yield.
        HostileCase{"extend_from_list_subclass_that_empties", R"(class Lazy(list):
    def __iter__(self):
        yield {"name": "first"}
        del c[:]
        yield {"name": "second"}
c.extend(Lazy()))"},
        HostileCase{"add_in_place_from_tuple_subclass_that_shrinks", R"(class Lazy(tuple):
    def __iter__(self):
        yield {"name": "first"}
        del c[3:]
        yield {"name": "second"}
c += Lazy())"},
        HostileCase{"extend_from_generator_that_fails_halfway", R"(def g():
    yield {"name": "first"}
    del c[:1]
    raise KeyError("boom")
c.extend(g()))"},
        HostileCase{"extend_from_list_of_mappings_that_empty", "c.extend([conv(Emptying(c)), {'name': 'y'}])"},
        // Indexes outside the machine's integer size.
        HostileCase{"huge_index_read", "return c[10**20]"}, HostileCase{"huge_index_write", "c[10**20] = 1"},
        HostileCase{"huge_index_delete", "del c[-10**20]"}, HostileCase{"huge_pop", "return c.pop(10**20)"},
        HostileCase{"huge_insert", "c.insert(-10**20, {'name': 'first'})"},
        HostileCase{"huge_index_bounds", "return c.index(c[3], -10**20, 10**20)"},
        HostileCase{"text_index", "return c['0']"},
        // A generator is no item of any list: searched for, it is not iterated.
        HostileCase{"generator_searched_for", R"(def g():
    del c[:]
    yield {"name": "ch0"}
return (g() in c, c.count(g()), c == g(), d == g(), c[0] == g()))"},
        HostileCase{"index_of_generator", "return c.index(x for x in c)"},
        HostileCase{"remove_generator", "c.remove(x for x in c)"},
        // A text assigned to a slice is the sequence of its characters.
        HostileCase{"text_to_extended_slice", "c[::25] = 'ab'"},
        HostileCase{"text_to_negative_extended_slice", "c[-1:-4:-2] = 'yz'"},
        HostileCase{"text_of_the_wrong_length_to_extended_slice", "c[::25] = 'abc'"},
        HostileCase{"text_to_slice", "c[1:3] = 'xyz'"},
        // Mapping operations.
        HostileCase{"setdefault_whose_default_sets_the_key", "return d.setdefault('k', conv(Filling(d)))"},
        HostileCase{"setdefault_whose_default_empties", "return d.setdefault('k', conv(Emptying(d)))"},
        HostileCase{"pop_default_is_returned_untouched", "return d.pop('missing', Emptying(d))"},
        HostileCase{"update_from_mapping_that_empties", "d.update(Emptying(d, 'name', conv(Emptying(c))))"},
        HostileCase{"update_from_mapping_with_lazy_keys", R"(class Lazy(abc.Mapping):
    def keys(self):
        for k in ("a", "b"):
            d.clear()
            yield k
    def __getitem__(self, k):
        return conv(Emptying(d, k, k))
    def __iter__(self):
        return self.keys()
    def __len__(self):
        return 2
d.update(Lazy()))"},
        HostileCase{"update_from_pairs", "d.update([['a', 1], ('b', conv(Emptying(c)))], c='kw')"},
        HostileCase{"update_from_bad_pair", "d.update([1])"},
        HostileCase{"update_from_long_pair", "d.update([[1, 2, 3]])"},
        HostileCase{"set_key_to_mapping_that_fills", "d['k'] = conv(Filling(d))"},
        HostileCase{"equal_to_mapping_that_empties", "return d == conv(Emptying(d, 'name', 'A'))"},
        HostileCase{"record_equal_to_mapping_that_empties_the_list", "return c[0] == conv(Emptying(c, 'name', 'ch0'))"},
        // The standard protocol operations scripts use on dicts and lists.
        HostileCase{"views_with_set_operations", R"(k, i, v = d.keys(), d.items(), d.values()
return (sorted(k - {"url"}), sorted(k | {"x"}), sorted(k & {"name", "y"}), sorted(k ^ {"name", "z"}),
        k == {"name", "url"}, k <= {"name", "url", "q"}, k.isdisjoint({"q"}), "name" in k,
        ("name", "A") in i, sorted(i - {("url", "http://a")}), list(v), "A" in v,
        len(k), len(i), repr(k), repr(i), repr(v), list(reversed(d)), list(k), list(i)))"},
        HostileCase{"views_follow_the_mapping", R"(k = d.keys()
d["late"] = 1
del d["url"]
return list(k), list(d.items()))"},
        HostileCase{"merge_operators", R"(m = d | {"x": 1, "name": "B"}
r = {"z": 0, "name": "Z"} | d
d |= {"y": 2}
d |= [("w", 3)]
return m, r, type(m).__name__, type(r).__name__, d)"},
        HostileCase{"merge_with_a_list_is_refused", R"(try:
    d | [1]
except TypeError as e:
    return "refused"
)"},
        HostileCase{"concatenation_and_repetition", R"(x = c + [{"name": "n"}]
y = [{"name": "p"}] + c
z = c[:2] * 2
w = 3 * c[:1]
c *= 2
return (len(x), x[-1], len(y), y[0], [e["name"] for e in z], len(w), len(c), c[50] == c[0],
        [e["name"] for e in reversed(c)][:2], type(x).__name__))"},
        HostileCase{"concatenation_with_a_tuple_is_refused", R"(try:
    c + ()
except TypeError:
    return "refused")"},
        HostileCase{"equality_against_plain_containers",
                    R"(return (d == {"name": "A", "url": "http://a"}, {"name": "A", "url": "http://a"} == d,
        d != {"name": "A"}, c == [dict(e) for e in c], [dict(e) for e in c] == c, c[:1] == [c[0]],
        c == tuple(c), d.copy() == d, c.copy() == c))"},
        HostileCase{"repr_and_pprint", R"(import pprint
return repr(d), str(c[:2]), pprint.pformat(d), pprint.pformat(c), pprint.pformat({"level": d, "list": c[:3]}, width=30))"},
        HostileCase{"csv_dict_writer", R"(import csv, io
s = io.StringIO()
w = csv.DictWriter(s, fieldnames=["name", "url"])
w.writeheader()
w.writerows(c[:3])
w.writerow(d)
try:
    csv.DictWriter(io.StringIO(), fieldnames=["name"]).writerow(d)
except ValueError as e:
    return s.getvalue(), str(e))"},
        HostileCase{"json_copy_pickle", R"(import copy, json, pickle
return (json.dumps(d), json.loads(json.dumps(c)) == c, copy.copy(d) == d, copy.deepcopy(c) == c,
        pickle.loads(pickle.dumps(d)), pickle.loads(pickle.dumps(c))[:2], type(copy.copy(c)).__name__))"},
        HostileCase{"key_error_carries_the_key", R"(out = []
for act in (lambda: d["missing"], lambda: d.__delitem__("gone"), lambda: d.pop(("t", 1))):
    try:
        act()
    except KeyError as e:
        out.append((e.args, str(e)))
return out)"},
        HostileCase{"to_plain_without_the_row_stamps", R"(d["_unique_id"] = "::A::a"
d["_display_name"] = "A"
c[0]["_unique_id"] = "::ch0::http://0"
return vestrel.to_plain(d, stamps=False), vestrel.to_plain([d, c[0]], stamps=False), vestrel.to_plain(d)["_unique_id"])"},
        HostileCase{"retitle_builds_the_titles_of_a_tree",
                    R"(tree = {"G": {"_channels": c[:2], "H": {"_channels": [c[2]]}}, "_channels": [d]}
n = vestrel.retitle(tree, "Top/Sub")
return n, c[0]["group-title"], c[2]["group-title"], d["group-title"], vestrel.retitle(c[3:5], ["X", "Y"]), c[4]["group-title"])"}),
    [](const testing::TestParamInfo<HostileCase>& info) { return info.param.label; });

// Inputs the tree proxy fuzzer once failed on, replayed through its own
// operations (fuzz/tree_proxy_ops.py) on the tree it starts from.
TEST(TreeProxyFuzzFindings, EndAsPlainPythonDoes) {
    // The script and the saved inputs are read from disk, and the test finds them through these
    // two variables. getenv returns null for one that is not set.
    const char* source = std::getenv("VESTREL_SOURCE_DIR");
    const char* fixtures = std::getenv("VESTREL_FIXTURES");
    // Has to come before the paths are built, as making a std::string from a null pointer is
    // undefined.
    ASSERT_TRUE(source && fixtures);
    ASSERT_TRUE(python::ensure_started());
    std::ifstream ops(std::string(source) + "/fuzz/tree_proxy_ops.py");
    std::stringstream text;
    // Reads the whole script at once. If the file could not be opened nothing is inserted, and the
    // check for empty text below turns that into a clear failure instead of a later error about
    // fuzz_one not being defined.
    text << ops.rdbuf();
    ASSERT_FALSE(text.str().empty());
    // Taken once for the whole replay and declared before scope, so it is also the last of the two
    // to go.
    python::Gil gil;
    py::dict scope;
    scope["__builtins__"] = py::module_::import("builtins");
    // Run a single time; it leaves fuzz_one in scope, and the functions it defines go on using
    // scope as their globals, so the dict has to live through the loop.
    py::exec(text.str(), scope);
    const fs::path dir = fs::path(fixtures) / "fuzz" / "tree_proxy";
    std::size_t replayed = 0;
    // The order of the entries is unspecified, which does no harm because each input gets a tree
    // of its own. A folder that does not exist makes the iterator throw, and that fails the test
    // too.
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        // Adds the input's file name to failures reported inside this pass of the loop; the Python
        // error alone would not tell which input caused it.
        SCOPED_TRACE(e.path().filename().string());
        // Opened as binary because the input is raw bytes: translated line ends would change the
        // operations it stands for.
        std::ifstream in(e.path(), std::ios::binary);
        // The extra parentheses around the first argument keep the line from being parsed as a
        // function declaration.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Rebuilt for each file, so what one input did to the tree cannot affect the next. The
        // size of 8 belongs to the inputs: they were found on a tree of this shape, and other
        // lengths would send the same bytes down other paths.
        const Value root = tree_with_channels(8);
        try {
            // Both arguments come from the same untouched root: the live proxy and a plain copy of
            // it. The return value is ignored, so an input counts as failed when fuzz_one raises.
            scope["fuzz_one"](py::bytes(bytes), python::to_python(root), python::to_plain(root));
        } catch (const py::error_already_set& err) {
            // ADD_FAILURE records the problem and goes on, unlike FAIL, so one run lists every
            // input that raises a Python error.
            ADD_FAILURE() << err.what();
        }
        // Counts inputs that failed as well, since it tells how many were tried and not how many
        // passed.
        ++replayed;
    }
    // Without this an empty folder would let the test pass with nothing replayed. The folder's
    // path is printed to help find the cause.
    EXPECT_GT(replayed, 0u) << dir;
}

}  // namespace
