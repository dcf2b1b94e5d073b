// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <algorithm>
#include <string>
#include <vector>

#include "app/document/emw_file_utils.h"
#include "app/document/file_errors.h"
#include "app/document/file_input.h"
#include "app/document/json_reader.h"
#include "app/document/json_writer.h"
#include "tests/document/test_support.h"

using namespace vestrel;
using vestrel::test::summary;

namespace {

// Holds the JSON reader and writer to exact texts first, then holds their faster paths to the
// plain ones. One path gives the reference, such as a walk on one thread or a reading of the whole
// text, and the others, run with many step, piece and thread settings, must give the same tree,
// bytes or error. Small builders make the inputs, with texts, sizes and nesting chosen to fall
// awkwardly across the cuts. The last test runs saved inputs from a folder named by an environment
// variable through reading, writing and saving.
TEST(JsonWrite, LayoutOfNestedValues) {
    Value v = parse_json_text(
        R"({"_channels":[{"name":"A","n":1.50,"ok":true,"no":null}],"G":{"_channels":[],"E":{}},"x":[1,[2],{}]})");
    // Numbers keep their written form, so 1.50 does not become 1.5, and keys stay in the order
    // they were read. Every level adds four spaces, and an empty list or mapping stays on its line
    // as a bare pair of brackets.
    EXPECT_EQ(to_json_text(v),
              "{\n"
              "    \"_channels\": [\n"
              "        {\n"
              "            \"name\": \"A\",\n"
              "            \"n\": 1.50,\n"
              "            \"ok\": true,\n"
              "            \"no\": null\n"
              "        }\n"
              "    ],\n"
              "    \"G\": {\n"
              "        \"_channels\": [],\n"
              "        \"E\": {}\n"
              "    },\n"
              "    \"x\": [\n"
              "        1,\n"
              "        [\n"
              "            2\n"
              "        ],\n"
              "        {}\n"
              "    ]\n"
              "}");
    EXPECT_EQ(to_json_text(Value::new_map()), "{}");
    EXPECT_EQ(to_json_text(Value::new_list()), "[]");
}

TEST(JsonWrite, EscapesOnlyWhatJsonRequires) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"plain /slash", "\"plain /slash\""},
        {"q\"b\\", "\"q\\\"b\\\\\""},
        {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
        {"\x7f", "\"\x7f\""},
        {"\u00e9\u4e2d\U0001F600\u2028", "\"\u00e9\u4e2d\U0001F600\u2028\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_json_text(Value(c.in)), c.out);
        // Keys take the same escapes.
        MapRef m = Map::make();
        m->set(c.in, Value());
        EXPECT_EQ(to_json_text(Value(m)), "{\n    " + c.out + ": null\n}");
        // And read back to the same text.
        EXPECT_EQ(parse_json_text(c.out).str(), c.in);
    }
}

