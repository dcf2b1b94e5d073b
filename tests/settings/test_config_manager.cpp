// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings/config_manager.h"

#include <gtest/gtest.h>

#include "tests/settings/test_home.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/resource.h>

namespace fs = std::filesystem;
using namespace vestrel;

namespace {

using test::kFirstRun;
using test::read_all;
using test::write_all;

// The base supplies dir_, a folder for the test, and file_, the config path in it. Creating a
// ConfigManager already touches the disk: it reads an existing file or writes the defaults, so a
// test must prepare the file first.
class ConfigTest : public test::ConfigFolderTest {};

TEST_F(ConfigTest, FirstStartInEmptyHomeWritesTheDefaults) {
    ConfigManager config;  // the real per-user location under this test's HOME
    ensure_dir(get_user_data_dir());
    get_plugins_dir();
    EXPECT_EQ(config.config_file(), get_config_file().string());
    EXPECT_TRUE(fs::is_directory(get_user_data_dir()));
    EXPECT_TRUE(fs::is_directory(get_plugins_dir()));
    // Nothing was set or saved explicitly, so the defaults were written by the constructor.
    EXPECT_EQ(read_all(get_config_file()), kFirstRun);
    EXPECT_EQ(config.get(ConfigKey::last_file), "");
    EXPECT_TRUE(config.get_bool(ConfigKey::dark_mode));
    EXPECT_TRUE(config.get_bool(ConfigKey::lossless));  // not written, on: everything is kept
    EXPECT_TRUE(config.get_enabled_plugins().empty());
}

// The text has a comment and no spaces around "=", which a save would change. An equal text
// afterwards thus shows that reading did not write the file back.
TEST_F(ConfigTest, ExistingFileIsReadNotWritten) {
    const std::string text = "; mine\n[GENERAL]\nlast_file=/x.m3u\n";
    write_all(file_, text);
    ConfigManager config(file_.string());
    EXPECT_EQ(config.get(ConfigKey::last_file), "/x.m3u");
    EXPECT_EQ(read_all(file_), text);
    EXPECT_FALSE(fs::exists(dir_ / "config.cfg.broken"));
}

struct BoolCase {
    const char* label;
    std::string line;  // empty: no dark_mode line at all
    // In each row with a dark_mode line this is the opposite of expected, so the test cannot pass
    // by falling back. In the two rows without a line it is the expected result.
    bool fallback;
    bool expected;
};

// GoogleTest uses this to print the parameter; without it a failure would show the raw bytes of
// the struct.
std::ostream& operator<<(std::ostream& os, const BoolCase& c) { return os << c.label; }

// Takes the parameter interface alone, because ConfigTest already brings GoogleTest's Test base
// and TestWithParam would add a second one.
class ConfigBool : public ConfigTest, public ::testing::WithParamInterface<BoolCase> {};

TEST_P(ConfigBool, ReadsFlag) {
    const BoolCase& c = GetParam();
    write_all(file_, "[GENERAL]\n" + c.line + "\n");
    ConfigManager config(file_.string());
    // A plug-in's read, with its own fallback, and the program's, with the
    // table's default (true for dark_mode).
    EXPECT_EQ(config.get_bool("dark_mode", c.fallback), c.expected);
    // Without a line the two reads may differ: in missing_given_false the read by text returns its
    // fallback, false, while the read by key returns the table's true.
    EXPECT_EQ(config.get_bool(ConfigKey::dark_mode), c.line.empty() ? true : c.expected);
}

// True, yes and 1 count as true in any case. A value that is present but something else, such as
// "on" or an empty one, is false and does not use the fallback.
INSTANTIATE_TEST_SUITE_P(Values, ConfigBool,
                         ::testing::Values(BoolCase{"upper_TRUE", "dark_mode = TRUE", false, true},
                                           BoolCase{"Yes", "dark_mode = Yes", false, true},
                                           BoolCase{"one", "dark_mode = 1", false, true},
                                           BoolCase{"written_True", "dark_mode = True", false, true},
                                           BoolCase{"on", "dark_mode = on", true, false},
                                           BoolCase{"zero", "dark_mode = 0", true, false},
                                           BoolCase{"empty", "dark_mode = ", true, false},
                                           BoolCase{"padded_yes", "dark_mode =   yes  ", false, true},
                                           BoolCase{"missing_default_true", "", true, true},
                                           BoolCase{"missing_given_false", "", false, false}),
                         [](const auto& info) { return std::string(info.param.label); });

struct EnabledCase {
    const char* label;
    std::string value;
    std::vector<std::string> names;
};

std::ostream& operator<<(std::ostream& os, const EnabledCase& c) { return os << c.label; }

class ConfigEnabled : public ConfigTest, public ::testing::WithParamInterface<EnabledCase> {};

TEST_P(ConfigEnabled, SplitsTheList) {
    write_all(file_, "[PLUGINS]\nenabled = " + GetParam().value + "\n");
    ConfigManager config(file_.string());
    EXPECT_EQ(config.get_enabled_plugins(), GetParam().names);
}

// Names are trimmed and empty parts dropped, while order and repeats stay: "a, b,,c ,a" gives four
// names, with a at both ends.
INSTANTIATE_TEST_SUITE_P(
    Values, ConfigEnabled,
    ::testing::Values(EnabledCase{"trim_drop_empty_keep_repeats", "a, b,,c ,a", {"a", "b", "c", "a"}},
                      EnabledCase{"empty", "", {}}, EnabledCase{"only_commas", " , ,", {}},
                      EnabledCase{"single", "tools", {"tools"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ConfigTest, EnabledListMissingSection) {
    write_all(file_, "[GENERAL]\n");
    ConfigManager config(file_.string());
    EXPECT_TRUE(config.get_enabled_plugins().empty());
    // A read by text returns its fallback when the whole section is missing, just as for a missing
    // key. The call below names no section and looks in GENERAL.
    EXPECT_EQ(config.get("enabled", "fb", "PLUGINS"), "fb");
    EXPECT_EQ(config.get("nothing", "fb"), "fb");
}

// The program's settings, named by the table: each reads as its default
// while missing and is stored under its own section and key text, where a
// plug-in asking by text finds it, and a new store reads it back.
TEST_F(ConfigTest, EveryTableEntryReadsItsDefaultAndStoresUnderItsText) {
    // The file needs some valid section, or it would be handled as broken and replaced by the
    // defaults, which would put the program's keys into it.
    write_all(file_, "[OTHER]\nx = 1\n");  // none of the program's keys
    ConfigManager config(file_.string());
    std::set<std::pair<std::string, std::string>> places;
    for (const ConfigEntry& e : kConfigTable) {
        SCOPED_TRACE(e.key);
        // The set refuses a pair it already holds. Two entries with one section and key would
        // overwrite each other's value in the file.
        EXPECT_TRUE(places.emplace(e.section, IniDocument::fold_key(e.key)).second) << "two settings share a key";
        EXPECT_EQ(e.key, IniDocument::fold_key(e.key)) << "the file holds keys in lower case";
        EXPECT_EQ(config.get(e.id), e.default_value);
        if (e.type == ConfigType::flag) {
            // Stores the opposite of the default, and the reads by text get yet another fallback.
            // A value that was not stored would therefore show up as a mismatch.
            const bool flipped = !config_flag_value(e.default_value);
            EXPECT_EQ(config.get_bool(e.id), !flipped);
            config.set(e.id, flipped);
            EXPECT_EQ(config.get(e.key, "(missing)", e.section), config_flag_text(flipped));
            EXPECT_EQ(config.get_bool(e.key, !flipped, e.section), flipped);
        } else {
            // Every entry that is not a flag gets this text, the list of plug-ins included, which
            // is why the new store below finds the plug-ins b and a.
            config.set(e.id, "b, a");
            EXPECT_EQ(config.get(e.key, "(missing)", e.section), "b, a");
        }
    }
    // A second store on the same path knows only what reached the disk. It also shows that the
    // unrelated section OTHER came through all the saves.
    ConfigManager again(file_.string());
    for (const ConfigEntry& e : kConfigTable) EXPECT_EQ(again.get(e.id), config.get(e.id)) << e.key;
    EXPECT_EQ(again.get_enabled_plugins(), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(again.get("x", "", "OTHER"), "1");
}

// No save() is called here: the file is compared right after the setters, so each must have
// written it.
TEST_F(ConfigTest, SetWritesAtOnce) {
    ConfigManager config(file_.string());
    ASSERT_EQ(read_all(file_), kFirstRun);

    config.set(ConfigKey::dark_mode, false);
    // The exact layout counts: a flag is written as True or False, an empty value keeps the space
    // behind "=", and a blank line follows each section.
    EXPECT_EQ(read_all(file_), "[GENERAL]\nlast_file = \ndark_mode = False\n\n[PLUGINS]\nenabled = \n\n");
    EXPECT_FALSE(config.get_bool(ConfigKey::dark_mode));

    // A literal is text, not a flag, whichever way the key is named.
    config.set(ConfigKey::last_file, "/home/u/100% real/list.m3u");
    EXPECT_EQ(config.get(ConfigKey::last_file), "/home/u/100% real/list.m3u");

    config.set_enabled_plugins({"b", "a"});
    // A section that does not exist yet is created and goes to the end of the file.
    config.set("width", "3", "WINDOW");
    EXPECT_EQ(read_all(file_),
              "[GENERAL]\nlast_file = /home/u/100% real/list.m3u\ndark_mode = False\n\n"
              "[PLUGINS]\nenabled = b,a\n\n[WINDOW]\nwidth = 3\n\n");

    config.set_enabled_plugins({});
    // An empty list leaves the key in place with an empty value. The leading line break in the
    // search ties it to the start of a line.
    EXPECT_NE(read_all(file_).find("\nenabled = \n"), std::string::npos);
    EXPECT_TRUE(config.get_enabled_plugins().empty());

    // What was written reads back the same in a new store.
    ConfigManager again(file_.string());
    EXPECT_EQ(again.get(ConfigKey::last_file), "/home/u/100% real/list.m3u");
    EXPECT_EQ(again.get("width", "", "WINDOW"), "3");
    EXPECT_FALSE(again.get_bool(ConfigKey::dark_mode));
}

// Names are folded to lower case, a colon works like "=", and the sections keep their order.
// Comments last until the first write, since the file is written anew from the stored values.
TEST_F(ConfigTest, UnknownSectionsSurviveCommentsDoNot) {
    write_all(file_,
              "# written by hand\n[GENERAL]\nLast_File = /a.m3u\ndark_mode: yes\n\n"
              "[EXTRA]\n; note\nColour = red\n\n[PLUGINS]\nenabled = x\n");
    ConfigManager config(file_.string());
    EXPECT_EQ(config.get(ConfigKey::last_file), "/a.m3u");
    EXPECT_EQ(config.get("LAST_FILE"), "/a.m3u");
    // The flag was already true as "yes". Setting it to the same value still rewrites the file,
    // now with True.
    config.set(ConfigKey::dark_mode, true);
    EXPECT_EQ(read_all(file_),
              "[GENERAL]\nlast_file = /a.m3u\ndark_mode = True\n\n"
              "[EXTRA]\ncolour = red\n\n[PLUGINS]\nenabled = x\n\n");
}

struct BrokenCase {
    const char* label;
    std::string content;
};

std::ostream& operator<<(std::ostream& os, const BrokenCase& c) { return os << c.label; }

class ConfigBroken : public ConfigTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(ConfigBroken, KeptAsideAndDefaultsUsed) {
    write_all(file_, GetParam().content);
    write_all(dir_ / "config.cfg.broken", "from an earlier run");  // replaced, not kept twice
    // The notice is printed while the constructor runs, so the capture has to start before it.
    testing::internal::CaptureStdout();
    ConfigManager config(file_.string());
    const std::string out = testing::internal::GetCapturedStdout();

    // The copy must match byte for byte, as it is what the user can recover the settings from. The
    // config file itself holds the defaults by now.
    EXPECT_EQ(read_all(dir_ / "config.cfg.broken"), GetParam().content);
    EXPECT_EQ(read_all(file_), kFirstRun);
    EXPECT_TRUE(config.get_bool(ConfigKey::dark_mode));
    // Exactly one line is printed, naming the file and where the old content went.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(out.find(file_.string()), std::string::npos) << out;
    EXPECT_NE(out.find(".broken"), std::string::npos) << out;
}

// The latin1 case is well-formed except for the byte FC, which is not valid UTF-8, so the encoding
// alone makes it broken. The binary case gives its length, 3 + 9 = 12, because the text starts
// with a zero byte and would otherwise end there.
INSTANTIATE_TEST_SUITE_P(Files, ConfigBroken,
                         ::testing::Values(BrokenCase{"no_section_header", "last_file = /a.m3u\n"},
                                           BrokenCase{"garbage_line", "[GENERAL]\nthis is not ini\n"},
                                           BrokenCase{"latin1_bytes", "[GENERAL]\nlast_file = /m\xFCsik.m3u\n"},
                                           BrokenCase{"binary", std::string("\x00\x01\x02[GENERAL]", 12)}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ConfigTest, FixtureWithEverything) {
    const char* fixtures = std::getenv("VESTREL_FIXTURES");
    // Stops the test when the variable is not set, before a path is built from a null pointer.
    ASSERT_NE(fixtures, nullptr);
    const fs::path src = fs::path(fixtures) / "settings" / "hand_edited.cfg";
    // Works on a copy, so the shared fixture stays as it is.
    fs::copy_file(src, file_);
    ConfigManager config(file_.string());
    // Backslashes, the percent sign and the # inside the value are ordinary characters; here #
    // does not start a comment.
    EXPECT_EQ(config.get(ConfigKey::last_file), "C:\\Users\\Zo\xC3\xAB\\TV 100%\\list #1.m3u");
    EXPECT_FALSE(config.get_bool(ConfigKey::dark_mode));
    EXPECT_EQ(config.get_enabled_plugins(), (std::vector<std::string>{"epg_tools", "logo fixer", "dedupe"}));
    // A value may run over several lines and is returned with a line break between them.
    EXPECT_EQ(config.get("motd", "", "custom"), "line one\nline two");
    EXPECT_EQ(config.sections(), (std::vector<std::string>{"GENERAL", "custom", "PLUGINS"}));
}

// A write that fails part-way must leave the previous file whole. The file-size
// limit makes the write fail even for root, who ignores permissions.
TEST_F(ConfigTest, FailedWriteKeepsTheOldFile) {
    ConfigManager config(file_.string());
    config.set(ConfigKey::last_file, "/short.m3u");
    const std::string before = read_all(file_);

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going past the size limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error that the store can handle.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered, so the old one can be restored later without special rights.
    small.rlim_cur = 512;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStdout();
    config.set(ConfigKey::last_file, "/" + std::string(4096, 'x') + ".m3u");
    const std::string out = testing::internal::GetCapturedStdout();
    // The limit applies to every file this process writes, so it is lifted before the checks and
    // their output.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(read_all(file_), before);
    EXPECT_FALSE(config.last_error().empty());
    EXPECT_NE(out.find("Could not save"), std::string::npos) << out;
    // No half-written helper file may stay next to the config after the failure.
    for (const auto& entry : fs::directory_iterator(dir_))
        EXPECT_EQ(entry.path().filename(), "config.cfg") << "left behind: " << entry.path();

    // The store still holds the new value and a later save succeeds.
    config.save();
    EXPECT_TRUE(config.last_error().empty());
    // 1 + 4096 + 4 = 4101 characters: the slash, the filler and ".m3u".
    EXPECT_EQ(ConfigManager(file_.string()).get(ConfigKey::last_file).size(), 4101u);
}

TEST_F(ConfigTest, MissingFolderIsCreatedOnSave) {
    const fs::path nested = dir_ / "new" / "deeper" / "config.cfg";
    // Two folder levels are missing, and the constructor's first write of the defaults has to
    // create both.
    ConfigManager config(nested.string());
    EXPECT_EQ(read_all(nested), kFirstRun);
}

}  // namespace

// The size cap of downloads as users write it in config.cfg.
TEST(ConfigByteSize, ReadsSizesInTheirUsualForms) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> bytes;
    };
    // Units with an "i" count in steps of 1024, those without in steps of 1000: 1.5 MiB is 1.5 *
    // 1048576 = 1572864, and 300 KB is 300000. A bare number is in bytes. Anything unclear,
    // negative or too large gives no value rather than a guess.
    const Case cases[] = {
        {"2 GiB", std::uint64_t{2} << 30},
        {"2GiB", std::uint64_t{2} << 30},
        {" 512 mib ", std::uint64_t{512} << 20},
        {"1.5 MiB", 1572864},
        {"300 KB", 300000},
        {"2 GB", 2000000000},
        {"123456", 123456},
        {"10 bytes", 10},
        {"0", 0},
        {"", std::nullopt},
        {"GiB", std::nullopt},
        {"2 parsecs", std::nullopt},
        {"1.2.3 MiB", std::nullopt},
        {"-5 MiB", std::nullopt},
        {"2,5 GiB", std::nullopt},
        {"99999999 TiB", std::nullopt},  // past 2^64
    };
    for (const Case& c : cases) EXPECT_EQ(config_byte_size(c.text), c.bytes) << '"' << c.text << '"';
    // The table keeps its default as text, so it goes through the same reader and has to be in a
    // form that this accepts.
    EXPECT_EQ(config_byte_size(config_entry(ConfigKey::size_cap).default_value), std::uint64_t{2} << 30);
}
