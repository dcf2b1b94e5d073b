// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/document/emw_file_utils.h"
#include "app/document/file_input.h"
#include "app/document/m3u_reader.h"
#include "app/document/m3u_writer.h"
#include "tests/document/test_support.h"

using namespace vestrel;
using vestrel::test::summary;

namespace {

// Checks that M3U text becomes the right tree of groups and channels and that such trees are
// written back as the right bytes. Read cases compare a compact summary of the tree with a
// literal; the larger tests use one plain reading or one plain walk as the reference and require
// the threaded and the fed variants to match it, errors included. Texts and trees come from small
// generators and from fixtures found through the VESTREL_FIXTURES environment variable. The cap on
// shapes is shared by the whole program, so the test that uses it up has to stay last.
struct ReadCase {
    const char* label;
    std::string input;
    std::string expected;  // summary() of the tree
};

// GoogleTest prints a parameter through this operator when a case fails; without it the struct
// would be shown as a dump of its raw bytes.
std::ostream& operator<<(std::ostream& os, const ReadCase& c) { return os << c.label; }

// In a summary a channel reads name<address>@title;attribute=value, groups are nested braces, and
// keys stand in the order they were first set. The "names" row shows how a name is found: "Foo,
// Bar" gives "Bar", the text after the last comma; a comma with nothing behind it gives an empty
// name even though tvg-id is there; without a comma the tvg-id is used, and without that
// "Unknown". The piece and feed tests run these inputs too, so a new row also widens them.
const std::vector<ReadCase> kReadCases = {
    {"lf", "#EXTM3U\n#EXTINF:-1 tvg-id=\"a.tv\" group-title=\"News\",A TV\nhttp://a\n",
     "{News:{_channels:[A TV<http://a>@News;tvg-id=a.tv]}}"},
    {"crlf", "#EXTM3U\r\n#EXTINF:-1 tvg-id=\"a.tv\" group-title=\"News\",A TV\r\nhttp://a\r\n",
     "{News:{_channels:[A TV<http://a>@News;tvg-id=a.tv]}}"},
    {"cr", "#EXTM3U\r#EXTINF:-1 tvg-id=\"a.tv\" group-title=\"News\",A TV\rhttp://a\r",
     "{News:{_channels:[A TV<http://a>@News;tvg-id=a.tv]}}"},
    {"mixed endings, no final line end", "#EXTINF:-1,A\r\nhttp://a\r#EXTINF:-1,B\nhttp://b",
     "{_channels:[A<http://a>,B<http://b>]}"},
    {"unicode white space is stripped", " \t#EXTINF:-1 ,  Name \u00a0\n\u3000http://a\u2003 \x0b\n",
     "{_channels:[Name<http://a>]}"},
    {"names",
     "#EXTINF:-1,Foo, Bar\nu1\n#EXTINF:-1 tvg-id=\"x\",\nu2\n#EXTINF:-1 tvg-id=\"idonly\"\nu3\n#EXTINF:-1\nu4\n",
     "{_channels:[Bar<u1>,<u2>;tvg-id=x,idonly<u3>;tvg-id=idonly,Unknown<u4>]}"},
    {"a name taken from tvg-id is stripped as a name after a comma is",
     "#EXTINF:-1 tvg-id=\" x\\y \"\nu1\n#EXTINF:-1 tvg-id=\" \t\"\nu2\n",
     "{_channels:[x\\y<u1>;tvg-id= x\\y ,Unknown<u2>;tvg-id= \t]}"},
    {"directives and blank lines before the address are skipped",
     "#EXTINF:-1,A\n#EXTVLCOPT:http-user-agent=x\n#KODIPROP:a=b\n\n# http://old\nhttp://real\n",
     "{_channels:[A<http://real>]}"},
    {"lower-case marker while pending is skipped", "#EXTINF:-1,A\n#extinf:-1,B\nhttp://a\n",
     "{_channels:[A<http://a>]}"},
    {"second channel line replaces the pending one", "#EXTINF:-1,A\n#EXTINF:-1,B\nhttp://b\n",
     "{_channels:[B<http://b>]}"},
    {"pending channel at the end is dropped", "#EXTINF:-1,A\nhttp://a\n#EXTINF:-1,B\n\n#EXTVLCOPT:x\n",
     "{_channels:[A<http://a>]}"},
    {"stray lines are ignored", "http://stray\n#EXTINF:-1,A\nhttp://a\nhttp://stray2\n", "{_channels:[A<http://a>]}"},
    {"a repeated attribute keeps the later value", "#EXTINF:-1 tvg-id=\"one\" tvg-id=\"two\",A\nu\n",
     "{_channels:[A<u>;tvg-id=two]}"},
    {"a value runs to the next quote, matches do not overlap", "#EXTINF:-1 tvg-name=\"a tvg-id=\"b\" c\",N\nu\n",
     "{_channels:[N<u>;tvg-name=a tvg-id=]}"},
    {"key characters are unicode letters, numbers, _ and -",
     "#EXTINF:-1 \xd1\x84tvg-id=\"x\" 1tvg-logo=\"y\" \xc2\xb7tvg-name=\"z\" \xcc\x81tvg-url=\"w\" "
     "\xc2\xb2radio=\"r\" _catchup=\"c\" -catchup-days=\"7\" tvg-shift =\"1\",Name catchup-source=\"s\nu\n",
     "{_channels:[Name catchup-source=\"s<u>;tvg-name=z;tvg-url=w]}"},
    {"a match may start right after the previous one, and in the name",
     "#EXTINF:-1 x=\"1\"tvg-id=\"c\",Name tvg-logo=\"http://l\"\nu\n",
     "{_channels:[Name tvg-logo=\"http://l\"<u>;tvg-id=c;tvg-logo=http://l]}"},
    {"titles with empty parts",
     "#EXTINF:-1 group-title=\"A//B\",c1\nu1\n#EXTINF:-1 group-title=\"A/\",c2\nu2\n"
     "#EXTINF:-1 group-title=\"/A\",c3\nu3\n",
     "{A:{_channels:[],:{_channels:[c2<u2>@A/],B:{_channels:[c1<u1>@A//B]}}},:{_channels:[],A:{_channels:[c3<u3>@/"
     "A]}}}"},
    {"groups in order of first meeting, root channels where the first was met",
     "#EXTINF:-1 group-title=\"G1\",a\nu\n#EXTINF:-1,r1\nu\n#EXTINF:-1 group-title=\"G2\",b\nu\n"
     "#EXTINF:-1 group-title=\"G1\",c\nu\n#EXTINF:-1,r2\nu\n",
     "{G1:{_channels:[a<u>@G1,c<u>@G1]},_channels:[r1<u>,r2<u>],G2:{_channels:[b<u>@G2]}}"},
    {"a title part equal to the channels key becomes a safe group name",
     "#EXTINF:-1 group-title=\"_channels\",a\nu\n#EXTINF:-1 group-title=\"X/_channels/Y\",b\nu\n",
     "{_channels_:{_channels:[a<u>@_channels]},X:{_channels:[],_channels_:{_channels:[],Y:{_channels:[b<u>@X/_channels/"
     "Y]}}}}"},
    {"byte-order mark before the first channel line", "\xEF\xBB\xBF#EXTINF:-1,A\nu\n", "{_channels:[A<u>]}"},
    {"empty text", "", "{}"},
    {"header only", "#EXTM3U\n", "{}"},
};

// The parameterised cases are registered as suite Table/M3uRead, so the plain TEST(M3uRead, ...)
// cases can use the same word without two fixture classes meeting in one suite, which GoogleTest
// refuses.
class M3uRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(M3uRead, BuildsTheTree) {
    const ReadCase& c = GetParam();
    // The whole string is compared, so a wrong order of groups or channels fails just as a wrong
    // value does.
    EXPECT_EQ(summary(Value(parse_m3u_text(c.input, test::kPlain))), c.expected);
}

// A row runs as Table/M3uRead.BuildsTheTree/ followed by its index, 0 for "lf". Inserting a row
// renumbers those after it, which matters to test filters that name an index.
INSTANTIATE_TEST_SUITE_P(Table, M3uRead, ::testing::ValuesIn(kReadCases));

// The twelve, then the channel dialog's fields the line has (attributes of
// every other name are dropped).
TEST(M3uRead, RecordHoldsTheTwelveFieldsInOrder) {
    MapRef root = parse_m3u_text(
        "#EXTINF:-1 radio=\"1\" tvg-chno=\"7\" x-custom=\"c\" tvg-country=\"DE\" group-title=\"G\",N\nhttp://u\n",
        test::kPlain);
    // The reference points into the tree, so root has to stay alive as long as rec is used.
    const Map& rec = *root->get("G").map()->get("_channels").list()->items()[0].map();
    std::vector<std::string> keys;
    for (const Entry& e : rec) keys.push_back(e.key().str());
    // The first twelve keys are there although the line gives only radio and group-title of the
    // attributes among them. The dialog's fields follow in a fixed order, tvg-country before
    // tvg-chno, though the line has them the other way round; tvg-language and tvg-rec are absent
    // because the line lacks them, and x-custom is dropped.
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "group-title", "url", "tvg-id", "tvg-name", "tvg-logo",
                                              "tvg-shift", "tvg-url", "radio", "catchup", "catchup-source",
                                              "catchup-days", "tvg-country", "tvg-chno"}));
    EXPECT_EQ(rec.get("tvg-chno").str(), "7");
    EXPECT_EQ(rec.get("radio").str(), "1");
    // The line has no tvg-id, yet the field holds a string and not null, so code that reads a
    // record from the plain form can take text from it directly.
    EXPECT_TRUE(rec.get("tvg-id").is_string());
    // A group gets its channel list before anything else, so the list is its first key, ahead of
    // later sub-groups.
    EXPECT_EQ(root->get("G").map()->index_of("_channels"), 0u);
}

