// SPDX-License-Identifier: GPL-3.0-or-later
// The header's guide addresses: every spelling, several in one attribute,
// both reading forms and both saves, and editing them.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <fstream>

#include "app/document/emw_file_utils.h"
#include "app/document/file_options.h"
#include "app/document/guide_addresses.h"
#include "app/editing/guide_addresses_edit.h"
#include "tests/guides/guide_test_support.h"

namespace vestrel {
namespace {

using Addresses = std::vector<std::string>;

// The headers are passed without their leading #EXTM3U. Attribute names match in any letter case,
// a value is split at its commas, and the spaces around each address are dropped. A value of only
// commas and spaces must give an empty list, not a list of empty texts.
TEST(GuideHeader, AddressesOfTheHeaderLine) {
    struct Case {
        const char* header;
        Addresses addresses;
    } cases[] = {
        {R"(x-tvg-url="http://a/epg.xml.gz")", {"http://a/epg.xml.gz"}},
        {R"(url-tvg="http://a/e.xml")", {"http://a/e.xml"}},
        {R"(tvg-url="http://a/e.xml")", {"http://a/e.xml"}},
        {R"(X-TVG-URL="http://a/e.xml")", {"http://a/e.xml"}},
        {R"(x-tvg-url="http://a/1.xml, http://b/2.xml.xz,http://c/3.xml")",
         {"http://a/1.xml", "http://b/2.xml.xz", "http://c/3.xml"}},
        // Both spellings, one address in both: once.
        {R"(x-tvg-url="http://a/1.xml" url-tvg="http://a/1.xml,http://b/2.xml")", {"http://a/1.xml", "http://b/2.xml"}},
        {R"(tvg-shift="1" x-tvg-url="" catchup="x")", {}},
        {R"(x-tvg-url=" , ,")", {}},
        // Only the #EXTM3U line holds them.
        {"x-tvg-url=\"http://a/1.xml\"\n#EXTVLCOPT:x-tvg-url=\"http://b/2.xml\"", {"http://a/1.xml"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(guide_addresses_of_header(c.header), c.addresses) << c.header;
}

// The new attribute takes the place of the first old one, whatever its spelling, and is written as
// x-tvg-url; further old ones are removed. So catchup, url-tvg, tvg-shift, x-tvg-url becomes
// catchup, x-tvg-url, tvg-shift. With no old one it goes in front. An empty list removes the
// attribute together with the space beside it, and lines after the first stay as they are.
TEST(GuideHeader, WritingAddressesKeepsTheRestOfTheHeader) {
    struct Case {
        const char* header;
        Addresses addresses;
        const char* result;
    } cases[] = {
        {"", {"http://a/1.xml"}, R"(x-tvg-url="http://a/1.xml")"},
        {R"(tvg-shift="1")",
         {"http://a/1.xml", "http://b/2.xml"},
         R"(x-tvg-url="http://a/1.xml,http://b/2.xml" tvg-shift="1")"},
        {R"(catchup="x" url-tvg="http://old" tvg-shift="1" x-tvg-url="http://old2")",
         {"http://new"},
         R"(catchup="x" x-tvg-url="http://new" tvg-shift="1")"},
        {R"(x-tvg-url="http://old" tvg-shift="1")", {}, R"(tvg-shift="1")"},
        {R"(x-tvg-url="http://old")", {}, ""},
        {"x-tvg-url=\"http://old\"\n#EXT-X-SESSION-DATA:x",
         {" http://b "},
         "x-tvg-url=\"http://b\"\n#EXT-X-SESSION-DATA:x"},
        // A quote cannot be written inside the attribute: that address is left out.
        {"", {"http://a/\"x", "http://b"}, R"(x-tvg-url="http://b")"},
    };
    for (const Case& c : cases) {
        const std::string out = header_with_guide_addresses(c.header, c.addresses);
        EXPECT_EQ(out, c.result) << c.header;
        Addresses kept;
        for (const std::string& a : c.addresses)
            if (a.find('"') == std::string::npos)
                kept.push_back(
                    a.substr(a.find_first_not_of(' '), a.find_last_not_of(' ') - a.find_first_not_of(' ') + 1));
        EXPECT_EQ(guide_addresses_of_header(out), kept) << c.header;
    }
}

std::string read_text(const std::string& path) { return test::file_bytes(path); }

// The temporary stream closes at the end of the statement, so the text is on disk before the
// caller loads the file. Binary mode keeps each "\n" as written.
void write_text(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(GuideHeader, PlainAndLosslessReadsAndSavesKeepTheAddresses) {
    QTemporaryDir dir;
    const std::string in = dir.filePath("in.m3u").toStdString();
    struct Case {
        const char* first_line;
        Addresses addresses;
    } cases[] = {
        {R"(#EXTM3U x-tvg-url="http://a/1.xml")", {"http://a/1.xml"}},
        {R"(#EXTM3U url-tvg="http://a/1.xml,http://b/2.xml")", {"http://a/1.xml", "http://b/2.xml"}},
        {R"(#EXTM3U tvg-url="http://a/1.xml" tvg-shift="2")", {"http://a/1.xml"}},
        {R"(#EXTM3U x-tvg-url="http://a/1.xml" url-tvg="http://b/2.xml")", {"http://a/1.xml", "http://b/2.xml"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first_line);
        write_text(in, std::string(c.first_line) + "\n#EXTINF:-1 tvg-id=\"a\",A\nhttp://x/a\n");
        // Each first line is read in both forms, and each tree is saved as M3U and as JSON. The
        // addresses must come through all four ways, so neither reading form nor file type may
        // lose them.
        for (bool lossless : {true, false}) {
            SCOPED_TRACE(lossless ? "lossless" : "plain");
            FileOptions o;
            o.lossless = lossless;
            MapRef tree = load_file(in, false, o);
            EXPECT_EQ(guide_addresses(Value(tree)), c.addresses);
            for (const char* ext : {".m3u", ".json"}) {
                const std::string out = dir.filePath(QString("out") + ext).toStdString();
                if (std::string(ext) == ".json") save_json(Value(tree), out);
                else save_m3u_with(Value(tree), out, o);
                // Read back with the options used for the first load, so a difference here comes
                // from the save or from the second read.
                EXPECT_EQ(guide_addresses(Value(load_file(out, false, o))), c.addresses) << ext;
            }
        }
    }
}

TEST(GuideHeader, EditedAddressesAreSavedInBothForms) {
    QTemporaryDir dir;
    const std::string in = dir.filePath("in.m3u").toStdString();
    // The second line starts with the same characters as the header line but is not one: the
    // lossless save must write it back untouched.
    write_text(in, "#EXTM3U tvg-shift=\"1\" url-tvg=\"http://old\"\n#EXTM3U-NOTE kept\n#EXTINF:-1,A\nhttp://x/a\n");
    MapRef tree = load_file(in, false);
    set_guide_addresses(*tree, {"http://a/1.xml", "http://b/2.xml.gz"});
    const std::string lossless = dir.filePath("l.m3u").toStdString();
    save_m3u_with(Value(tree), lossless, FileOptions{});
    // Compares all that stands before the first entry. The new attribute sits where url-tvg was,
    // after the tvg-shift that was not edited.
    EXPECT_EQ(read_text(lossless).substr(0, read_text(lossless).find("#EXTINF")),
              "#EXTM3U tvg-shift=\"1\" x-tvg-url=\"http://a/1.xml,http://b/2.xml.gz\"\n#EXTM3U-NOTE kept\n");
    const std::string plain = dir.filePath("p.m3u").toStdString();
    save_m3u(Value(tree), plain);
    // The plain save writes only the addresses on its header line: the tvg-shift of the file that
    // was read is not there.
    EXPECT_EQ(read_text(plain).substr(0, read_text(plain).find('\n')),
              "#EXTM3U x-tvg-url=\"http://a/1.xml,http://b/2.xml.gz\"");
    set_guide_addresses(*tree, {});
    EXPECT_TRUE(guide_addresses(Value(tree)).empty());
    save_m3u(Value(tree), plain);
    EXPECT_EQ(read_text(plain).substr(0, read_text(plain).find('\n')), "#EXTM3U");
}

TEST(GuideHeader, TheEditIsOneUndoStep) {
    QTemporaryDir dir;
    const std::string in = dir.filePath("in.m3u").toStdString();
    // One playlist starts with addresses and one without, so undo is checked both for putting old
    // text back and for taking away what the edit added.
    for (const char* first : {"#EXTM3U tvg-shift=\"1\" x-tvg-url=\"http://old\"", "#EXTM3U"}) {
        SCOPED_TRACE(first);
        write_text(in, std::string(first) + "\n#EXTINF:-1,A\nhttp://x/a\n");
        MapRef tree = load_file(in, false);
        Value root(tree);
        const Value* h = tree->find(kM3uHeaderKey);
        // The text is copied because the edit changes the map that h points into. "(none)" stands
        // for a tree without the header key, which keeps that case apart from a header that is
        // there but blank.
        const std::string before = h ? std::string(h->str()) : "(none)";
        GuideAddressesEdit edit({}, {"http://b", "http://a"});
        ASSERT_TRUE(edit.redo(root));
        EXPECT_EQ(guide_addresses(root), (Addresses{"http://b", "http://a"}));
        edit.undo(root);
        // Looked up again, since the earlier pointer may not outlive the edit. Reading through
        // tree shows what was done to root because both refer to the same map.
        h = tree->find(kM3uHeaderKey);
        EXPECT_EQ(h ? std::string(h->str()) : "(none)", before);
        // The same addresses again: nothing to record.
        GuideAddressesEdit same({}, guide_addresses(root));
        // By now undo has put the first state back, so this edit sets what the tree already holds.
        // False from redo tells the caller that there is no step to keep.
        EXPECT_FALSE(same.redo(root));
    }
}

}  // namespace
}  // namespace vestrel

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
