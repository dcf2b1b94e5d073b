// SPDX-License-Identifier: GPL-3.0-or-later
// The playlist tree as scripts see it: live proxies over the C++ nodes.
// Each case runs a snippet against the same small tree (with asserts inside
// the snippet for what Python sees) and then checks the C++ side.
#include <pybind11/embed.h>

#include <gtest/gtest.h>

#include "app/document/m3u_reader.h"
#include "app/plugins/gil.h"
#include "app/plugins/interpreter.h"
#include "app/plugins/tree_proxy.h"

#include <functional>
#include <string>

namespace py = pybind11;
using namespace vestrel;

namespace {

// Builds one playlist record. The fields go in as name, url, group-title, and that order counts:
// the JSON texts compared in plain_copy_for_json and the key lists from keys_of both follow it.
// group-title is set to an empty text rather than left out, so snippets that compare whole records
// have to spell it out as "group-title": "".
Value channel(const std::string& name, const std::string& url) {
    Value c = Value::new_map();
    c.map()->set("name", Value(name));
    c.map()->set("url", Value(url));
    c.map()->set("group-title", Value(""));
    return c;
}

// { "_channels": [A, B], "Sports": { "_channels": [S1], "Football": { "_channels": [] } },
//   "Bare": [C], "count": 7, "ratio": 1.5, "flag": true, "none": null }
Value sample_tree() {
    // The order of the set calls is part of the fixture: dict_and_list_behaviour expects exactly
    // these seven keys in this sequence. A key added here has to be added to that list, to the
    // len(data) == 7 check and to the key list in the rename case.
    Value root = Value::new_map();
    Value chans = Value::new_list();
    chans.list()->push_back(channel("A", "http://a"));
    chans.list()->push_back(channel("B", "http://b"));
    root.map()->set("_channels", chans);
    Value sports = Value::new_map();
    Value sc = Value::new_list();
    sc.list()->push_back(channel("S1", "http://s1"));
    sports.map()->set("_channels", sc);
    Value football = Value::new_map();
    // A group with an empty channel list, so snippets can test an empty sequence (bool is False,
    // repr is "{'_channels': []}") and can clear a group without losing records that other checks
    // need.
    football.map()->set("_channels", Value::new_list());
    sports.map()->set("Football", football);
    root.map()->set("Sports", sports);
    Value bare = Value::new_list();
    bare.list()->push_back(channel("C", "http://c"));
    root.map()->set("Bare", bare);
    root.map()->set("count", Value::integer(7));
    // The number is given as text, and the snippet must still read it as the float 1.5. The
    // integer above has to arrive as a real int, which the snippet checks with type() because a
    // float 7.0 would also equal 7.
    root.map()->set("ratio", Value::number("1.5"));
    root.map()->set("flag", Value(true));
    // A default-made Value is the tree's null, which scripts see as None. The key itself still
    // exists, so it counts in len(data) and shows up in list(data).
    root.map()->set("none", Value());
    return root;
}

// Collects the keys in the map's own iteration order, so comparing the result checks order as well
// as membership. The map pointer is used without a test, so v has to be a map.
std::vector<std::string> keys_of(const Value& v) {
    std::vector<std::string> out;
    for (const Entry& e : *v.map()) out.push_back(e.key().str());
    return out;
}

// Looks up a key that has to be there. A missing key throws with its name, which fails the test
// with a readable message instead of following a null pointer. The result refers to the entry
// inside the tree, not to a copy, and map() or list() called on it still allow edits, which
// HostChangesReachAProxyAlreadyHeldByTheScript uses to change the tree from C++.
const Value& at(const Value& v, const std::string& key) {
    const Value* p = v.map()->find(key);
    if (!p) throw std::runtime_error("no key " + key);
    return *p;
}

// One row of the parameter table. The label becomes part of the test's name, so it may hold just
// letters, digits and underscores and has to be unique in the table. The snippet asserts what
// Python sees; check then receives the tree the snippet worked on and a deep copy taken before it
// ran.
struct ProxyCase {
    std::string label;
    std::string snippet;
    std::function<void(const Value& root, const Value& original)> check;  // may be empty
};

// GoogleTest prints the parameter when a case fails; with this operator it shows the label instead
// of a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& os, const ProxyCase& c) { return os << c.label; }

class TreeProxy : public testing::TestWithParam<ProxyCase> {
protected:
    // Runs once before the first case of the suite. The interpreter has to be up before a test
    // body takes the GIL or creates a Python object.
    static void SetUpTestSuite() { ASSERT_TRUE(python::ensure_started()); }
};

// Runs one snippet on a fresh tree, then hands the tree to the case's C++ check. Since each case
// builds its own tree, cases can change it freely and run in any order.
TEST_P(TreeProxy, ScriptAndHostSeeTheSameNodes) {
    const ProxyCase& c = GetParam();
    // Declared before the Python objects so that it is destroyed after them: locals go in reverse
    // order, and scope has to drop its references while the lock is still held.
    python::Gil gil;
    Value root = sample_tree();
    // Has to be a deep copy made before the script runs. If it shared nodes with root, a stray
    // write by the script would change both sides and the EXPECT_EQ(root, original) checks would
    // pass regardless.
    Value original = root.deep_copy();
    py::dict scope;
    // The snippet sees just the names put in this dict, so a module used by several cases belongs
    // here; the few that one case needs (copy, threading, enum) are imported in its snippet.
    scope["__builtins__"] = py::module_::import("builtins");
    scope["vestrel"] = py::module_::import("vestrel");
    scope["abc"] = py::module_::import("collections.abc");
    scope["json"] = py::module_::import("json");
    scope["data"] = python::to_python(root);
    try {
        // With no separate locals given, pybind11 uses scope for both globals and locals.
        // Functions and lambdas in a snippet depend on that: they look up data and each other as
        // globals when they are called.
        py::exec(c.snippet, scope);
    } catch (const py::error_already_set& e) {
        // FAIL returns from the test, so the C++ check does not run on a tree that a failed
        // snippet left half changed. The message carries the Python error, including text given to
        // an assert.
        FAIL() << e.what();
    }
    // Cases that have nothing to verify in C++ pass nullptr, and calling an empty std::function
    // would throw.
    if (c.check) c.check(root, original);
}

// Cases that should leave the tree as it was end with root compared to original. This also covers
// refused writes: in refuses_values_the_tree_cannot_hold a value rejected deep inside a nested
// dict must not leave a key or a partial node behind. That case and the sequence one also delete
// what they add for a moment, so the snippets' clean-up lines matter to the final comparison.
INSTANTIATE_TEST_SUITE_P(
    Cases, TreeProxy,
    testing::Values(ProxyCase{"dict_and_list_behaviour",
                              R"(
assert isinstance(data, abc.MutableMapping) and isinstance(data, abc.Mapping)
assert isinstance(data["_channels"], abc.MutableSequence)
assert not isinstance(data, abc.Sequence)
assert list(data) == ["_channels", "Sports", "Bare", "count", "ratio", "flag", "none"]
assert list(data.keys()) == list(data) and data.keys() == set(data) and len(data) == 7
assert "Sports" in data and "Nope" not in data and 3 not in data
assert data.get("Nope") is None and data.get("Nope", 5) == 5
assert data["count"] == 7 and type(data["count"]) is int
assert data["ratio"] == 1.5 and data["flag"] is True and data["none"] is None
assert [k for k, _ in data.items()] == list(data)
assert data["_channels"][-1]["name"] == "B"
assert [c["name"] for c in data["_channels"]] == ["A", "B"]
assert data["Sports"]["_channels"][0] == {"name": "S1", "url": "http://s1", "group-title": ""}
assert data["Sports"] != {"name": "S1"}
assert data["Bare"] == [{"name": "C", "url": "http://c", "group-title": ""}]
assert bool(data["Sports"]["Football"]["_channels"]) is False
try:
    data["Nope"]
    raise AssertionError("KeyError expected")
except KeyError:
    pass
try:
    data["_channels"][5]
    raise AssertionError("IndexError expected")
except IndexError:
    pass
try:
    hash(data)
    raise AssertionError("unhashable expected")
except TypeError:
    pass
)",
                              [](const Value& root, const Value& original) { EXPECT_EQ(root, original); }},
                    ProxyCase{"append_a_channel",
                              R"(
data["_channels"].append({"name": "New", "url": "http://new", "extras": [1, "two", None]}))",
                              [](const Value& root, const Value&) {
                                  const List& l = *at(root, "_channels").list();
                                  // ASSERT rather than EXPECT, because the next lines index l[2]
                                  // and would read past the end if the append had not happened.
                                  ASSERT_EQ(l.size(), 3u);
                                  EXPECT_EQ(at(l[2], "name").str(), "New");
                                  EXPECT_EQ(at(l[2], "url").str(), "http://new");
                                  const List& extras = *at(l[2], "extras").list();
                                  ASSERT_EQ(extras.size(), 3u);
                                  // The plain list inside the appended dict is converted item by
                                  // item to the tree's own types: 1 becomes a number kept as the
                                  // text "1", "two" a string and None a null.
                                  EXPECT_EQ(extras[0].number_text(), "1");
                                  EXPECT_EQ(extras[1].str(), "two");
                                  EXPECT_TRUE(extras[2].is_null());
                              }},
                    ProxyCase{"rename_a_group_key_keeps_the_node",
                              R"(
sports = data["Sports"]
data["Sport"] = data.pop("Sports")
assert vestrel.same(data["Sport"], sports) and not vestrel.same(data["Sport"], data["Bare"])
)",
                              [](const Value& root, const Value& original) {
                                  // Popping a key and storing its node again puts the new key at
                                  // the end, as in a Python dict: Sports was second, Sport is
                                  // last, and the five keys that followed Sports keep their order.
                                  EXPECT_EQ(keys_of(root),
                                            (std::vector<std::string>{"_channels", "Bare", "count", "ratio", "flag",
                                                                      "none", "Sport"}));
                                  // This compares contents with the copy made earlier. That it is
                                  // the very same node, not an equal one, is asserted in the
                                  // snippet through vestrel.same.
                                  EXPECT_TRUE(at(root, "Sport") == at(original, "Sports"));
                              }},
                    ProxyCase{"set_logo_valid_on_a_channel",
                              R"(
for ch in data["_channels"]:
    if ch["name"] == "B":
        ch["logo_valid"] = False
)",
                              [](const Value& root, const Value&) {
                                  const List& l = *at(root, "_channels").list();
                                  // The loop writes to B alone, so A must still lack the key. A
                                  // raw find is used because at() would throw on the missing key
                                  // that is expected here.
                                  EXPECT_EQ(l[0].map()->find("logo_valid"), nullptr);
                                  const Value& v = at(l[1], "logo_valid");
                                  // The type is tested as well as the value, so that False stored
                                  // as a number or as null would not pass for a boolean.
                                  EXPECT_TRUE(v.is_bool());
                                  EXPECT_FALSE(v.as_bool());
                              }},
                    ProxyCase{"mapping_operations",
                              R"(
ch = data["_channels"][0]
assert ch.setdefault("tvg-id", "a.id") == "a.id" and ch.setdefault("tvg-id", "other") == "a.id"
ch.update({"name": "A2"}, **{"tvg-logo": "http://logo"})
ch.update([("url", "http://a2")])
del ch["group-title"]
assert ch.popitem() == ("tvg-logo", "http://logo")
assert ch.pop("missing", "fallback") == "fallback"
try:
    ch.pop("missing")
    raise AssertionError("KeyError expected")
except KeyError:
    pass
data["Sports"]["Football"].clear()
)",
                              [](const Value& root, const Value&) {
                                  const Value& ch = (*at(root, "_channels").list())[0];
                                  // Traced from name, url, group-title: setdefault adds tvg-id,
                                  // update adds tvg-logo at the end, del drops group-title and
                                  // popitem takes the last key, tvg-logo. Setting name and url
                                  // again keeps their places at the front.
                                  EXPECT_EQ(keys_of(ch), (std::vector<std::string>{"name", "url", "tvg-id"}));
                                  EXPECT_EQ(at(ch, "name").str(), "A2");
                                  EXPECT_EQ(at(ch, "url").str(), "http://a2");
                                  // clear() empties the map in place: the Football key remains
                                  // under Sports, and its _channels entry is gone.
                                  EXPECT_TRUE(at(at(root, "Sports"), "Football").map()->empty());
                              }},
                    ProxyCase{"sequence_operations",
                              R"(
chans = data["_channels"]
chans.insert(0, {"name": "First"})
chans.insert(-1, {"name": "BeforeLast"})
chans.insert(99, {"name": "Last"})
assert [c["name"] for c in chans] == ["First", "A", "BeforeLast", "B", "Last"]
assert chans.pop()["name"] == "Last" and chans.pop(0)["name"] == "First"
b = chans[2]
chans.remove(b)
assert chans.index({"name": "BeforeLast"}) == 1 and chans.count({"name": "BeforeLast"}) == 1
assert [c["name"] for c in chans[::-1]] == ["BeforeLast", "A"]
del chans[1:]
chans.extend([{"name": "Z"}, {"name": "M"}])
chans += [{"name": "Q"}]
chans.sort(key=lambda c: c["name"])
assert [c["name"] for c in chans] == ["A", "M", "Q", "Z"]
chans.sort(key=lambda c: c["name"], reverse=True)
chans.reverse()
chans[1:3] = [{"name": "mid"}]
assert [c["name"] for c in chans] == ["A", "mid", "Z"]
try:
    chans.remove({"name": "absent"})
    raise AssertionError("ValueError expected")
except ValueError:
    pass
)",
                              [](const Value& root, const Value&) {
                                  const List& l = *at(root, "_channels").list();
                                  // After the two sorts and the reverse the names are A, M, Q, Z;
                                  // assigning one record to [1:3] replaces M and Q, which leaves
                                  // A, mid, Z. The failed remove that follows must not change the
                                  // count.
                                  ASSERT_EQ(l.size(), 3u);
                                  EXPECT_EQ(at(l[0], "name").str(), "A");
                                  EXPECT_EQ(at(l[1], "name").str(), "mid");
                                  EXPECT_EQ(at(l[2], "name").str(), "Z");
                              }},
                    ProxyCase{"remove_finds_the_very_object_first_among_equals",
                              R"(
chans = data["Bare"]
chans.append(vestrel.to_plain(chans[0]))
second = chans[1]
second["mark"] = "second"
chans.remove(second)
)",
                              [](const Value& root, const Value&) {
                                  const List& l = *at(root, "Bare").list();
                                  // to_plain gives a separate copy, so the mark written through
                                  // chans[1] lands on the second record alone. One record without
                                  // a mark means that remove took the second and kept the first.
                                  ASSERT_EQ(l.size(), 1u);
                                  EXPECT_EQ(l[0].map()->find("mark"), nullptr);
                              }},
                    ProxyCase{"plain_copy_for_json",
                              R"(
plain = vestrel.to_plain(data["Sports"])
assert type(plain) is dict and type(plain["_channels"]) is list and type(plain["_channels"][0]) is dict
assert json.dumps(plain) == '{"_channels": [{"name": "S1", "url": "http://s1", "group-title": ""}], "Football": {"_channels": []}}'
mixed = vestrel.to_plain({"level": data["Sports"]["Football"], "list": (data["Bare"],)})
assert json.dumps(mixed) == '{"level": {"_channels": []}, "list": [[{"name": "C", "url": "http://c", "group-title": ""}]]}'
plain["_channels"][0]["name"] = "changed only in the copy"
shallow = data["Sports"].copy()
assert type(shallow) is dict and vestrel.same(shallow["Football"], data["Sports"]["Football"])
assert repr(data["Sports"]["Football"]) == "{'_channels': []}"
)",
                              [](const Value& root, const Value& original) { EXPECT_EQ(root, original); }},
                    ProxyCase{"plain_dict_and_list_habits",
                              R"(
import copy, pickle
sports, chans = data["Sports"], data["_channels"]
assert isinstance(sports, dict) and isinstance(chans, list) and isinstance(chans, (dict, list))
assert not isinstance(sports, list) and not isinstance(chans, dict) and not isinstance(sports, str)
assert isinstance(sports, vestrel.TreeDict) and not isinstance({}, vestrel.TreeDict)
assert isinstance(sports, abc.MutableMapping) and not isinstance(sports, abc.Sequence)
assert type(sports) is vestrel.TreeDict
plain = vestrel.to_plain(data)
expected = json.dumps(plain)
assert json.dumps(data) == expected and json.loads(json.dumps(data, indent=1)) == plain
assert json.dumps(data, sort_keys=True) == json.dumps(plain, sort_keys=True)
assert json.dumps({"wrapped": [sports]}) == json.dumps({"wrapped": [plain["Sports"]]})
assert json.dumps(data, default=str) == expected
class Encoder(json.JSONEncoder):
    pass
assert Encoder().encode(chans) == json.dumps(plain["_channels"])
try:
    json.dumps({"x": object()})
    raise AssertionError("TypeError expected")
except TypeError:
    pass
for made in (copy.deepcopy(sports), pickle.loads(pickle.dumps(sports)), pickle.loads(pickle.dumps(sports, 0))):
    assert type(made) is dict and type(made["_channels"]) is list and type(made["_channels"][0]) is dict
    assert made == plain["Sports"]
deep = copy.deepcopy([chans, chans])
assert type(deep[0]) is list and deep[0] == plain["_channels"]
deep[0][0]["name"] = "only in the copy"
shallow = copy.copy(sports)
assert type(shallow) is dict and vestrel.same(shallow["Football"], sports["Football"])
shallow["gone"] = 1
listed = copy.copy(chans)
assert type(listed) is list and vestrel.same(listed[0], chans[0])
del listed[0]
assert pickle.loads(pickle.dumps(chans)) == plain["_channels"]
)",
                              [](const Value& root, const Value& original) { EXPECT_EQ(root, original); }},
                    ProxyCase{"other_threads_are_refused",
                              R"(
import threading
seen = []
def touch():
    for attempt in (lambda: data["count"], lambda: data["_channels"].append({}), lambda: vestrel.to_plain(data)):
        try:
            attempt()
            seen.append("allowed")
        except RuntimeError as e:
            seen.append(str(e))
    seen.append(isinstance(data, dict))
t = threading.Thread(target=touch)
t.start()
t.join()
assert seen == ["Vestrel's objects can only be used on the program's main thread"] * 3 + [True], seen
)",
                              [](const Value& root, const Value& original) { EXPECT_EQ(root, original); }},
                    ProxyCase{"host_changes_are_seen_live",
                              R"(
level = data["Sports"]
assert "Added" not in level
)",
                              nullptr},
                    ProxyCase{"refuses_values_the_tree_cannot_hold",
                              R"(
def refused(fn, kind):
    try:
        fn()
    except kind:
        return True
    raise AssertionError(f"{kind.__name__} expected")

def put(k, v):
    data[k] = v

loop = {}
loop["me"] = loop
deep = []
for _ in range(100000):
    deep = [deep]
assert refused(lambda: put("self", data), ValueError)
assert refused(lambda: data["Sports"]["Football"].update(up=data["Sports"]), ValueError)
assert refused(lambda: data["_channels"].append(data["_channels"]), ValueError)
assert refused(lambda: put("loop", loop), ValueError)
assert refused(lambda: put("deep", deep), RecursionError)
assert refused(lambda: put("nan", float("nan")), ValueError)
assert refused(lambda: put("inf", float("inf")), ValueError)
assert refused(lambda: put("bytes", b"raw"), TypeError)
assert refused(lambda: put("obj", object()), TypeError)
assert refused(lambda: put("set", {1, 2}), TypeError)
assert refused(lambda: put(5, "int key"), TypeError)
assert refused(lambda: put("nested_key", {1: "x"}), TypeError)
# A plain dict shared by levels shared in turn: 2^40 copies are refused at once.
shared = {}
for _ in range(40):
    shared = {"l": shared, "r": shared}
assert refused(lambda: put("shared", shared), ValueError)
# A few shared plain values are copies, each its own node.
row = {"name": "same"}
data["twice"] = [row, row, (1, 2), (1, 2)]
assert data["twice"][0] == data["twice"][1] and not vestrel.same(data["twice"][0], data["twice"][1])
del data["twice"]
# The same node twice is fine (no loop).
data["again"] = data["Bare"]
del data["again"]
)",
                              [](const Value& root, const Value& original) { EXPECT_EQ(root, original); }},
                    ProxyCase{"numbers_and_text_round_trip",
                              R"(
data["big"] = 12345678901234567890123
assert data["big"] == 12345678901234567890123
data["neg"] = -3
data["real"] = 0.1
data["bool_is_not_int"] = True
data["unicode"] = "Ελληνικά 頻道 🎬"
import enum
class Num(enum.IntEnum):
    FIVE = 5
data["enum"] = Num.FIVE
)",
                              [](const Value& root, const Value&) {
                                  // The value has 23 digits, more than a 64-bit integer can hold,
                                  // so it survives only if the digits are kept as text and not
                                  // squeezed through a machine integer.
                                  EXPECT_EQ(at(root, "big").number_text(), "12345678901234567890123");
                                  EXPECT_EQ(at(root, "neg").number_text(), "-3");
                                  // Compared exactly, with no tolerance: the double that was
                                  // written must be the double that is read back.
                                  EXPECT_EQ(at(root, "real").as_double(), 0.1);
                                  // In Python bool is a subclass of int, so a conversion that
                                  // tested for int first would store True as a number.
                                  EXPECT_TRUE(at(root, "bool_is_not_int").is_bool());
                                  EXPECT_EQ(at(root, "unicode").str(), "Ελληνικά 頻道 🎬");
                                  // An IntEnum member is an int whose repr names the member, so
                                  // the conversion has to take its numeric value to arrive at "5".
                                  EXPECT_EQ(at(root, "enum").number_text(), "5");
                              }}),
    [](const testing::TestParamInfo<ProxyCase>& info) { return info.param.label; });

