// SPDX-License-Identifier: GPL-3.0-or-later
// Installing plug-ins from files the test makes: each accepted format, the
// names that get enabled, the lines printed, and archives built to attack
// the plug-ins folder (they must never write outside it, nor without limit).
#include <pybind11/embed.h>

#include "tests/plugins/plugin_test_support.h"

#include "app/plugins/plugin_manager.h"
#include "app/settings/config_manager.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <clocale>
#include <set>
#include <sys/stat.h>

using namespace vestrel;
using namespace vestrel::test;

namespace {

// The expected lines are built on this prefix, and the parsing of "Skipped" lines below counts
// from its 16 characters.
const std::string P = "[PluginManager] ";

// One member of an archive the test writes.
struct Member {
    // The cases fill these fields by position, so their order matters. A hard link, for example,
    // is written {"copy.py", "", AE_IFREG, "", "a.py"}: no data, no symlink target, then the hard
    // link target.
    std::string name;
    std::string data;           // file contents (regular files)
    mode_t type = AE_IFREG;     // AE_IFREG, AE_IFDIR, AE_IFLNK, AE_IFCHR, AE_IFIFO
    std::string link = {};      // symlink target
    // A non-empty target makes the member a link without contents, although its type stays
    // AE_IFREG.
    std::string hardlink = {};  // hard link target
    std::uint64_t zeros = 0;    // this many zero bytes instead of data
    // Not used for folders, which write_archive() gives 0755.
    mode_t perm = 0644;
};

fs::path work_dir() {
    fs::path d = fs::path(std::getenv("HOME")) / "archives";
    fs::create_directories(d);
    return d;
}

// Container and compression in one value: Zip selects the zip writer, the other four a tar with at
// most one compression filter.
enum class Format { Zip, Tar, TarGz, TarBz2, TarXz };

// Members are written in the order given, and some cases depend on it: a link has to come before
// the file that goes through it. Names and link targets are handed to libarchive as they stand,
// including "../" and absolute ones. Errors are recorded with EXPECT, so a failed write marks the
// test as failed but does not stop it.
fs::path write_archive(const std::string& file, Format format, const std::vector<Member>& members) {
    fs::path path = work_dir() / file;
    archive* a = archive_write_new();
    if (format == Format::Zip) {
        archive_write_set_format_zip(a);
    } else {
        archive_write_set_format_pax_restricted(a);
        // Filters have to be added before the archive is opened, since libarchive refuses changes
        // to the set-up afterwards.
        if (format == Format::TarGz) archive_write_add_filter_gzip(a);
        if (format == Format::TarBz2) archive_write_add_filter_bzip2(a);
        if (format == Format::TarXz) archive_write_add_filter_xz(a);
    }
    EXPECT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK) << archive_error_string(a);
    for (const Member& m : members) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, m.name.c_str());
        archive_entry_set_filetype(e, m.type);
        archive_entry_set_perm(e, m.type == AE_IFDIR ? 0755 : m.perm);
        if (!m.link.empty()) archive_entry_set_symlink(e, m.link.c_str());
        if (!m.hardlink.empty()) archive_entry_set_hardlink(e, m.hardlink.c_str());
        // A hard link shares the contents of its target, so it gets size 0 and no data even though
        // it counts as a regular file.
        const bool has_data = m.type == AE_IFREG && m.hardlink.empty();
        // The size goes into the header ahead of the contents, so it has to equal what is written
        // below: zeros if that is set, otherwise the length of data.
        archive_entry_set_size(e, has_data ? static_cast<la_int64_t>(m.zeros ? m.zeros : m.data.size()) : 0);
        EXPECT_EQ(archive_write_header(a, e), ARCHIVE_OK) << m.name << ": " << archive_error_string(a);
        if (has_data && m.zeros) {
            // One block of 1 MiB is written again and again, so a member of 1 GiB takes 1024
            // rounds and not a gigabyte of memory. The min() shortens the last round when the size
            // is no multiple of the block.
            const std::string block(1 << 20, '\0');
            for (std::uint64_t left = m.zeros; left;) {
                std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
                archive_write_data(a, block.data(), n);
                left -= n;
            }
        } else if (has_data) {
            archive_write_data(a, m.data.data(), m.data.size());
        }
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return path;
}

