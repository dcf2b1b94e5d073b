// SPDX-License-Identifier: GPL-3.0-or-later
// Plug-in installation from archives: any bytes, installed as a ZIP ("PK" at
// the start) or a tar file (plain or compressed) into a fresh plug-ins folder,
// either install or fail with an exception, and never write outside the
// folder: not by a member's path, not through a link that was already in the
// folder, not by a link left pointing out of it, nor past the size caps; a
// refused archive leaves the folder as it was, and no name written holds a
// control character.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "app/plugins/plugin_manager.h"
#include "app/settings/config_manager.h"

namespace fs = std::filesystem;
using namespace vestrel;

namespace {

fs::path g_base;  // the run's own folder: plugins/, outside/ and the archive
PluginManager* g_manager = nullptr;

constexpr std::string_view kKept = "outside the plug-ins folder\n";

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "plugin_install: %s\n", what.c_str());
    std::abort();
}

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool inside(const fs::path& p, const fs::path& root) {
    auto r = root.begin();
    for (auto i = p.begin(); r != root.end(); ++i, ++r)
        if (i == p.end() || *i != *r) return false;
    return true;
}

// A folder already holding what a user's folder may hold: a link to a folder
// outside it and a script that is a link to a file outside it.
void lay_out(const fs::path& run) {
    std::error_code ec;
    fs::remove_all(run, ec);
    fs::create_directories(run / "plugins");
    fs::create_directories(run / "outside");
    std::ofstream(run / "outside" / "kept.txt", std::ios::binary) << kKept;
    fs::create_directory_symlink("../outside", run / "plugins" / "elsewhere");
    fs::create_symlink("../outside/kept.txt", run / "plugins" / "linked.py");
}

bool has_control(const std::string& s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F) return true;
        if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(s[i + 1]) <= 0x9F)
            return true;
    }
    return false;
}

void check(const fs::path& run, bool refused) {
    const fs::path root = fs::canonical(run / "plugins");
    const fs::path outside = fs::canonical(run / "outside");
    for (const fs::directory_entry& e : fs::directory_iterator(run)) {
        const std::string n = e.path().filename().string();
        if (n != "plugins" && n != "outside" && n != "input.zip" && n != "input.tar")
            fail("something was written beside the plug-ins folder: " + n);
    }
    std::size_t outside_entries = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(outside)) {
        (void)e;
        ++outside_entries;
    }
    if (outside_entries != 1 || !fs::is_regular_file(fs::symlink_status(outside / "kept.txt")) ||
        read_all(outside / "kept.txt") != kKept)
        fail("the folder outside the plug-ins folder was changed");

    std::error_code ec;
    std::uint64_t total = 0;
    std::size_t entries = 0;
    // Through the folder's own links a link may lead outside; through nothing else.
    const bool own_links_kept = fs::read_symlink(root / "elsewhere", ec) == "../outside" ||
                                fs::read_symlink(root / "linked.py", ec) == "../outside/kept.txt";
    ec.clear();
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path p = it->path();
        const fs::file_status st = fs::symlink_status(p);
        ++entries;
        if (has_control(p.filename().string())) fail("a name with a control character was written: " + p.string());
        if (fs::is_symlink(st)) {
            const fs::path target = fs::read_symlink(p);
            const fs::path rel = p.lexically_relative(root);
            // The two links laid out before stay as they were, or are gone.
            if ((rel == "elsewhere" && target == "../outside") ||
                (rel == "linked.py" && target == "../outside/kept.txt"))
                continue;
            // Read from the link's own folder, the target stays inside...
            if (target.is_absolute() || !inside((p.parent_path() / target).lexically_normal(), root))
                fail("a link out of the folder was made: " + rel.string() + " -> " + target.string());
            // ...and followed, it ends there too (or where the folder's own links lead).
            std::error_code loop;
            const fs::path resolved = fs::weakly_canonical(p.parent_path() / target, loop);
            if (!loop && !inside(resolved, root) && !(own_links_kept && inside(resolved, outside)))
                fail("a link that leads out of the folder was made: " + rel.string() + " -> " + target.string());
            continue;
        }
        if (fs::is_regular_file(st)) {
            if (fs::file_size(p) > PluginManager::kMaxMemberBytes)
                fail("a member larger than the cap was written: " + p.string());
            total += fs::file_size(p);
            const fs::perms special = fs::perms::set_uid | fs::perms::set_gid | fs::perms::sticky_bit;
            if ((st.permissions() & special) != fs::perms::none) fail("a special mode bit was set: " + p.string());
        } else if (!fs::is_directory(st)) {
            fail("something that is not a file, folder or link was made: " + p.string());
        }
    }
    if (ec) fail("cannot walk the plug-ins folder: " + ec.message());
    if (total > PluginManager::kMaxArchiveBytes) fail("more than the archive cap was written");
    // A refused archive leaves only the two links laid out before.
    if (refused && (entries != 2 || fs::read_symlink(root / "elsewhere", ec) != "../outside" ||
                    fs::read_symlink(root / "linked.py", ec) != "../outside/kept.txt"))
        fail("a refused archive left something behind");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vestrel-fuzz-install-XXXXXX";
    if (!mkdtemp(pattern.data())) fail("cannot make a folder to install into");
    g_base = pattern;
    // The settings the manager reads and writes stay in the run's own home.
    const std::string home = (g_base / "home").string();
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    // Each skipped member prints a line: not into the fuzzer's log.
    if (!std::freopen("/dev/null", "w", stdout)) fail("cannot silence standard output");
    g_manager = new PluginManager();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path run = g_base / "run";
    lay_out(run);
    g_manager->plugin_path = (run / "plugins").string();
    const bool zip = size >= 2 && data[0] == 'P' && data[1] == 'K';
    const fs::path input = run / (zip ? "input.zip" : "input.tar");
    std::ofstream(input, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    bool refused = false;
    try {
        g_manager->_install_plugin_file(input.string());
    } catch (const std::exception&) {
        // A damaged or refused archive fails the installation: fine, as long
        // as it leaves nothing behind.
        refused = true;
    }
    check(run, refused);
    return 0;
}
