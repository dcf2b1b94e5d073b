// SPDX-License-Identifier: GPL-3.0-or-later
// M3U read and written in the lossless form (the default): what it keeps,
// how it writes it back after edits, and what the plain form makes of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/document/emw_file_utils.h"
#include "tests/document/test_support.h"

using namespace vestrel;
using vestrel::test::summary;

namespace {

// The option set turns the lossless form on; where a test passes {} or no options, it gets the
// plain form.
const FileOptions kLossless{true};

// The JSON text on one line: [["a","b"]] instead of a dozen lines.
std::string one_line(const Value& v) {
    // Drops every newline with the blanks that follow it. This cannot touch the values, because a
    // newline inside a text is written as an escape, so a raw one is always layout. The blank
    // after a colon stays.
    const std::string text = to_json_text(v);
    std::string s;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
            continue;
        }
        s += text[i];
    }
    return s;
}

// The header has to go out before the channels, as it is the first line of the file. Both calls
// get the same options, since each has kept keys of its own to write or ignore.
std::string write_m3u(const Value& root, const FileOptions& options) {
    StringSink out;
    write_m3u_header(root, out, options);
    write_m3u_recursive(root, out, options);
    return out.text();
}

// Returns the record inside the tree, not a copy, so edits through it show up when root is
// written. An empty group name means the root's own channels. The level must have at least one
// channel.
Map& first_channel(const MapRef& root, const std::string& group = {}) {
    const Map* level = group.empty() ? root.get() : root->get(group).map();
    return *level->get("_channels").list()->items().at(0).map();
}

// Eight empty fields; together with name, group-title, url and tvg-id, which the cases spell out
// because their values vary, they make up the twelve fields of a plainly read channel.
const char* const kTwelve =
    "\"tvg-name\": \"\",\"tvg-logo\": \"\",\"tvg-shift\": \"\",\"tvg-url\": \"\",\"radio\": \"\",\"catchup\": \"\","
    "\"catchup-source\": \"\",\"catchup-days\": \"\"";

struct ReadCase {
    const char* label;
    std::string input;
    std::string expected;  // one_line() of the tree
};