// The writer copies texts in blocks and handles the end of a text apart
// from its middle: an escape must come out right at every length and place,
// in a record among other fields and in a text longer than the output buffer.
std::string escaped_plainly(const std::string& s) {
    std::string out = "\"";
    // The bytes are taken as unsigned. With a signed char the bytes of a UTF-8 sequence would be
    // negative, count as less than 0x20 and be escaped.
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                static const char* hex = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

TEST(JsonWrite, EscapesAtEveryLengthAndPlace) {
    const std::string specials[] = {"\"", "\\", "\n", std::string(1, '\0'), "\x1f"};
    std::vector<std::string> texts;
    for (std::size_t len = 0; len <= 40; ++len) {
        std::string base;
        for (std::size_t i = 0; i < len; ++i) base += static_cast<char>('a' + i % 26);
        texts.push_back(base);
        // One letter at a time is replaced, at every place of every length up to 40, which makes
        // 820 texts. The special goes by the place, so each of the five turns up at many offsets.
        for (std::size_t at = 0; at < len; ++at) {
            std::string t = base;
            t.replace(at, 1, specials[at % 5]);
            texts.push_back(t);
        }
        // Nothing but quotes: every byte grows to two, so the output is twice as long as the input
        // with no plain stretch between the escapes.
        if (len >= 2) texts.push_back(std::string(len, '"'));
    }
    texts.push_back("caf\u00e9 \u4e2d\u6587 \U0001F600 tab\there");
    for (const std::string& t : texts) {
        SCOPED_TRACE(t);
        EXPECT_EQ(to_json_text(Value(t)), escaped_plainly(t));
        MapRef rec = Map::make();
        rec->set("before", Value(t));
        // The text also serves as a key. None of the texts equals "before" or "after", so this
        // adds a third field and replaces neither of the others.
        rec->set(t, Value(t));
        rec->set("after", Value("x"));
        EXPECT_EQ(to_json_text(Value(rec)), "{\n    \"before\": " + escaped_plainly(t) + ",\n    " +
                                                escaped_plainly(t) + ": " + escaped_plainly(t) +
                                                ",\n    \"after\": \"x\"\n}");
    }
    std::string long_text;
    // Every seventh step adds two bytes that turn into eight, the others two that stay two. The
    // 60000 bytes read grow to 85716 written, not counting the quotes around them.
    for (int i = 0; i < 30000; ++i) long_text += i % 7 == 0 ? "\"\x01" : "ab";
    EXPECT_EQ(to_json_text(Value(long_text)), escaped_plainly(long_text));
}

TEST(JsonRead, KeysKeepFileOrderAndRepeatedKeysTheFirstPlace) {
    Value v = parse_json_text(R"({"b":1,"a":{"y":1,"x":2},"b":"later","c":[]})");
    // The second b replaces the value at the first one's place; it neither moves the key to the
    // end nor adds another entry.
    EXPECT_EQ(summary(v), "{b:\"later\",a:{y:1,x:2},c:[]}");
}

// Records whose keys repeat from one to the next share their key list and
// keep no slot for an empty text, nor for a group-title that repeats the
// previous record's; they must read, write and take edits as plain mappings
// do, whatever their neighbours' keys and titles.
TEST(JsonRead, RepeatedRecordsReadAndEditAsPlainMappings) {
    // Parsed and written once, so that the text is already in the writer's layout and can be
    // compared byte for byte after the next reading.
    const std::string fields = to_json_text(parse_json_text(R"({"_channels":[
        {"name":"a","url":"","n":1,"b":false,"z":null,"l":[],"o":{}},
        {"name":"","url":"http://example.com/a-long-address","n":2.50,"b":true,"z":null,"l":["x"],"o":{"k":""}},
        {"name":"c","url":"","n":3,"b":false,"z":null,"l":[],"o":{},"extra":""},
        {"url":"","name":"d","n":4,"b":false,"z":null,"l":[],"o":{}},
        {"name":"e","url":"","n":5,"b":false,"z":null,"l":[],"o":{}},
        {"name":"f","url":"","n":6,"b":false,"z":null,"l":[],"o":{}},
        {"name":"g","url":"x","n":7,"b":false,"z":null,"l":[],"o":{},"name":"again"},
        {"name":"","url":"","n":8,"b":false,"z":null,"l":[],"o":{}},
        {"name":"i","url":"","n":9,"b":false,"z":null,"l":[],"o":{}},
        {"a":"","b":"","c":"","d":"","e":"","f":"","g":"","h":"","i":"","j":"","k":"","l":"","m":"","n":"","o":"","p":"","q":""},
        {"a":"","b":"","c":"","d":"","e":"","f":"","g":"","h":"","i":"","j":"","k":"","l":"","m":"","n":"","o":"","p":"","q":"1"}
    ]})"));
    const char* titles_json = R"({"_channels":[
        {"name":"a","group-title":"News","url":"u"},
        {"name":"b","group-title":"News","url":"u"},
        {"name":"c","group-title":"International News Channels","url":"http://example.com/a-long-address"},
        {"name":"d","group-title":"International News Channels","url":"http://example.com/a-long-address"},
        {"name":"e","group-title":"","url":""},
        {"name":"f","group-title":7,"url":""},
        {"name":"g","group-title":"News","url":"x"},
        {"name":"h","group-title":"Escaped \"News\" \u0041","url":"x"},
        {"name":"i","group-title":"Escaped \"News\" A","url":"x"},
        {"group-title":"News","name":"j","url":""},
        {"group-title":"News","name":"k","url":""},
        {"name":"l","group-title":"News","url":"","group-title":"Later"},
        {"name":"m","group-title":null,"url":""}
    ]})";
    // Read by the reader under test, the text above must first be seen to hold what it says.
    EXPECT_EQ(summary(parse_json_text(titles_json)),
              "{_channels:[a<u>@News,b<u>@News,c<http://example.com/a-long-address>@International News Channels,"
              "d<http://example.com/a-long-address>@International News Channels,e<>,f<>@,g<x>@News,"
              "h<x>@Escaped \"News\" A,i<x>@Escaped \"News\" A,j<>@News,k<>@News,l<>@Later,m<>]}");
    const std::string titles = to_json_text(parse_json_text(titles_json));
    for (const std::string& text : {fields, titles}) {
        const Value v = parse_json_text(text);
        EXPECT_EQ(to_json_text(v), text);
        const List& records = *v.map()->find("_channels")->list();
        for (std::size_t r = 0; r < records.size(); ++r) {
            SCOPED_TRACE("record " + std::to_string(r));
            // A reference into the tree, so the edits below change the record where it was read,
            // with its neighbours still around it.
            Map& rec = *records[r].map();
            // The same fields set one by one into a fresh map, which has no neighbours to share
            // anything with. It serves as the model for every edit.
            MapRef plain = Map::make();
            for (const Entry& e : rec) plain->set(e.key(), e.value);
            ASSERT_EQ(summary(records[r]), summary(Value(plain)));
            std::vector<std::function<void(Map&)>> edits = {
                [](Map& m) { m.set("url", Value("http://example.com/b")); },
                [](Map& m) { m.set("name", Value("")); },
                [](Map& m) { m["n"] = Value("text"); },
                [](Map& m) { m.erase("b"); },
                [](Map& m) { m.insert_at(1, "first", Value(true)); },
                [](Map& m) { m.move(0, m.size() - 1); },
                [](Map& m) {
                    // Writes through the pointer that find returns instead of calling set: a field
                    // that had no slot of its own must still take the new value.
                    if (Value* z = m.find("z")) *z = Value("");
                },
                [](Map& m) { m.set("added", Value("")); },
            };
            // Titles are changed first, while the records still have their shapes.
            const std::vector<std::function<void(Map&)>> title_edits = {
                [](Map& m) {
                    // The old title is copied into a string of its own before the assignment
                    // replaces the value that it is read from.
                    if (Value* t = m.find("group-title"); t && t->is_string())
                        *t = Value(std::string(t->str()) + "/Sub");
                },
                [](Map& m) { m.set("group-title", Value("News")); },
            };
            // The title edits go in front for the records with titles. The general edits change
            // the key list, for example by erasing and moving fields, and would leave no unchanged
            // record to try them on.
            if (text == titles) edits.insert(edits.begin(), title_edits.begin(), title_edits.end());
            for (std::size_t i = 0; i < edits.size(); ++i) {
                SCOPED_TRACE("edit " + std::to_string(i));
                // The edits build on one another: each one works on what the previous ones left,
                // and both maps get the same one before they are compared.
                edits[i](rec);
                edits[i](*plain);
                ASSERT_EQ(summary(records[r]), summary(Value(plain)));
                ASSERT_EQ(rec.size(), plain->size());
                // Walking in order is not enough, since a lookup by key could still give a place
                // from before the edit. Every key must be found exactly where it stands.
                for (std::size_t j = 0; j < rec.size(); ++j) EXPECT_EQ(rec.index_of(plain->at(j).key().view()), j);
            }
        }
    }
}