TEST(M3uRead, InvalidUtf8IsAnErrorWithItsPlace) {
    try {
        parse_m3u_text("#EXTM3U\n#EXTINF:-1,ok\nhttp://\xff/x\n", test::kPlain);
        // Reached only when nothing was thrown. FAIL returns from the test, and without it a
        // reader that accepts the bad byte would pass unnoticed.
        FAIL() << "no error";
    } catch (const FileError& e) {
        std::string m = e.what();
        EXPECT_NE(m.find("0xff"), std::string::npos) << m;
        EXPECT_NE(m.find("offset 29"), std::string::npos) << m;
        EXPECT_NE(m.find("line 3"), std::string::npos) << m;
    }
}

// A file with no line break used to cost time quadratic in its size (each
// block read searched the whole line again and moved it): 50 MB took 1.4 s,
// 100 MB 4.6 s, 200 MB 15 s. Now 96 MB takes a fraction of a second.
TEST(M3uRead, ALineWithoutEndReadsInLinearTime) {
    // A folder of its own: /tmp is shared with other test runs on the machine.
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("one_line.m3u").toStdString();
    // 96 MiB, a whole multiple of the 1 MiB block below, so the loop writes exactly 96 blocks.
    const std::size_t size = std::size_t(96) << 20;
    struct Case {
        const char* label;
        // The long run of x goes between start and last_line. An empty last_line also tells the
        // check at the end that no channel is expected.
        std::string start, last_line;
    };
    // The run of x lands in a different role each time. First it lengthens the header line, then
    // the name of a channel that never gets an address and is dropped. In the third case it is the
    // first line after a finished channel line and so becomes the address itself; the http line
    // after it is then a stray one.
    const std::vector<Case> cases = {
        {"plain", "#EXTM3U ", ""},
        {"channel line", "#EXTM3U\n#EXTINF:-1 tvg-id=\"a\",x", ""},
        {"address after it", "#EXTM3U\n#EXTINF:-1,name\r\n", "\r\nhttp://x/y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        {
            // The inner scope closes the stream, and so flushes it, before the file is read.
            // Binary mode keeps the line ends as written on platforms that would translate them.
            std::ofstream out(path, std::ios::binary);
            out << c.start;
            const std::string block(1 << 20, 'x');
            for (std::size_t n = 0; n < size; n += block.size()) out << block;
            out << c.last_line;
        }
        // Timing starts after the file is written, so the limit covers the reading alone. A steady
        // clock cannot be thrown off by a change of the system time.
        const auto started = std::chrono::steady_clock::now();
        MapRef tree = parse_m3u_to_dict(path, test::kPlain);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // Far above the fraction of a second a linear reading needs, so a slow or busy machine
        // still passes, yet below what the quadratic search took for about this size.
        EXPECT_LT(took, 4.0);
        // A tree without channels has no key at all, not even an empty channel list; one channel
        // without a title gives the single key for the root's channels.
        EXPECT_EQ(tree->size(), c.last_line.empty() ? 0u : 1u);
    }
    std::remove(path.c_str());
}

// --- Big files in pieces on several threads ------------------------------------

// The reading in pieces over the file at path, with pieces of piece_bytes
// (rounds of threads * piece_bytes: small ones cut the text everywhere).
MapRef read_in_pieces(const std::string& path, unsigned threads, std::size_t piece_bytes, bool lossless = false) {
    file_input::InputFile in(path);
    file_input::ReadBuffer buf;
    in.read_some(buf, 3);
    // A view shorter than three bytes is simply compared as it is, so an empty or tiny file gives
    // a skip of 0. The bytes read for this test stay in buf, which is handed on with the file.
    const std::size_t skip = buf.view().substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    return file_input::parse_m3u_in_pieces(in, buf, skip, file_input::M3uPieces{threads, piece_bytes}, 0, lossless);
}

// Many channels in runs of groups, with every kind of line end, directives,
// blank lines, comments, headers out of place and channel lines that never
// get an address, so that pieces and rounds are cut in all kinds of places.
std::string many_channels(std::size_t n) {
    // Consecutive channels take LF, CRLF and a lone CR in turn, so neighbouring lines often end
    // differently.
    const char* ends[] = {"\n", "\r\n", "\r"};
    std::string t = "#EXTM3U x-tvg-url=\"e\"\n#PLAYLIST:many\n\n# made for the tests\n";
    // The intervals are different primes, so the oddities meet in changing combinations. Channel 0
    // satisfies each of the zero-remainder tests and carries all the extra lines at once, without
    // a group.
    for (std::size_t i = 0; i < n; ++i) {
        const char* e = ends[i % 3];
        // Titles change every four channels and come round again after nine, so a group is met
        // many times, far apart. Channel 20 gives (20 / 4) % 9 = 5 and, as 20 divides by 5, the
        // title "G5/Sub"; channel 22 has no title because 22 divides by 11.
        const std::string group = i % 11 == 0 ? "" : "G" + std::to_string((i / 4) % 9) + (i % 5 ? "" : "/Sub");
        if (i % 13 == 0) t += std::string("#EXTINF:-1,dropped ") + std::to_string(i) + e;  // replaced by the next
        // The occasional leading space means a channel line cannot be found just by looking for
        // the marker directly behind a line end.
        t += std::string(i % 17 == 0 ? " " : "") + "#EXTINF:-1 tvg-id=\"id" + std::to_string(i) + "\"";
        if (!group.empty()) t += " group-title=\"" + group + "\"";
        t += ",Channel with a long name number " + std::to_string(i) + e;
        // The second line end makes a blank line, so the address stands two lines below its
        // channel line.
        if (i % 7 == 0) t += std::string("#EXTVLCOPT:http-user-agent=x") + e + e;
        // Holds the channel marker in the middle of a comment: a search for a place to cut must
        // not take it for the start of a channel.
        if (i % 19 == 0) t += std::string("# #EXTINF:-1,not a channel") + e;
        t += "http://example.net/live/" + std::to_string(i) + "/index.m3u8" + e;
        if (i % 23 == 0) t += std::string("http://stray") + e;
        if (i % 29 == 0) t += std::string("#EXTM3U again") + e;
        // This channel line stays pending over a blank line until the next channel line replaces
        // it, possibly in another piece.
        if (i % 31 == 0) t += std::string("# a comment between channels") + e + "#EXTINF:-1,no address" + e + e;
    }
    // The text ends with a channel still pending, which a reading has to drop.
    return t + "#EXTINF:-1,never addressed\n";
}

