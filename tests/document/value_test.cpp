// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "app/document/value.h"

using namespace vestrel;

namespace {

std::vector<std::string> keys_of(const Map& m) {
    std::vector<std::string> out;
    for (const Entry& e : m) out.push_back(e.key().str());
    return out;
}

// Large enough that the mapping switches to its hashed index.
constexpr int kBig = 40;

}  // namespace

// Every form a text takes (inline, in a reader's chunk, in a block of its
// own), made directly and by an arena, as a String and as a Number: the
// bytes, the kind and equality survive copying, moving and assigning, and a
// text equals the same text in any other form.
TEST(ValueText, TextsKeepTheirBytesAndKindInEveryForm) {
    const std::vector<std::string> texts = {"",
                                            "a",
                                            std::string(Value::kInlineText, 'x'),
                                            std::string(Value::kInlineText + 1, 'y'),
                                            std::string(17, 'z'),
                                            std::string("nul\0inside, longer", 18),
                                            "Ελληνικά κανάλια — 中文频道",
                                            std::string(TextArena::kOwnBlockFrom - 1, 'c'),
                                            std::string(TextArena::kOwnBlockFrom, 'd'),
                                            std::string(70000, 'q')};
    TextArena arena;
    for (int as_number = 0; as_number < 2; ++as_number) {
        for (int by_arena = 0; by_arena < 2; ++by_arena) {
            for (const std::string& raw : texts) {
                // Numbers: the same lengths, in digits.
                const std::string t = as_number ? "1" + std::string(raw.size(), '0') : raw;
                SCOPED_TRACE(testing::Message()
                             << t.size() << " bytes, number " << as_number << ", arena " << by_arena);
                Value v = by_arena ? arena.add(t, as_number) : as_number ? Value::number(t) : Value(t);
                const Kind kind = as_number ? Kind::Number : Kind::String;
                auto text_of = [&](const Value& x) { return as_number ? x.number_text() : x.str(); };
                ASSERT_EQ(v.kind(), kind);
                EXPECT_EQ(text_of(v), t);
                Value copy = v;
                Value moved = std::move(v);
                EXPECT_TRUE(v.is_null());  // NOLINT: moved-from is null by contract of this type
                EXPECT_EQ(copy.kind(), kind);
                EXPECT_EQ(text_of(copy), t);
                EXPECT_EQ(text_of(moved), t);
                EXPECT_EQ(copy, moved);
                EXPECT_EQ(copy, as_number ? Value::number(t) : Value(t)) << "the same text in another form";
                copy = Value(true);
                EXPECT_TRUE(copy.as_bool());
                copy = moved;  // self-consistent after reassignment
                copy = copy;
                EXPECT_EQ(text_of(copy), t);
                EXPECT_EQ(copy.is_empty_text(), t.empty() && !as_number);
            }
        }
    }
}

TEST(ValueText, EmptyTextTest) {
    EXPECT_TRUE(Value().is_empty_text());
    EXPECT_TRUE(Value("").is_empty_text());
    EXPECT_FALSE(Value(" ").is_empty_text());
    EXPECT_FALSE(Value::integer(0).is_empty_text());
    EXPECT_FALSE(Value(false).is_empty_text());
    EXPECT_FALSE(Value::new_map().is_empty_text());
}

struct RealCase {
    double d;
    const char* text;
};

class ValueReal : public ::testing::TestWithParam<RealCase> {};

// The texts a Python json.dump writes for these floats.
TEST_P(ValueReal, ShortestTextLikePythonRepr) {
    const RealCase& c = GetParam();
    Value v = Value::real(c.d);
    ASSERT_TRUE(v.is_number());
    EXPECT_EQ(v.number_text(), c.text);
    EXPECT_EQ(v.as_double(), c.d);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ValueReal,
    ::testing::Values(RealCase{1.0, "1.0"}, RealCase{0.1, "0.1"}, RealCase{-2.5, "-2.5"}, RealCase{0.0, "0.0"},
                      RealCase{1e16, "1e+16"}, RealCase{1e15, "1000000000000000.0"}, RealCase{0.0001, "0.0001"},
                      RealCase{0.00001, "1e-05"}, RealCase{1.5e-7, "1.5e-07"}, RealCase{123456.789, "123456.789"},
                      RealCase{1.7976931348623157e308, "1.7976931348623157e+308"}, RealCase{5e-324, "5e-324"}));