TEST(JsonRead, NumbersWriteBackAsRead) {
    const std::string text =
        "[\n    1,\n    1.0,\n    -0,\n    1e3,\n    2.5E-7,\n    12345678901234567890123,\n    0.1000\n]";
    // The text is already laid out as the writer does it, so any difference comes from a number.
    // The 23-digit integer does not fit 64 bits and -0 would lose its sign as an integer, so both
    // show whether the digits themselves are kept.
    EXPECT_EQ(to_json_text(parse_json_text(text)), text);
}

TEST(JsonRead, RoundTripIsByteExact) {
    const std::string text = to_json_text(parse_json_text(
        "{\"_channels\":[{\"name\":\"\u00c4 \\u00e9 \\ud83d\\ude00\",\"_unique_id\":\"1\",\"logo_valid\":false}],"
        "\"\":{\"_channels\":[]},\"bare\":[{\"name\":\"x\"}],\"s\":\"t\",\"n\":null}"));
    // The first pass brings the text into the writer's layout; from then on reading and writing
    // must change nothing.
    EXPECT_EQ(to_json_text(parse_json_text(text)), text);
    EXPECT_NE(text.find("\u00c4 \u00e9 \U0001F600"), std::string::npos) << text;
}

TEST(JsonRead, BrokenJsonGivesWhatAndWhere) {
    struct Case {
        std::string text;
        std::string must_contain;
    };
    // The expected parts tell kinds of error apart. A complete second value is reported as coming
    // after the end, while a stray word is plain invalid JSON; a lone surrogate escape is invalid
    // JSON, while the byte 0xc3 without its continuation byte is invalid UTF-8.
    const std::vector<Case> cases = {
        {"{\"a\": 1,\n \"b\": }", "line 2"},
        {"{\"a\": [1, 2}", "not valid JSON"},
        {"{\"a\": tru}", "not valid JSON"},
        {"{\"a\": 01}", "not valid JSON"},
        {"{\"a\": 1,}", "not valid JSON"},
        {"{\"a\": \"unclosed}", "not valid JSON"},
        {"{\"a\": \"ctl\x01\"}", "not valid JSON"},
        {"{\"a\": 1} {}", "after the end"},
        {"{\"a\": 1} x", "not valid JSON"},
        {"{\"a\": \"\\ud800\"}", "not valid JSON"},
        {"{\"a\": \"\xc3\x28\"}", "not valid UTF-8"},
        {"", "not valid JSON"},
        {std::string(5000, '[') + std::string(5000, ']'), "nested too deeply"},
    };
    for (const Case& c : cases) {
        try {
            Value v = parse_json_text(c.text);
            // Cut to 40 characters, as one of the inputs is 10000 brackets long.
            ADD_FAILURE() << "accepted: " << c.text.substr(0, 40) << " as " << summary(v).substr(0, 40);
        } catch (const FileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.must_contain), std::string::npos)
                << c.text.substr(0, 40) << " -> " << e.what();
        }
    }
}

TEST(JsonRead, NestingUpToTheLimitReadsOneLevelMoreIsRefused) {
    // The root is depth 0: a value at depth kMaxFileDepth is the deepest the
    // reader takes (sanitizer builds included, on their usual stack).
    struct Shape {
        std::string open, leaf, close;
    };
    for (const Shape& sh : {Shape{"[", "1", "]"}, Shape{"{\"g\": ", "{}", "}"}, Shape{"[{\"g\": ", "[]", "}]"}}) {
        auto text = [&](std::size_t levels) {
            std::string t;
            for (std::size_t i = 0; i < levels; ++i) t += sh.open;
            t += sh.leaf;
            for (std::size_t i = 0; i < levels; ++i) t += sh.close;
            return t;
        };
        // The last shape opens two levels each time, a list and a mapping, so it is repeated half
        // as often. With a limit of 1000, 500 repeats put its leaf at depth 1000, as 1000 repeats
        // do for the other shapes. The halving meets the limit exactly only while that is even.
        const std::size_t levels = sh.open[0] == '[' && sh.open.size() > 1 ? kMaxFileDepth / 2 : kMaxFileDepth;
        Value v;
        ASSERT_NO_THROW(v = parse_json_text(text(levels))) << sh.open;
        // What the reader just accepts, the writer must accept as well, or a file could be opened
        // but not saved.
        EXPECT_EQ(parse_json_text(to_json_text(v)), v) << sh.open;
        try {
            parse_json_text(text(levels + 1));
            ADD_FAILURE() << "accepted one level more: " << sh.open;
        } catch (const FileError& e) {
            EXPECT_NE(std::string(e.what()).find("nested too deeply"), std::string::npos) << e.what();
        }
    }
}