// Whatever the cuts, the pieces give the tree one reading from the start
// gives: the same groups in the same order, the same records, byte for byte
// when written.
TEST(M3uReadInPieces, GivesTheTreeOfOneReading) {
    std::vector<std::pair<std::string, std::string>> texts;
    for (const ReadCase& c : kReadCases) texts.emplace_back(c.label, c.input);
    texts.emplace_back("many channels", many_channels(3000));
    texts.emplace_back("byte-order mark, then many", "\xEF\xBB\xBF" + many_channels(200));
    texts.emplace_back("no final line end", many_channels(100) + "#EXTINF:-1,last\nhttp://last");
    for (const char* name : {"lossless.m3u", "kept_lines.m3u", "edge_cases.m3u", "tiny.m3u"}) {
        std::ifstream in(std::string(std::getenv("VESTREL_FIXTURES")) + "/document/" + name, std::ios::binary);
        // Stream buffer iterators take the bytes as they are; the formatted kind would skip white
        // space and lose the line ends.
        texts.emplace_back(name, std::string(std::istreambuf_iterator<char>(in), {}));
        // A fixture that cannot be opened reads as empty text, and empty text would agree with
        // itself in every comparison below.
        ASSERT_FALSE(texts.back().second.empty()) << name;
    }
    const std::string path = test::scratch_file("pieces.m3u");
    for (const auto& [label, text] : texts) {
        {
            std::ofstream out(path, std::ios::binary);
            out << text;
        }
        for (const FileOptions& options : {test::kPlain, FileOptions{}}) {
            const Value whole(parse_m3u_text(text, options));
            const std::string expected = to_json_text(whole);
            // One thread checks the cutting and joining alone, three add the work side by side.
            // Pieces of one byte ask for a cut wherever one is possible, while 1 MiB takes in the
            // whole generated text at once.
            for (unsigned threads : {1u, 3u})
                for (std::size_t piece : {std::size_t(1), std::size_t(97), std::size_t(4096), std::size_t(1) << 20}) {
                    SCOPED_TRACE(label + (options.lossless ? ", lossless, " : ", plain, ") + std::to_string(threads) +
                                 " threads, pieces of " + std::to_string(piece));
                    const Value got(read_in_pieces(path, threads, piece, options.lossless));
                    // The JSON text shows key order and gives a readable difference on failure;
                    // the line after it checks the tree's own equality as well.
                    EXPECT_EQ(to_json_text(got), expected);
                    EXPECT_TRUE(got == whole);
                }
        }
    }
    std::remove(path.c_str());
}

// Invalid UTF-8 anywhere gives the message of one reading from the start,
// naming the first bad byte and its line.
TEST(M3uReadInPieces, InvalidUtf8IsTheSameError) {
    const std::string good = many_channels(500);
    const std::string path = test::scratch_file("pieces_bad.m3u");
    // One place lies well inside the text, the other in its last lines, so the error is met after
    // different numbers of rounds.
    for (std::size_t at : {good.size() / 3, good.size() - 40}) {
        std::string text = good;
        // 0xC3 opens a character of two bytes, but "(" cannot continue it, so the error belongs to
        // 0xC3. The 0xFF behind it is invalid too and must not be the one reported. The generated
        // text is pure ASCII, so the insertion never splits a character.
        text.insert(at, "\xC3(\xFF");
        {
            std::ofstream out(path, std::ios::binary);
            out << text;
        }
        for (const FileOptions& options : {test::kPlain, FileOptions{}}) {
            // Both start empty and stay so when nothing is thrown. The check for "line " in
            // expected below keeps two such silences from counting as agreement.
            std::string expected, got;
            try {
                parse_m3u_to_dict(path, options);  // small: read from the start
            } catch (const FileError& e) {
                expected = e.what();
            }
            try {
                read_in_pieces(path, 3, 512, options.lossless);
            } catch (const FileError& e) {
                got = e.what();
            }
            EXPECT_NE(expected.find("line "), std::string::npos) << expected;
            EXPECT_EQ(got, expected);
        }
    }
    std::remove(path.c_str());
}

// --- Text fed in pieces as it arrives ---------------------------------------------

// The text fed to an M3uFeed in pieces of piece bytes, half of them written
// into its room in place.
MapRef feed_in_pieces(std::string_view text, std::size_t piece, const FileOptions& options,
                      const std::string& what = "\"the text\"", M3uFeedPieces how = {}) {
    // what is the name the feed puts into its error messages; a caller that compares messages with
    // the file reader's passes the quoted path here.
    M3uFeed feed(what, options, how);
    // The last part may be shorter, as substr stops at the end of the text. An empty text skips
    // the loop, and finish is then called on a feed that never got a byte.
    for (std::size_t at = 0, k = 0; at < text.size(); at += piece, ++k) {
        const std::string_view part = text.substr(at, piece);
        // The first part and every second one after it take the room way, the others are handed
        // over as a view, so each way has to continue from what the other left behind.
        if (k % 2) {
            feed.feed(part);
        } else {
            // The order matters: room gives the place for the bytes, they are copied in, and only
            // add tells the feed how many of them are there.
            std::memcpy(feed.room(part.size()), part.data(), part.size());
            feed.add(part.size());
        }
    }
    return feed.finish();
}

// The M3U save of root.
std::string saved_m3u(const Value& root, const FileOptions& options) {
    StringSink out;
    // The header line comes from a call of its own; the walk writes channels only, so both calls
    // are needed for a complete file, in this order.
    write_m3u_header(root, out, options);
    write_m3u_recursive(root, out, options);
    return out.text();
}

// How the feed's reading is spread: its defaults (one piece for a small
// text), and small pieces on threads, which cut the text in front of nearly
// every channel.
const std::vector<std::pair<const char*, M3uFeedPieces>> kFeedSpreads = {
    {"defaults", {}},
    {"pieces of a byte, 3 threads", {3, 1}},
    {"pieces of 100 bytes, 2 threads", {2, 100}},
};

