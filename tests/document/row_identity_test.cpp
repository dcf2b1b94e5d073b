// SPDX-License-Identifier: GPL-3.0-or-later
// Identity stamps of the editor's rows and the Python text rules behind them.
// Editing operations find their targets by these texts, so every rule is
// checked here without a widget.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/document/row_identity.h"
#include "app/document/value.h"

using namespace vestrel;

namespace {

using Fields = std::vector<std::pair<std::string, Value>>;
using Path = std::vector<std::string>;

MapRef record(const Fields& fields) {
    MapRef m = Map::make();
    for (const auto& [k, v] : fields) m->set(k, v);
    return m;
}

std::vector<std::string> keys_of(const Map& m) {
    std::vector<std::string> out;
    for (const Entry& e : m) out.emplace_back(e.key().view());
    return out;
}

std::string text(const Map& m, std::string_view key) {
    const Value* v = m.find(key);
    return v ? value_as_text(*v) : std::string("<absent>");
}

TEST(PythonRepr, StrIsRenderedAsPythonDoes) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"Sports", "'Sports'"},
        {"", "''"},
        // Quotes: single quotes unless the text has a ' and no ".
        {"It's", "\"It's\""},
        {"say \"hi\"", "'say \"hi\"'"},
        {"both ' and \"", R"('both \' and "')"},
        {"a\\b", R"('a\\b')"},
        // Controls and non-printables take the shortest escape.
        {"\t\n\r", R"('\t\n\r')"},
        {"\x01\x7f", R"('\x01\x7f')"},
        {std::string("\0", 1), R"('\x00')"},
        {"\u0085", R"('\x85')"},            // next line, a control
        {"\u00a0", R"('\xa0')"},            // no-break space, a separator
        {"\u00ad", R"('\xad')"},            // soft hyphen, a format character
        {"\u200b", R"('\u200b')"},          // zero width space
        {"\u2028", R"('\u2028')"},          // line separator
        {"\u3000", R"('\u3000')"},          // ideographic space
        {"\ufeff", R"('\ufeff')"},          // byte order mark
        {"\ue000", R"('\ue000')"},          // private use
        {"\u0378", R"('\u0378')"},          // unassigned
        {"\U0001d173", R"('\U0001d173')"},  // astral format character
        // Printable text beyond ASCII stays as it is.
        {"caf\u00e9", "'caf\u00e9'"},
        {"\u4e2d\u6587", "'\u4e2d\u6587'"},
        {"\U0001F600", "'\U0001F600'"},
        // Bytes that are no UTF-8 read as surrogateescape shows them, one
        // escape per byte, and the valid text around them survives.
        {"\xff", R"('\udcff')"},
        {"\x80", R"('\udc80')"},
        {"a\xc3", R"('a\udcc3')"},  // cut-off sequence
        {"\xe2\x82"
         "A",
         R"('\udce2\udc82A')"},                                           // cut off by a plain character
        {"\xc0\xaf", R"('\udcc0\udcaf')"},                                // overlong
        {"\xe0\x80\x80", R"('\udce0\udc80\udc80')"},                      // overlong
        {"\xed\xa0\x80", R"('\udced\udca0\udc80')"},                      // an encoded surrogate
        {"\xf4\x90\x80\x80", R"('\udcf4\udc90\udc80\udc80')"},            // beyond U+10FFFF
        {"\xf8\x88\x80\x80\x80", R"('\udcf8\udc88\udc80\udc80\udc80')"},  // five-byte form
        {"\xff\u00e9", "'\\udcff\u00e9'"},
        {"'\xff", R"("'\udcff")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(python_str_repr(c.in), c.out);
    }
}

