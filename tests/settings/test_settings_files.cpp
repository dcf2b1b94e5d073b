// SPDX-License-Identifier: GPL-3.0-or-later
// The configuration file cannot be lost: names it cannot hold are refused,
// saves merge onto the file as it is, broken files are kept in numbered
// copies, links are replaced rather than written through, and only regular
// files of a sane size are read. Also the reader's speed on big files.
#include "app/settings/config_manager.h"
#include "app/settings/settings_file.h"

#include <gtest/gtest.h>

#include "tests/settings/test_home.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace vestrel;

namespace {

using test::kFirstRun;
using test::read_all;
using test::write_all;

class SettingsFiles : public test::ConfigFolderTest {};

// Runs fn in a child process that is killed after `seconds`: true when it
// ended by itself with status 0.
bool ends_in_time(const std::function<void()>& fn, unsigned seconds) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        alarm(seconds);
        fn();
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(SettingsFiles, NamesTheFileCannotHoldAreRefused) {
    ConfigManager config(file_.string());
    const std::string before = read_all(file_);
    struct Refused {
        std::string key, section;
    };
    const std::vector<Refused> refused = {
        {"bad\nkey", "GENERAL"}, {"bad\rkey", "GENERAL"},
        {"a=b", "GENERAL"},      {"a:b", "GENERAL"},
        {"#note", "GENERAL"},    {";note", "GENERAL"},
        {"[x]", "GENERAL"},      {" lead", "GENERAL"},
        {"trail ", "GENERAL"},   {"", "GENERAL"},
        {"\xFF", "GENERAL"},     {"k", "a]b"},
        {"k", "two\nlines"},     {"k", ""},
        {"k", "cr\rhere"},       {"k", "\xC3"},
        {"k", " spaced"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE("key \"" + r.key + "\" in [" + r.section + "]");
        EXPECT_THROW(config.set(r.key, "v", r.section), std::invalid_argument);
    }
    EXPECT_EQ(read_all(file_), before);
    EXPECT_EQ(config.sections(), (std::vector<std::string>{"GENERAL", "PLUGINS"}));
}

TEST_F(SettingsFiles, EveryAcceptedNameReadsBackAsItself) {
    const std::vector<std::string> keys = {"plain",   "with blank", "Mixed_Case", "x#y",  "x;y", "x[y",
                                           "x]y",     "tab\tin",    "%APPDATA%",  "ключ", "🎵",   "a.b-c",
                                           "q\"uote", "back\\",     "u\u2028sep", "dot.", "0"};
    const std::vector<std::string> sections = {"GENERAL", "my plug-in", "x[y", "Ünïcode", "a=b:c#d;e"};
    {
        ConfigManager config(file_.string());
        for (const std::string& s : sections)
            for (const std::string& k : keys) ASSERT_NO_THROW(config.set(k, s + "/" + k, s)) << s << " " << k;
    }
    testing::internal::CaptureStdout();
    ConfigManager again(file_.string());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(fs::exists(dir_ / "config.cfg.broken"));
    for (const std::string& s : sections)
        for (const std::string& k : keys) EXPECT_EQ(again.get(k, "(missing)", s), s + "/" + k) << s << " " << k;
}

// Two running programs: each store writes only its own changes onto what
// the file holds when it saves.
TEST_F(SettingsFiles, SavesMergeOntoTheFileAsItIsNow) {
    ConfigManager first(file_.string());
    ConfigManager second(file_.string());
    first.set(ConfigKey::dark_mode, false);
    second.set(ConfigKey::last_file, "/b.m3u");  // must not bring back dark_mode = true
    first.set_enabled_plugins({"one", "two"});   // must keep /b.m3u
    std::ofstream(file_, std::ios::app) << "[BY HAND]\nnote = kept\n";
    second.set("colour", "red", "EXTRA");
    EXPECT_EQ(read_all(file_),
              "[GENERAL]\nlast_file = /b.m3u\ndark_mode = False\n\n[PLUGINS]\nenabled = one,two\n\n"
              "[BY HAND]\nnote = kept\n\n[EXTRA]\ncolour = red\n\n");
    // The store sees what it merged.
    EXPECT_FALSE(second.get_bool(ConfigKey::dark_mode));
    EXPECT_EQ(second.get_enabled_plugins(), (std::vector<std::string>{"one", "two"}));
}

TEST_F(SettingsFiles, BrokenFilesAreKeptInNumberedCopies) {
    testing::internal::CaptureStdout();
    for (int i = 1; i <= kBrokenCopies + 1; ++i) {
        write_all(file_, "broken " + std::to_string(i) + "\n");
        ConfigManager config(file_.string());
        EXPECT_EQ(read_all(file_), kFirstRun);
    }
    testing::internal::GetCapturedStdout();
    // Newest first; the oldest of kBrokenCopies + 1 is gone.
    EXPECT_EQ(read_all(dir_ / "config.cfg.broken"), "broken " + std::to_string(kBrokenCopies + 1) + "\n");
    for (int i = 1; i < kBrokenCopies; ++i)
        EXPECT_EQ(read_all(dir_ / ("config.cfg.broken." + std::to_string(i))),
                  "broken " + std::to_string(kBrokenCopies + 1 - i) + "\n");
    EXPECT_FALSE(fs::exists(dir_ / ("config.cfg.broken." + std::to_string(kBrokenCopies))));
}

// A link is read through (the settings in it are used) but never written
// through: the save replaces the link with a file of its own.
TEST_F(SettingsFiles, ALinkedFileIsReadButReplacedNotWrittenThrough) {
    const fs::path target = dir_ / "elsewhere.cfg";
    const std::string kept = "[GENERAL]\nlast_file = /linked.m3u\n";
    write_all(target, kept);
    fs::create_symlink(target, file_);
    ConfigManager config(file_.string());
    EXPECT_EQ(config.get(ConfigKey::last_file), "/linked.m3u");
    config.set(ConfigKey::dark_mode, false);
    EXPECT_FALSE(fs::is_symlink(file_));
    EXPECT_EQ(read_all(file_), "[GENERAL]\nlast_file = /linked.m3u\ndark_mode = False\n\n");
    EXPECT_EQ(read_all(target), kept);
}

// What is not a regular file, or is too big, is broken: it is moved aside and
// the defaults are used, at once. A FIFO used to block the start for ever, a
// link to a device to read until memory ran out.
TEST_F(SettingsFiles, OnlyRegularFilesOfASaneSizeAreRead) {
    ASSERT_EQ(mkfifo(file_.c_str(), 0600), 0);
    EXPECT_TRUE(ends_in_time(
        [&] {
            ConfigManager config(file_.string());
            if (read_all(file_) != kFirstRun ||
                fs::symlink_status(dir_ / "config.cfg.broken").type() != fs::file_type::fifo)
                _exit(1);
        },
        5));

    fs::remove(file_);
    fs::create_symlink("/dev/urandom", file_);
    EXPECT_TRUE(ends_in_time(
        [&] {
            ConfigManager config(file_.string());
            if (read_all(file_) != kFirstRun || !fs::is_symlink(dir_ / "config.cfg.broken")) _exit(1);
        },
        3));

    fs::remove(file_);
    const std::string big = "[GENERAL]\nlast_file = " + std::string(std::size_t(kMaxSettingsFileSize), 'x') + "\n";
    write_all(file_, big);
    testing::internal::CaptureStdout();
    ConfigManager config(file_.string());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("larger than 16 MiB"), std::string::npos) << out;
    EXPECT_EQ(read_all(file_), kFirstRun);
    EXPECT_EQ(fs::file_size(dir_ / "config.cfg.broken"), big.size());
}

// Reading used to look every section and key up by walking all before it:
// 100,000 keys took 14 s, 200,000 keys 41 s, 100,000 sections 13 s.
TEST_F(SettingsFiles, BigFilesReadInLinearTime) {
    struct Case {
        const char* label;
        std::function<void(std::ostream&)> write;
    };
    const std::vector<Case> cases = {
        {"200,000 keys",
         [](std::ostream& o) {
             o << "[GENERAL]\n";
             for (int i = 0; i < 200000; ++i) o << "key" << i << " = value " << i << "\n";
         }},
        {"100,000 sections",
         [](std::ostream& o) {
             for (int i = 0; i < 100000; ++i) o << "[s" << i << "]\nk = v\n\n";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        {
            std::ofstream o(file_, std::ios::binary);
            c.write(o);
        }
        const auto started = std::chrono::steady_clock::now();
        ConfigManager config(file_.string());
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_FALSE(fs::exists(dir_ / "config.cfg.broken"));
        // About 0.4 s in a release build now, a few seconds with sanitizers.
        EXPECT_LT(took, 8.0);
    }
}

}  // namespace