// A download hands its bytes over wherever the network cut them: inside a
// character, between CR and LF, inside the byte-order mark. Every cut gives
// the file reader's tree, in both forms, byte for byte when written.
TEST(M3uFeed, GivesTheTreeOfTheFileReader) {
    std::vector<std::pair<std::string, std::string>> texts;
    for (const ReadCase& c : kReadCases) texts.emplace_back(c.label, c.input);
    texts.emplace_back("many channels", many_channels(700));
    texts.emplace_back("byte-order mark, then many", "\xEF\xBB\xBF" + many_channels(50));
    // With nothing after the mark the result has to be an empty tree, not a stray line.
    texts.emplace_back("only a byte-order mark", "\xEF\xBB\xBF");
    // Fewer bytes than a byte-order mark has, so a feed that waits for three of them before
    // deciding must settle the matter when the text ends.
    texts.emplace_back("two bytes", "#E");
    texts.emplace_back("no final line end", many_channels(30) + "#EXTINF:-1,last\r\nhttp://last");
    // At 4096 bytes a part, this line is spread over five parts, and at one byte over more than
    // twenty thousand.
    texts.emplace_back("a long line", "#EXTINF:-1," + std::string(20000, 'n') + "\r\nhttp://a\r\n");
    texts.emplace_back("characters of several bytes",
                       "#EXTINF:-1 group-title=\"Ünïcødé/日本\",Ελληνικά 📺\r\nhttp://u/ü\r\n");
    // Pieces start in front of a channel line; the lines before it belong
    // to the channel of the piece before, or to the header.
    texts.emplace_back("channels without an address at a piece's start",
                       "#EXTINF:-1,A\nhttp://a\n#EXTINF:-1,B\n#EXTINF:-1,C\n# kept\n#EXTINF:-1,D\nhttp://d\n");
    // Several channels in a row are dropped here, along with the lines between them, before the
    // first one that is kept.
    texts.emplace_back("no channel gets an address before the last",
                       "# one\n#EXTINF:-1,A\n#EXTM3U late\n#EXTINF:-1,B\n\n#EXTINF:-1,C\nhttp://c\n# after\n");
    // Header lines stand behind channel lines, and there are two of them with different values, so
    // pieces read separately must agree with the file reader on what becomes of each.
    texts.emplace_back("a header after the first pieces",
                       "#EXTINF:-1,A\n#EXTINF:-1,B\n#EXTM3U x-tvg-url=\"g\"\n#EXTINF:-1,C\nhttp://c\n"
                       "#EXTM3U x-tvg-url=\"h\"\n#EXTINF:-1,D\nhttp://d\n");
    for (const char* name : {"lossless.m3u", "kept_lines.m3u", "edge_cases.m3u", "tiny.m3u"}) {
        std::ifstream in(std::string(std::getenv("VESTREL_FIXTURES")) + "/document/" + name, std::ios::binary);
        texts.emplace_back(name, std::string(std::istreambuf_iterator<char>(in), {}));
        ASSERT_FALSE(texts.back().second.empty()) << name;
    }
    const std::string path = test::scratch_file("feed.m3u");
    for (const auto& [label, text] : texts) {
        {
            std::ofstream out(path, std::ios::binary);
            out << text;
        }
        for (const FileOptions& options : {FileOptions{}, test::kPlain}) {
            // The reference is the file reader, not parse_m3u_text, so the two entry points for
            // whole texts are held to each other as well.
            const Value expected(parse_m3u_to_dict(path, options));
            const std::string expected_json = to_json_text(expected);
            const std::string expected_m3u = saved_m3u(expected, options);
            // A part of text.size() + 1 hands over everything at once, through the feed's room.
            // The sizes of 1 to 3 bytes split line ends, marks and characters of several bytes.
            for (const auto& [spread, how] : kFeedSpreads)
                for (std::size_t piece : {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(97),
                                          std::size_t(4096), text.size() + 1}) {
                    SCOPED_TRACE(label + (options.lossless ? ", lossless, " : ", plain, ") + spread +
                                 ", handed over in parts of " + std::to_string(piece));
                    const Value got(feed_in_pieces(text, piece, options, "\"the text\"", how));
                    EXPECT_EQ(to_json_text(got), expected_json);
                    EXPECT_TRUE(got == expected);
                    // The save is compared too, header included, as it is what a user gets on disk
                    // from the tree.
                    EXPECT_EQ(saved_m3u(got, options), expected_m3u);
                }
        }
    }
    std::remove(path.c_str());
}