TEST(JsonRead, AnyValueAtTheTop) {
    EXPECT_EQ(summary(parse_json_text("[1, \"a\"]")), "[1,\"a\"]");
    EXPECT_EQ(summary(parse_json_text(" \"text\" ")), "\"text\"");
    EXPECT_EQ(summary(parse_json_text("null")), "null");
    EXPECT_EQ(summary(parse_json_text("3.25")), "3.25");
}

// --- Handing back the input while reading -----------------------------------

// A playlist whose group levels hold long texts before and after their
// nested groups (so that the objects around a record still need the input
// they have read), escapes, numbers and every kind of value.
std::string big_json(std::size_t groups) {
    std::string t = "{\n";
    for (std::size_t g = 0; g < groups; ++g) {
        const std::string n = std::to_string(g);
        t += "\"G" + n + "\": {\"note\": \"a note of group " + n + " long enough for a pack\", \"_channels\": [";
        for (std::size_t c = 0; c < 40; ++c) {
            const std::string id = n + "." + std::to_string(c);
            // Every ninth record, starting with the first, has an escape and quotes in its name,
            // so its text has to be decoded and cannot be taken over from the input as it stands.
            t += std::string(c ? "," : "") + "\n {\"name\": \"Channel " + id + (c % 9 ? "" : " \\u00e9\\\"q\\\"") +
                 "\", \"url\": \"http://example.net/live/" + id +
                 "/index.m3u8\", \"tvg-logo\": \"\", \"n\": " + std::to_string(c) + ".50, \"ok\": true}";
        }
        t += "], \"Sub\": {\"_channels\": [], \"x\": [1, null, \"s\"]}, \"after\": \"a text after the nested "
             "group " +
             n + "\"}" + (g + 1 < groups ? ",\n" : "\n");
    }
    return t + "}\n";
}

// Reads the file at path as load_file does, handing back its input every
// step bytes.
Value read_releasing(const std::string& path, std::size_t step) {
    file_input::InputFile in(path);
    file_input::ReadBuffer buf;
    // The whole file is in the buffer before parsing starts, and the buffer has to outlive the
    // parse below, which works on its memory.
    in.read_all(buf);
    return file_input::parse_json_padded(buf.data.get(), buf.len, buf.cap, "\"" + path + "\"", buf.view(), 0,
                                         file_input::InputRelease{path, step});
}

TEST(JsonReadReleasing, GivesTheTreeOfTheWholeInput) {
    const std::string text = big_json(300);  // about 1.5 MB
    const std::string path = test::scratch_file("release.json");
    {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    const std::string expected = to_json_text(parse_json_text(text));
    // A step of 1 asks for the input back as often as that can happen, 100000 only a few times
    // over the whole text. The tree must not depend on it.
    for (std::size_t step : {std::size_t(1), std::size_t(4096), std::size_t(100000)}) {
        SCOPED_TRACE("step " + std::to_string(step));
        EXPECT_EQ(to_json_text(read_releasing(path, step)), expected);
    }
    std::remove(path.c_str());
}

// An error past what was handed back still names its line and column.
TEST(JsonReadReleasing, ErrorsNameTheirPlaceInTheFile) {
    const std::string good = big_json(200);
    const std::string path = test::scratch_file("release_bad.json");
    // The last "true" is in the last record of the last group, so nearly all of the input has been
    // passed by the time the error is met.
    const std::size_t last_true = good.rfind("true");
    // Three kinds of error: a misspelt word of the same length, a brace where a value belongs, and
    // a second value after the end of the first.
    for (const std::string& bad : {good.substr(0, last_true) + "tru " + good.substr(last_true + 4),
                                   good.substr(0, last_true) + "}" + good.substr(last_true + 4), good + "\n\n  {}"}) {
        {
            std::ofstream out(path, std::ios::binary);
            out << bad;
        }
        std::string expected, got;
        try {
            parse_json_text(bad);
        } catch (const FileError& e) {
            expected = e.what();
        }
        try {
            read_releasing(path, 4096);
        } catch (const FileError& e) {
            got = e.what();
        }
        // Also catches a text that was accepted by mistake: expected would then still be empty and
        // the comparison below would say nothing useful.
        ASSERT_NE(expected.find("line"), std::string::npos) << expected;
        // The same place; only the name of the input differs.
        EXPECT_EQ(got.substr(got.find(" is not")), expected.substr(expected.find(" is not")));
    }
    std::remove(path.c_str());
}

// Trees for the writer that formats pieces on several threads: groups of all
// sizes at several levels, so that the plan cuts long sequences, gathers runs
// of small groups and walks into big ones, first and last members included.
Value channel(std::size_t i) {
    Value ch = Value::new_map();
    // The fields vary with the number, so records differ in length and shape. Channel 35 has
    // quotes and a line break in its name and a tvg-shift of 2 but no extra, while channel 0 has
    // everything.
    ch.map()->set("name", Value("Channel " + std::to_string(i) + (i % 7 ? "" : " \"quoted\"\n")));
    ch.map()->set("url", Value("http://host/" + std::to_string(i)));
    if (i % 5 == 0) ch.map()->set("tvg-shift", Value::integer(static_cast<std::int64_t>(i % 3)));
    if (i % 11 == 0) ch.map()->set("extra", parse_json_text(R"({"a": [1, null, true], "b": {}, "c": []})"));
    return ch;
}

Value group_of(std::size_t channels, std::size_t& next) {
    Value g = Value::new_map();
    Value list = Value::new_list();
    // The counter belongs to the caller and runs on from group to group, so no two channels of a
    // tree are alike and a piece written at the wrong place shows in the text.
    for (std::size_t i = 0; i < channels; ++i) list.list()->push_back(channel(next++));
    g.map()->set("_channels", list);
    return g;
}

Value pieces_tree(const std::vector<std::size_t>& sizes, bool nest) {
    Value root = Value::new_map();
    std::size_t next = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        Value g = group_of(sizes[i], next);
        // Every other group gets levels below it. A group of 40 holds its own 40 channels, 20 in
        // Sub A, 13 in Sub B, 40 in Sub C below that, and an empty level at its end.
        if (nest && i % 2 == 0) {
            g.map()->set("Sub A", group_of(sizes[i] / 2, next));
            Value deeper = group_of(sizes[i] / 3, next);
            deeper.map()->set("Sub C", group_of(sizes[i], next));
            g.map()->set("Sub B", deeper);
            g.map()->set("empty", Value::new_map());
        }
        root.map()->set("Group " + std::to_string(i), g);
    }
    // The root's own list comes last and is as long as that of the last group. group_of wraps the
    // list in a map, so its first value is taken out again.
    root.map()->set("_channels", group_of(sizes.empty() ? 0 : sizes.back(), next).map()->at(0).value);
    return root;
}