TEST(LosslessRead, KeepsWhatThePlainFormDrops) {
    const std::string twelve = kTwelve;
    const std::vector<ReadCase> cases = {
        {"attributes in order, duration, option lines, header",
         "#EXTM3U x-tvg-url=\"http://epg\" url-tvg=\"http://e2\"\n"
         "#EXTINF:0 tvg-id=\"a\" tvg-chno=\"5\" x-custom=\"c\" group-title=\"G\" tvg-id=\"b\",A\n"
         "#EXTVLCOPT:http-referrer=http://r\n\n#KODIPROP:inputstream=x\n#EXTGRP:Films\nhttp://a\n",
         "{\"_m3u_header\": \"x-tvg-url=\\\"http://epg\\\" url-tvg=\\\"http://e2\\\"\",\"G\": {\"_channels\": [{"
         "\"name\": \"A\",\"group-title\": \"G\",\"url\": \"http://a\",\"tvg-id\": \"b\"," +
             twelve +
             ",\"tvg-chno\": \"5\",\"_m3u_line\": \"#EXTINF:0 tvg-id=\\\"a\\\" tvg-chno=\\\"5\\\" "
             "x-custom=\\\"c\\\" group-title=\\\"G\\\" tvg-id=\\\"b\\\",A\","
             "\"_m3u_options\": [\"#EXTVLCOPT:http-referrer=http://r\",\"#KODIPROP:inputstream=x\","
             "\"#EXTGRP:Films\"]}]}}"},
        {"a line the plain form writes alike leaves no key", "#EXTM3U\n#EXTINF:-1 ,A\nu\n",
         "{\"_channels\": [{\"name\": \"A\",\"group-title\": \"\",\"url\": \"u\",\"tvg-id\": \"\"," + twelve + "}]}"},
        {"the dialog's four fields are filled from the line, in their order",
         "#EXTINF:-1 tvg-chno=\"\" tvg-language=\"de\" tvg-country=\"DE\" tvg-rec=\"r\",A\nu\n",
         "{\"_channels\": [{\"name\": \"A\",\"group-title\": \"\",\"url\": \"u\",\"tvg-id\": \"\"," + twelve +
             ",\"tvg-country\": \"DE\",\"tvg-language\": \"de\",\"tvg-rec\": \"r\",\"tvg-chno\": \"\","
             "\"_m3u_line\": \"#EXTINF:-1 tvg-chno=\\\"\\\" tvg-language=\\\"de\\\" tvg-country=\\\"DE\\\" "
             "tvg-rec=\\\"r\\\",A\"}]}"},
        {"attributes inside the name stay in the name; the line is kept as it stands",
         "#EXTINF:x=\"1\",Name y=\"2\"\nu\n",
         "{\"_channels\": [{\"name\": \"Name y=\\\"2\\\"\",\"group-title\": \"\",\"url\": \"u\",\"tvg-id\": \"\"," +
             twelve + ",\"_m3u_line\": \"#EXTINF:x=\\\"1\\\",Name y=\\\"2\\\"\"}]}"},
        {"a channel line replaced by the next stays a line, with its option lines; the first header counts",
         "#EXTM3U a=\"1\"\n#EXTINF:-1,A\n#EXTVLCOPT:a\n#EXTINF:-1 ,B\n#EXTVLCOPT:b\nu\n#EXTM3U a=\"2\"\n",
         "{\"_m3u_header\": \"a=\\\"1\\\"\\n#EXTINF:-1,A\\n#EXTVLCOPT:a\",\"_channels\": [{\"name\": \"B\","
         "\"group-title\": \"\",\"url\": \"u\",\"tvg-id\": \"\"," +
             twelve + ",\"_m3u_options\": [\"#EXTVLCOPT:b\"],\"_m3u_after\": [\"#EXTM3U a=\\\"2\\\"\"]}]}"},
        {"a top group named like the header key gets another name",
         "#EXTM3U a=\"1\"\n#EXTINF:-1 group-title=\"_m3u_header/_m3u_header\",A\nu\n",
         "{\"_m3u_header\": \"a=\\\"1\\\"\",\"_m3u_header_\": {\"_channels\": [],\"_m3u_header\": {\"_channels\": [{"
         "\"name\": \"A\",\"group-title\": \"_m3u_header/_m3u_header\",\"url\": \"u\",\"tvg-id\": \"\"," +
             twelve + "}]}}}"},
    };
    for (const ReadCase& c : cases)
        EXPECT_EQ(one_line(Value(parse_m3u_text(c.input, kLossless))), c.expected) << c.label;

    // The plain form keeps the guide addresses and the dialog's fields alone.
    EXPECT_EQ(one_line(Value(parse_m3u_text(cases[0].input, test::kPlain))),
              "{\"_m3u_header\": \"x-tvg-url=\\\"http://epg\\\" url-tvg=\\\"http://e2\\\"\",\"G\": {\"_channels\": [{"
              "\"name\": \"A\",\"group-title\": \"G\",\"url\": \"http://a\",\"tvg-id\": \"b\"," +
                  twelve + ",\"tvg-chno\": \"5\"}]}}");
}

struct RoundTrip {
    const char* label;
    std::string input;
    std::string output;
};