TEST(ValueNumber, JsonTextIsKeptVerbatim) {
    for (const char* t : {"1", "1.0", "1e3", "-0", "1E+03", "12345678901234567890123", "0.10"}) {
        Value v = Value::number(t);
        EXPECT_EQ(v.number_text(), t);
    }
    EXPECT_TRUE(Value::number("10").number_is_integer());
    EXPECT_FALSE(Value::number("1e3").number_is_integer());
    EXPECT_EQ(Value::number("42").as_int(), 42);
    EXPECT_EQ(Value::number("1e3").as_int(), 1000);
    EXPECT_THROW(Value::number("12345678901234567890123").as_int(), std::out_of_range);
    EXPECT_THROW(Value::number("1.5").as_int(), std::invalid_argument);
    EXPECT_EQ(Value::integer(-7).number_text(), "-7");
    EXPECT_TRUE(Value::real(0.0 / 0.0).is_null());
}

TEST(ValueNumber, RejectsTextThatIsNoJsonNumber) {
    for (const char* t : {"", "-", "01", "1.", ".5", "1e", "+1", "1x", "NaN", " 1"})
        EXPECT_THROW(Value::number(t), std::invalid_argument) << t;
}

class MapOrder : public ::testing::TestWithParam<int> {};

// Order, look-up and erase behave the same for small (scanned) and large
// (indexed) mappings, across every kind of change.
TEST_P(MapOrder, KeepsInsertionOrderThroughChanges) {
    const int n = GetParam();
    Map m;
    std::vector<std::string> expect;
    for (int i = 0; i < n; ++i) {
        m.set("k" + std::to_string(i), Value::integer(i));
        expect.push_back("k" + std::to_string(i));
    }
    // Setting an existing key keeps its place.
    m.set("k0", Value("changed"));
    EXPECT_EQ(keys_of(m), expect);
    EXPECT_EQ(m.get("k0").str(), "changed");

    // Erase from the middle keeps the order of the rest, look-ups still work.
    ASSERT_TRUE(m.erase("k1"));
    expect.erase(expect.begin() + 1);
    EXPECT_FALSE(m.erase("k1"));
    EXPECT_EQ(keys_of(m), expect);
    for (std::size_t i = 0; i < expect.size(); ++i) EXPECT_EQ(m.index_of(expect[i]), i) << expect[i];
    EXPECT_FALSE(m.contains("k1"));
    EXPECT_EQ(m.find("never-a-key-anywhere"), nullptr);

    // Move last to first, and back.
    m.move(m.size() - 1, 0);
    std::rotate(expect.rbegin(), expect.rbegin() + 1, expect.rend());
    EXPECT_EQ(keys_of(m), expect);
    for (std::size_t i = 0; i < expect.size(); ++i) EXPECT_EQ(m.index_of(expect[i]), i);
    m.move(0, m.size() - 1);
    std::rotate(expect.begin(), expect.begin() + 1, expect.end());
    EXPECT_EQ(keys_of(m), expect);

    // insert_at moves an existing key to the position.
    m.insert_at(0, expect.back(), Value("front"));
    std::string last = expect.back();
    expect.pop_back();
    expect.insert(expect.begin(), last);
    EXPECT_EQ(keys_of(m), expect);
    EXPECT_EQ(m.get(last).str(), "front");
    m.insert_at(1000, "tail", Value());
    expect.push_back("tail");
    EXPECT_EQ(keys_of(m), expect);
    for (std::size_t i = 0; i < expect.size(); ++i) EXPECT_EQ(m.index_of(expect[i]), i);

    // Renaming keeps the key's place and value, the others' places, and
    // look-ups by either name right; a name another key has is refused.
    for (std::size_t pos : {std::size_t(0), expect.size() / 2, expect.size() - 1}) {
        SCOPED_TRACE(pos);
        const Value held = m.at(pos).value;
        const std::string renamed = "renamed-" + expect[pos];
        ASSERT_TRUE(m.rename_at(pos, renamed));
        EXPECT_FALSE(m.contains(expect[pos]));
        expect[pos] = renamed;
        EXPECT_EQ(keys_of(m), expect);
        EXPECT_EQ(m.get(renamed), held);
        for (std::size_t i = 0; i < expect.size(); ++i) EXPECT_EQ(m.index_of(expect[i]), i) << expect[i];
        EXPECT_TRUE(m.rename_at(pos, renamed));  // its own name: nothing to do
        if (expect.size() > 1) {
            const std::size_t other = pos == 0 ? 1 : 0;
            EXPECT_FALSE(m.rename_at(pos, expect[other]));
            EXPECT_EQ(keys_of(m), expect);
        }
    }
    EXPECT_THROW(m.rename_at(m.size(), "beyond"), std::out_of_range);

    // operator[] inserts last.
    m["fresh"] = Value("x");
    EXPECT_EQ(m.index_of("fresh"), m.size() - 1);

    m.clear();
    EXPECT_TRUE(m.empty());
    EXPECT_FALSE(m.contains(expect[0]));
}