// What the one-thread walk writes, or where it stops and why.
struct Written {
    std::string text;
    std::string error;
};

Written written(const Value& v, const JsonPieces& how) {
    StringSink sink;
    Written w;
    try {
        print_json_data(v, sink, how);
    } catch (const SaveError& e) {
        w.error = e.what();
    }
    // Taken after the catch, so that it also holds the bytes that went out before an error.
    w.text = sink.text();
    return w;
}

void expect_same_in_pieces(const std::string& label, const Value& tree) {
    JsonPieces one;
    // No threads means the plain walk in order, which is the reference for every combination
    // below.
    one.threads = 0;
    const Written want = written(tree, one);
    for (std::size_t piece : {1, 2, 5, 64, 1'000'000})
        for (unsigned threads : {1u, 2u, 4u}) {
            JsonPieces how;
            how.from = 0;
            how.piece = piece;
            how.threads = threads;
            const Written got = written(tree, how);
            EXPECT_EQ(got.error, want.error) << label << ", piece " << piece << ", threads " << threads;
            // Compared as a condition, so that a failure prints two sizes and not two whole
            // documents.
            EXPECT_TRUE(got.text == want.text) << label << ", piece " << piece << ", threads " << threads << ": "
                                               << got.text.size() << " bytes instead of " << want.text.size();
        }
}

Value nested_maps(std::size_t depth) {
    Value v = Value("bottom");
    // Built from the inside out, each round wrapping what is there. A depth of 2 gives {"k": {"k":
    // "bottom"}}.
    for (std::size_t i = 0; i < depth; ++i) {
        Value up = Value::new_map();
        up.map()->set("k", v);
        v = up;
    }
    return v;
}

TEST(JsonWriteInPieces, WritesTheBytesOfTheOneThreadWalk) {
    struct Case {
        const char* label;
        std::vector<std::size_t> sizes;
        bool nest;
    };
    const Case cases[] = {
        {"one long list", {300}, false},
        {"many small groups", {1, 2, 3, 0, 4, 1, 1, 2, 5, 3, 1, 0, 2}, false},
        {"big first and last", {200, 1, 2, 3, 150}, false},
        {"nested groups", {40, 3, 60, 1, 25}, true},
        {"empty levels", {0, 0, 0}, true},
    };
    for (const Case& c : cases) expect_same_in_pieces(c.label, pieces_tree(c.sizes, c.nest));
    // The first value of the tree is Group 0 and the first value of that is its _channels, so this
    // is a bare list of 120 channels with no mapping around it.
    expect_same_in_pieces("a list at the top", pieces_tree({120}, false).map()->at(0).value.map()->at(0).value);
    expect_same_in_pieces("a text at the top", Value("just text"));
}