// The reverse direction of the cases above: C++ changes the tree while Python already holds
// proxies into it. The proxies must read the nodes at each access and not keep a snapshot from
// when they were made.
TEST(TreeProxyLive, HostChangesReachAProxyAlreadyHeldByTheScript) {
    ASSERT_TRUE(python::ensure_started());
    python::Gil gil;
    Value root = sample_tree();
    // The proxy of the root is a temporary that dies at the end of this statement; level has to
    // remain usable without it.
    py::object level = python::to_python(root)["Sports"];
    py::object chans = level["_channels"];
    // Both edits come after level and chans were obtained, one on the map and one on the list
    // inside it, so each kind of proxy is tested for showing later changes.
    at(root, "Sports").map()->set("Added", Value::new_map());
    at(at(root, "Sports"), "_channels").list()->push_back(channel("S2", "http://s2"));
    EXPECT_TRUE(level.contains("Added"));
    EXPECT_EQ(py::len(chans), 2u);
    // pybind11's operator[] takes Python objects or C strings as keys, so the integer index is
    // wrapped in py::int_.
    EXPECT_EQ(chans[py::int_(1)]["name"].cast<std::string>(), "S2");
    // Removing the level from the tree leaves the script's proxy valid.
    root.map()->erase("Sports");
    // The three entries are _channels, Football and the Added map set above. The proxy must keep
    // its node alive once root no longer refers to it.
    EXPECT_EQ(py::len(level), 3u);
}