INSTANTIATE_TEST_SUITE_P(SmallAndLarge, MapOrder, ::testing::Values(3, 16, 17, kBig));

TEST(MapHandles, ReferencesSurviveChangesAroundThem) {
    MapRef root = Map::make();
    MapRef group = Map::make();
    ListRef chans = List::make();
    group->set("_channels", Value(chans));
    root->set("A", Value(group));
    for (int i = 0; i < kBig; ++i) root->set("pad" + std::to_string(i), Value::new_map());

    Value held = root->get("A");
    root->erase("A");  // removed from its level while someone still holds it
    for (int i = 0; i < kBig; ++i) root->erase("pad" + std::to_string(i));
    ASSERT_TRUE(held.is_map());
    EXPECT_TRUE(held.same(Value(group)));
    held.map()->get("_channels").list()->push_back(Value("still here"));
    EXPECT_EQ(chans->size(), 1u);
}

// A plug-in can nest levels one at a time, far deeper than any file gives;
// dropping such a tree must not recurse once per level.
TEST(MapHandles, VeryDeepTreesAreFreedWithoutOverflowingTheStack) {
    constexpr int kDepth = 1'000'000;
    {
        MapRef root = Map::make();
        Map* level = root.get();
        for (int i = 0; i < kDepth; ++i) {
            MapRef child = Map::make();
            Map* next = child.get();
            level->set(
                i % 2 ? "g" : "_channels", i % 3 ? Value(child) : [&] {
                    ListRef l = List::make();
                    l->push_back(Value(child));
                    return Value(l);
                }());
            level = next;
        }
        // A sub-tree still held elsewhere survives the root going.
        Value held = root->get("_channels");
        root.reset();
        ASSERT_TRUE(held.is_list());
        EXPECT_EQ(held.list()->size(), 1u);
    }
    SUCCEED();
}

TEST(ValueCopy, DeepCopyIsIndependentAndEqual) {
    MapRef rec = Map::make();
    rec->set("name", Value("One"));
    rec->set("n", Value::number("1.50"));
    ListRef l = List::make();
    l->push_back(Value(rec));
    MapRef root = Map::make();
    root->set("_channels", Value(l));
    root->set("flag", Value(true));

    Value orig(root);
    Value copy = orig.deep_copy();
    EXPECT_TRUE(copy == orig);
    EXPECT_FALSE(copy.same(orig));
    EXPECT_FALSE(copy.map()->get("_channels").same(orig.map()->get("_channels")));

    copy.map()->get("_channels").list()->items()[0].map()->set("name", Value("Two"));
    EXPECT_EQ(rec->get("name").str(), "One");
    EXPECT_FALSE(copy == orig);

    Value alias = orig;  // a plain copy is the same node
    EXPECT_TRUE(alias.same(orig));
}

struct EqCase {
    Value a, b;
    bool equal;
};

TEST(ValueEquality, Table) {
    auto map_of = [](std::vector<std::pair<std::string, Value>> kv) {
        MapRef m = Map::make();
        for (auto& [k, v] : kv) m->set(k, v);
        return Value(m);
    };
    auto list_of = [](std::vector<Value> vs) {
        ListRef l = List::make();
        for (auto& v : vs) l->push_back(v);
        return Value(l);
    };
    const std::vector<EqCase> cases = {
        {Value(), Value(nullptr), true},
        {Value(), Value(""), false},
        {Value("1"), Value::number("1"), false},
        {Value::number("1"), Value::number("1.0"), true},
        {Value(true), Value(true), true},
        {Value(true), Value(false), false},
        {map_of({{"a", Value("1")}, {"b", Value("2")}}), map_of({{"b", Value("2")}, {"a", Value("1")}}), true},
        {map_of({{"a", Value("1")}}), map_of({{"a", Value("1")}, {"b", Value()}}), false},
        {list_of({Value("a"), Value("b")}), list_of({Value("b"), Value("a")}), false},
        {list_of({}), Value::new_map(), false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cases[i].a == cases[i].b, cases[i].equal) << "case " << i;
        EXPECT_EQ(cases[i].b == cases[i].a, cases[i].equal) << "case " << i;
    }
}

TEST(KeyIntern, EqualTextsShareOneString) {
    Key a("tvg-logo"), b(std::string("tvg-") + "logo");
    EXPECT_EQ(a.ptr(), b.ptr());
    EXPECT_EQ(Key::find_interned("tvg-logo"), a.ptr());
    EXPECT_EQ(Key().view(), "");
}