// Written once, the file reads back to the same tree: the second save is the
// first one byte for byte. Channel lines not edited come back as they were.
TEST(LosslessRoundTrip, ReadThenWriteTable) {
    const std::vector<RoundTrip> cases = {
        {"everything kept comes back",
         "#EXTM3U x-tvg-url=\"http://epg\"\r\n"
         "#EXTINF:0 tvg-id=\"a\" x-custom=\"c\" group-title=\"G\" tvg-id=\"b\",A\r\n"
         "#EXTVLCOPT:http-referrer=http://r\r\n\r\n#KODIPROP:inputstream=x\r\nhttp://a\r\n",
         "#EXTM3U x-tvg-url=\"http://epg\"\n#EXTINF:0 tvg-id=\"a\" x-custom=\"c\" group-title=\"G\" tvg-id=\"b\",A\n"
         "#EXTVLCOPT:http-referrer=http://r\n#KODIPROP:inputstream=x\nhttp://a\n"},
        {"spacing inside the line stays; the line is stripped",
         "#EXTINF:-1   tvg-logo=\"\"  radio=\"\"tvg-id=\"x\"  ,  A \nu\n",
         "#EXTM3U\n#EXTINF:-1   tvg-logo=\"\"  radio=\"\"tvg-id=\"x\"  ,  A\nu\n"},
        {"a line without a duration", "#EXTINF:tvg-id=\"a\",A\nu\n", "#EXTM3U\n#EXTINF:tvg-id=\"a\",A\nu\n"},
        {"channels are regrouped as in the plain form",
         "#EXTINF:5 group-title=\"G1\",a\nu1\n#EXTINF:-1,r\nu2\n#EXTINF:-1 group-title=\"G1\",b\nu3\n",
         "#EXTM3U\n#EXTINF:5 group-title=\"G1\",a\nu1\n#EXTINF:-1 group-title=\"G1\",b\nu3\n#EXTINF:-1,r\nu2\n"},
        {"a name from tvg-id, and Unknown", "#EXTINF:-1 tvg-id=\"t\"\nu1\n#EXTINF:-1\nu2\n",
         "#EXTM3U\n#EXTINF:-1 tvg-id=\"t\"\nu1\n#EXTINF:-1\nu2\n"},
        {"lines outside channels stay where they were: header lines, comments, directives",
         "#EXTM3U  x-tvg-url=\"e\"\n#EXT-X-APP v=1\n# list of 2024\n#EXTINF:-1 ,A\nu1\n#http://alt/a\n"
         "#4K\xe9\xa2\x91\xe9\x81\x93\nstray text\n#EXTINF:-1 ,B\nu2\n#EXTINF:-1,dead\n#EXTVLCOPT:d\n",
         "#EXTM3U  x-tvg-url=\"e\"\n#EXT-X-APP v=1\n# list of 2024\n#EXTINF:-1 ,A\nu1\n#http://alt/a\n"
         "#4K\xe9\xa2\x91\xe9\x81\x93\nstray text\n#EXTINF:-1 ,B\nu2\n#EXTINF:-1,dead\n#EXTVLCOPT:d\n"},
    };
    for (const RoundTrip& c : cases) {
        const std::string first = write_m3u(Value(parse_m3u_text(c.input, kLossless)), kLossless);
        EXPECT_EQ(first, c.output) << c.label;
        EXPECT_EQ(write_m3u(Value(parse_m3u_text(first, kLossless)), kLossless), first) << c.label;
        // JSON carries the kept keys: through a JSON file nothing changes.
        const Value via_json = parse_json_text(to_json_text(Value(parse_m3u_text(c.input, kLossless))));
        EXPECT_EQ(write_m3u(via_json, kLossless), first) << c.label;
    }
}

// A channel whose fields no longer say what its line says is written anew
// from the line's duration and attributes with the fields as they are now
// (here its logo changed); the rebuilt file then reads back unchanged.
TEST(LosslessRoundTrip, EditedChannelsAreRebuiltFromTheirLine) {
    const std::vector<RoundTrip> cases = {
        {"spacing becomes single blanks; empty values stay",
         "#EXTINF:-1   tvg-logo=\"\"  radio=\"\"tvg-id=\"x\"  ,  A \nu\n",
         "#EXTM3U\n#EXTINF:-1 tvg-logo=\"L\" radio=\"\" tvg-id=\"x\",A\nu\n"},
        {"a line without a duration", "#EXTINF:tvg-id=\"a\",A\nu\n",
         "#EXTM3U\n#EXTINF: tvg-id=\"a\" tvg-logo=\"L\",A\nu\n"},
        {"an attribute inside the name also stands before it once written",
         "#EXTINF:-1 x=\"1\",Name tvg-logo=\"l\"\nu\n",
         "#EXTM3U\n#EXTINF:-1 x=\"1\" tvg-logo=\"L\",Name tvg-logo=\"l\"\nu\n"},
        {"a key is the whole run of key characters before =\", however long, wherever it starts",
         "#EXTINF:-1 a-very-long-attribute-key_0123=\"1\" \u00e4\u4e2dx=\"2\" \u2014y=\"3\"x=\"4\" k=v z=\"5\",A\nu\n",
         "#EXTM3U\n#EXTINF:-1 a-very-long-attribute-key_0123=\"1\" \u00e4\u4e2dx=\"2\" y=\"3\" x=\"4\" z=\"5\" "
         "tvg-logo=\"L\",A\nu\n"},
        {"a name from tvg-id, and Unknown", "#EXTINF:-1 tvg-id=\"t\"\nu1\n#EXTINF:-1\nu2\n",
         "#EXTM3U\n#EXTINF:-1 tvg-id=\"t\" tvg-logo=\"L\",t\nu1\n#EXTINF:-1 tvg-logo=\"L\",Unknown\nu2\n"},
    };
    for (const RoundTrip& c : cases) {
        MapRef root = parse_m3u_text(c.input, kLossless);
        for (const Value& ch : *root->get("_channels").list()) ch.map()->set("tvg-logo", Value("L"));
        const std::string first = write_m3u(Value(root), kLossless);
        EXPECT_EQ(first, c.output) << c.label;
        EXPECT_EQ(write_m3u(Value(parse_m3u_text(first, kLossless)), kLossless), first) << c.label;
    }
}