// Checks that a value which is merely read, or read and written back, does not get normalised on
// the way through Python.
TEST(TreeProxyLive, NumbersAndTextKeepTheirStoredForm) {
    ASSERT_TRUE(python::ensure_started());
    python::Gil gil;
    Value root = Value::new_map();
    root.map()->set("int", Value::number("12345678901234567890123"));
    root.map()->set("real", Value::number("1e3"));
    std::string latin1_bytes = "caf\xe9";  // not UTF-8: must survive untouched
    root.map()->set("odd", Value(latin1_bytes));
    py::object d = python::to_python(root);
    // Reading the digits through str() shows that they arrived as an exact int; a float would have
    // lost the last ones.
    EXPECT_EQ(py::str(d["int"]).cast<std::string>(), "12345678901234567890123");
    EXPECT_EQ(d["real"].cast<double>(), 1000.0);
    // Reading a value and writing it back keeps the exact bytes.
    d["odd_copy"] = d["odd"];
    // The byte 0xE9 followed by the end of the text is not valid UTF-8, so a conversion that
    // replaced or dropped bad bytes would change the text here.
    EXPECT_EQ(at(root, "odd_copy").str(), latin1_bytes);
    // Untouched numbers keep their text.
    EXPECT_EQ(at(root, "real").number_text(), "1e3");
}

}  // namespace

