// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings/paths_module.h"

#include <gtest/gtest.h>

#include "tests/settings/test_home.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <vector>

namespace fs = std::filesystem;
using namespace vestrel;

namespace {

// One fake machine and the three folders expected on it. An absent variable is left out of env,
// while one set to nothing is present with an empty string; the two are separate rows.
struct FolderCase {
    const char* label;
    std::string system;
    std::map<std::string, std::string> env;
    std::optional<fs::path> storage;
    fs::path data, plugins, cache;
};

std::ostream& operator<<(std::ostream& os, const FolderCase& c) { return os << c.label; }

// Builds the environment from the case alone, with a fixed home of /home/u, so results don't
// depend on the machine running the tests. The label and expected folders are not read here, which
// lets other tests leave them empty.
PlatformEnv make_env(const FolderCase& c) {
    PlatformEnv env;
    env.system = c.system;
    env.home = "/home/u";
    env.android_storage = c.storage;
    // The lambda keeps its own copy of the map, so the returned environment stays usable after the
    // case it was built from is gone.
    auto vars = c.env;
    env.getenv = [vars](const std::string& name) -> std::optional<std::string> {
        auto it = vars.find(name);
        // Unset is reported as nullopt, unlike a variable set to "", which is returned as an empty
        // string. The rows with empty variables rely on this difference to reach the code's own
        // handling of them.
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
    return env;
}

class FolderTable : public ::testing::TestWithParam<FolderCase> {};

TEST_P(FolderTable, DataPluginsAndCacheFolders) {
    const FolderCase& c = GetParam();
    const PlatformEnv env = make_env(c);
    EXPECT_EQ(user_data_dir_for(env), c.data);
    EXPECT_EQ(plugins_dir_for(env), c.plugins);
    EXPECT_EQ(cache_dir_for(env), c.cache);
}

const fs::path H = "/home/u";

// Each system has its own rule for every folder. Windows takes data and plugins from APPDATA but
// the cache from LOCALAPPDATA, and Linux uses a separate XDG variable for each of the three.
// "Java" uses the storage folder when there is one and otherwise the dot folder in the home. The
// FreeBSD row sets both an XDG variable and a storage folder and still expects /home/u/.Vestrel,
// which shows that neither counts on an unlisted system.
INSTANTIATE_TEST_SUITE_P(
    PerSystem, FolderTable,
    ::testing::Values(FolderCase{"windows_with_appdata",
                                 "Windows",
                                 {{"APPDATA", "/w/Roaming"}, {"LOCALAPPDATA", "/w/Local"}},
                                 std::nullopt,
                                 fs::path("/w/Roaming") / "Vestrel",
                                 fs::path("/w/Roaming") / "Vestrel" / "plugins",
                                 fs::path("/w/Local") / "Vestrel" / "Cache"},
                      FolderCase{"windows_without_appdata",
                                 "Windows",
                                 {},
                                 std::nullopt,
                                 H / "Vestrel",
                                 H / "Vestrel" / "plugins",
                                 H / "Vestrel" / "Cache"},
                      // An empty variable would otherwise make the folder relative to the current folder.
                      FolderCase{"windows_empty_appdata",
                                 "Windows",
                                 {{"APPDATA", ""}, {"LOCALAPPDATA", ""}},
                                 std::nullopt,
                                 H / "Vestrel",
                                 H / "Vestrel" / "plugins",
                                 H / "Vestrel" / "Cache"},
                      FolderCase{"darwin_ignores_xdg",
                                 "Darwin",
                                 {{"XDG_CONFIG_HOME", "/x"}, {"APPDATA", "/a"}},
                                 std::nullopt,
                                 H / "Library" / "Application Support" / "Vestrel",
                                 H / "Library" / "Application Support" / "Vestrel" / "plugins",
                                 H / "Library" / "Caches" / "Vestrel"},
                      FolderCase{"linux_with_xdg",
                                 "Linux",
                                 {{"XDG_CONFIG_HOME", "/c"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CACHE_HOME", "/k"}},
                                 std::nullopt,
                                 fs::path("/c") / "Vestrel",
                                 fs::path("/d") / "Vestrel" / "plugins",
                                 fs::path("/k") / "Vestrel"},
                      FolderCase{"linux_without_xdg",
                                 "Linux",
                                 {},
                                 std::nullopt,
                                 H / ".config" / "Vestrel",
                                 H / ".local" / "share" / "Vestrel" / "plugins",
                                 H / ".cache" / "Vestrel"},
                      FolderCase{"linux_empty_xdg",
                                 "Linux",
                                 {{"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", ""}, {"XDG_CACHE_HOME", ""}},
                                 std::nullopt,
                                 H / ".config" / "Vestrel",
                                 H / ".local" / "share" / "Vestrel" / "plugins",
                                 H / ".cache" / "Vestrel"},
                      FolderCase{"android_with_storage",
                                 "Java",
                                 {},
                                 fs::path("/data/app"),
                                 fs::path("/data/app") / "Vestrel",
                                 fs::path("/data/app") / "Vestrel" / "plugins",
                                 fs::path("/data/app") / "Vestrel" / "cache"},
                      FolderCase{"android_without_storage",
                                 "Java",
                                 {},
                                 std::nullopt,
                                 H / ".Vestrel",
                                 H / ".Vestrel" / "plugins",
                                 H / ".Vestrel" / "cache"},
                      FolderCase{"other_system",
                                 "FreeBSD",
                                 {{"XDG_CONFIG_HOME", "/c"}},
                                 fs::path("/ignored"),
                                 H / ".Vestrel",
                                 H / ".Vestrel" / "plugins",
                                 H / ".Vestrel" / "cache"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(FolderNames, AppNameIsTheFolderName) {
    FolderCase c{"", "Linux", {}, std::nullopt, {}, {}, {}};
    const PlatformEnv env = make_env(c);
    // The second argument replaces the default Vestrel in the path; the rest of the path stays as
    // in the linux_without_xdg row.
    EXPECT_EQ(user_data_dir_for(env, "Other"), H / ".config" / "Other");
    EXPECT_EQ(plugins_dir_for(env, "Other"), H / ".local" / "share" / "Other" / "plugins");
    FolderCase o{"", "SunOS", {}, std::nullopt, {}, {}, {}};
    // An unlisted system puts the dot before the given name, so Other becomes
    // /home/u/.Other/cache, whereas the Linux paths above use the name without a dot.
    EXPECT_EQ(cache_dir_for(make_env(o), "Other"), H / ".Other" / "cache");
}

// The real lookups run against the per-test HOME and XDG_* folders that CTest sets.
class RealFolders : public ::testing::Test {
protected:
    // A fatal failure inside the helper only returns from the helper. The wrapper passes it on to
    // SetUp, and gtest then skips the test body, so no test runs against a home that was not
    // reset.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(test::reset_test_home(home_)); }
    fs::path home_;
};

TEST_F(RealFolders, LookupsCreateOnlyThePluginsFolder) {
    const fs::path data = get_user_data_dir();
    EXPECT_EQ(data, fs::path(std::getenv("XDG_CONFIG_HOME")) / "Vestrel");
    EXPECT_EQ(get_config_file(), data / "config.cfg");
    // Asking for a path must not create it. This check has to come before get_plugins_dir, the one
    // lookup here that does create its folder.
    EXPECT_FALSE(fs::exists(data));
    EXPECT_FALSE(fs::exists(get_cache_dir()));

    const fs::path plugins = get_plugins_dir();
    EXPECT_EQ(plugins, fs::path(std::getenv("XDG_DATA_HOME")) / "Vestrel" / "plugins");
    EXPECT_TRUE(fs::is_directory(plugins));
    EXPECT_EQ(get_plugins_dir(), plugins);  // an existing folder is no error
    // Plugins lie under XDG_DATA_HOME and settings under XDG_CONFIG_HOME, so making the first
    // folder must not bring the second into being.
    EXPECT_FALSE(fs::exists(data));
}

TEST_F(RealFolders, PluginsFolderThatCannotBeMadeIsNoCrash) {
    // A plain file where the data base should be: the folder cannot be made.
    const std::string saved = std::getenv("XDG_DATA_HOME");
    const fs::path blocker = home_ / "not-a-folder";
    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // variable points at it.
    std::ofstream(blocker) << "x";
    // From here until the variable is restored, the checks are EXPECT and not ASSERT: a failing
    // ASSERT would leave the test early and keep the changed value for later tests in the same
    // process.
    setenv("XDG_DATA_HOME", blocker.c_str(), 1);
    fs::path plugins;
    EXPECT_NO_THROW(plugins = get_plugins_dir());
    // The path is still returned when the folder can't be made, so a caller can't take a returned
    // path as proof that the folder exists.
    EXPECT_EQ(plugins, blocker / "Vestrel" / "plugins");
    // A path below a plain file counts as not found, so exists returns false here and does not
    // throw.
    EXPECT_FALSE(fs::exists(plugins));
    EXPECT_THROW(ensure_dir(plugins), fs::filesystem_error);  // the reason is still there to report
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
}

TEST_F(RealFolders, EnsureDirCreatesParentsAndReportsFailure) {
    const fs::path deep = home_ / "a" / "b" / "c";
    EXPECT_EQ(ensure_dir(deep), deep);
    EXPECT_TRUE(fs::is_directory(deep));
    // A second call on a folder that already exists returns the same path and is no error.
    EXPECT_EQ(ensure_dir(deep), deep);

    const fs::path file = home_ / "plain-file";
    std::ofstream(file) << "x";
    // Two ways to fail: here the path itself is taken by a plain file, and in the next check a
    // parent is one. Both must throw, in contrast to get_plugins_dir, which hides the failure.
    EXPECT_THROW(ensure_dir(file), fs::filesystem_error);
    EXPECT_THROW(ensure_dir(file / "below"), fs::filesystem_error);
}

}  // namespace

// The log folder: XDG's state folder on Linux, an empty variable counting as unset.
TEST(StateFolder, PerSystem) {
    struct Case {
        std::string system;
        std::map<std::string, std::string> env;
        fs::path expected;
    };
    // The order of the last two parts differs by system: Windows gives /w/Local/Vestrel/Logs,
    // Darwin /home/u/Library/Logs/Vestrel. The Darwin row also sets XDG_STATE_HOME to show that it
    // has no effect there.
    const std::vector<Case> cases = {
        {"Linux", {{"XDG_STATE_HOME", "/s"}}, fs::path("/s") / "Vestrel"},
        {"Linux", {{"XDG_STATE_HOME", ""}}, H / ".local" / "state" / "Vestrel"},
        {"Linux", {}, H / ".local" / "state" / "Vestrel"},
        {"Windows", {{"LOCALAPPDATA", "/w/Local"}}, fs::path("/w/Local") / "Vestrel" / "Logs"},
        {"Darwin", {{"XDG_STATE_HOME", "/s"}}, H / "Library" / "Logs" / "Vestrel"},
    };
    for (const Case& c : cases) {
        // Wrapped in a FolderCase only to reuse make_env; the three folders stay empty because the
        // expected path comes from c.
        FolderCase f{"state", c.system, c.env, std::nullopt, {}, {}, {}};
        EXPECT_EQ(state_dir_for(make_env(f)), c.expected) << c.system;
    }
}