// A download cut in two at the awkward places, read in pieces of a channel
// each on threads: the file reader's tree, and its saves, every time.
TEST(M3uFeed, AwkwardCutsGiveTheFilesTree) {
    // Packs a byte-order mark, all three kinds of line end, characters of two, three and four
    // bytes, an option line and a trailing comment into one short text, so that each cut below has
    // a place to fall.
    const std::string text =
        "\xEF\xBB\xBF#EXTM3U x-tvg-url=\"g\"\r\n"
        "#EXTINF:-1 tvg-id=\"a\" group-title=\"Ünï/日本\",Ελληνικά 📺\r\n"
        "#EXTVLCOPT:x\r\nhttp://a/ü\r\n"
        "#EXTINF:-1 group-title=\"Ünï\",B\rhttp://b\r"
        "#EXTINF:-1,C\nhttp://c\n# after C\n";
    struct Cut {
        const char* label;
        // Offset in bytes at which the second part starts.
        std::size_t at;
    };
    // Offsets are found by searching, so they follow edits to the text, with one exception: the
    // search from 30 relies on the first channel line starting at byte 26 (3 for the mark, 21 for
    // the header, 2 for CRLF). It therefore skips that line, and + 4 cuts the second one between
    // "#EXT" and "INF".
    const std::vector<Cut> cuts = {
        {"inside the byte-order mark", 1},
        {"inside the byte-order mark, later", 2},
        {"right after the byte-order mark", 3},
        {"between CR and LF", text.find("\r\n") + 1},
        {"between a lone CR and a channel line", text.find("\r#EXTINF") + 1},
        {"inside a character of two bytes", text.find("Ü") + 1},
        {"inside a character of four bytes", text.find("📺") + 3},
        {"inside a channel line", text.find("tvg-id") + 3},
        {"inside the channel marker", text.find("#EXTINF", 30) + 4},
        {"in front of a channel line", text.find("#EXTINF:-1,C")},
        {"inside an address", text.find("http://a") + 5},
    };
    const std::string path = test::scratch_file("awkward.m3u");
    {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    for (const FileOptions& options : {FileOptions{}, test::kPlain}) {
        const Value expected(parse_m3u_to_dict(path, options));
        for (const Cut& c : cuts) {
            SCOPED_TRACE(std::string(c.label) + (options.lossless ? ", lossless" : ", plain"));
            ASSERT_LT(c.at, text.size());
            M3uFeed feed("\"the text\"", options, M3uFeedPieces{2, 1});
            // The first part goes in as a view and the rest through the room, the reverse of the
            // order feed_in_pieces begins with.
            feed.feed(std::string_view(text).substr(0, c.at));
            const std::string_view rest = std::string_view(text).substr(c.at);
            std::memcpy(feed.room(rest.size()), rest.data(), rest.size());
            feed.add(rest.size());
            const Value got(feed.finish());
            EXPECT_EQ(to_json_text(got), to_json_text(expected));
            EXPECT_EQ(saved_m3u(got, options), saved_m3u(expected, options));
        }
    }
    std::remove(path.c_str());
}

// Invalid UTF-8 gives the file reader's message, whatever the cuts.
TEST(M3uFeed, InvalidUtf8IsTheFileReadersError) {
    const std::string good = many_channels(300);
    const std::string path = test::scratch_file("feed_bad.m3u");
    for (std::size_t at : {std::size_t(0), good.size() / 3, good.size() - 40, good.size()}) {
        std::string text = good;
        text.insert(at, "\xC3(\xFF");
        {
            std::ofstream out(path, std::ios::binary);
            out << text;
        }
        std::string expected;
        try {
            parse_m3u_to_dict(path, test::kPlain);
        } catch (const FileError& e) {
            expected = e.what();
        }
        // Makes sure the file reader really refused the text; otherwise an empty message on both
        // sides would pass.
        ASSERT_NE(expected.find("line "), std::string::npos) << expected;
        // In parts of one byte the 0xC3 arrives alone and could still be the start of a valid
        // character. The feed can only tell with the next part, and must then name the earlier
        // byte.
        for (const auto& [spread, how] : kFeedSpreads)
            for (std::size_t piece : {std::size_t(1), std::size_t(5), std::size_t(1000), text.size()}) {
                SCOPED_TRACE("at " + std::to_string(at) + ", " + spread + ", handed over in parts of " +
                             std::to_string(piece));
                std::string got;
                try {
                    // The file reader's message names the file, so the feed is given the same
                    // quoted path to make the two comparable in full.
                    feed_in_pieces(text, piece, test::kPlain, "\"" + path + "\"", how);
                } catch (const FileError& e) {
                    got = e.what();
                }
                EXPECT_EQ(got, expected);
            }
    }
    std::remove(path.c_str());
}

// --- Writing -----------------------------------------------------------------

Value rec(std::vector<std::pair<std::string, Value>> fields) {
    MapRef m = Map::make();
    // Fields are set in the order given, so a test can put them in an order other than the
    // writer's and see that the writer's wins.
    for (auto& [k, v] : fields) m->set(k, v);
    return Value(m);
}

// One record and the channel line expected for it, without a line end, as channel_to_extinf
// returns the bare line.
struct ExtinfCase {
    const char* label;
    Value record;
    std::string line;
};

TEST(M3uWrite, ChannelLineTable) {
    // The space after -1 is written even when no attribute follows, hence "#EXTINF:-1 ,Plain".
    // Quotes and commas are not escaped, so such values need not read back as they were. The
    // number 1.50 keeps its final zero because a number is written as its stored text.
    const std::vector<ExtinfCase> cases = {
        {"fixed attribute order, the dialog's fields last, empty ones left out, unknown keys ignored",
         rec({{"name", Value("N")},
              {"group-title", Value("G")},
              {"catchup-days", Value("3")},
              {"catchup-source", Value("cs")},
              {"catchup", Value("c")},
              {"radio", Value("true")},
              {"tvg-shift", Value("2")},
              {"tvg-url", Value("tu")},
              {"tvg-logo", Value("tl")},
              {"tvg-name", Value("tn")},
              {"tvg-id", Value("ti")},
              {"tvg-country", Value("DE")},
              {"url", Value("u")},
              {"logo", Value("x")},
              {"tvg-chno", Value("")}}),
         "#EXTINF:-1 tvg-id=\"ti\" tvg-name=\"tn\" tvg-logo=\"tl\" tvg-url=\"tu\" tvg-shift=\"2\" radio=\"true\" "
         "catchup=\"c\" catchup-source=\"cs\" catchup-days=\"3\" group-title=\"G\" tvg-country=\"DE\",N"},
        {"no attribute", rec({{"name", Value("Plain")}, {"tvg-id", Value("")}}), "#EXTINF:-1 ,Plain"},
        {"no name", rec({{"tvg-id", Value("x")}}), "#EXTINF:-1 tvg-id=\"x\","},
        {"values are written as stored", rec({{"name", Value("A, \"B\"")}, {"tvg-name", Value("a\"b")}}),
         "#EXTINF:-1 tvg-name=\"a\"b\",A, \"B\""},
        {"numbers and true/false as their JSON text, null as absent",
         rec({{"name", Value::number("7")},
              {"tvg-id", Value::number("1.50")},
              {"radio", Value(true)},
              {"catchup", Value(false)},
              {"tvg-logo", Value()}}),
         "#EXTINF:-1 tvg-id=\"1.50\" radio=\"true\" catchup=\"false\",7"},
    };
    for (const ExtinfCase& c : cases) EXPECT_EQ(channel_to_extinf(*c.record.map(), test::kPlain), c.line) << c.label;
}

// The channel dialog's tvg-country, tvg-language, tvg-rec and tvg-chno reach
// an M3U file, after the reader's ten attributes and in that order. Both
// forms write a record that holds nothing of a lossless reading alike.
TEST(M3uWrite, DialogFieldsTable) {
    // The second record is as the dialog leaves it, with empty strings for fields not filled in;
    // only tvg-id, tvg-language and tvg-chno reach the line, since url is not an attribute.
    const std::vector<ExtinfCase> cases = {
        {"in their own order, whatever the record's",
         rec({{"name", Value("N")},
              {"tvg-chno", Value("7")},
              {"tvg-rec", Value("r")},
              {"tvg-language", Value("de")},
              {"tvg-country", Value("DE")},
              {"group-title", Value("G")},
              {"tvg-id", Value("i")}}),
         "#EXTINF:-1 tvg-id=\"i\" group-title=\"G\" tvg-country=\"DE\" tvg-language=\"de\" tvg-rec=\"r\" "
         "tvg-chno=\"7\",N"},
        {"a record made in the channel dialog, empty fields left out",
         rec({{"name", Value("N")},
              {"tvg-id", Value("i")},
              {"tvg-name", Value("")},
              {"tvg-logo", Value("")},
              {"tvg-country", Value("")},
              {"tvg-language", Value("fr")},
              {"tvg-url", Value("")},
              {"tvg-rec", Value("")},
              {"tvg-chno", Value("12")},
              {"url", Value("u")},
              {"group-title", Value("")}}),
         "#EXTINF:-1 tvg-id=\"i\" tvg-language=\"fr\" tvg-chno=\"12\",N"},
        {"only one of them", rec({{"name", Value("N")}, {"tvg-rec", Value("3")}}), "#EXTINF:-1 tvg-rec=\"3\",N"},
        {"numbers as their JSON text, null as absent",
         rec({{"name", Value("N")}, {"tvg-chno", Value::number("101")}, {"tvg-country", Value()}}),
         "#EXTINF:-1 tvg-chno=\"101\",N"},
    };
    for (const ExtinfCase& c : cases) {
        EXPECT_EQ(channel_to_extinf(*c.record.map(), test::kPlain), c.line) << c.label;
        // The lossless form would use kept lines if the record had any; with none it has to build
        // the same line from the fields.
        EXPECT_EQ(channel_to_extinf(*c.record.map(), FileOptions{true}), c.line) << c.label << " (lossless)";
    }

    // The plain form reads them too: M3U to M3U keeps them, in the writer's order.
    StringSink out;
    write_m3u_recursive(
        Value(parse_m3u_text("#EXTINF:-1 tvg-country=\"DE\" tvg-language=\"de\" tvg-rec=\"1\" tvg-chno=\"5\" "
                             "tvg-id=\"x\",N\nu\n",
                             test::kPlain)),
        out, test::kPlain);
    EXPECT_EQ(out.text(),
              "#EXTINF:-1 tvg-id=\"x\" tvg-country=\"DE\" tvg-language=\"de\" tvg-rec=\"1\" tvg-chno=\"5\",N\nu\n");
}

TEST(M3uWrite, RefusesContainersInFields) {
    // A list or mapping has no text form in an attribute, so the writer refuses it. The same holds
    // for the dialog's fields, checked right after.
    Value bad = rec({{"name", Value("N")}, {"tvg-logo", Value::new_list()}});
    EXPECT_THROW(channel_to_extinf(*bad.map(), test::kPlain), SaveError);
    Value bad_dialog_field = rec({{"name", Value("N")}, {"tvg-chno", Value::new_map()}});
    EXPECT_THROW(channel_to_extinf(*bad_dialog_field.map(), test::kPlain), SaveError);

    MapRef root = Map::make();
    MapRef g = Map::make();
    ListRef l = List::make();
    // A good record goes first so that the number in the message is put to the test: the bad one
    // is channel 2, counted from one.
    l->push_back(rec({{"name", Value("fine")}, {"url", Value("u")}}));
    l->push_back(rec({{"name", Value("N")}, {"url", Value::new_map()}}));
    g->set("_channels", Value(l));
    root->set("Sports", Value(g));
    StringSink out;
    try {
        write_m3u_recursive(Value(root), out, test::kPlain);
        FAIL() << "no error";
    } catch (const SaveError& e) {
        std::string m = e.what();
        EXPECT_NE(m.find("channel 2 of group \"Sports\""), std::string::npos) << m;
        EXPECT_NE(m.find("\"url\""), std::string::npos) << m;
    }

    // A list is accepted at the top as a bare list of channels, so the refusal here comes from its
    // item, which is not a record.
    ListRef odd = List::make();
    odd->push_back(Value("not a record"));
    StringSink out2;
    EXPECT_THROW(write_m3u_recursive(Value(odd), out2, test::kPlain), SaveError);
}

TEST(M3uWrite, WalksLevelsInKeyOrder) {
    // root: group A (own channels after its sub-group), scalar, root channels,
    // bare list; and a group without channels anywhere.
    auto chans = [](std::vector<Value> v) {
        ListRef l = List::make();
        for (auto& x : v) l->push_back(x);
        return Value(l);
    };
    MapRef sub = Map::make();
    sub->set("_channels", chans({rec({{"name", Value("s")}, {"group-title", Value("A/S")}, {"url", Value("us")}})}));
    MapRef a = Map::make();
    a->set("S", Value(sub));
    a->set("_channels", chans({rec({{"name", Value("a")}, {"group-title", Value("A")}, {"url", Value("ua")}})}));
    MapRef empty = Map::make();
    empty->set("_channels", chans({}));
    MapRef root = Map::make();
    root->set("A", Value(a));
    root->set("scalar", Value("ignored"));
    root->set("Empty", Value(empty));
    root->set("_channels", chans({rec({{"name", Value("r")}, {"url", Value()}})}));
    root->set("_channels_1",
              chans({rec({{"name", Value("b")}, {"group-title", Value("Elsewhere")}, {"url", Value("ub")}})}));

    StringSink out;
    write_m3u_recursive(Value(root), out, test::kPlain);
    // Sub-group S comes out before A's own channels because its key was set first. The scalar and
    // the empty group write nothing. A null url still gives its line, an empty one, and the
    // channel under _channels_1 keeps the title in its record, whatever key it stands under.
    EXPECT_EQ(out.text(),
              "#EXTINF:-1 group-title=\"A/S\",s\nus\n"
              "#EXTINF:-1 group-title=\"A\",a\nua\n"
              "#EXTINF:-1 ,r\n\n"
              "#EXTINF:-1 group-title=\"Elsewhere\",b\nub\n");
}

// The output is the complete file expected, its header line included.
struct RoundTrip {
    const char* label;
    std::string input;
    std::string output;
};

// Reading M3U and writing it again, no edits in between.
TEST(M3uRoundTrip, ReadThenWriteTable) {
    // In the first case the duration 0 comes back as -1, the header's attribute and the empty
    // tvg-id are gone, and channel c moves up to a, since the tree holds G1's channels together.
    // The root channel r1 stays between G1 and G2, where the first channel without a title was
    // met.
    const std::vector<RoundTrip> cases = {
        {"regrouping and header",
         "#EXTM3U x-tvg-url=\"http://epg\"\r\n#EXTINF:0 group-title=\"G1\",a\r\nu1\r\n#EXTINF:-1,r1\r\nu2\r\n"
         "#EXTINF:-1 group-title=\"G2\",b\r\nu3\r\n#EXTINF:-1 group-title=\"G1\" tvg-id=\"\",c\r\nu4\r\n",
         "#EXTM3U\n#EXTINF:-1 group-title=\"G1\",a\nu1\n#EXTINF:-1 group-title=\"G1\",c\nu4\n#EXTINF:-1 ,r1\nu2\n"
         "#EXTINF:-1 group-title=\"G2\",b\nu3\n"},
        {"name without comma and reordering of attributes",
         "#EXTINF:-1 group-title=\"G\" tvg-id=\"id1\" x-other=\"o\"\nhttp://x\n",
         "#EXTM3U\n#EXTINF:-1 tvg-id=\"id1\" group-title=\"G\",id1\nhttp://x\n"},
        {"nested titles keep their text", "#EXTINF:-1 group-title=\"A//B\",n\nu\n",
         "#EXTM3U\n#EXTINF:-1 group-title=\"A//B\",n\nu\n"},
        {"the address after skipped directives survives",
         "#EXTINF:-1,n\n#EXTVLCOPT:http-referrer=http://r\nhttp://real\n", "#EXTM3U\n#EXTINF:-1 ,n\nhttp://real\n"},
        {"empty tree", "#EXTM3U\n", "#EXTM3U\n"},
    };
    for (const RoundTrip& c : cases) {
        StringSink out;
        // The header is written by hand because the walk produces channels only; even an empty
        // tree has to give this one line.
        out.write("#EXTM3U");
        out.write(kLineEnd);
        write_m3u_recursive(Value(parse_m3u_text(c.input, test::kPlain)), out, test::kPlain);
        EXPECT_EQ(out.text(), c.output) << c.label;
    }
}

std::string m3u_file_text(const Value& root, const FileOptions& options = test::kPlain) {
    StringSink out;
    write_m3u_header(root, out, options);
    write_m3u_recursive(root, out, options);
    return out.text();
}

// A channel line whose last comma stands inside a quoted value: after that
// comma comes the name, holding attribute text the reading matched across
// the comma (here tvg-id not at all: the value took `tvg-id=` and its quote).
// Written out, the name follows the writer's own comma and its attribute text
// is read as attributes, the later value counting. One writing settles it.
TEST(M3uRoundTrip, ANameHoldingAttributeTextSettlesAfterOneWriting) {
    // The value of tvg-name runs to the next quote and is "a,b tvg-id=". The last comma of the
    // line stands inside it, so the name is all that follows that comma, and the group-title in it
    // is matched as an attribute too.
    const std::string input = "#EXTINF:-1 tvg-name=\"a,b tvg-id=\"c\" group-title=\"G\"\nu\n";
    const MapRef first = parse_m3u_text(input, test::kPlain);
    EXPECT_EQ(summary(Value(first)), "{G:{_channels:[b tvg-id=\"c\" group-title=\"G\"<u>@G;tvg-name=a,b tvg-id=]}}");
    const std::string once = m3u_file_text(Value(first));
    EXPECT_EQ(once,
              "#EXTM3U\n#EXTINF:-1 tvg-name=\"a,b tvg-id=\" group-title=\"G\",b tvg-id=\"c\" group-title=\"G\"\nu\n");
    // In the first writing the quote after "tvg-id=" closes tvg-name, so the tvg-id="c" in the
    // name now stands free and is matched. The writer puts tvg-id first, which is the whole
    // difference between the two texts.
    const std::string twice = m3u_file_text(Value(parse_m3u_text(once, test::kPlain)));
    EXPECT_EQ(twice,
              "#EXTM3U\n#EXTINF:-1 tvg-id=\"c\" tvg-name=\"a,b tvg-id=\" group-title=\"G\",b tvg-id=\"c\" "
              "group-title=\"G\"\nu\n");
    // From here on reading and writing change nothing: the attributes in front already agree with
    // those in the name.
    EXPECT_EQ(m3u_file_text(Value(parse_m3u_text(twice, test::kPlain))), twice);
}

// Every channel's name and address, sorted (a writing regroups channels).
std::vector<std::string> names_and_addresses(const Map& level) {
    std::vector<std::string> out;
    for (const Entry& e : level) {
        // Only the channel key leads to records; other mappings are groups and are walked in turn.
        // Values that are neither are passed over, as map() gives null for them.
        if (e.key() == "_channels") {
            for (const Value& ch : *e.value.list())
                out.push_back(std::string(ch.map()->get("name").str()) + "<" + std::string(ch.map()->get("url").str()) +
                              ">");
        } else if (const Map* group = e.value.map()) {  // (not the lossless header's text)
            for (std::string& c : names_and_addresses(*group)) out.push_back(std::move(c));
        }
    }
    // Inner levels are sorted as well, but it is this sort at the outermost level that makes two
    // trees with different grouping comparable.
    std::sort(out.begin(), out.end());
    return out;
}

// Inputs the M3U fuzzer once failed on: whatever the reader makes of them
// survives JSON unchanged, and written as M3U it reads back as what writes the
// same bytes again; only a name holding attribute text may take the one
// settling step above.
TEST(M3uRoundTrip, FuzzFindingsAreStable) {
    const char* fixtures = std::getenv("VESTREL_FIXTURES");
    ASSERT_NE(fixtures, nullptr);
    const QDir dir(QString::fromUtf8(fixtures) + "/fuzz/m3u_reader");
    const QStringList files = dir.entryList(QDir::Files);
    // An empty or mistyped directory would otherwise let the test pass without reading one input.
    ASSERT_FALSE(files.isEmpty()) << dir.path().toStdString();
    FileOptions lossless;
    lossless.lossless = true;
    for (const FileOptions& options : {test::kPlain, lossless}) {
        for (const QString& name : files) {
            SCOPED_TRACE(name.toStdString() + (options.lossless ? " (lossless)" : ""));
            const MapRef root = parse_m3u_text(test::read_bytes(dir.filePath(name)), options);
            // Checked before any M3U is written, so a loss in JSON is not mistaken for one in the
            // M3U writer.
            EXPECT_EQ(parse_json_text(to_json_text(Value(root))), Value(root));
            const std::string once = m3u_file_text(Value(root), options);
            const MapRef again = parse_m3u_text(once, options);
            const std::string twice = m3u_file_text(Value(again), options);
            // The third writing must equal the second for each input; the first may differ from
            // the second only under the conditions checked below.
            EXPECT_EQ(m3u_file_text(Value(parse_m3u_text(twice, options)), options), twice);
            // Already stable after the first writing, so there is no settling step to justify.
            if (once == twice) continue;
            const std::vector<std::string> channels = names_and_addresses(*root);
            // Settling may move attributes and regroup channels, but names and addresses must come
            // through unchanged.
            EXPECT_EQ(names_and_addresses(*again), channels);
            EXPECT_TRUE(std::any_of(channels.begin(), channels.end(),
                                    [](const std::string& c) { return c.find("=\"") != std::string::npos; }))
                << "written twice, the file changed without a name holding attribute text:\n"
                << once << "\n"
                << twice;
        }
    }
}

TEST(M3uRoundTrip, QuoteInAValueCutsItOnReadingBack) {
    MapRef root = Map::make();
    ListRef l = List::make();
    // The writer stores the quotes as they are. On reading, the value ends at the first of them,
    // so "say " is what remains, its trailing space kept.
    l->push_back(rec({{"name", Value("N")}, {"tvg-name", Value("say \"hi\"")}, {"url", Value("u")}}));
    root->set("_channels", Value(l));
    StringSink out;
    write_m3u_recursive(Value(root), out, test::kPlain);
    EXPECT_EQ(out.text(), "#EXTINF:-1 tvg-name=\"say \"hi\"\",N\nu\n");
    MapRef back = parse_m3u_text(out.text(), test::kPlain);
    EXPECT_EQ(summary(Value(back)), "{_channels:[N<u>;tvg-name=say ]}");
}

// A playlist text of n channels in runs of groups, some nested, some without
// a group, with option lines, lines after addresses and odd spacing that a
// lossless reading keeps.
std::string pieces_playlist(std::size_t n) {
    std::string t = "#EXTM3U x-tvg-url=\"http://guide\" refresh=\"3600\"\n#EXT-X-SESSION\n";
    for (std::size_t i = 0; i < n; ++i) {
        // Runs of 37 channels go through nine groups. Numbers 0, 3 and 6 are nested below "Top",
        // the others are "Group 1", "Group 2" and so on at the root. A text needs more than 296
        // channels to hold all nine, and the tests below look some of them up by name.
        const std::size_t g = (i / 37) % 9;
        t += "#EXTINF:-1  tvg-id=\"c" + std::to_string(i) + "\"";
        // Every thirteenth channel, beginning with channel 0, has no title and goes to the root's
        // own list, so that list is the first key of the tree.
        if (i % 13 != 0)
            t += " group-title=\"" + std::string(g % 3 == 0 ? "Top/Sub " : "Group ") + std::to_string(g) + "\"";
        if (i % 4 == 0) t += " custom=\"x\"";
        t += ",Channel " + std::to_string(i) + "\n";
        if (i % 6 == 0) t += "#EXTVLCOPT:http-user-agent=ua" + std::to_string(i) + "\n";
        t += "http://host/" + std::to_string(i) + "\n";
        if (i % 10 == 0) t += "# after " + std::to_string(i) + "\n";
    }
    return t;
}

TEST(M3uWriteInPieces, WritesTheBytesOfTheOneThreadWalk) {
    const std::string text = pieces_playlist(700);
    for (const FileOptions& options : {test::kPlain, FileOptions{}}) {
        const std::string form = options.lossless ? "lossless" : "plain";
        Value tree(parse_m3u_text(text, options));
        test::expect_m3u_same_in_pieces(form, tree, options);
        // Edited records: lossless lines rebuilt from their kept pieces.
        std::size_t k = 0;
        // Only groups directly at the root are edited: the root's own list is not a mapping, and
        // the channels below "Top" sit one level deeper. The count runs on across groups and is
        // raised before it is used, so the names are "Renamed 1", "Renamed 4" and so on, no two
        // alike.
        for (std::size_t i = 0; i < tree.map()->size(); ++i)
            if (Map* g = tree.map()->at(i).value.map())
                if (Value* l = g->find(Key("_channels")); l && l->list())
                    for (std::size_t j = 0; j < l->list()->size(); ++j)
                        if (k++ % 3 == 0) (*l->list())[j].map()->set("name", Value("Renamed " + std::to_string(k)));
        test::expect_m3u_same_in_pieces(form + ", edited", tree, options);
        test::expect_m3u_same_in_pieces(
            form + ", a list at the top",
            tree.map()->find(Key("_channels")) ? *tree.map()->find(Key("_channels")) : Value::new_list(), options);
    }
    test::expect_m3u_same_in_pieces("empty", Value::new_map(), test::kPlain);
    // A root that is neither mapping nor list must also come out the same in both ways.
    test::expect_m3u_same_in_pieces("a text", Value("text"), test::kPlain);
}

// Built from the inside out without recursion: depth wrappers around one empty mapping, so depth +
// 1 mappings in all.
Value nested_maps(std::size_t depth) {
    Value v = Value::new_map();
    for (std::size_t i = 0; i < depth; ++i) {
        Value up = Value::new_map();
        up.map()->set("k", v);
        v = up;
    }
    return v;
}

// A piece that fails, or holds nodes held more than once, is written again
// in order: the same bytes before the same error, repeats counted as the
// one-thread walk counts them.
TEST(M3uWriteInPieces, ErrorsAndSharedNodesAsInTheOneThreadWalk) {
    const std::string text = pieces_playlist(400);
    for (const FileOptions& options : {test::kPlain, FileOptions{}}) {
        const std::string form = options.lossless ? "lossless: " : "plain: ";
        {
            // Each block reads the text anew, so a change made in one does not reach the next.
            Value tree(parse_m3u_text(text, options));
            // Group 2 holds channels 74 to 110 less the three without a title, 34 records, so
            // index 20 exists. Shortening the text or changing the runs has to keep that true.
            Value& list = *tree.map()->find(Key("Group 2"))->map()->find(Key("_channels"));
            (*list.list())[20].map()->set("tvg-logo", Value::new_map());
            test::expect_m3u_same_in_pieces(form + "a field holding a mapping", tree, options);
        }
        {
            Value tree(parse_m3u_text(text, options));
            Value& list = *tree.map()->find(Key("Group 1"))->map()->find(Key("_channels"));
            (*list.list())[5].map()->set("_m3u_after", Value("not a list"));
            (*list.list())[7].map()->set("_m3u_line", Value("#EXTINF:-1,two\nlines"));
            test::expect_m3u_same_in_pieces(form + "kept lines that cannot be written", tree, options);
        }
        {
            Value tree(parse_m3u_text(text, options));
            // Goes beyond the depth limit from inside a group that also has channels, so there is
            // output before and around the deep part.
            tree.map()->find(Key("Group 4"))->map()->set("deep", nested_maps(kMaxFileDepth + 3));
            test::expect_m3u_same_in_pieces(form + "groups nested too deep", tree, options);
            // The nesting in Group 4 is still there, so this tree holds two changes, and Group 4
            // comes ahead of Group 5 in key order.
            tree.map()->find(Key("Group 5"))->map()->set("_channels", Value("not a list"));
            test::expect_m3u_same_in_pieces(form + "channels that are not a list", tree, options);
        }
        {
            Value tree(parse_m3u_text(text, options));
            // Copying the value makes the second key hold the same node, not a copy of the group;
            // the record pushed below is shared the same way, within one list.
            tree.map()->set("again", *tree.map()->find(Key("Top")));
            Value& list = *tree.map()->find(Key("Group 1"))->map()->find(Key("_channels"));
            list.list()->push_back((*list.list())[3]);
            test::expect_m3u_same_in_pieces(form + "a group and a record in two places", tree, options);
        }
    }
    {
        // Sharing that doubles at every level is refused once the repeats
        // outgrow the tree: where it stops depends on everything counted before.
        Value level(parse_m3u_text(pieces_playlist(60), test::kPlain));
        // Each step holds the level below under two keys, so 22 small mappings lead to the
        // innermost tree by 2^22, about 4.2 million, paths.
        for (int i = 0; i < 22; ++i) {
            Value up = Value::new_map();
            up.map()->set("l", level);
            up.map()->set("r", level);
            level = up;
        }
        Value tree(parse_m3u_text(text, test::kPlain));
        tree.map()->find(Key("Group 1"))->map()->set("doubling", level);
        const test::M3uWritten once = test::m3u_written(tree, test::kPlain, M3uWritePieces{0, 1, 0});
        // Confirms that the plain walk does refuse this tree; without that, the comparison after
        // it would say nothing about where the refusal falls.
        ASSERT_NE(once.error.find("grow without bound"), std::string::npos) << once.error;
        test::expect_m3u_same_in_pieces("sharing that doubles", tree, test::kPlain);
    }
    {
        // One group in forty places: no piece repeats anything on its own,
        // the walk in order is refused part of the way.
        const Value group = *Value(parse_m3u_text(pieces_playlist(8000), test::kPlain)).map()->find(Key("Group 1"));
        // The group has about 820 records, so the forty keys stand for some 33,000 channels while
        // the tree itself holds the records once.
        Value tree = Value::new_map();
        for (int i = 0; i < 40; ++i) tree.map()->set("Group " + std::to_string(i), group);
        const test::M3uWritten once = test::m3u_written(tree, test::kPlain, M3uWritePieces{0, 1, 0});
        ASSERT_NE(once.error.find("grow without bound"), std::string::npos) << once.error;
        test::expect_m3u_same_in_pieces("a group in forty places", tree, test::kPlain);
    }
}

}  // namespace