// Fields that a line's attribute stands for are written from the record as
// it is now, at the attribute's place.
TEST(LosslessWrite, EditedFieldsGoWhereTheLineHadThem) {
    MapRef root = parse_m3u_text(
        "#EXTINF:-1 tvg-id=\"old\" tvg-logo=\"l1\" x=\"1\" tvg-name=\"n\" tvg-id=\"a\" group-title=\"G\",A\n"
        "#EXTVLCOPT:k=v\nu\n",
        kLossless);
    Map& ch = first_channel(root, "G");
    ch.set("tvg-logo", Value("l2"));      // changed: at its place
    ch.set("tvg-id", Value("b"));         // given twice: the last place takes it
    ch.set("tvg-name", Value(""));        // emptied: left out
    ch.set("group-title", Value("H/I"));  // moved
    ch.set("catchup", Value("default"));  // new: after the kept ones, in the fixed order
    ch.set("tvg-country", Value("FR"));   // the dialog's, after the reader's
    ch.set("name", Value("A2"));
    ch.set("url", Value("u2"));
    EXPECT_EQ(channel_to_extinf(ch, kLossless),
              "#EXTINF:-1 tvg-id=\"old\" tvg-logo=\"l2\" x=\"1\" tvg-id=\"b\" group-title=\"H/I\" catchup=\"default\" "
              "tvg-country=\"FR\",A2");

    // What a plug-in changes in the kept keys is written as it stands.
    ListRef options = List::make();
    options->push_back(Value("#EXTVLCOPT:http-user-agent=x"));
    ch.set(kM3uOptionsKey, Value(options));
    ch.set(kM3uLineKey, Value("#EXTINF:3600 x=\"1\",A"));
    root->set(kM3uHeaderKey, Value("url-tvg=\"http://guide\"\n#EXT-X-APP 1"));
    EXPECT_EQ(write_m3u(Value(root), kLossless),
              "#EXTM3U url-tvg=\"http://guide\"\n#EXT-X-APP 1\n#EXTINF:3600 x=\"1\" tvg-id=\"b\" tvg-logo=\"l2\" "
              "catchup=\"default\" group-title=\"H/I\" tvg-country=\"FR\",A2\n#EXTVLCOPT:http-user-agent=x\nu2\n");
}

// The plain writer does not see the kept keys: a tree read losslessly is
// written in the plain form exactly as the plainly read tree is (the header
// keeps its guide addresses, nothing else).
TEST(LosslessWrite, ThePlainFormIgnoresTheKeptKeys) {
    const std::string input =
        "#EXTM3U a=\"b\" x-tvg-url=\"http://epg\"\n#EXT-X-APP 1\n#EXTINF:0 x=\"1\" tvg-id=\"a\" group-title=\"G\",A\n"
        "#EXTVLCOPT:a\nu1\n# comment\n#EXTINF:-1 group-title=\"_m3u_header\",B\n#KODIPROP:b\nu2\n#EXTINF:7,C\nu3\n";
    const std::string plain = write_m3u(Value(parse_m3u_text(input, test::kPlain)), test::kPlain);
    EXPECT_EQ(write_m3u(Value(parse_m3u_text(input, kLossless)), test::kPlain), plain);
    EXPECT_EQ(plain,
              "#EXTM3U x-tvg-url=\"http://epg\"\n#EXTINF:-1 tvg-id=\"a\" group-title=\"G\",A\nu1\n#EXTINF:-1 "
              "group-title=\"_m3u_header\",B\nu2\n"
              "#EXTINF:-1 ,C\nu3\n");
}

