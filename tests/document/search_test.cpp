// SPDX-License-Identifier: GPL-3.0-or-later
// Search and filter: the folding that makes a query match regardless of
// case, accents and character forms, and the index's answers over levels
// and whole trees (which fields count, group paths, narrowing).
#include <gtest/gtest.h>

#include "app/document/emw_file_utils.h"
#include "app/document/item_removal.h"
#include "app/document/tree_search.h"

#include <string>
#include <utility>
#include <vector>

using namespace vestrel;

namespace {

struct MatchCase {
    const char* what;
    const char* text;   // a channel name
    const char* query;  // as typed
    bool found;
};

class FoldTable : public ::testing::TestWithParam<MatchCase> {};

TEST_P(FoldTable, QueryMatchesName) {
    const MatchCase& c = GetParam();
    const std::string text = fold_for_search(c.text);
    const std::string query = fold_for_search(c.query);
    EXPECT_EQ(text.find(query) != std::string::npos, c.found) << c.what << ": \"" << text << "\" / \"" << query << "\"";
}

const MatchCase kMatchCases[] = {
    // case
    {"ASCII case", "BBC One HD", "bbc one", true},
    {"query in capitals", "Rai Uno", "RAI", true},
    {"Greek capitals and final sigma", "ΕΛΛΗΝΙΚΟΣ", "ελληνικος", true},
    {"Cyrillic capitals", "ПЕРВЫЙ КАНАЛ", "первый", true},
    {"German sharp s folds to ss", "Straße TV", "STRASSE", true},
    // accents
    {"accent in the text, none typed", "Télé Québec", "tele quebec", true},
    {"accent typed, none in the text", "Cafe TV", "café", true},
    {"decomposed accents in the text", "Cafe\xCC\x81 TV", "cafe", true},
    {"Cyrillic yo matches ye", "Ёлка ТВ", "елка", true},
    {"letters without a decomposition", "Ørsted Łódź Đakovo", "orsted lodz dakovo", true},
    {"ligature and full-width letters", "ﬁlm ＣＣＴＶ", "film cctv", true},
    // CJK and other scripts
    {"Chinese substring", "中央电视台综合频道", "电视台", true},
    {"Japanese kana and kanji", "テレビ朝日", "朝日", true},
    {"kana voicing marks are not accents", "テレビ", "テレヒ", false},
    {"Korean", "한국방송 KBS", "한국", true},
    {"Arabic", "الجزيرة مباشر", "الجزيرة", true},
    // misses
    {"a different word", "BBC One", "itv", false},
    {"another number", "Sport 1", "sport 2", false},
};

INSTANTIATE_TEST_SUITE_P(Fold, FoldTable, ::testing::ValuesIn(kMatchCases));

// A level with channels whose fields each hold one word, and groups; the
// root's M3U header text is neither (a lossless reading's record of the file).
const char* kTree = R"({
  "_m3u_header": "x-tvg-url=\"http://epg/arte/series\"",
  "_channels": [
    {"name": "Arte", "tvg-id": "arte.fr", "group-title": "", "url": "http://a/1"},
    {"name": "Zdf", "tvg-id": "zdf.de", "group-title": "Deutsch", "url": "http://b/special"},
    {"name": "Noticias", "tvg-id": "", "group-title": "", "url": "http://c/3", "tvg-logo": "http://logo/arte"},
    "not a record",
    {"name": "Ñandú", "tvg-id": "x", "url": "http://d/4"}],
  "Séries": {"_channels": [{"name": "Serie A", "url": "http://e/5", "group-title": "Séries"}],
             "Arte Plus": {"_channels": [{"name": "Deep", "url": "http://f/6", "group-title": "Séries/Arte Plus"}]}},
  "Bare": [{"name": "Listed", "url": "http://g/7"}]
})";

struct FindCase {
    const char* what;
    const char* query;
    // Hits as "level path/position" ("g" prefix for groups).
    std::vector<std::string> level_hits;
    std::vector<std::string> tree_hits;
};

std::vector<std::string> describe(const SearchIndex& index, const std::vector<std::uint32_t>& hits) {
    std::vector<std::string> out;
    for (std::uint32_t i : hits) {
        const SearchIndex::Entry& e = index.entries()[i];
        std::string path;
        for (const std::string& k : index.levels()[e.level]) path += k + "/";
        out.push_back((e.is_group ? "g" : "") + path + std::to_string(e.position));
    }
    return out;
}