// A small script that the manager accepts: a name, a constructor taking config_manager, and
// get_functions(). Copies of it share the display name 'p', so the tests here tell them apart by
// file stem.
const std::string kScript =
    "class P:\n    name = 'p'\n    def __init__(self, config_manager):\n        pass\n"
    "    def get_functions(self):\n        return []\nplugin_class = P\n";

// For lists whose order follows the folder walk, which the file system decides. Duplicates
// collapse, so this does not show whether a name came twice.
std::set<std::string> as_set(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }

// Every file under dir, relative, with links shown as "name -> target".
std::set<std::string> tree(const fs::path& dir) {
    std::set<std::string> out;
    // The iterator does not descend into links to folders by default, so a link is listed as one
    // entry without its target's contents.
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = it->path().lexically_relative(dir).string();
        // Links are tested first because is_directory() follows them: "alias -> real" would
        // otherwise be listed as "alias/".
        if (it->is_symlink()) out.insert(rel + " -> " + fs::read_symlink(it->path()).string());
        else if (it->is_directory()) out.insert(rel + "/");
        else out.insert(rel);
    }
    return out;
}

// ---- each accepted format ----

struct FormatCase {
    // Becomes part of the test's name, so it has to be unique and made of letters, digits and
    // underscores, as GoogleTest demands.
    std::string label;
    std::string file;
    Format format;
};

class InstallFormats : public testing::TestWithParam<FormatCase> {};

// The members cover a folder with an entry of its own (lib/), one that exists merely through a
// file's path (pkg/), a helper whose name begins with "__", a file that is no script, and one with
// the executable bit.
TEST_P(InstallFormats, ExtractsEveryMemberAndEnablesTheScripts) {
    const FormatCase& c = GetParam();
    const fs::path dir = install_plugins({});
    const fs::path file = write_archive(c.file, c.format,
                                        {{"a.py", kScript},
                                         {"lib/", "", AE_IFDIR},
                                         {"lib/b.py", kScript},
                                         {"__init__.py", "# helper\n"},
                                         {"pkg/__x.py", kScript},
                                         {"readme.txt", "hello\n"},
                                         {"tool.py", kScript, AE_IFREG, "", "", 0, 0755}});
    // Neither name has a file in the folder. Both must still be enabled afterwards, because an
    // install adds to the list and does not rebuild it.
    auto cfg = fresh_config({"kept", "other"});
    PluginManager pm(cfg.get());
    int completed = 0;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(pm.install_chosen_file(file.string(), [&] { ++completed; }));
    std::vector<std::string> lines = captured_lines();
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(tree(dir), (std::set<std::string>{"a.py", "lib/", "lib/b.py", "__init__.py", "pkg/", "pkg/__x.py",
                                                "readme.txt", "tool.py"}));
    EXPECT_EQ(read_text(dir / "lib" / "b.py"), kScript);
    EXPECT_EQ(fs::status(dir / "tool.py").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    const bool zip = c.format == Format::Zip;
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], P + (zip ? "Extracted ZIP: " : "Extracted TAR: ") + file.string());
    // The scan's own order is the file system's; the line lists it.
    std::string listed = P + "Plugins updated after import: [";
    const std::vector<std::string> keys = pm.available_plugins.keys();
    // Builds the text of a Python list: the keys a and b give 'a', 'b' between the brackets.
    for (std::size_t i = 0; i < keys.size(); ++i) listed += (i ? ", '" : "'") + keys[i] + "'";
    EXPECT_EQ(lines[1], listed + "]");
    // pkg/__x.py is installed (its path does not begin with "__") but never scanned.
    EXPECT_EQ(as_set(keys), (std::set<std::string>{"a", "b", "tool"}));
    EXPECT_EQ(as_set(cfg->get_enabled_plugins()), (std::set<std::string>{"kept", "other", "a", "b", "__x", "tool"}));
}