TEST(LosslessWrite, RefusesKeptValuesThatWouldNotReadBack) {
    auto channel_with = [](std::string_view key, Value v) {
        MapRef root = parse_m3u_text("#EXTINF:-1 tvg-id=\"a\",A\n#EXTVLCOPT:x\nu\n", kLossless);
        first_channel(root).set(key, std::move(v));
        return root;
    };
    auto list_of = [](std::vector<Value> items) {
        ListRef l = List::make();
        for (Value& v : items) l->push_back(std::move(v));
        return Value(l);
    };
    struct Bad {
        const char* label;
        MapRef root;
    };
    const std::vector<Bad> cases = {
        {"attributes not a list", channel_with(kM3uAttributesKey, Value("tvg-id=\"a\""))},
        {"an attribute that is no pair", channel_with(kM3uAttributesKey, list_of({list_of({Value("k")})}))},
        {"an attribute without a key", channel_with(kM3uAttributesKey, list_of({list_of({Value(""), Value("v")})}))},
        {"an attribute value that is a list",
         channel_with(kM3uAttributesKey, list_of({list_of({Value("k"), Value::new_list()})}))},
        {"an option line without #", channel_with(kM3uOptionsKey, list_of({Value("http://other")}))},
        {"an option line that is a channel line", channel_with(kM3uOptionsKey, list_of({Value("#EXTINF:-1,X")}))},
        {"an option line of two lines", channel_with(kM3uOptionsKey, list_of({Value("#A\n#B")}))},
        {"a duration that is a mapping", channel_with(kM3uDurationKey, Value::new_map())},
        {"a kept line that is no channel line", channel_with(kM3uLineKey, Value("#EXTVLCOPT:x"))},
        {"a kept line of two lines", channel_with(kM3uLineKey, Value("#EXTINF:-1,A\n#EXTINF:-1,B"))},
        {"lines after it that are no list", channel_with(kM3uAfterKey, Value("# c"))},
        {"an empty line after it", channel_with(kM3uAfterKey, list_of({Value("")}))},
        {"an address after a channel line without one",
         channel_with(kM3uAfterKey, list_of({Value("#EXTINF:-1,X"), Value("#EXTVLCOPT:y"), Value("http://y")}))},
    };
    for (const Bad& c : cases) {
        StringSink out;
        try {
            write_m3u_recursive(Value(c.root), out, kLossless);
            ADD_FAILURE() << c.label << ": no error";
        } catch (const SaveError& e) {
            EXPECT_NE(std::string(e.what()).find("channel 1 at the top level"), std::string::npos) << c.label;
        }
        EXPECT_EQ(out.text(), "") << c.label << ": nothing of the channel goes out";
        // The plain form writes the same tree without looking at them.
        StringSink plain;
        EXPECT_NO_THROW(write_m3u_recursive(Value(c.root), plain, test::kPlain)) << c.label;
    }

    MapRef root = Map::make();
    for (const char* bad : {"a=\"1\"\n#EXTINF:-1,injected\nhttp://injected", "a=\"1\"\r#EXTINF:-1,x", "a\n\nb"}) {
        root->set(kM3uHeaderKey, Value(bad));
        StringSink out;
        EXPECT_THROW(write_m3u_header(Value(root), out, kLossless), SaveError) << bad;
    }
    // A channel line without address among the header lines stays one.
    root->set(kM3uHeaderKey, Value("a=\"1\"\n#EXTINF:-1,gone\n#EXTVLCOPT:x"));
    StringSink out;
    write_m3u_header(Value(root), out, kLossless);
    EXPECT_EQ(out.text(), "#EXTM3U a=\"1\"\n#EXTINF:-1,gone\n#EXTVLCOPT:x\n");
}

std::string fixture_text(const char* name) {
    const char* dir = std::getenv("VESTREL_FIXTURES");
    return dir ? test::read_bytes(QString::fromUtf8(dir) + "/document/" + name) : std::string();
}