namespace {

// Numbers past what int() reads by default (4,300 digits) or a float holds:
// exact values in the script, the file's text when written back unchanged.
TEST(TreeProxyLive, NumbersBeyondIntAndFloatStayExact) {
    ASSERT_TRUE(python::ensure_started());
    python::Gil gil;
    // Sizes chosen to land on different paths: 5,000 nines still arrive as an int, 200,001 sevens
    // arrive as a Decimal, and the 400 digits before ".5" are beyond a double, whose largest value
    // is near 1.8e308. 1e400 below is beyond it too, but in exponent form.
    const std::string big(5000, '9'), huge(200001, '7'), long_real = std::string(400, '1') + ".5";
    Value root = Value::new_map();
    root.map()->set("big", Value::number(big));
    root.map()->set("huge", Value::number(huge));
    root.map()->set("wide", Value::number("1e400"));
    root.map()->set("long_real", Value::number(long_real));
    py::dict scope;
    scope["__builtins__"] = py::module_::import("builtins");
    scope["vestrel"] = py::module_::import("vestrel");
    scope["data"] = python::to_python(root);
    try {
        // Each number is first compared with an exact Python value and then stored again under a
        // key ending in _again, so one object makes the whole round trip. The last lines store
        // values made in Python, which have no earlier text to fall back on.
        py::exec(R"(
from decimal import Decimal
assert type(data["big"]) is int and data["big"] == 10**5000 - 1
assert isinstance(data["huge"], Decimal) and type(data["huge"]) is vestrel.Number
assert data["huge"] == Decimal("7" * 200001)
assert data["wide"] == Decimal("1e400") and data["wide"] > 10**399
assert data["long_real"] == Decimal("1" * 400 + ".5")
for k in ("big", "huge", "wide", "long_real"):
    data[k + "_again"] = data[k]
data["doubled"] = data["wide"] * 2
data["plain_decimal"] = Decimal("1.50")
data["made"] = 10**6000
try:
    data["nan"] = Decimal("NaN")
    raise AssertionError("ValueError expected")
except ValueError:
    pass
)",
                 scope);
    } catch (const py::error_already_set& e) {
        FAIL() << e.what();
    }
    EXPECT_EQ(at(root, "big_again").number_text(), big);
    EXPECT_EQ(at(root, "huge_again").number_text(), huge);
    // The stored spelling comes back, not the one Decimal would print, which is 1E+400.
    EXPECT_EQ(at(root, "wide_again").number_text(), "1e400");
    EXPECT_EQ(at(root, "long_real_again").number_text(), long_real);
    // The result of arithmetic is a new value, so it takes Decimal's own form: 1e400 times 2 is
    // written 2E+400.
    EXPECT_EQ(at(root, "doubled").number_text(), "2E+400");
    // Decimal keeps trailing zeros as part of its value, so 1.50 must not shrink to 1.5.
    EXPECT_EQ(at(root, "plain_decimal").number_text(), "1.50");
    // 10**6000 has 6,001 digits, a one and 6,000 zeros. That is above Python's default limit for
    // turning an int into text, so storing it has to get round the limit just as reading big does.
    EXPECT_EQ(at(root, "made").number_text(), "1" + std::string(6000, '0'));
}

}  // namespace

