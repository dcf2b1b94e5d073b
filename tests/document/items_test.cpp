// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/document/group_titles.h"
#include "app/document/item_editing.h"
#include "app/document/item_removal.h"
#include "app/document/value.h"

using namespace vestrel;

namespace {

// The field order matters to the position checks: with a title it is name, group-title, url;
// without one, url stands at index 1 and a title added later lands at 2.
Value record(const std::string& name, const char* title = nullptr) {
    MapRef m = Map::make();
    m->set("name", Value(name));
    if (title) m->set("group-title", Value(title));
    m->set("url", Value("http://x/" + name));
    return Value(m);
}

Value level(std::vector<Value> channels, std::vector<std::pair<std::string, Value>> groups = {}) {
    MapRef m = Map::make();
    ListRef l = List::make();
    for (auto& c : channels) l->push_back(c);
    m->set("_channels", Value(l));
    for (auto& [k, v] : groups) m->set(k, v);
    return Value(m);
}

std::string title_of(const Value& lvl, std::size_t i) {
    return std::string(lvl.map()->get("_channels").list()->items()[i].map()->get("group-title").str());
}

}  // namespace

TEST(UpdateGroupTitle, RetitlesEveryLevelBelow) {
    Value deep = level({record("d", "old")});
    Value empty_named = level({record("e", "old")}, {{"Deep", deep}});
    Value sports = level({record("s1", "x"), record("s2", "y")}, {{"", empty_named}});
    Value root = level({record("r", "zzz")}, {{"Sports", sports}});

    struct Case {
        std::vector<std::string> path;
        std::string root_title, sports_title, empty_title, deep_title;
    };
    // Titles are the path joined with "/", and neither an empty name nor a slash inside a name is
    // treated specially: Sports, then "", then Deep gives "Sports//Deep". The cases run on one
    // tree, so each run must also overwrite the titles left by the run before; the empty path
    // turns "zzz" into "".
    const std::vector<Case> cases = {
        {{}, "", "Sports", "Sports/", "Sports//Deep"},
        {{"TV"}, "TV", "TV/Sports", "TV/Sports/", "TV/Sports//Deep"},
        {{"A", "", "B/C"}, "A//B/C", "A//B/C/Sports", "A//B/C/Sports/", "A//B/C/Sports//Deep"},
    };
    for (const Case& c : cases) {
        update_group_title_recursive(root, c.path);
        EXPECT_EQ(title_of(root, 0), c.root_title);
        EXPECT_EQ(title_of(sports, 0), c.sports_title);
        EXPECT_EQ(title_of(sports, 1), c.sports_title);
        EXPECT_EQ(title_of(empty_named, 0), c.empty_title);
        EXPECT_EQ(title_of(deep, 0), c.deep_title);
    }
}

TEST(UpdateGroupTitle, MissingTitleIsAppendedLastExistingStaysInPlace) {
    Value with = record("a", "old");
    Value without = record("b");
    Value lvl = level({with, without});
    update_group_title_recursive(lvl, {"G"});
    EXPECT_EQ(with.map()->index_of("group-title"), 1u);
    EXPECT_EQ(with.map()->get("group-title").str(), "G");
    EXPECT_EQ(without.map()->index_of("group-title"), 2u);
    EXPECT_EQ(without.map()->get("group-title").str(), "G");
}

TEST(UpdateGroupTitle, LeavesOddShapesAlone) {
    // A bare channel list under a group, non-mapping entries, a _channels that
    // is no sequence, scalars as groups, and a non-mapping argument.
    ListRef bare = List::make();
    bare->push_back(record("bare", "Imported"));
    Value odd = level({Value("just text"), Value::integer(3), record("ok", "x")},
                      {{"_channels_1", Value(bare)}, {"scalar", Value("s")}, {"num", Value::integer(1)}});
    MapRef weird = Map::make();
    weird->set("_channels", Value("not a list"));
    // The unusable _channels beside it must not stop the walk from reaching this child.
    weird->set("child", level({record("c", "x")}));
    odd.map()->set("weird", Value(weird));

    update_group_title_recursive(odd, {"P"});
    const List& chans = *odd.map()->get("_channels").list();
    EXPECT_EQ(chans[0].str(), "just text");
    EXPECT_EQ(chans[1].number_text(), "3");
    EXPECT_EQ(chans[2].map()->get("group-title").str(), "P");
    EXPECT_EQ(bare->items()[0].map()->get("group-title").str(), "Imported");
    EXPECT_EQ(weird->get("_channels").str(), "not a list");
    EXPECT_EQ(title_of(weird->get("child"), 0), "P/weird/child");
    EXPECT_EQ(odd.map()->get("scalar").str(), "s");

    // Shares the list with bare, so a change made through the argument would show there.
    Value list_arg(bare);
    update_group_title_recursive(list_arg, {"Z"});  // not a mapping: nothing happens
    EXPECT_EQ(bare->items()[0].map()->get("group-title").str(), "Imported");
    update_group_title_recursive(Value(), {"Z"});
}