class FindTable : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindTable, LevelAndTree) {
    const FindCase& c = GetParam();
    const Value root = parse_json_text(kTree);
    const SearchIndex level = SearchIndex::of_level(root, {});
    const SearchIndex tree = SearchIndex::of_tree(root);
    const std::string q = fold_for_search(c.query);
    EXPECT_EQ(describe(level, level.find(q)), c.level_hits) << c.what;
    EXPECT_EQ(describe(tree, tree.find(q)), c.tree_hits) << c.what;
}

const FindCase kFindCases[] = {
    {"by name, a group by its name, a channel by its group-title",
     "arte",
     {"0"},
     {"0", "gSéries/0", "Séries/Arte Plus/0"}},
    {"by tvg-id", "ZDF.DE", {"1"}, {"1"}},
    {"by group-title", "deutsch", {"1"}, {"1"}},
    {"by URL", "special", {"1"}, {"1"}},
    {"other fields do not count (tvg-logo)", "logo", {}, {}},
    {"positions count entries that are no record", "nandu", {"4"}, {"4"}},
    {"groups of the level, accents folded", "series", {"g0"}, {"g0", "Séries/0", "Séries/Arte Plus/0"}},
    {"bare channel lists are levels too", "listed", {}, {"Bare/0"}},
    {"no match across two fields", "arte.frhttp", {}, {}},
    {"empty query: everything",
     "",
     {"g0", "g1", "0", "1", "2", "4"},
     {"g0", "g1", "0", "1", "2", "4", "gSéries/0", "Séries/0", "Séries/Arte Plus/0", "Bare/0"}},
};

INSTANTIATE_TEST_SUITE_P(Find, FindTable, ::testing::ValuesIn(kFindCases));

// The rows of the everywhere answer, each as "what: fields": a channel by its
// level path and position, a group by the path of the level it opens, the
// top level itself as "top"; a group matched by group-title with the count.
std::string path_text(const std::vector<std::string>& path) {
    std::string out;
    for (const std::string& k : path) out += (out.empty() ? "" : "/") + k;
    return out;
}

std::vector<std::string> describe_results(const SearchIndex& index, const std::vector<SearchResult>& rows) {
    std::vector<std::string> out;
    for (const SearchResult& r : rows) {
        std::string what;
        if (r.entry == SearchResult::kNone) {
            what = "top";
        } else if (index.entries()[r.entry].is_group) {
            const std::uint32_t opens = index.level_of_entry(r.entry);
            what = "group " + (opens == SearchResult::kNone ? std::string("?") : path_text(index.levels()[opens]));
            // A group matched by group-title opens the level those channels are in.
            if (r.fields & kMatchGroupTitle) {
                EXPECT_EQ(r.level, opens) << what;
            }
        } else {
            const SearchIndex::Entry& e = index.entries()[r.entry];
            what = path_text(index.levels()[e.level]) + "#" + std::to_string(e.position);
        }
        std::string fields;
        for (const auto& [bit, name] : {std::pair{kMatchName, "name"}, std::pair{kMatchTvgId, "tvg-id"},
                                        std::pair{kMatchUrl, "url"}, std::pair{kMatchGroupTitle, "group-title"}})
            if (r.fields & bit) fields += (fields.empty() ? "" : ",") + std::string(name);
        if (r.fields & kMatchGroupTitle) fields += "(" + std::to_string(r.title_matches) + ")";
        out.push_back(what + ": " + fields);
    }
    return out;
}

// Nested groups, a bare channel list, a root channel with a stray
// group-title, and fields that each hold one word.
const char* kResultsTree = R"({
  "_channels": [{"name": "Arte", "tvg-id": "arte.fr", "group-title": "", "url": "http://a/1"},
                {"name": "Odd", "group-title": "Sports", "url": "http://o/2"}],
  "Sports": {"_channels": [{"name": "Sports Max", "group-title": "Sports", "url": "http://s/1"},
                           {"name": "Ball", "group-title": "Sports", "url": "http://s/2"},
                           {"name": "Goal", "group-title": "Sports", "url": "http://sports.example/3"}],
             "Football": {"_channels": [{"name": "F1", "group-title": "Sports/Football", "url": "http://f/1"},
                                        {"name": "F2", "tvg-id": "f2.sports", "group-title": "Sports/Football",
                                         "url": "http://f/2"}]},
             "Bare": [{"name": "B", "group-title": "Sports/Bare", "url": "http://b/1"}]},
  "News": {"_channels": [{"name": "N", "tvg-id": "news.one", "group-title": "News", "url": "http://n/1"}],
           "Sports": {"_channels": []}}
})";