// Every thread may make keys while others read keys back by id: the id
// table grows in chunks behind the readers' backs.
TEST(KeyIntern, IdsGiveBackTheirKeysOnEveryThread) {
    EXPECT_EQ(Key().id(), 0u);  // what a default slot's key reads back as
    EXPECT_EQ(Entry().key(), Key());
    const Key shared("shared-before-the-threads");
    constexpr int kThreads = 4, kPerThread = 3000;  // well past the first few chunks
    std::vector<std::vector<Key>> made(kThreads);
    std::vector<std::thread> threads;
    std::vector<int> wrong(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &made, &wrong, &shared] {
            for (int i = 0; i < kPerThread; ++i) {
                const std::string text = "thread" + std::to_string(t) + "-" + std::to_string(i);
                const Key k(text);
                const Key back = Key::from_id(k.id());
                if (!(back == k) || back.view() != text || !(Key::from_id(shared.id()) == shared)) ++wrong[t];
                made[t].push_back(k);
            }
        });
    }
    for (std::thread& th : threads) th.join();
    std::set<std::uint32_t> ids;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(wrong[t], 0) << "thread " << t;
        for (const Key& k : made[t]) {
            ids.insert(k.id());
            EXPECT_EQ(Key::from_id(k.id()).view(), k.view());
        }
    }
    EXPECT_EQ(ids.size(), std::size_t{kThreads} * kPerThread);  // no two texts share an id
}

// A slot keeps its key in its value's spare word: assigning to the value
// (from another slot, from a copy, by swapping) changes the value only,
// while copying or moving a whole slot takes its key along.
TEST_P(MapOrder, AssigningToASlotsValueKeepsItsKey) {
    const int n = GetParam();
    const std::vector<std::pair<const char*, std::function<void(Map&)>>> changes = {
        {"copy from another slot", [](Map& m) { m.at(0).value = m.at(1).value; }},
        {"move from another slot", [](Map& m) { m.at(0).value = std::move(m.at(1).value); }},
        {"a copy of another slot's value", [](Map& m) { *m.find("k0") = m.get("k1"); }},
        {"swap two slots' values", [](Map& m) { std::swap(m.at(0).value, m.at(1).value); }},
        {"through operator[]", [](Map& m) { m["k1"] = m.at(0).value; }},
        {"a value that was a slot's",
         [](Map& m) {
             Value v = std::move(m.at(1).value);
             m.at(0).value = v;
             m.at(1).value = std::move(v);
         }},
    };
    for (const auto& [what, change] : changes) {
        Map m;
        std::vector<std::string> expect;
        for (int i = 0; i < n; ++i) {
            m.set("k" + std::to_string(i), Value::integer(i));
            expect.push_back("k" + std::to_string(i));
        }
        change(m);
        EXPECT_EQ(keys_of(m), expect) << what;
        for (std::size_t i = 0; i < expect.size(); ++i) {
            EXPECT_EQ(m.index_of(expect[i]), i) << what;
            EXPECT_EQ(m.find(Key(expect[i])), &m.at(i).value) << what;
        }
    }

    // Whole slots carry their keys: into copies, through moves, by assignment.
    Map m;
    for (int i = 0; i < n; ++i) m.set("k" + std::to_string(i), Value::integer(i));
    std::vector<Entry> slots = m.entry_list();
    std::vector<Entry> moved;
    for (Entry& e : slots) moved.push_back(std::move(e));
    std::swap(moved.front(), moved.back());
    Entry assigned{Key("other"), Value("x")};
    assigned = moved[1];
    EXPECT_EQ(assigned.key().view(), "k1");
    EXPECT_EQ(moved.front().key().view(), "k" + std::to_string(n - 1));
    EXPECT_EQ(moved.front().value.as_int(), n - 1);
    EXPECT_EQ(moved.back().key().view(), "k0");
    const Value copy = moved.back().value;
    EXPECT_EQ(Entry(Key("fresh"), copy).key().view(), "fresh");
}

TEST(ListOps, InsertEraseBounds) {
    List l;
    l.push_back(Value("b"));
    l.insert(0, Value("a"));
    l.insert(99, Value("c"));
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0].str(), "a");
    EXPECT_EQ(l[2].str(), "c");
    l.erase(1);
    EXPECT_EQ(l[1].str(), "c");
    EXPECT_THROW(l.erase(5), std::out_of_range);
}