// --- many channels at once -----------------------------------------------------

namespace {

// A field each way the matching rules can meet it: missing, null, empty,
// texts that collide, numbers equal by value but not by text.
Value field_value(std::mt19937& rng) {
    switch (rng() % 7) {
    case 0: return {};
    case 1: return Value("");
    case 2: return Value("a");
    case 3: return Value("b");
    case 4: return Value::number("1");
    case 5: return Value::number("1.0");
    default: return Value(std::string(20, 'x'));  // a text outside the value
    }
}

MapRef random_record(std::mt19937& rng) {
    MapRef m = Map::make();
    for (const char* key : {"_unique_id", "name", "url"}) {
        if (rng() % 4 == 0) continue;  // missing
        m->set(key, field_value(rng));
    }
    return m;
}

// A copy of a record as a row hands it over: other object, same fields.
Value row_copy(const Value& v) {
    if (!v.is_map()) return v;
    MapRef copy = Map::make();
    for (const Entry& e : *v.map()) copy->set(e.key(), e.value);
    copy->set("item_type", "channel");
    return Value(copy);
}

Value list_level(const std::vector<Value>& items) {
    ListRef l = List::make();
    for (const Value& v : items) l->push_back(v);
    MapRef m = Map::make();
    m->set("_channels", Value(l));
    return Value(m);
}

const std::vector<Value>& items_of(const Value& level) { return level_channels(level)->items(); }

void expect_same_objects(const std::vector<Value>& got, const std::vector<Value>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const bool same = got[i].same(want[i]) || (!got[i].is_map() && !got[i].is_list() && got[i] == want[i]);
        EXPECT_TRUE(same) << what << ", position " << i;
    }
}

}  // namespace

// Taking many channels in one pass gives what taking them one after the
// other gives, target for target: the same records gone, the same left in
// the same order. Undo puts the very objects back at their places, and a
// redo takes them again. Levels with records shared by several positions,
// ids, names and urls that collide, entries that are no mapping; targets
// that are the records themselves, row copies, fields only, or not there.
TEST(RemoveChannels, SameAsOneAfterTheOther) {
    std::mt19937 rng(20270104);
    for (int round = 0; round < 600; ++round) {
        std::vector<Value> pool;
        const std::size_t pool_size = 1 + rng() % 12;
        for (std::size_t i = 0; i < pool_size; ++i) pool.emplace_back(random_record(rng));
        pool.emplace_back();  // null entries
        pool.emplace_back("text");
        std::vector<Value> original;
        const std::size_t n = rng() % 25;
        for (std::size_t i = 0; i < n; ++i) original.push_back(pool[rng() % pool.size()]);

        std::vector<Value> targets;
        const std::size_t k = rng() % 20;
        for (std::size_t i = 0; i < k; ++i) {
            const Value& some = n ? original[rng() % n] : pool[0];
            switch (rng() % 5) {
            case 0: targets.push_back(some); break;
            case 1: targets.push_back(row_copy(some)); break;
            case 2: targets.emplace_back(random_record(rng)); break;  // likely nowhere, or by its fields
            case 3: targets.push_back(pool[rng() % pool.size()]); break;
            default: targets.emplace_back(); break;
            }
        }

        const Value one_by_one = list_level(original);
        std::vector<std::optional<RemovedChannel>> expected;
        for (const Value& t : targets) expected.push_back(remove_channel(one_by_one, t));

        const Value batch = list_level(original);
        std::vector<std::size_t> taken;
        std::vector<RemovedChannel> removed = remove_channels(batch, targets, &taken);
        SCOPED_TRACE("round " + std::to_string(round));
        expect_same_objects(items_of(batch), items_of(one_by_one), "left");
        ASSERT_EQ(taken.size(), targets.size());
        std::size_t count = 0;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            ASSERT_EQ(taken[i] != Map::npos, expected[i].has_value()) << "target " << i;
            if (!expected[i]) continue;
            ++count;
            EXPECT_TRUE(original[taken[i]].same(expected[i]->record) ||
                        (!original[taken[i]].is_map() && original[taken[i]] == expected[i]->record))
                << "target " << i;
        }
        ASSERT_EQ(removed.size(), count);
        for (std::size_t i = 1; i < removed.size(); ++i) EXPECT_LT(removed[i - 1].position, removed[i].position);

        restore_channels(batch, removed);
        expect_same_objects(items_of(batch), original, "undo");
        EXPECT_EQ(remove_channels_again(batch, removed), count);
        expect_same_objects(items_of(batch), items_of(one_by_one), "redo");
        restore_channels(batch, removed);
        expect_same_objects(items_of(batch), original, "second undo");
    }
}