struct ResultsCase {
    const char* what;
    const char* query;
    std::vector<std::string> rows;
};

class ResultsTable : public ::testing::TestWithParam<ResultsCase> {};

TEST_P(ResultsTable, SayWhichFieldMatchedAndListAGroupOnce) {
    const ResultsCase& c = GetParam();
    const SearchIndex index = SearchIndex::of_tree(parse_json_text(kResultsTree));
    const std::string q = fold_for_search(c.query);
    EXPECT_EQ(describe_results(index, index.results(q, index.find(q))), c.rows) << c.what;
}

const ResultsCase kResultsCases[] = {
    {"by name", "goal", {"Sports#2: name"}},
    {"by tvg-id", "ARTE.FR", {"#0: tvg-id"}},
    {"by URL", "http://f/", {"Sports/Football#0: url", "Sports/Football#1: url"}},
    {"name and tvg-id of one channel", "f2", {"Sports/Football#1: name,tvg-id"}},
    {"by group-title: the group once, opening its own level",
     "football",
     {"group Sports/Football: name,group-title(2)"}},
    {"group-title of a nested level alone", "sports/foot", {"group Sports/Football: group-title(2)"}},
    {"a bare channel list by its channels' group-title", "sports/bare", {"group Sports/Bare: group-title(1)"}},
    {"nested groups: each level whose titles hold it, the top level's stray title first, "
     "channels by their other fields only",
     "sports",
     {"top: group-title(1)", "group Sports: name,group-title(3)", "group Sports/Football: group-title(2)",
      "group Sports/Bare: group-title(1)", "Sports#0: name", "Sports#2: url", "Sports/Football#1: tvg-id",
      "group News/Sports: name"}},
    {"a group by its name and its channels' group-title at once",
     "news",
     {"group News: name,group-title(1)", "News#0: tvg-id"}},
    {"nothing", "zzz", {}},
};

INSTANTIATE_TEST_SUITE_P(Results, ResultsTable, ::testing::ValuesIn(kResultsCases));

// A group of more channels than one slice holds: one row for all that its
// group-title matched, beside the channel whose own name matched, and the
// same after narrowing an earlier answer.
TEST(SearchIndex, AGroupOfManyChannelsIsOneRow) {
    Value root = parse_json_text(R"({"Movies": {"Action": {}}, "Other": {"_channels": []}})");
    ListRef channels = List::make();
    constexpr int kChannels = 150000;
    for (int i = 0; i < kChannels; ++i) {
        MapRef r = Map::make();
        r->set("name", Value(i == 99999 ? std::string("Action Hero") : "Film " + std::to_string(i)));
        r->set("group-title", Value("Movies/Action"));
        r->set("url", Value("http://m/" + std::to_string(i)));
        channels->push_back(Value(r));
    }
    level_at(root, {"Movies", "Action"}).map()->set("_channels", Value(channels));
    const SearchIndex index = SearchIndex::of_tree(root);
    const std::vector<std::string> expect{"group Movies/Action: name,group-title(150000)", "Movies/Action#99999: name"};
    const std::string q = fold_for_search("action");
    const std::vector<std::uint32_t> hits = index.find(q);
    EXPECT_EQ(hits.size(), std::size_t(kChannels) + 1);
    EXPECT_EQ(describe_results(index, index.results(q, hits)), expect);
    EXPECT_EQ(describe_results(index, index.results(q, index.find_within(q, index.find("act")))), expect);
    const std::string title = fold_for_search("movies/act");
    EXPECT_EQ(describe_results(index, index.results(title, index.find(title))),
              std::vector<std::string>{"group Movies/Action: group-title(150000)"});
}

// A generated level big enough to be scanned in slices on several threads:
// the slices' answers join in index order, and narrowing an earlier answer
// gives what a full search gives.
TEST(SearchIndex, SlicesAndNarrowingAgreeWithAPlainScan) {
    MapRef level = Map::make();
    ListRef channels = List::make();
    const char* names[] = {"Canal Olé", "ČT Sport", "Sky Sports", "東京テレビ", "Kanał Sportowy"};
    for (int i = 0; i < 300000; ++i) {
        MapRef r = Map::make();
        r->set("name", Value(std::string(names[i % 5]) + " " + std::to_string(i)));
        r->set("url", Value("http://s/" + std::to_string(i)));
        channels->push_back(Value(r));
    }
    level->set("_channels", Value(channels));
    const SearchIndex index = SearchIndex::of_level(Value(level), {});
    for (const char* typed : {"sport", "sport 1", "sport 12", "ole 4", "テレビ 29999"}) {
        const std::string q = fold_for_search(typed);
        std::vector<std::uint32_t> plain;
        for (std::uint32_t i = 0; i < index.size(); ++i) {
            const Value* name = channels->items()[i].map()->find("name");
            if (fold_for_search(name->str()).find(q) != std::string::npos ||
                fold_for_search(channels->items()[i].map()->find("url")->str()).find(q) != std::string::npos)
                plain.push_back(i);
        }
        EXPECT_EQ(index.find(q), plain) << typed;
        const std::string shorter = q.substr(0, 3);
        EXPECT_EQ(index.find_within(q, index.find(shorter)), plain) << typed;
    }
}