// Texts of all the sizes an arena treats apart (inline, in a chunk, the last
// one a chunk takes, too long for a chunk's rest, longer than any chunk),
// many enough to fill several chunks of each size it grows through. Some are
// dropped while the arena lives, some copied, the rest outlive it; once all
// are gone every chunk must be too.
TEST(TextArenaShare, TextsOutliveTheArenaAndEachOther) {
    const std::vector<std::size_t> sizes = {5,
                                            Value::kInlineText,
                                            Value::kInlineText + 1,
                                            TextArena::kOwnBlockFrom - 1,
                                            TextArena::kOwnBlockFrom,
                                            40,
                                            97,
                                            300,
                                            5000,
                                            TextArena::kLastChunk + 100};
    auto text_of = [&](std::size_t i) {  // neighbours differ in their first bytes
        std::string t(sizes[i % sizes.size()], static_cast<char>('a' + i % 26));
        t.replace(0, 4, std::to_string(10000 + i % 10000).substr(1));
        return t;
    };
    auto run = [&] {
        std::vector<Value> kept;
        std::vector<std::size_t> which;
        Value copy, num;
        {
            TextArena arena;
            for (std::size_t i = 0; i < 3000; ++i) {
                Value v = arena.add(text_of(i));
                ASSERT_EQ(v.str(), text_of(i));
                if (i % 2) continue;  // dropped at once
                kept.push_back(std::move(v));
                which.push_back(i);
            }
            copy = kept[7];
            num = arena.add("12345678901234567890", true);
            kept.erase(kept.begin() + 7);
            which.erase(which.begin() + 7);
        }
        for (std::size_t j = 0; j < kept.size(); ++j) ASSERT_EQ(kept[j].str(), text_of(which[j])) << which[j];
        EXPECT_EQ(copy.str(), text_of(14));
        EXPECT_TRUE(num.is_number());
        EXPECT_EQ(num.number_text(), "12345678901234567890");
    };
    run();  // the C library's caches of freed blocks fill up
    const struct mallinfo2 before = mallinfo2();
    for (int round = 0; round < 3; ++round) run();
    // Those caches count as in use; a chunk left behind, each round, would
    // be more than they vary by.
    const struct mallinfo2 after = mallinfo2();
    const auto held =
        static_cast<long long>(after.uordblks + after.hblkhd) - static_cast<long long>(before.uordblks + before.hblkhd);
    EXPECT_LT(held, static_cast<long long>(TextArena::kFirstChunk));
}

