// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings/ini_document.h"

#include <gtest/gtest.h>

using namespace vestrel;

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;
using Sections = std::vector<std::pair<std::string, Entries>>;

// Rebuilds the document as nested vectors of pairs, so one EXPECT_EQ covers names, keys, values
// and their order. An entry that comes back in another place fails the test even if its value is
// right.
Sections flatten(const IniDocument& doc) {
    Sections out;
    for (const auto& s : doc.sections()) out.emplace_back(s.name, s.entries);
    return out;
}

// The label also becomes the test name through the generator lambda below, so it must be unique in
// its table and hold only letters, digits and underscores.
struct ReadCase {
    const char* label;
    std::string text;
    Sections expected;
};

// gtest picks this up when it prints a parameter, so a failure shows the label instead of a dump
// of the struct's bytes.
std::ostream& operator<<(std::ostream& os, const ReadCase& c) { return os << c.label; }

class IniRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniRead, GivesTheDocument) { EXPECT_EQ(flatten(IniDocument::parse(GetParam().text)), GetParam().expected); }

const std::string long_path = "/media/" + std::string(5000, 'p') + "/list.m3u";

// Some rows depend on fine distinctions. In "note = one\n  two\n\n\tthree" the blank line stays in
// the value because an indented line follows it, while blank lines before a header or the end are
// dropped. With a = 1, b = 2, A = 3 the last key folds to a and puts 3 into the first slot, so a
// still precedes b. In "[a]b] tail" the last bracket closes the name, giving "a]b", and the tail
// is ignored.
INSTANTIATE_TEST_SUITE_P(
    Rules, IniRead,
    ::testing::Values(
        ReadCase{"blanks_around_key_and_value_dropped",
                 "[GENERAL]\n  last_file   =   /a b/c.m3u  \n",
                 {{"GENERAL", {{"last_file", "/a b/c.m3u"}}}}},
        ReadCase{"colon_separates_too", "[S]\nkey: value\nother:x=y\n", {{"S", {{"key", "value"}, {"other", "x=y"}}}}},
        ReadCase{"first_separator_wins", "[S]\na=b:c=d\n", {{"S", {{"a", "b:c=d"}}}}},
        ReadCase{"keys_fold_to_lower_case",
                 "[GENERAL]\nLast_File = x\nDARK_MODE=yes\n",
                 {{"GENERAL", {{"last_file", "x"}, {"dark_mode", "yes"}}}}},
        ReadCase{"section_names_keep_case",
                 "[general]\na=1\n[GENERAL]\na=2\n",
                 {{"general", {{"a", "1"}}}, {"GENERAL", {{"a", "2"}}}}},
        ReadCase{"comment_lines_dropped", "# top\n[S]\n  ; indented\na = 1\n#x = 2\n", {{"S", {{"a", "1"}}}}},
        ReadCase{"hash_after_value_belongs_to_it",
                 "[S]\nurl = http://h/p#frag ; not a comment\n",
                 {{"S", {{"url", "http://h/p#frag ; not a comment"}}}}},
        ReadCase{"percent_is_plain_text",
                 "[GENERAL]\nlast_file = /tmp/100%/a%(x)s.m3u\n",
                 {{"GENERAL", {{"last_file", "/tmp/100%/a%(x)s.m3u"}}}}},
        ReadCase{"empty_value", "[PLUGINS]\nenabled = \n", {{"PLUGINS", {{"enabled", ""}}}}},
        ReadCase{"indented_line_continues_value",
                 "[S]\nnote = one\n  two\n\n\tthree\nnext = n\n",
                 {{"S", {{"note", "one\ntwo\n\nthree"}, {"next", "n"}}}}},
        ReadCase{"trailing_blank_lines_not_part_of_value", "[S]\na = 1\n\n\n[T]\n", {{"S", {{"a", "1"}}}, {"T", {}}}},
        ReadCase{"indented_key_under_indented_key_is_continuation",
                 "[S]\n  a = 1\n    b = 2\n",
                 {{"S", {{"a", "1\nb = 2"}}}}},
        ReadCase{
            "later_duplicate_key_wins_at_first_place", "[S]\na = 1\nb = 2\nA = 3\n", {{"S", {{"a", "3"}, {"b", "2"}}}}},
        ReadCase{"repeated_section_merges",
                 "[S]\na = 1\n[T]\nt = 1\n[S]\nb = 2\n",
                 {{"S", {{"a", "1"}, {"b", "2"}}}, {"T", {{"t", "1"}}}}},
        ReadCase{
            "crlf_and_cr_line_ends", "[S]\r\na = 1\r\nb = 2\rc = 3", {{"S", {{"a", "1"}, {"b", "2"}, {"c", "3"}}}}},
        ReadCase{"byte_order_mark_skipped", "\xEF\xBB\xBF[GENERAL]\na = 1\n", {{"GENERAL", {{"a", "1"}}}}},
        ReadCase{"utf8_text_kept",
                 "[S]\nlast_file = /home/\xC3\xBC/\xE6\x92\xAD\xE6\x94\xBE.m3u\n",
                 {{"S", {{"last_file", "/home/\xC3\xBC/\xE6\x92\xAD\xE6\x94\xBE.m3u"}}}}},
        ReadCase{
            "no_length_limit", "[GENERAL]\nlast_file = " + long_path + "\n", {{"GENERAL", {{"last_file", long_path}}}}},
        ReadCase{"greedy_section_brackets", "[a]b] tail\nk=v\n", {{"a]b", {{"k", "v"}}}}},
        ReadCase{"empty_file", "", {}}),
    [](const auto& info) { return std::string(info.param.label); });