TEST(PythonRepr, ListOfKeys) {
    EXPECT_EQ(python_list_repr({}), "[]");
    EXPECT_EQ(python_list_repr({"Sports"}), "['Sports']");
    EXPECT_EQ(python_list_repr({"", "x"}), "['', 'x']");
    EXPECT_EQ(python_list_repr({"It's", "a\\b"}), R"(["It's", 'a\\b'])");
    EXPECT_EQ(python_list_repr({"\x01tab\t", "\xff"}), R"(['\x01tab\t', '\udcff'])");
}

TEST(ValueAsText, ReadsAsPythonPrintsIt) {
    const std::vector<std::pair<Value, std::string>> cases = {
        {Value("text"), "text"},       {Value(""), ""},         {Value::integer(42), "42"}, {Value::real(1.5), "1.5"},
        {Value::number("1E5"), "1E5"},  // the number's own text, not a reformatting
        {Value(true), "True"},         {Value(false), "False"}, {Value(), "None"},          {Value::new_map(), ""},
        {Value::new_list(), ""},
    };
    for (const auto& [v, want] : cases) EXPECT_EQ(value_as_text(v), want);
}

TEST(ChannelId, StampsOfOneRecord) {
    struct Case {
        const char* what;
        Path path;
        Fields fields;
        std::string id;
        Value display;
    };
    const MapRef nested = record({{"x", Value("y")}});
    const std::vector<Case> cases = {
        {"root", {}, {{"name", Value("A")}, {"url", Value("U")}}, "::A::U", Value("A")},
        {"nested",
         {"Sports", "Football"},
         {{"name", Value("A")}, {"url", Value("U")}},
         "Sports::Football::A::U",
         Value("A")},
        // The same id as at the root: such twins share their selection.
        {"empty key in path", {""}, {{"name", Value("A")}, {"url", Value("U")}}, "::A::U", Value("A")},
        // Level keys stand as they are, no repr.
        {"quotes and backslash in path",
         {"It's", "a\\b"},
         {{"name", Value("A")}, {"url", Value("U")}},
         "It's::a\\b::A::U",
         Value("A")},
        {"quote in name",
         {},
         {{"name", Value("It's \"x\"")}, {"url", Value("U")}},
         "::It's \"x\"::U",
         Value("It's \"x\"")},
        {"no name, no url", {}, {{"tvg-id", Value("x")}}, "::Unknown::", Value("Unknown")},
        {"name only", {"G"}, {{"name", Value("A")}}, "G::A::", Value("A")},
        {"url only", {"G"}, {{"url", Value("U")}}, "G::Unknown::U", Value("Unknown")},
        {"empty name stays empty", {}, {{"name", Value("")}, {"url", Value("U")}}, "::::U", Value("")},
        {"numbers keep their text",
         {"G"},
         {{"name", Value::integer(42)}, {"url", Value::real(1.5)}},
         "G::42::1.5",
         Value::integer(42)},
        {"true and null", {}, {{"name", Value(true)}, {"url", Value()}}, "::True::None", Value(true)},
        {"a mapping as name", {}, {{"name", Value(nested)}, {"url", Value("U")}}, "::::U", Value(nested)},
        {"bytes kept as they are",
         {"\xff"},
         {{"name", Value("\x01\xfe")}, {"url", Value("\t")}},
         "\xff::\x01\xfe::\t",
         Value("\x01\xfe")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MapRef rec = record(c.fields);
        EXPECT_EQ(channel_unique_id(*rec, c.path), c.id);
        EXPECT_EQ(channel_display_name(*rec), c.display);

        ListRef level = List::make();
        level->push_back(Value(rec));
        stamp_channels(*level, c.path);
        EXPECT_EQ(text(*rec, kUniqueIdField), c.id);
        EXPECT_EQ(rec->get(kDisplayNameField), c.display);
        EXPECT_EQ(rec->get(kDisplayNameField).kind(), c.display.kind());
        // New stamps go after the record's last key, id first.
        std::vector<std::string> want = keys_of(*record(c.fields));
        want.insert(want.end(), {std::string(kUniqueIdField), std::string(kDisplayNameField)});
        EXPECT_EQ(keys_of(*rec), want);
    }
    // The display name is the record's own value, not a copy of it.
    MapRef rec = record({{"name", Value(nested)}});
    ListRef level = List::make();
    level->push_back(Value(rec));
    stamp_channels(*level, {});
    EXPECT_TRUE(rec->get(kDisplayNameField).same(Value(nested)));
}

TEST(ChannelId, RestampingChangesStampsInPlace) {
    // Stamps already there (here in front of other keys) keep their places.
    MapRef rec = record(
        {{"_display_name", Value("old")}, {"name", Value("A")}, {"_unique_id", Value("old")}, {"url", Value("U")}});
    MapRef other = record({{"name", Value("B")}});
    ListRef level = List::make();
    for (Value v : {Value(rec), Value("text"), Value::integer(7), Value::new_list(), Value(other)}) level->push_back(v);
    stamp_channels(*level, {"G"});
    EXPECT_EQ(keys_of(*rec), (std::vector<std::string>{"_display_name", "name", "_unique_id", "url"}));
    EXPECT_EQ(text(*rec, kUniqueIdField), "G::A::U");
    EXPECT_EQ(text(*rec, kDisplayNameField), "A");
    EXPECT_EQ(text(*other, kUniqueIdField), "G::B::");

    // A second run after an edit: same keys, new texts; entries that are no
    // mapping stay untouched.
    rec->set("url", Value("V"));
    rec->erase("name");
    stamp_channels(*level, {"G"});
    EXPECT_EQ(keys_of(*rec), (std::vector<std::string>{"_display_name", "_unique_id", "url"}));
    EXPECT_EQ(text(*rec, kUniqueIdField), "G::Unknown::V");
    EXPECT_EQ(text(*rec, kDisplayNameField), "Unknown");
    ASSERT_EQ(level->size(), std::size_t(5));
    EXPECT_EQ((*level)[1], Value("text"));
    EXPECT_EQ((*level)[2], Value::integer(7));
    EXPECT_TRUE((*level)[3].is_list() && (*level)[3].list()->empty());

    // Stamps equal to what they would be are kept, but only truly equal
    // ones: a name replaced by an equal mapping is shown as the new one, a
    // number with the text of the old name keeps its kind.
    MapRef first = record({{"k", Value("v")}});
    MapRef equal = record({{"k", Value("v")}});
    rec->set("name", Value(first));
    stamp_channels(*level, {"G"});
    rec->set("name", Value(equal));
    stamp_channels(*level, {"G"});
    EXPECT_TRUE(rec->get(kDisplayNameField).same(Value(equal)));
    rec->set("name", Value("42"));
    stamp_channels(*level, {"G"});
    rec->set("name", Value::integer(42));
    stamp_channels(*level, {"G"});
    EXPECT_EQ(rec->get(kDisplayNameField).kind(), Kind::Number);
    EXPECT_EQ(text(*rec, kUniqueIdField), "G::42::V");
}

TEST(GroupId, LevelPathReprAndKey) {
    struct Case {
        Path path;
        std::string key, id;
    };
    const std::vector<Case> cases = {
        {{}, "Sports", "[]::Sports"},
        {{"Sports", "Football"}, "Premier", "['Sports', 'Football']::Premier"},
        {{}, "Back", "[]::Back"},  // a group named Back is still a group
        {{""}, "x", "['']::x"},
        {{"It's", "a\\b"}, "q\"", R"(["It's", 'a\\b']::q")"},
        {{}, "It's", "[]::It's"},  // the key itself is not rendered
        {{"\x01tab\t"}, "k", R"(['\x01tab\t']::k)"},
        {{"\xff"
          "ok"},
         "\xff",
         "['\\udcffok']::\xff"},
        {{"G"}, "", "['G']::"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(group_unique_id(c.path, c.key), c.id);
        EXPECT_EQ(group_id_prefix(c.path) + c.key, c.id);

        const Value children = Value::new_map();
        const MapRef entry = group_entry(c.key, children, group_id_prefix(c.path));
        EXPECT_EQ(keys_of(*entry),
                  (std::vector<std::string>{"name", "item_type", "children", "key", "_unique_id", "_display_name"}));
        EXPECT_EQ(text(*entry, "name"), c.key);
        EXPECT_EQ(text(*entry, "item_type"), "group");
        EXPECT_TRUE(entry->get("children").same(children));
        EXPECT_EQ(text(*entry, "key"), c.key);
        EXPECT_EQ(text(*entry, kUniqueIdField), c.id);
        EXPECT_EQ(text(*entry, kDisplayNameField), c.key);
    }
}

TEST(GroupId, BackEntry) {
    const MapRef back = back_entry();
    EXPECT_EQ(keys_of(*back), (std::vector<std::string>{"name", "item_type", "_unique_id", "_display_name"}));
    EXPECT_EQ(text(*back, "name"), "Back");
    EXPECT_EQ(text(*back, "item_type"), "back");
    EXPECT_EQ(text(*back, kUniqueIdField), "back");
    EXPECT_EQ(text(*back, kDisplayNameField), "Back");
    EXPECT_NE(back_entry(), back);  // a fresh record each time: rows may be changed
}

TEST(AddedItemStamps, ByItemType) {
    struct Case {
        const char* what;
        Path path;
        Fields fields;
        std::string id;  // "<absent>": no stamps written
        Value display;
    };
    const std::vector<Case> cases = {
        {"channel: no level path",
         {"S"},
         {{"name", Value("N")}, {"url", Value("n")}, {"item_type", Value("channel")}},
         "N::n",
         Value("N")},
        {"channel without name or url", {"S"}, {{"item_type", Value("channel")}}, "Unknown::", Value("Unknown")},
        {"channel, number name",
         {},
         {{"item_type", Value("channel")}, {"name", Value::integer(7)}},
         "7::",
         Value::integer(7)},
        {"group without name", {"S"}, {{"item_type", Value("group")}}, "['S']::Unnamed", Value("Unnamed")},
        {"group named with a quote",
         {},
         {{"item_type", Value("group")}, {"name", Value("It's")}},
         "[]::It's",
         Value("It's")},
        {"group in a quoted path",
         {"It's"},
         {{"item_type", Value("group")}, {"name", Value("G")}},
         "[\"It's\"]::G",
         Value("G")},
        {"other type", {}, {{"item_type", Value("back")}, {"name", Value("B")}}, "<absent>", Value()},
        {"no type", {}, {{"name", Value("X")}, {"url", Value("x")}}, "<absent>", Value()},
        {"type not text", {}, {{"item_type", Value::integer(1)}, {"name", Value("X")}}, "<absent>", Value()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MapRef rec = record(c.fields);
        stamp_added_item(*rec, c.path);
        EXPECT_EQ(text(*rec, kUniqueIdField), c.id);
        if (c.id == "<absent>") {
            EXPECT_FALSE(rec->contains(kDisplayNameField));
            EXPECT_EQ(rec->size(), c.fields.size());
        } else {
            EXPECT_EQ(rec->get(kDisplayNameField), c.display);
        }
    }
}

}  // namespace