// A piece that fails, or holds nodes held more than once, is written again
// in order: the same bytes before the same error, the repeats counted as the
// one-thread walk counts them.
TEST(JsonWriteInPieces, ErrorsAndSharedNodesAsInTheOneThreadWalk) {
    {
        Value tree = pieces_tree({50, 80, 20}, true);
        // Group 1 has 80 channels and no nested groups. Record 57 is well inside its list, so
        // small pieces before and after it can be written without an error.
        Value& list = tree.map()->at(1).value.map()->at(0).value;
        (*list.list())[57].map()->set("deep", nested_maps(kMaxFileDepth + 5));
        expect_same_in_pieces("too deep in the middle of a list", tree);
        // This second fault comes earlier in the written order. Another thread may meet the one in
        // Group 1 first, but the output must still stop here, with this error.
        tree.map()->at(0).value.map()->set("deep too", nested_maps(kMaxFileDepth + 5));
        expect_same_in_pieces("too deep in two places", tree);
    }
    {
        Value tree = pieces_tree({30, 30, 30}, false);
        // One list now stands in Group 1 and under the root, and a record of Group 0 also ends the
        // list of Group 2. The repeats lie far apart, so small pieces see only one of the two
        // places.
        tree.map()->set("same list again", tree.map()->at(1).value.map()->at(0).value);
        tree.map()->at(2).value.map()->at(0).value.list()->push_back(
            (*tree.map()->at(0).value.map()->at(0).value.list())[3]);
        expect_same_in_pieces("a list and a record in two places", tree);
    }
    {
        // Sharing that doubles at every level is refused once the repeats
        // outgrow the tree: where it stops depends on everything counted before.
        Value level = pieces_tree({40}, false);
        // Twenty-four doublings make 2^24, about 16.8 million, ways to a list of 40 channels, out
        // of only 24 added maps.
        for (int i = 0; i < 24; ++i) {
            Value up = Value::new_map();
            up.map()->set("l", level);
            up.map()->set("r", level);
            level = up;
        }
        Value tree = pieces_tree({100, 7, 90}, false);
        // Placed in the middle group, so that there is output both before and after the part that
        // is refused.
        tree.map()->at(1).value.map()->set("doubling", level);
        const Written once = written(tree, JsonPieces{0, 1, 0});
        // Makes sure that the reference itself stops for this reason; otherwise the comparison
        // could pass on two outputs without any error.
        ASSERT_NE(once.error.find("grow without bound"), std::string::npos) << once.error;
        expect_same_in_pieces("sharing that doubles", tree);
    }
    {
        // One list in forty groups: no piece repeats anything on its own, the
        // walk in order is refused at about the twentieth group.
        std::size_t next = 0;
        const Value list = group_of(1000, next).map()->at(0).value;
        Value tree = Value::new_map();
        for (int i = 0; i < 40; ++i) {
            Value g = Value::new_map();
            g.map()->set("name", Value("group"));
            // All forty groups hold the very same list: 1000 records in memory, but 40000 if every
            // group were written out.
            g.map()->set("_channels", list);
            tree.map()->set("Group " + std::to_string(i), g);
        }
        const Written once = written(tree, JsonPieces{0, 1, 0});
        ASSERT_NE(once.error.find("grow without bound"), std::string::npos) << once.error;
        expect_same_in_pieces("a list in forty groups", tree);
    }
}

// --- Reading in pieces -------------------------------------------------------

// The reading in pieces of text, or nothing where it does not split.
std::optional<Value> read_in_pieces(const std::string& text, const file_input::JsonReadPieces& how) {
    // simdjson may read some bytes past the end of its input, so the text gets that much room
    // behind it while the length passed on stays that of the text. The padded copy ends with this
    // function, so the returned tree must not point into it.
    const std::string padded = text + std::string(simdjson::SIMDJSON_PADDING, '\0');
    return file_input::parse_json_in_pieces(padded.data(), text.size(), file_input::kKeepInput, 0, how);
}

// Threads, run size, long array from, scan part size.
constexpr file_input::JsonReadPieces kPieceShapes[] = {
    {1, 1, 1, 1}, {3, 1, 1, 64}, {4, 200, 64, 100}, {2, 3000, 500, 1000}, {8, 1 << 20, 1, 1 << 20}};

// Read in pieces of every shape, text gives what the whole reading gives;
// split says whether it must have split at all.
void expect_pieces_read_as_whole(const std::string& label, const std::string& text, bool split) {
    const Value whole = parse_json_text(text);
    const std::string want = to_json_text(whole);
    for (const file_input::JsonReadPieces& how : kPieceShapes) {
        SCOPED_TRACE(label + ", threads " + std::to_string(how.threads) + ", piece " + std::to_string(how.piece_bytes) +
                     ", scan " + std::to_string(how.scan_bytes));
        const std::optional<Value> got = read_in_pieces(text, how);
        // Without split, a refusal is as good as a tree, but a tree that does come back is still
        // compared in full.
        if (split) {
            ASSERT_TRUE(got.has_value());
        }
        if (!got) continue;
        EXPECT_EQ(*got, whole);
        EXPECT_TRUE(to_json_text(*got) == want);
        EXPECT_EQ(summary(*got), summary(whole));
    }
}

// Strings that hold brackets, quotes and runs of backslashes, at every
// place of the scan's 64-byte blocks.
std::string awkward_records(std::size_t n, const char* between) {
    static const char* texts[] = {
        "[",   "]",   "{",    "}", "\\\"", "\\\\", "\\\\\\\"}", "\\\\\\\\\\\"],[{\\\"", "\\u005b\\u007d",
        "\\/", "é€𝄞", ",\\n", ""};
    std::string t = "[";
    for (std::size_t i = 0; i < n; ++i) {
        // The run of x goes from 0 to 66 characters, longer than a block, and moves the brackets
        // and escapes across its edges. With 13 texts a combination comes back only after 67 * 13
        // = 871 records. The escaped backslash at the end stands right before the closing quote,
        // which must still close the string.
        const std::string name = std::string(i % 67, 'x') + texts[i % std::size(texts)] + "\\\\";
        // Five records in a row share a group-title, and every third has a mapping inside its
        // inner list, so a closing brace does not always end a record.
        t += std::string(i ? "," : "") + between + "{\"name\": \"" + name + "\", \"url\": \"u" + std::to_string(i) +
             "\", \"l\": [" + (i % 3 ? "[]" : "{\"a\": [1, {}]}") + "], \"group-title\": \"G" + std::to_string(i / 5) +
             "\"}";
    }
    return t + between + "]";
}