namespace {

// Counts levels of groups below a mapping: 0 when it has only channels, 2 for a title "A/B".
std::size_t depth_of(const Map& level) {
    std::size_t d = 0;
    for (const Entry& e : level)
        if (e.key() != "_channels" && e.value.is_map()) d = std::max(d, 1 + depth_of(*e.value.map()));
    return d;
}

TEST(M3uRead, VeryDeepTitlesStopNestingAndKeepTheirText) {
    std::string title;
    for (int i = 0; i < 300; ++i) title += (i ? "/" : "") + std::string("g") + std::to_string(i);
    MapRef root = parse_m3u_text("#EXTINF:-1 group-title=\"" + title + "\",deep\nhttp://d\n", test::kPlain);
    // Of the 300 parts, g0 to g198 make 199 levels. The other 101, g199 to g299, stay joined by
    // slashes as the key of the 200th and last level.
    EXPECT_EQ(depth_of(*root), 200u);
    const Map* level = root.get();
    for (int i = 0; i < 199; ++i) level = level->get("g" + std::to_string(i)).map();
    std::string rest;
    for (int i = 199; i < 300; ++i) rest += (i > 199 ? "/" : "") + std::string("g") + std::to_string(i);
    ASSERT_NE(level->find(rest), nullptr);
    const Map& rec = *level->get(rest).map()->get("_channels").list()->items()[0].map();
    // The record keeps the full title whatever the nesting did, which is what lets a writing give
    // it back.
    EXPECT_EQ(rec.get("group-title").str(), title);

    // A line of a million slashes is read, written and freed without trouble.
    MapRef huge =
        parse_m3u_text("#EXTINF:-1 group-title=\"" + std::string(1000000, '/') + "\",x\nhttp://x\n", test::kPlain);
    // A million slashes make a million and one empty parts, yet the nesting stops at the same 200
    // levels, so recursion over the tree stays bounded.
    EXPECT_EQ(depth_of(*huge), 200u);
    StringSink m3u, json;
    write_m3u_recursive(Value(huge), m3u, test::kPlain);
    print_json_data(Value(huge), json);
    // The expected size is the line with an empty title plus one byte for each slash: the title
    // has to come back whole.
    EXPECT_EQ(m3u.text().size(), std::string("#EXTINF:-1 group-title=\"\",x\nhttp://x\n").size() + 1000000);
}

// Trees the editor makes, saved as M3U and read again.
TEST(M3uRoundTrip, TreeSavedAndReadAgain) {
    auto chans = [](std::vector<Value> v) {
        ListRef l = List::make();
        for (auto& x : v) l->push_back(x);
        return Value(l);
    };
    MapRef slash_group = Map::make();  // a group the user named "Sports/Live"
    slash_group->set("_channels",
                     chans({rec({{"name", Value("s")}, {"group-title", Value("Sports/Live")}, {"url", Value("u1")}})}));
    MapRef empty_group = Map::make();  // no channel anywhere below it
    MapRef empty_child = Map::make();
    empty_child->set("_channels", chans({}));
    empty_group->set("_channels", chans({}));
    empty_group->set("Child", Value(empty_child));
    MapRef imported = Map::make();  // an import kept the file's own titles
    imported->set("_channels",
                  chans({rec({{"name", Value("n")}, {"group-title", Value("News")}, {"url", Value("u2")}})}));
    MapRef tv = Map::make();
    tv->set("_channels", chans({}));
    tv->set("News", Value(imported));
    MapRef root = Map::make();
    root->set("Sports/Live", Value(slash_group));
    root->set("Empty", Value(empty_group));
    root->set("TV", Value(tv));

    StringSink out;
    write_m3u_recursive(Value(root), out, test::kPlain);
    // The writer goes by the title in each record, not by the place in the tree. So "Sports/Live",
    // one key before, comes back as two levels, "News" moves from below TV to the root, and groups
    // without channels leave no trace in the file.
    EXPECT_EQ(summary(Value(parse_m3u_text(out.text(), test::kPlain))),
              "{Sports:{_channels:[],Live:{_channels:[s<u1>@Sports/Live]}},News:{_channels:[n<u2>@News]}}");
}

// Each group's channels share a shape that holds its title, up to a cap of
// such shapes for the whole program; past it the title takes a slot. Titles
// on either side of the cap, short and long, in one reading and in pieces,
// and read again from JSON, come back as they were. (Kept last: it uses the
// cap up for the tests after it.)
TEST(M3uRoundTrip, TitlesOnBothSidesOfTheShapesCap) {
    constexpr std::size_t kTitles = 5000;
    // Odd numbers get the long form and multiples of three a sub-group: title(3) is "Group number
    // 3/Sub", title(4) is "G4".
    auto title = [](std::size_t i) {
        return (i % 2 ? "Group number " : "G") + std::to_string(i) + (i % 3 ? "" : "/Sub");
    };
    std::string input, expected = "#EXTM3U\n";
    // The titles are gone through twice, so each group is met again only after the 4999 others,
    // when the cap may have been reached in between.
    for (std::size_t half = 0; half < 2; ++half)
        for (std::size_t i = 0; i < kTitles; ++i)
            input += "#EXTINF:-1 group-title=\"" + title(i) + "\",c" + std::to_string(i) + "\nu" +
                     std::to_string(half) + "\n";
    // The tree brings the two channels of a title together, in order of first meeting, so here the
    // loops are nested the other way round.
    for (std::size_t i = 0; i < kTitles; ++i)
        for (std::size_t half = 0; half < 2; ++half)
            expected += "#EXTINF:-1 group-title=\"" + title(i) + "\",c" + std::to_string(i) + "\nu" +
                        std::to_string(half) + "\n";
    const std::string path = test::scratch_file("titles.m3u");
    {
        std::ofstream out(path, std::ios::binary);
        out << input;
    }
    // Both trees are built before the loop starts and are alive together, the second from pieces
    // of 4096 bytes on three threads, which meet new titles side by side.
    for (const MapRef& tree : {parse_m3u_text(input, test::kPlain), read_in_pieces(path, 3, 4096)}) {
        StringSink out;
        out.write("#EXTM3U");
        out.write(kLineEnd);
        write_m3u_recursive(Value(tree), out, test::kPlain);
        EXPECT_EQ(out.text(), expected);
        // The JSON reader's records take the same shapes, or slots past the cap.
        EXPECT_EQ(summary(parse_json_text(to_json_text(Value(tree)))), summary(Value(tree)));
    }
    std::remove(path.c_str());
}

}  // namespace