INSTANTIATE_TEST_SUITE_P(Archives, InstallFormats,
                         testing::Values(FormatCase{"zip", "plugins.zip", Format::Zip},
                                         FormatCase{"tar", "plugins.tar", Format::Tar},
                                         FormatCase{"tar_gz", "plugins.tar.gz", Format::TarGz},
                                         FormatCase{"tgz", "plugins.tgz", Format::TarGz},
                                         // Compression is found by content, not by name.
                                         FormatCase{"bzip2_named_tar", "bz.tar", Format::TarBz2},
                                         FormatCase{"xz_named_tgz", "xz.tgz", Format::TarXz}),
                         [](const testing::TestParamInfo<FormatCase>& info) { return info.param.label; });

TEST(InstallScript, CopiesWithPermissionsAndReplacesWithoutAsking) {
    const fs::path dir = install_plugins({});
    const fs::path src = work_dir() / "mine.py";
    // The temporary stream closes at the end of the statement, so the contents are on disk before
    // the install reads them.
    std::ofstream(src) << kScript;
    // Mode 0740 is unlike the usual mode of a new file, so finding it on the copy shows that it
    // came from the source.
    fs::permissions(src, fs::perms::owner_all | fs::perms::group_read);
    std::ofstream(dir / "mine.py") << "old\n";
    auto cfg = fresh_config({});
    PluginManager pm(cfg.get());
    testing::internal::CaptureStdout();
    EXPECT_EQ(pm._install_plugin_file(src.string()), std::vector<std::string>{"mine"});
    EXPECT_EQ(captured_lines(), std::vector<std::string>{P + "Copied plugin: " + (dir / "mine.py").string()});
    EXPECT_EQ(read_text(dir / "mine.py"), kScript);
    EXPECT_EQ(fs::status(dir / "mine.py").permissions(), fs::perms::owner_all | fs::perms::group_read);

    // Capitals: copied under its own name, never run by a scan.
    const fs::path caps = work_dir() / "LOUD.PY";
    std::ofstream(caps) << kScript;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(pm.install_chosen_file(caps.string()));
    captured_lines();
    EXPECT_TRUE(fs::exists(dir / "LOUD.PY"));
    EXPECT_FALSE(pm.available_plugins.contains("LOUD"));
    // The name is enabled although the scan has no entry for it: the list takes the stem of the
    // copied file, not the result of the scan.
    EXPECT_EQ(as_set(cfg->get_enabled_plugins()), (std::set<std::string>{"LOUD"}));
}

// Archives strip set-user-id and set-group-id bits; a single script does too,
// and a script whose name holds control characters is refused.
TEST(InstallScript, NoSpecialModeBitsAndNoControlCharacters) {
    const fs::path dir = install_plugins({});
    const fs::path src = work_dir() / "special.py";
    std::ofstream(src) << kScript;
    ASSERT_EQ(chmod(src.c_str(), 06755), 0);
    auto cfg = fresh_config({});
    PluginManager pm(cfg.get());
    testing::internal::CaptureStdout();
    EXPECT_EQ(pm._install_plugin_file(src.string()), std::vector<std::string>{"special"});
    captured_lines();
    struct stat st {};
    ASSERT_EQ(lstat((dir / "special.py").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);

    const fs::path odd = work_dir() / "two\nlines\x1b[2J.py";
    std::ofstream(odd) << kScript;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(pm.install_chosen_file(odd.string()));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, P + "Error importing " + (work_dir() / "two\\nlines\\x1b[2J.py").string() +
                       ": the file name holds control characters\n");
    EXPECT_EQ(tree(dir), std::set<std::string>{"special.py"});
    EXPECT_TRUE(cfg->get_enabled_plugins().empty());
}