TEST(JsonReadInPieces, GivesTheTreeOfTheWholeReading) {
    std::string one_line = big_json(30);
    // Line breaks occur only between tokens in this text, so it stays valid and equally long, but
    // the start of a line can no longer help to find a record.
    std::replace(one_line.begin(), one_line.end(), '\n', ' ');
    const std::string nested = to_json_text(pieces_tree({40, 3, 60, 1, 25, 0, 200}, true));
    const std::string flat = to_json_text(pieces_tree({300}, false));
    const std::string records = awkward_records(400, "\n  ");
    struct Case {
        const char* label;
        std::string text;
        bool split;
    };
    // The cases without split may be left to the whole reading. Where a long list comes under a
    // repeated key, the result must still be that of the whole reading: the first place with the
    // last value.
    const Case cases[] = {
        {"nested groups as written", nested, true},
        {"one long list as written", flat, true},
        {"groups with texts around their records", big_json(30), true},
        {"the same on one line", one_line, true},
        {"brackets and escapes in strings", "{\"_channels\": " + records + "}", true},
        {"the same, one line", "{\"_channels\": " + awkward_records(400, "") + "}", true},
        {"a list at the top", records, true},
        {"with a mark's white space around", " \n\t" + records + "\r\n ", true},
        {"a key twice, both long lists",
         "{\"_channels\": " + records + ", \"x\": 1, \"_channels\": " + awkward_records(90, "\n") + "}", true},
        {"other values among the records",
         "[" + std::string("{\"a\": 1},\n 5, \"s\", [1, [2]], null,\n") +
             "{\"a\": 2}, {\"b\": []},\n true, {\"a\": 3}, -1.5e3, {}, {}\n]",
         false},
        {"long lists of lists", "[[1, 2], [3], [\"[\"], []]", false},
        {"scalars only", "\"just a text\"", false},
    };
    for (const Case& c : cases) expect_pieces_read_as_whole(c.label, c.text, c.split);
}

// A broken text never gives a tree in pieces: the whole reading then finds
// the error and says where, as it always did.
TEST(JsonReadInPieces, BrokenTextsAreLeftToTheWholeReading) {
    const std::string good = "{\"G\": {\"_channels\": " + awkward_records(120, "\n    ") + "}, \"H\": [" +
                             "{\"a\": \"b\"},\n{\"a\": \"c\"}]}\n";
    // The unbroken text must be accepted, so that the errors below can only come from the changes.
    ASSERT_NO_THROW(parse_json_text(good));
    // Changes made to the nth record: at its address's value, its inner
    // list, or its end (the quote before its closing brace).
    auto at_record = [&](const std::string& anchor, std::size_t skip, std::size_t nth) {
        std::size_t at = std::string::npos;
        // The first search starts at 0, because adding 1 to npos wraps around. The count begins at
        // 0, so nth 0 takes the first match.
        for (std::size_t i = 0; i <= nth; ++i) at = good.find(anchor, at + 1);
        if (at == std::string::npos) ADD_FAILURE() << anchor << " " << nth;
        return at + skip;
    };
    // The skip of 8 lands right behind the opening quote, on the first character of the address.
    // The colon is then three characters back, which is what one of the changes takes out.
    auto url = [&](std::size_t nth) { return at_record("\"url\": \"u", 8, nth); };
    auto list = [&](std::size_t nth) { return at_record("\"l\": [", 6, nth); };
    // Points at the quote that ends the record's last text; the closing brace is one further and
    // the comma between the records two further.
    auto end = [&](std::size_t nth) { return good.find("\"}", at_record("\"group-title\": \"G", 16, nth)); };
    auto change = [&](std::size_t at, std::size_t drop, const std::string& with) {
        return good.substr(0, at) + with + good.substr(at + drop);
    };
    std::vector<std::pair<std::string, std::string>> cases;
    // There are 120 records, 0 to 119. The last one used is 118, since record 119 has no comma
    // behind it that could be dropped or doubled.
    for (std::size_t nth : {0, 1, 7, 50, 118}) {
        const std::string n = " " + std::to_string(nth);
        cases.push_back({"a comma left out" + n, change(end(nth) + 2, 1, " ")});
        cases.push_back({"a comma twice" + n, change(end(nth) + 2, 1, ",,")});
        cases.push_back({"a brace left out" + n, change(end(nth) + 1, 1, "")});
        cases.push_back({"a brace too many" + n, change(end(nth) + 1, 1, "}}")});
        cases.push_back({"a closing bracket for a brace" + n, change(end(nth) + 1, 1, "]")});
        cases.push_back({"a bad byte between records" + n, change(end(nth) + 2, 0, "\xc3")});
        cases.push_back({"a line break in a string" + n, change(url(nth), 0, "\n")});
        cases.push_back({"a tab in a string" + n, change(url(nth), 0, "\t")});
        cases.push_back({"a bad byte in a string" + n, change(url(nth), 0, "\xff")});
        cases.push_back({"a bad escape" + n, change(url(nth), 0, "\\q")});
        cases.push_back({"a backslash before a line break" + n, change(url(nth), 0, "\\\n")});
        cases.push_back({"a key without value" + n, change(url(nth) - 3, 1, "")});
        cases.push_back({"a word" + n, change(list(nth), 0, "tru, ")});
        cases.push_back({"a number" + n, change(list(nth), 0, "01, ")});
    }
    auto replace = [&](const std::string& what, const std::string& with) {
        const std::size_t at = good.find(what);
        if (at == std::string::npos) ADD_FAILURE() << what;
        return change(at, what.size(), with);
    };
    cases.push_back({"a comma before the end of a list", replace("\"}\n    ]", "\"},\n    ]")});
    cases.push_back({"a string not closed at the end", good.substr(0, good.size() - 10) + "\"abc"});
    cases.push_back({"the end cut off", good.substr(0, good.size() / 2)});
    cases.push_back({"text after the value", good + " x"});
    cases.push_back({"a second value", good + "{}"});
    cases.push_back({"a bad byte in a group's name", replace("\"H\"", "\"H\xfe\"")});
    for (const auto& [label, text] : cases) {
        SCOPED_TRACE(label);
        // The whole reading must refuse the text as well, or the missing tree below would prove
        // nothing.
        EXPECT_THROW(parse_json_text(text), FileError);
        for (const file_input::JsonReadPieces& how : kPieceShapes)
            EXPECT_FALSE(read_in_pieces(text, how).has_value())
                << "threads " << how.threads << ", piece " << how.piece_bytes << ", scan " << how.scan_bytes;
    }
}