// A record made with a shape holds no slot for the fields whose value is
// the shape's (the empty text, or a text the shape was made with). Every
// operation must see it exactly as a plain mapping with the same fields:
// each case runs on both and compares everything a reader can observe.
namespace {

const std::vector<std::string> kShapeKeys = {"name",     "group-title", "url",       "tvg-id",
                                             "tvg-name", "tvg-logo",    "tvg-shift", "radio"};

const RecordShape* test_shape() {
    static const RecordShape* shape = [] {
        std::vector<Key> keys;
        for (const std::string& k : kShapeKeys) keys.emplace_back(k);
        return RecordShape::make(std::move(keys));
    }();
    return shape;
}

// The texts of a shape made from the test shape: an inline one and a heap one.
const std::string kTitle = "News/Sport";
const std::string kLongHeld = "a held text longer than sixteen bytes";

const RecordShape* titled_shape() {
    static const RecordShape* shape = RecordShape::with_text(
        RecordShape::with_text(test_shape(), Key("group-title"), kTitle), Key("radio"), kLongHeld);
    return shape;
}

// Which fields hold the shape's value: first and last, all, none, every other one.
const std::vector<std::vector<bool>> kEmptyPatterns = {
    {true, false, false, true, false, false, true, true},
    {true, true, true, true, true, true, true, true},
    {false, false, false, false, false, false, false, false},
    {false, true, false, true, false, true, false, true},
};

Value field_value(const RecordShape* shape, std::size_t i, bool held) {
    if (held) return Value(shape->value(i).str());  // an equal text, not the shape's own
    if (i == 2) return Value("http://stream.example.net/live/a-long-address/index.m3u8");  // a heap text
    return Value("v" + std::to_string(i));
}

MapRef shaped_record(const RecordShape* shape, const std::vector<bool>& held, std::size_t room) {
    MapRef m = Map::make_record(shape, room);
    for (std::size_t i = 0; i < kShapeKeys.size(); ++i)
        m->append_new(Key(kShapeKeys[i]), field_value(shape, i, held[i]));
    return m;
}

MapRef plain_record(const RecordShape* shape, const std::vector<bool>& held) {
    MapRef m = Map::make();
    for (std::size_t i = 0; i < kShapeKeys.size(); ++i) m->set(kShapeKeys[i], field_value(shape, i, held[i]));
    return m;
}

std::string describe(const Value& v) {
    switch (v.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return v.as_bool() ? "true" : "false";
    case Kind::Number: return "#" + std::string(v.number_text());
    case Kind::String: return "'" + std::string(v.str()) + "'";
    case Kind::Map: return "{map}";
    case Kind::List: return "[list]";
    }
    return "?";
}

// Everything observable: order and values by walking, by position and by key.
std::vector<std::string> observe(const Map& m) {
    std::vector<std::string> out;
    out.push_back("size " + std::to_string(m.size()));
    for (const Entry& e : m) out.push_back(e.key().str() + "=" + describe(e.value));
    for (std::size_t i = 0; i < m.size(); ++i) {
        const Entry& e = m.at(i);
        out.push_back(std::to_string(i) + ":" + e.key().str() + "=" + describe(e.value) + " @" +
                      std::to_string(m.index_of(e.key().view())));
        const Value* by_key = m.find(Key(e.key().view()));
        out.push_back(by_key ? describe(*by_key) : "missing");
    }
    for (const Entry& e : m.entry_list()) out.push_back("list " + e.key().str());
    for (const std::string& k : kShapeKeys) out.push_back(k + (m.contains(k) ? " in" : " out"));
    return out;
}

struct RecordCase {
    const char* what;
    std::function<void(Map&)> run;
};

const std::vector<RecordCase>& record_cases() {
    static const std::vector<RecordCase> cases = {
        {"untouched", [](Map&) {}},
        {"stamps appended",
         [](Map& m) {
             m.set("_unique_id", Value("::v0::url"));
             m.set("_display_name", Value("v0"));
             m.set("_unique_id", Value("again"));
         }},
        {"every field set to text",
         [](Map& m) {
             for (const std::string& k : kShapeKeys) m.set(k, Value("t-" + k));
         }},
        {"every field set to the empty text",
         [](Map& m) {
             for (const std::string& k : kShapeKeys) m.set(k, Value(""));
         }},
        {"set to the titled shape's texts, to texts of their length, to other kinds",
         [](Map& m) {
             m.set("group-title", Value(kTitle));
             m.set("radio", Value(kLongHeld));
             m.set("tvg-id", Value(kTitle));
             m.set("group-title", Value(kTitle));
             m.set("radio", Value(std::string(kLongHeld.size(), 'x')));
             m.set(Key("group-title"), Value(std::string(kTitle.size(), 'x')));
             m.set(Key("group-title"), Value(kTitle));
             m.set("tvg-logo", Value::number("10"));
             m.set("url", Value());
         }},
        {"changed from what it held, through at, find and operator[]",
         [](Map& m) {
             Entry& title = m.at(1);
             title.value = Value(std::string(title.value.str()) + "/More");
             Value* radio = m.find("radio");
             *radio = Value(std::string(radio->str()) + "!");
             Value& name = m["name"];
             name = Value(std::string(name.str()) + "+");
         }},
        {"written through find",
         [](Map& m) {
             for (const char* k : {"tvg-id", "radio", "name"}) *m.find(k) = Value::integer(7);
         }},
        {"written through operator[] and at",
         [](Map& m) {
             m["group-title"] = Value(true);
             m.at(m.size() - 1).value = Value("last");
             m.at(0).value = Value();
             m["new"] = Value("appended");
         }},
        {"erased by key and position",
         [](Map& m) {
             m.erase("tvg-id");
             m.erase("name");
             m.erase_at(m.size() - 1);
             m.erase("not there");
         }},
        {"moved and inserted",
         [](Map& m) {
             m.move(0, m.size() - 1);
             m.move(m.size() - 2, 1);
             m.insert_at(2, "radio", Value("moved here"));
             m.insert_at(0, "front", Value(""));
         }},
        {"renamed in place, then the old name set again",
         [](Map& m) {
             m.rename_at(1, "renamed");
             m.rename_at(0, "tvg-id");  // another field's name: refused
             m.set("group-title", Value("new last"));
             m.rename_at(m.size() - 1, "last");
         }},
        {"grown past the indexed size",
         [](Map& m) {
             for (int i = 0; i < 12; ++i) m.set("extra" + std::to_string(i), Value(i % 2 ? "" : "x"));
             m.set("tvg-shift", Value("+1"));
             m.erase("extra3");
         }},
        {"grown past its room, then every field given its own value",
         [](Map& m) {
             for (int i = 0; i < 4; ++i) m.set("more" + std::to_string(i), Value::integer(i));
             for (const std::string& k : kShapeKeys) *m.find(k) = Value("own-" + k);
             m.erase("more1");
             m.set("more0", Value("changed"));
         }},
        {"cleared and refilled",
         [](Map& m) {
             m.clear();
             m.set("radio", Value(""));
             m.set("name", Value("n"));
         }},
        {"emptied one by one",
         [](Map& m) {
             while (!m.empty()) m.erase_at(0);
         }},
    };
    return cases;
}

}  // namespace