TEST(InstallScript, RefusedFilesChangeNothing) {
    const fs::path dir = install_plugins({});
    const fs::path plain_gz = work_dir() / "notatar.gz";
    {
        // A gzip stream that holds no tar archive.
        archive* a = archive_write_new();
        // The raw format writes the bytes of its single entry without any container, so unpacking
        // the gzip layer gives plain text.
        archive_write_set_format_raw(a);
        archive_write_add_filter_gzip(a);
        archive_write_open_filename(a, plain_gz.c_str());
        archive_entry* e = archive_entry_new();
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_pathname(e, "x");
        archive_write_header(a, e);
        archive_write_data(a, "just text\n", 10);
        archive_entry_free(e);
        archive_write_close(a);
        archive_write_free(a);
    }
    const fs::path none = work_dir() / "noextension";
    const fs::path other = work_dir() / "plugin.rar";
    // The contents are a valid script, so these two files can be refused for their names alone.
    std::ofstream(none) << kScript;
    std::ofstream(other) << kScript;
    const fs::path damaged = work_dir() / "damaged.zip";
    std::ofstream(damaged) << "PK\x03\x04 not really";
    for (const fs::path& f : {none, other, plain_gz, damaged, work_dir() / "missing.py"}) {
        auto cfg = fresh_config({"x"});
        PluginManager pm(cfg.get());
        bool completed = false;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(pm.install_chosen_file(f.string(), [&] { completed = true; }));
        std::vector<std::string> lines = captured_lines();
        // ASSERT and not EXPECT, because the next lines read lines[0].
        ASSERT_EQ(lines.size(), 1u) << f;
        EXPECT_EQ(lines[0].rfind(P + "Error importing " + f.string() + ": ", 0), 0u) << lines[0];
        if (f == none || f == other) {
            // The prefix comes twice: the error text carries its own, and the line that reports it
            // adds another.
            EXPECT_EQ(lines[0], P + "Error importing " + f.string() + ": " + P + "Unsupported format: " + f.string());
        }
        EXPECT_FALSE(completed);
        EXPECT_EQ(cfg->get_enabled_plugins(), std::vector<std::string>{"x"});
        EXPECT_TRUE(tree(dir).empty()) << f;
    }
}

// ---- archives made to attack the folder ----

struct HostileCase {
    std::string label;
    Format format;
    std::vector<Member> members;
    std::set<std::string> tree_after;  // what the plug-ins folder holds afterwards
    std::vector<std::string> skipped;  // members reported as skipped, in order
    bool refused = false;              // the archive fails ("Error importing")
};

// GoogleTest prints the parameter of a failed test with this; without it the struct would be shown
// as raw bytes.
std::ostream& operator<<(std::ostream& os, const HostileCase& c) { return os << c.label; }

class HostileArchives : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileArchives, NothingLandsOutsideTheFolder) {
    const HostileCase& c = GetParam();
    const fs::path dir = install_plugins({});
    // A folder next to the plug-ins folder that the archives aim at.
    const fs::path outside = dir.parent_path() / "outside";
    fs::remove_all(outside);
    fs::create_directories(outside);
    const fs::path file = write_archive(c.label + (c.format == Format::Zip ? ".zip" : ".tar"), c.format, c.members);
    auto cfg = fresh_config({});
    PluginManager pm(cfg.get());
    testing::internal::CaptureStdout();
    const bool ok = pm.install_chosen_file(file.string());
    std::vector<std::string> lines = captured_lines();
    EXPECT_EQ(ok, !c.refused);
    EXPECT_TRUE(tree(outside).empty()) << "written outside: " << *tree(outside).begin();
    EXPECT_FALSE(fs::exists("/tmp/vestrel-escaped.py"));
    EXPECT_EQ(tree(dir), c.tree_after);
    std::vector<std::string> skipped;
    for (const std::string& line : lines)
        if (line.rfind(P + "Skipped '", 0) == 0)
            skipped.push_back(line.substr(P.size() + 9, line.find("':") - P.size() - 9));
    EXPECT_EQ(skipped, c.skipped);
    if (c.refused) {
        EXPECT_EQ(lines.back().rfind(P + "Error importing " + file.string() + ": ", 0), 0u);
    }
    // No control character reaches the terminal...
    for (const std::string& line : lines)
        EXPECT_FALSE(std::any_of(line.begin(), line.end(), [](char ch) { return ch >= 0 && ch < 0x20; }) ||
                     line.find("\xc2\x9b") != std::string::npos)
            << line;
    // ...nor config.cfg: what is enabled is exactly the scripts installed.
    std::set<std::string> stems;
    if (!c.refused) {
        for (std::string entry : c.tree_after) {
            entry = entry.substr(0, entry.find(" -> "));
            if (entry.size() > 3 && entry.compare(entry.size() - 3, 3, ".py") == 0 && entry.rfind("__", 0) != 0)
                stems.insert(fs::path(entry).stem().string());
        }
    }
    EXPECT_EQ(as_set(cfg->get_enabled_plugins()), stems);
    // Nothing is left of the folder the archive was unpacked into.
    for (const fs::directory_entry& e : fs::directory_iterator(dir.parent_path()))
        EXPECT_EQ(e.path().filename().string().rfind(".vestrel-install-", 0), std::string::npos) << e.path();
}