// One file with every kind of line a channel's fields do not hold: header
// attributes beyond the guide address, header directives and comments,
// channel lines the plain form would rebuild (no blank before the comma,
// a broken attribute, doubled blanks), commented-out addresses and section
// headings, unknown directives, stray text, channel lines without address.
// Saved, it comes back byte for byte; an edited channel alone is rebuilt.
TEST(LosslessFixture, KeepsEveryKindOfLineAndRebuildsOnlyTheEditedChannel) {
    const std::string input = fixture_text("kept_lines.m3u");
    ASSERT_FALSE(input.empty()) << "fixture kept_lines.m3u not found";
    MapRef root = parse_m3u_text(input);  // the default form
    EXPECT_EQ(write_m3u(Value(root), FileOptions{}), input);

    Map& edited = first_channel(root, "Edited");
    edited.set("tvg-logo", Value("http://logo/new.png"));
    std::string expected = input;
    const std::string old_line = "#EXTINF:5 tvg-logo=\"http://logo/e.png\" group-title=\"Edited\" x-keep=\"k\",Edited";
    expected.replace(expected.find(old_line), old_line.size(),
                     "#EXTINF:5 tvg-logo=\"http://logo/new.png\" group-title=\"Edited\" x-keep=\"k\",Edited");
    EXPECT_EQ(write_m3u(Value(root), FileOptions{}), expected);

    // Set back, the line is the one read again.
    edited.set("tvg-logo", Value("http://logo/e.png"));
    EXPECT_EQ(write_m3u(Value(root), FileOptions{}), input);

    // The plain form of the same file: the guide address, the fields.
    const std::string plain = write_m3u(Value(parse_m3u_text(input, test::kPlain)), test::kPlain);
    EXPECT_EQ(plain.substr(0, plain.find('\n')), "#EXTM3U x-tvg-url=\"http://epg.example/a.xml\"");
    EXPECT_EQ(plain.find("#EXT-X-"), std::string::npos);
}

// What a plain save of a tree would drop, for the editor to ask about first.
TEST(LosslessWrite, PlainSaveLossSaysWhatWouldGo) {
    struct Case {
        const char* label;
        std::string input;
        bool lines, header, channel_lines;
    };
    const std::vector<Case> cases = {
        {"the plain shape", "#EXTM3U x-tvg-url=\"g\" url-tvg=\"h\"\n#EXTINF:-1 tvg-id=\"a\",A\nu\n", false, false,
         false},
        {"option lines", "#EXTM3U\n#EXTINF:-1 tvg-id=\"a\",A\n#EXTVLCOPT:x\nu\n", true, false, false},
        {"a comment after an address", "#EXTINF:-1 tvg-id=\"a\",A\nu\n# next\n", true, false, false},
        {"header attributes", "#EXTM3U x-tvg-url=\"g\" refresh=\"1\"\n#EXTINF:-1 tvg-id=\"a\",A\nu\n", false, true,
         false},
        {"a header directive", "#EXTM3U\n#EXT-X-APP 1\n#EXTINF:-1 tvg-id=\"a\",A\nu\n", false, true, false},
        {"a channel line the plain form rebuilds", "#EXTINF:0 x=\"1\",A\nu\n", false, false, true},
    };
    for (const Case& c : cases) {
        const PlainSaveLoss loss = plain_save_loss(Value(parse_m3u_text(c.input)));
        EXPECT_EQ(loss.lines, c.lines) << c.label;
        EXPECT_EQ(loss.header, c.header) << c.label;
        EXPECT_EQ(loss.channel_lines, c.channel_lines) << c.label;
        EXPECT_EQ(loss.any(), c.lines || c.header || c.channel_lines) << c.label;
        // Read plainly there is never anything to lose.
        EXPECT_FALSE(plain_save_loss(Value(parse_m3u_text(c.input, test::kPlain))).any()) << c.label;
    }
}

// JSON saved from an older lossless reading kept the line in pieces: it
// still writes as it did, edits included.
TEST(LosslessWrite, OlderLayoutStillWrites) {
    const Value old = parse_json_text(
        "{\"_m3u_header\": \"x-tvg-url=\\\"g\\\"\", \"_channels\": [{\"name\": \"A\", \"group-title\": \"\", "
        "\"url\": \"u\", \"tvg-id\": \"b\", \"tvg-logo\": \"l\", \"_m3u_duration\": \"0\", "
        "\"_m3u_attributes\": [[\"tvg-id\", \"a\"], [\"x-custom\", \"c\"], [\"tvg-id\", \"b\"]], "
        "\"_m3u_options\": [\"#EXTVLCOPT:k=v\"]}]}");
    EXPECT_EQ(write_m3u(old, FileOptions{}),
              "#EXTM3U x-tvg-url=\"g\"\n#EXTINF:0 tvg-id=\"a\" x-custom=\"c\" tvg-id=\"b\" tvg-logo=\"l\",A\n"
              "#EXTVLCOPT:k=v\nu\n");
}

}  // namespace