class ShapedRecord : public ::testing::TestWithParam<std::tuple<std::size_t, std::size_t, bool>> {};

TEST_P(ShapedRecord, BehavesAsThePlainMappingWithTheSameFields) {
    const auto [pattern, case_index, titled] = GetParam();
    const std::vector<bool>& empties = kEmptyPatterns[pattern];
    const RecordShape* shape = titled ? titled_shape() : test_shape();
    const RecordCase& c = record_cases()[case_index];
    SCOPED_TRACE(c.what);
    // No room, room for less than its slots, for exactly its slots (the
    // first slot added leaves the room), and room to spare.
    const auto slots = static_cast<std::size_t>(std::count(empties.begin(), empties.end(), false));
    for (std::size_t room : {std::size_t(0), std::size_t(1), slots, std::size_t(10)}) {
        SCOPED_TRACE("room " + std::to_string(room));
        MapRef shaped = shaped_record(shape, empties, room);
        MapRef plain = plain_record(shape, empties);
        ASSERT_EQ(observe(*shaped), observe(*plain));
        const Value before_copy = Value(shaped).deep_copy();

        c.run(*shaped);
        c.run(*plain);
        EXPECT_EQ(observe(*shaped), observe(*plain));
        EXPECT_TRUE(Value(shaped) == Value(plain));
        EXPECT_TRUE(Value(plain) == Value(shaped));

        // A deep copy taken before is untouched and equal to a fresh record;
        // one taken now is equal to the record and independent of it.
        EXPECT_EQ(observe(*before_copy.map()), observe(*plain_record(shape, empties)));
        const Value copy = Value(shaped).deep_copy();
        EXPECT_EQ(observe(*copy.map()), observe(*plain));
        c.run(*copy.map());
        c.run(*plain);
        EXPECT_EQ(observe(*copy.map()), observe(*plain));
    }
}

INSTANTIATE_TEST_SUITE_P(PatternsAndOperations, ShapedRecord,
                         ::testing::Combine(::testing::Range<std::size_t>(0, kEmptyPatterns.size()),
                                            ::testing::Range<std::size_t>(0, record_cases().size()),
                                            ::testing::Bool()));

// Fields that arrive out of the shape's order, or keys it does not know,
// still make a correct record.
TEST(ShapedRecordBuilding, KeysOutOfTheShapesOrderStayInTheirOwnOrder) {
    MapRef m = Map::make_record(test_shape(), 4);
    m->append_new(Key("name"), Value(""));
    m->append_new(Key("url"), Value("u"));  // group-title skipped
    m->append_new(Key("group-title"), Value(""));
    m->append_new(Key("other"), Value(""));
    EXPECT_EQ(keys_of(*m), (std::vector<std::string>{"name", "url", "group-title", "other"}));
    for (const char* k : {"name", "group-title", "other"}) {
        const Map& cm = *m;
        ASSERT_NE(cm.find(k), nullptr) << k;
        EXPECT_TRUE(cm.find(k)->is_string() && cm.find(k)->str().empty()) << k;
    }
    EXPECT_EQ(m->get("url").str(), "u");
    EXPECT_EQ(m->find("tvg-id"), nullptr);
    EXPECT_EQ(m->index_of("group-title"), 2u);
}