struct BadCase {
    const char* label;
    std::string text;
    int line;
};

std::ostream& operator<<(std::ostream& os, const BadCase& c) { return os << c.label; }

class IniReject : public ::testing::TestWithParam<BadCase> {};

TEST_P(IniReject, ReportsWhere) {
    try {
        IniDocument::parse(GetParam().text);
        // Reached only when parse returns normally. FAIL records the failure and returns from the
        // test; it throws nothing the handler below could catch.
        FAIL() << "accepted";
    } catch (const IniParseError& e) {
        EXPECT_EQ(e.line(), GetParam().line) << e.what();
        EXPECT_FALSE(std::string(e.what()).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Broken, IniReject,
                         ::testing::Values(BadCase{"key_before_any_section", "a = 1\n[S]\n", 1},
                                           BadCase{"line_without_separator", "[S]\na = 1\njust words\n", 3},
                                           BadCase{"separator_without_key", "[S]\n = 1\n", 2},
                                           BadCase{"empty_brackets", "[S]\n[]\n", 2},
                                           BadCase{"not_utf8", "[S]\na = \xFF\xFE\n", 0}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(IniWrite, LayoutAndRoundTrip) {
    IniDocument doc;
    doc.set("GENERAL", "last_file", "");
    // The key is given in mixed case and expected in lower case below, so set folds keys just as
    // parse does.
    doc.set("GENERAL", "Dark_Mode", "true");
    doc.set("PLUGINS", "enabled", "a,b");
    // A section without entries must still be written, as its header and a blank line.
    doc.add_section("EMPTY");
    EXPECT_EQ(doc.serialize("\n"),
              "[GENERAL]\nlast_file = \ndark_mode = true\n\n[PLUGINS]\nenabled = a,b\n\n[EMPTY]\n\n");
    EXPECT_EQ(doc.serialize("\r\n"),
              "[GENERAL]\r\nlast_file = \r\ndark_mode = true\r\n\r\n[PLUGINS]\r\nenabled = a,b\r\n\r\n[EMPTY]\r\n\r\n");

    // Values with line breaks, separators and comment marks survive a write and a read.
    doc.set("GENERAL", "note", "first\nsecond\n\nfourth");
    // The first separator is the one the writer puts after the key, so the later =, ;, # and : all
    // stay in the value.
    doc.set("GENERAL", "tricky", "a = b ; c # d : e");
    EXPECT_EQ(IniDocument::parse(doc.serialize("\n")), doc);
    // The reader takes \r\n as one line end, so the multi-line note comes back with plain \n and
    // equals the original.
    EXPECT_EQ(IniDocument::parse(doc.serialize("\r\n")), doc);
}

}  // namespace
