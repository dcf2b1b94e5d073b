#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/document/group_titles.h"
#include "app/document/value.h"

using namespace vestrel;

namespace {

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

    Value list_arg(bare);
    update_group_title_recursive(list_arg, {"Z"});  // not a mapping: nothing happens
    EXPECT_EQ(bare->items()[0].map()->get("group-title").str(), "Imported");
    update_group_title_recursive(Value(), {"Z"});
}