// While its slots fit the room it was made with, a record is one allocation:
// smaller than a mapping with the same slots in a block of its own. Slots that
// outgrow the room move to a block of their own; neither is left behind, nor
// freed twice, when the record goes.
TEST(ShapedRecordBuilding, SlotsInTheirRoomShareTheRecordsAllocation) {
    constexpr std::size_t kRecords = 2000;
    constexpr std::size_t kSlots = 5;  // fields 0-4 take a slot, the rest are the shape's empty text
    auto text = [](std::size_t i) { return i < kSlots ? Value("v" + std::to_string(i)) : Value(""); };
    auto in_use = [] {
        const struct mallinfo2 m = mallinfo2();
        return static_cast<long long>(m.uordblks + m.hblkhd);
    };
    auto bytes_each = [&](auto make) {
        std::vector<MapRef> kept;
        kept.reserve(kRecords);
        const long long before = in_use();
        for (std::size_t r = 0; r < kRecords; ++r) kept.push_back(make());
        return static_cast<double>(in_use() - before) / static_cast<double>(kRecords);
    };
    const double record = bytes_each([&] {
        MapRef m = Map::make_record(test_shape(), kSlots);
        for (std::size_t i = 0; i < kShapeKeys.size(); ++i) m->append_new(Key(kShapeKeys[i]), text(i));
        return m;
    });
    const double plain = bytes_each([&] {
        MapRef m = Map::make();
        m->reserve(kSlots);
        for (std::size_t i = 0; i < kSlots; ++i) m->append_new(Key(kShapeKeys[i]), text(i));
        return m;
    });
    // A chunk's header and rounding, less what the C library's bookkeeping varies by.
    EXPECT_GE(plain - record, 12.0) << record << " vs " << plain << " bytes a record";

    auto run = [&](std::size_t room) {
        std::vector<MapRef> kept;
        for (std::size_t r = 0; r < kRecords; ++r) {
            MapRef m = Map::make_record(test_shape(), room);
            for (std::size_t i = 0; i < kShapeKeys.size(); ++i) m->append_new(Key(kShapeKeys[i]), text(i));
            if (r % 2) m->set("_unique_id", Value("a stamp longer than a Value holds inline"));
            if (r % 3 == 0) m->set("tvg-logo", Value("l"));  // a held field gets its slot
            if (r % 5 == 0) m->clear();
            kept.push_back(std::move(m));
        }
        for (std::size_t r = 0; r < kRecords; ++r) {
            const Map& m = *kept[r];
            if (r % 5 == 0) {
                ASSERT_TRUE(m.empty()) << r;
                continue;
            }
            ASSERT_EQ(m.get("v0").str(), "") << r;
            ASSERT_EQ(m.get("name").str(), "v0") << r;
            ASSERT_EQ(m.get("radio").str(), "") << r;
            ASSERT_EQ(m.get("tvg-logo").str(), r % 3 == 0 ? "l" : "") << r;
            ASSERT_EQ(m.contains("_unique_id"), r % 2 == 1) << r;
        }
    };
    for (std::size_t room : {std::size_t(0), kSlots, kSlots + 3}) {
        SCOPED_TRACE("room " + std::to_string(room));
        run(room);  // the C library's caches of freed blocks fill up
        const long long before = in_use();
        for (int round = 0; round < 3; ++round) run(room);
        EXPECT_LT(in_use() - before, 4096) << "slots left behind";
    }
}

// A shape made with a text is made once per base, key and text; records of
// different titles are different records, whichever shape holds the title.
TEST(ShapedRecordBuilding, ShapesWithTextsAreSharedAndKeepRecordsApart) {
    const RecordShape* base = test_shape();
    const Key title("group-title");
    const RecordShape* news = RecordShape::with_text(base, title, "News");
    ASSERT_NE(news, base);
    EXPECT_EQ(news->value(1).str(), "News");
    EXPECT_EQ(news->value(0).str(), "");
    EXPECT_EQ(base->value(1).str(), "") << "the base keeps its values";
    // Made on several threads at once, a text still gets one shape.
    std::vector<const RecordShape*> seen(4);
    {
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < seen.size(); ++t)
            threads.emplace_back([&, t] { seen[t] = RecordShape::with_text(base, title, "News"); });
        for (std::thread& th : threads) th.join();
    }
    for (const RecordShape* s : seen) EXPECT_EQ(s, news);
    EXPECT_NE(RecordShape::with_text(base, title, "Sport"), news);
    EXPECT_NE(RecordShape::with_text(base, Key("tvg-id"), "News"), news);
    EXPECT_NE(RecordShape::with_text(news, Key("radio"), "News"), news);
    // Nothing to hold, or too much: the base itself.
    EXPECT_EQ(RecordShape::with_text(base, title, ""), base);
    EXPECT_EQ(RecordShape::with_text(news, title, "News"), news);
    EXPECT_EQ(RecordShape::with_text(base, Key("not a field of it"), "News"), base);
    EXPECT_EQ(RecordShape::with_text(base, title, std::string(100000, 't')), base);

    auto record = [&](const RecordShape* shape, const char* group) {
        MapRef m = Map::make_record(shape, 2);
        for (std::size_t i = 0; i < kShapeKeys.size(); ++i)
            m->append_new(Key(kShapeKeys[i]), Value(i == 1 ? group : i == 0 ? "n" : ""));
        return Value(m);
    };
    const Value in_news = record(news, "News");
    EXPECT_TRUE(in_news == record(base, "News"));
    EXPECT_FALSE(in_news == record(base, "Sport"));
    EXPECT_FALSE(in_news == record(news, "Sport")) << "a text other than the shape's has its slot";
    EXPECT_FALSE(in_news == record(RecordShape::with_text(base, title, "Sport"), "Sport"));
    EXPECT_FALSE(record(base, "") == in_news);
    EXPECT_EQ(in_news.map()->get("group-title").str(), "News");
    EXPECT_EQ(record(news, "").map()->get("group-title").str(), "");
}