// The background build: gathering in slices of any size gives the index
// that one go gives, over several chunks folded on several threads.
TEST(SearchIndex, GatheredInSlicesAsInOneGo) {
    Value root = parse_json_text(kTree);
    ListRef many = List::make();
    for (int i = 0; i < 40000; ++i) {
        MapRef r = Map::make();
        r->set("name", Value((i % 3 ? "Canal " : "Télé ") + std::to_string(i)));
        r->set("url", Value("http://m/" + std::to_string(i)));
        many->push_back(i % 1000 == 7 ? Value("not a record") : Value(r));
    }
    root.map()->find("Séries")->map()->set("_channels", Value(many));
    const SearchIndex whole = SearchIndex::of_tree(root);
    for (std::size_t slice : {std::size_t(1), std::size_t(7), std::size_t(5000)}) {
        SearchGatherer g = SearchGatherer::of_tree(root);
        std::size_t steps = 0;
        while (!g.step(slice)) ++steps;
        EXPECT_GT(steps, 0u);
        EXPECT_TRUE(g.done());
        const SearchIndex sliced = SearchIndex::fold(g.take());
        for (const char* typed : {"", "tele 39", "arte", "series"}) {
            const std::string q = fold_for_search(typed);
            EXPECT_EQ(describe(sliced, sliced.find(q)), describe(whole, whole.find(q))) << slice << " " << typed;
            // The rows that open a group's level are known whatever the slices.
            EXPECT_EQ(describe_results(sliced, sliced.results(q, sliced.find(q))),
                      describe_results(whole, whole.results(q, whole.find(q))))
                << slice << " " << typed;
        }
    }
}

// What was gathered holds the texts themselves: edits made to the tree
// before the fold (as the UI thread makes them while a worker folds) change
// nothing in it, and the records' memory can go.
TEST(SearchIndex, AGatheredSnapshotOutlivesEditsOfTheTree) {
    Value root = parse_json_text(kTree);
    SearchGatherer g = SearchGatherer::of_level(root, {});
    while (!g.step(2)) {}
    List& channels = *root.map()->find("_channels")->list();
    channels[0].map()->set("name", Value("Renamed with a long name that lives on the heap"));
    channels.clear();
    root.map()->erase("Séries");
    root = Value();
    const SearchIndex index = SearchIndex::fold(g.take());
    EXPECT_EQ(describe(index, index.find(fold_for_search("arte"))), std::vector<std::string>{"0"});
    EXPECT_EQ(describe(index, index.find(fold_for_search("series"))), std::vector<std::string>{"g0"});
    EXPECT_TRUE(index.find(fold_for_search("renamed")).empty());
}

TEST(SearchIndex, ACancelledSearchStopsEarly) {
    MapRef level = Map::make();
    ListRef channels = List::make();
    for (int i = 0; i < 200000; ++i) {
        MapRef r = Map::make();
        r->set("name", Value("x"));
        channels->push_back(Value(r));
    }
    level->set("_channels", Value(channels));
    const SearchIndex index = SearchIndex::of_level(Value(level), {});
    std::atomic<bool> cancelled{true};
    EXPECT_LT(index.find("x", &cancelled).size(), index.size());
    EXPECT_EQ(index.find("x").size(), index.size());
    EXPECT_LT(index.find_within("x", index.find(""), &cancelled).size(), index.size());

    // A cancelled build gives an empty index that can still be searched.
    SearchGatherer g = SearchGatherer::of_level(Value(level), {});
    g.step(std::size_t(-1));
    const SearchIndex dropped = SearchIndex::fold(g.take(), &cancelled);
    EXPECT_EQ(dropped.size(), 0u);
    EXPECT_TRUE(dropped.find("x").empty());
}

}  // namespace