// 1,073,741,824 bytes. Zeros compress so well that the zip file itself stays small.
const std::uint64_t kGigabyte = std::uint64_t{1} << 30;

// 20 MiB of zeros and 15 hard links to it: a small file that unpacks to
// 320 MiB when each link is a copy.
std::vector<Member> hard_link_bomb() {
    std::vector<Member> m = {{"ok.py", kScript}, {"big.bin", "", AE_IFREG, "", "", 20 << 20}};
    for (int i = 0; i < 15; ++i) m.push_back({"copy" + std::to_string(i) + ".bin", "", AE_IFREG, "", "big.bin"});
    return m;
}

INSTANTIATE_TEST_SUITE_P(
    Safety, HostileArchives,
    testing::Values(
        HostileCase{"zip_slip",
                    Format::Zip,
                    {{"../outside/evil.py", kScript}, {"ok.py", kScript}, {"a/../../outside/x.py", kScript}},
                    {"ok.py"},
                    {"../outside/evil.py", "a/../../outside/x.py"}},
        HostileCase{"absolute_paths",
                    Format::Tar,
                    {{"/tmp/vestrel-escaped.py", kScript}, {"ok.py", kScript}},
                    {"ok.py"},
                    {"/tmp/vestrel-escaped.py"}},
        HostileCase{"symlink_then_file_through_it",
                    Format::Tar,
                    {{"lib", "", AE_IFLNK, "../outside"}, {"lib/evil.py", kScript}, {"ok.py", kScript}},
                    // The link is not made, so the file lands in a real folder inside.
                    {"lib/", "lib/evil.py", "ok.py"},
                    {"lib"}},
        HostileCase{"absolute_symlink",
                    Format::Tar,
                    {{"lib", "", AE_IFLNK, "/tmp"}, {"lib/vestrel-escaped.py", kScript}},
                    {"lib/", "lib/vestrel-escaped.py"},
                    {"lib"}},
        // A link that stays inside is kept, but nothing is written through it.
        HostileCase{"inside_symlink_is_kept_not_written_through",
                    Format::Tar,
                    {{"real/", "", AE_IFDIR}, {"alias", "", AE_IFLNK, "real"}, {"alias/x.py", kScript}},
                    {"real/", "alias -> real"},
                    {"alias/x.py"}},
        HostileCase{"hard_links",
                    Format::Tar,
                    {{"a.py", kScript},
                     {"copy.py", "", AE_IFREG, "", "a.py"},
                     {"steal.py", "", AE_IFREG, "", "../outside/secret"},
                     {"abs.py", "", AE_IFREG, "", "/etc/passwd"}},
                    {"a.py", "copy.py"},
                    {"steal.py", "abs.py"}},
        HostileCase{"device_files",
                    Format::Tar,
                    {{"dev", "", AE_IFCHR}, {"fifo", "", AE_IFIFO}, {"ok.py", kScript}},
                    {"ok.py"},
                    {"dev", "fifo"}},
        // An archive bomb: stopped at the cap, and nothing of it is left.
        HostileCase{"one_gigabyte_of_zeros",
                    Format::Zip,
                    {{"ok.py", kScript}, {"bomb.bin", "", AE_IFREG, "", "", kGigabyte}},
                    {},
                    {},
                    true},
        // Many members that each pass the cap of one file but not in all.
        HostileCase{"five_members_past_the_archive_cap",
                    Format::TarGz,
                    {{"ok.py", kScript},
                     {"1.bin", "", AE_IFREG, "", "", 60 << 20},
                     {"2.bin", "", AE_IFREG, "", "", 60 << 20},
                     {"3.bin", "", AE_IFREG, "", "", 60 << 20},
                     {"4.bin", "", AE_IFREG, "", "", 60 << 20},
                     {"5.bin", "", AE_IFREG, "", "", 60 << 20}},
                    {},
                    {},
                    true},
        // Hard links cost the archive nothing, their copies a lot: they count.
        HostileCase{"hard_link_bomb", Format::TarGz, hard_link_bomb(), {}, {}, true},
        // Each link looked at alone stays inside; the second follows the first
        // to the folder and climbs out of it.
        HostileCase{"chained_links_tar",
                    Format::Tar,
                    {{"d/", "", AE_IFDIR}, {"d/l1", "", AE_IFLNK, ".."}, {"l2", "", AE_IFLNK, "d/l1/.."}},
                    {"d/", "d/l1 -> .."},
                    {"l2"}},
        HostileCase{"chained_links_zip",
                    Format::Zip,
                    {{"d/", "", AE_IFDIR}, {"d/l1", "", AE_IFLNK, ".."}, {"l2", "", AE_IFLNK, "d/l1/.."}},
                    {"d/", "d/l1 -> .."},
                    {"l2"}},
        // The same links in the other order: the first points at nothing
        // yet when it is made, the second makes it lead out. The whole
        // archive is refused.
        HostileCase{
            "chained_links_made_backwards",
            Format::Tar,
            {{"ok.py", kScript}, {"l2", "", AE_IFLNK, "d/l1/.."}, {"d/", "", AE_IFDIR}, {"d/l1", "", AE_IFLNK, ".."}},
            {},
            {},
            true},
        // Links into the archive's own folders and files stay.
        HostileCase{"links_that_stay_inside",
                    Format::Tar,
                    {{"lib/", "", AE_IFDIR},
                     {"lib/b.py", kScript},
                     {"lib/up", "", AE_IFLNK, ".."},
                     {"b.py", "", AE_IFLNK, "lib/up/lib/b.py"},
                     {"later", "", AE_IFLNK, "lib/c.txt"},
                     {"lib/c.txt", "c\n"}},
                    {"lib/", "lib/b.py", "lib/up -> ..", "b.py -> lib/up/lib/b.py", "later -> lib/c.txt", "lib/c.txt"},
                    {}},
        // Names and link targets with control characters would reach the
        // terminal and config.cfg as they are.
        HostileCase{"control_characters",
                    Format::Tar,
                    {{"two\nlines.py", kScript},
                     {"tab\there.py", kScript},
                     {"clear\x1b[2J.py", kScript},
                     {"csi\xc2\x9b"
                      "31m.py",
                      kScript},
                     {"bell\x07/x.py", kScript},
                     {"ok.py", kScript},
                     {"linked.py", "", AE_IFLNK, "ok\n.py"},
                     {"hard.py", "", AE_IFREG, "", "ok.py\n"}},
                    {"ok.py"},
                    {"two\\nlines.py", "tab\\there.py", "clear\\x1b[2J.py", "csi\\x9b31m.py", "bell\\x07/x.py",
                     "linked.py", "hard.py"}}),
    [](const testing::TestParamInfo<HostileCase>& info) { return info.param.label; });

}  // namespace

int main(int argc, char** argv) {
    if (!in_test_home()) {
        std::fprintf(stderr, "Run this test through ctest: it replaces the plug-ins folder of HOME.\n");
        return 2;
    }
    // As the program does: names in archives are UTF-8 text to libarchive.
    std::setlocale(LC_ALL, "C.UTF-8");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