// Records read from M3U keep their empty fields without slots; through the
// proxies they must answer exactly as a plain dict with the same fields. The
// snippet runs every operation on the live record and on a dict copy of it.
TEST(TreeProxyLive, RecordsReadFromM3uBehaveAsPlainDicts) {
    ASSERT_TRUE(python::ensure_started());
    python::Gil gil;
    // The two records fill different fields, so the same operation meets both states: radio is
    // empty in the first and "true" in the second, while tvg-id is filled in the first alone.
    Value root(
        parse_m3u_text("#EXTM3U\n#EXTINF:-1 tvg-id=\"a.tv\" tvg-logo=\"http://logo.example.net/a.png\",A\n"
                       "http://a.example.net/live/stream-a.m3u8\n"
                       "#EXTINF:-1 radio=\"true\",B\nhttp://b\n"));
    py::dict scope;
    scope["__builtins__"] = py::module_::import("builtins");
    scope["copy"] = py::module_::import("copy");
    scope["json"] = py::module_::import("json");
    scope["data"] = python::to_python(root);
    try {
        // The operations pile up on one record, each starting from what the last one left, so
        // their order is part of the test. After every step the live record and the dict must
        // agree on items in order, length, equality and JSON text; the step's name is in the
        // assert message to show where they part.
        py::exec(R"(
for live in data["_channels"]:
    plain = dict(live)
    def same(step):
        assert list(live.items()) == list(plain.items()), (step, list(live.items()), list(plain.items()))
        assert len(live) == len(plain) and live == plain, step
        assert json.dumps(live) == json.dumps(plain), step
    same("read")
    assert live["tvg-shift"] == "" and live.get("catchup-days") == "" and "tvg-url" in live
    for name, op in [
        ("set an empty field", lambda d: d.__setitem__("tvg-shift", "+1")),
        ("set a filled field", lambda d: d.__setitem__("name", "renamed")),
        ("set a field to empty", lambda d: d.__setitem__("url", "")),
        ("delete an empty field", lambda d: d.__delitem__("catchup")),
        ("pop an empty field", lambda d: d.pop("tvg-url")),
        ("setdefault on an empty field", lambda d: d.setdefault("radio", "ignored")),
        ("update", lambda d: d.update({"catchup-source": "?x", "extra": 1, "tvg-name": ""})),
        ("popitem", lambda d: d.popitem()),
        ("stamp", lambda d: d.update({"_unique_id": "::A::u", "_display_name": "A"})),
    ]:
        op(live)
        op(plain)
        same(name)
    copied = copy.deepcopy(live)
    assert copied == plain and list(copied) == list(plain)
)",
                 scope);
    } catch (const py::error_already_set& e) {
        FAIL() << e.what();
    }
    const List& chans = *root.map()->get("_channels").list();
    // Checked before chans[0] and chans[1] are read below.
    ASSERT_EQ(chans.size(), 2u);
    EXPECT_EQ(chans[0].map()->get("tvg-shift").str(), "+1");
    // A deleted empty field has to be really gone. Since empty fields take no slot, the record
    // must still tell "present and empty" from "removed".
    EXPECT_FALSE(chans[0].map()->contains("catchup"));
    // Looks at the second record to show that the loop reached it and that its changes went into
    // the C++ tree as well.
    EXPECT_EQ(chans[1].map()->get("name").str(), "renamed");
}