// The ends, runs side by side, and the same record at two places of the
// level: the first place goes, the second stays, undo and redo exact.
TEST(RemoveChannels, EndsRunsAndARecordSharedByTwoPlaces) {
    std::vector<Value> recs;
    for (int i = 0; i < 8; ++i) recs.push_back(record("c" + std::to_string(i)));
    const Value shared = recs[3];
    std::vector<Value> original = recs;
    original.push_back(shared);  // positions 3 and 8 hold the same record
    struct Case {
        const char* name;
        std::vector<std::size_t> targets;  // positions in original
        std::vector<std::size_t> left;
    };
    const std::vector<Case> cases = {
        {"first and last", {0, 7}, {1, 2, 3, 4, 5, 6, 8}},
        {"two runs side by side, given back to front", {5, 4, 2, 1}, {0, 3, 6, 7, 8}},
        {"everything", {0, 1, 2, 3, 4, 5, 6, 7, 8}, {}},
        {"the shared record: its first place", {8}, {0, 1, 2, 4, 5, 6, 7, 8}},
        {"the shared record twice: both places", {3, 8}, {0, 1, 2, 4, 5, 6, 7}},
        {"nothing", {}, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Value lvl = list_level(original);
        std::vector<Value> targets;
        for (std::size_t p : c.targets) targets.push_back(original[p]);
        std::vector<RemovedChannel> removed = remove_channels(lvl, targets);
        std::vector<Value> want;
        for (std::size_t p : c.left) want.push_back(original[p]);
        expect_same_objects(items_of(lvl), want, "removed");
        restore_channels(lvl, removed);
        expect_same_objects(items_of(lvl), original, "undo");
        remove_channels_again(lvl, removed);
        expect_same_objects(items_of(lvl), want, "redo");
    }
}

// The places of many records, found together, are the places found one by
// one: the level shown first, then the whole tree in its walk order, the
// first place of a record held at two.
TEST(FindChannelPlaces, SameAsOneByOne) {
    const Value a = record("a"), b = record("b"), c = record("c"), d = record("d"), nowhere = record("z");
    const Value deep = level({c, a});
    const Value news = level({b, c}, {{"Deep", deep}});
    ListRef bare = List::make();
    bare->push_back(d);
    const Value root = level({a, b, a}, {{"News", news}, {"Bare", Value(bare)}});
    const std::vector<Value> records = {a, b, c, d, nowhere, c, Value(), a};
    for (const std::vector<std::string>& hint :
         std::vector<std::vector<std::string>>{{}, {"News"}, {"News", "Deep"}, {"Bare"}, {"Gone"}}) {
        const auto places = find_channel_places(root, records, hint);
        ASSERT_EQ(places.size(), records.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            const auto one = find_channel_place(root, records[i], hint);
            ASSERT_EQ(places[i].has_value(), one.has_value()) << i;
            if (!one) continue;
            EXPECT_EQ(places[i]->path, one->path) << i;
            EXPECT_EQ(places[i]->position, one->position) << i;
        }
    }
}

// Groups taken in one pass: the keys left, their order and the values are
// those of one removal after the other; undo gives the level back with the
// very values at their places, redo takes them again.
TEST(RemoveGroups, SameAsOneAfterTheOther) {
    const std::vector<std::vector<std::string>> cases = {
        {"G0", "G4"},                       // the ends, _channels between
        {"G2", "G1", "G3"},                 // a run, out of order
        {"G1", "G1", "Nope", "_channels"},  // twice, missing, reserved
        {"G0", "G1", "G2", "G3", "G4"},     // every group
        {},
    };
    for (const auto& keys : cases) {
        SCOPED_TRACE(::testing::PrintToString(keys));
        auto make = [] {
            return level(
                {record("c")},
                {{"G0", level({})}, {"G1", level({})}, {"G2", Value("text")}, {"G3", level({})}, {"G4", Value()}});
        };
        const Value one_by_one = make();
        one_by_one.map()->move(0, 3);  // _channels among the groups
        const Value batch = one_by_one.deep_copy();
        const std::vector<Entry> original = batch.map()->entry_list();
        std::size_t expected = 0;
        for (const std::string& k : keys) expected += remove_group(one_by_one, k) ? 1 : 0;

        std::vector<RemovedGroup> removed = remove_groups(batch, keys);
        EXPECT_EQ(removed.size(), expected);
        auto expect_keys = [&](const Value& lvl, const std::vector<Entry>& want, const char* what) {
            const std::vector<Entry> got = lvl.map()->entry_list();
            ASSERT_EQ(got.size(), want.size()) << what;
            for (std::size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].key().view(), want[i].key().view()) << what << " " << i;
                EXPECT_TRUE(got[i].value == want[i].value) << what << " " << i;
            }
        };
        const std::vector<Entry> after = one_by_one.map()->entry_list();
        expect_keys(batch, after, "removed");
        restore_groups(batch, removed);
        expect_keys(batch, original, "undo");
        const std::vector<Entry> back = batch.map()->entry_list();
        for (std::size_t i = 0; i < back.size(); ++i) {
            if (back[i].value.is_map()) {
                EXPECT_TRUE(back[i].value.same(original[i].value)) << "undo " << i;
            }
        }
        EXPECT_EQ(remove_groups_again(batch, removed), expected);
        expect_keys(batch, after, "redo");
    }
}