// A big broken file, read through the pieces, names the place of its error
// as the whole reading of a small one does.
TEST(JsonReadInPieces, ErrorsOfBigFilesNameTheirPlace) {
    const std::string good = big_json(2000);
    // Below this size the file would not be read through the pieces, and the test would pass
    // without trying them.
    ASSERT_GE(good.size(), file_input::kJsonReadPiecesFrom);
    const std::string path = test::scratch_file("pieces_bad.json");
    const std::size_t at = good.rfind("true");
    // The replacement is as long as the word it replaces, so the offset found in the good text
    // still holds in the bad one.
    const std::string bad = good.substr(0, at) + "tru " + good.substr(at + 4);
    {
        std::ofstream out(path, std::ios::binary);
        out << bad;
    }
    // The line and column counted by hand.
    const std::size_t line = static_cast<std::size_t>(std::count(bad.begin(), bad.begin() + at, '\n')) + 1;
    // The distance to the line break before it counts from 1: with the break at byte 99, an error
    // at byte 110 is in column 11. The text is plain ASCII, so bytes and characters agree.
    const std::size_t col = at - bad.rfind('\n', at);
    const std::string where =
        "at line " + std::to_string(line) + ", column " + std::to_string(col) + " (byte " + std::to_string(at) + ")";
    std::vector<std::string> errors;
    // The same text goes in three ways: from memory, through the JSON file reader and through the
    // general loader. Each must name the same place; the name of the input before " is not" may
    // differ.
    for (auto read : std::vector<std::function<void()>>{[&] { parse_json_text(bad); }, [&] { read_json_file(path); },
                                                        [&] { (void)load_file(path, false); }}) {
        try {
            read();
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(" is not valid JSON: "), std::string::npos) << what;
            EXPECT_NE(what.find(where), std::string::npos) << what;
            errors.push_back(what.substr(what.find(" is not")));
        }
    }
    // Has to hold before the entries are used by index, since a reader that gave no error leaves
    // the list short.
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[1], errors[0]);
    EXPECT_EQ(errors[2], errors[0]);
    std::remove(path.c_str());
}

// Inputs the JSON fuzzer (or a save of what it read) once failed on: each
// reads, writes as JSON that reads back the same, and saves in both forms.
// Undefined behaviour here shows in the sanitizer builds (build-fuzz).
TEST(JsonFuzzFindings, ReadWriteAndSave) {
    const char* fixtures = std::getenv("VESTREL_FIXTURES");
    // A missing variable is a failure and not a skip, so a wrong setup cannot pass unnoticed. The
    // check for an empty folder below serves the same end.
    ASSERT_NE(fixtures, nullptr);
    const QDir dir(QString::fromUtf8(fixtures) + "/fuzz/json_reader");
    const QStringList files = dir.entryList(QDir::Files);
    ASSERT_FALSE(files.isEmpty()) << dir.path().toStdString();
    QTemporaryDir out;
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        const std::string input = test::read_bytes(dir.filePath(name));
        const Value v = parse_json_text(input);
        for (const file_input::JsonReadPieces& how : kPieceShapes) {
            const std::optional<Value> pieces = read_in_pieces(input, how);
            // The pieces may decline any of these inputs; only a tree they do return has to equal
            // that of the whole reading.
            if (pieces) {
                EXPECT_EQ(*pieces, v);
            }
        }
        const std::string text = to_json_text(v);
        EXPECT_EQ(parse_json_text(text), v);
        // Only a mapping at the top goes on to the saves; lists and single values end here, after
        // the round trip through text.
        if (!v.map()) continue;
        const std::string json = out.filePath(QStringLiteral("a.json")).toStdString();
        save_json(v, json);
        // The saved file must hold exactly the bytes of to_json_text, with nothing added around
        // them.
        EXPECT_EQ(test::read_bytes(QString::fromStdString(json)), text);
        // For the playlist form it is enough that the save ends without an error; its text is not
        // compared.
        save_m3u(v, out.filePath(QStringLiteral("a.m3u")).toStdString());
    }
}

}  // namespace
