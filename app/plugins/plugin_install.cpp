// Installing plug-ins: a single script copied, or a ZIP or tar archive
// unpacked, into the plug-ins folder. Archives come from anywhere, so every
// member is checked before anything is written: it must land inside the
// folder, by its path and, for a link, by its target, and never through a
// link; what an archive may unpack is capped.
#include "app/plugins/plugin_manager.h"

#include "app/document/row_identity.h"
#include "app/settings/config_manager.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace vestrel {

namespace {

const std::string kPrefix = "[PluginManager] ";

using ArchivePtr = std::unique_ptr<archive, int (*)(archive*)>;

std::string archive_error(archive* a, const std::string& what) {
    const char* msg = archive_error_string(a);
    return what + ": " + (msg ? msg : "damaged archive");
}

// The member's path inside the folder, or nothing when it is absolute,
// climbs out with "..", or names nothing.
std::optional<fs::path> safe_relative(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
    fs::path p(name);
    if (p.has_root_name() || p.has_root_directory()) return std::nullopt;
    fs::path out;
    for (const fs::path& part : p) {
        const std::string s = part.string();
        if (s == "..") return std::nullopt;
        if (s.empty() || s == ".") continue;
        out /= part;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

// True when the link at `rel` with `target` stays in the folder: a relative
// target that, read from the link's own folder, never climbs above the root.
bool link_target_inside(const fs::path& rel, const std::string& target) {
    if (target.empty() || target.front() == '/') return false;
    fs::path t(target);
    if (t.has_root_name() || t.has_root_directory()) return false;
    auto depth = std::distance(rel.parent_path().begin(), rel.parent_path().end());
    for (const fs::path& part : t) {
        const std::string s = part.string();
        if (s == "..") {
            if (--depth < 0) return false;
        } else if (!s.empty() && s != ".") {
            ++depth;
        }
    }
    return true;
}

// True when no folder on the way from root to rel's parent is a link or a
// file: writing there cannot leave the folder.
bool parents_are_plain_folders(const fs::path& root, const fs::path& rel) {
    fs::path at = root;
    for (const fs::path& part : rel.parent_path()) {
        at /= part;
        std::error_code ec;
        fs::file_status st = fs::symlink_status(at, ec);
        if (ec || !fs::exists(st)) return true;  // made below, as a folder
        if (fs::is_symlink(st) || !fs::is_directory(st)) return false;
    }
    return true;
}

// Takes away whatever is at `to` unless it is a plain file (a link there
// would send the write elsewhere).
void clear_target(const fs::path& to) {
    std::error_code ec;
    fs::file_status st = fs::symlink_status(to, ec);
    if (ec || !fs::exists(st) || fs::is_regular_file(st)) return;
    if (fs::is_directory(st)) throw std::runtime_error("cannot replace the folder " + to.string() + " with a file");
    fs::remove(to);
}

void set_mode(const fs::path& to, mode_t mode) {
    std::error_code ec;
    // Read and write bits only: no set-user-id from an archive.
    fs::permissions(to, static_cast<fs::perms>(mode & 0777) | fs::perms::owner_read | fs::perms::owner_write, ec);
}

struct Extraction {
    fs::path root;
    std::vector<std::string> installed;
    std::uint64_t total = 0;
};

void skip(const std::string& name, const std::string& why) {
    plugin_log(kPrefix + "Skipped " + python_str_repr(name) + ": " + why);
}

void note_installed(Extraction& x, const std::string& name) {
    if (name.size() < 3 || name.compare(name.size() - 3, 3, ".py") != 0 || name.rfind("__", 0) == 0) return;
    x.installed.push_back(fs::path(name).stem().string());
}

void write_member_data(archive* a, Extraction& x, const fs::path& to, const std::string& name) {
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + to.string() + ": " + std::strerror(errno));
    std::uint64_t written = 0;
    const void* buf = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        int r = archive_read_data_block(a, &buf, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) {
            out.close();
            throw std::runtime_error(archive_error(a, "cannot read " + name));
        }
        // Sparse members report holes through the offset.
        const std::uint64_t end = static_cast<std::uint64_t>(offset) + size;
        if (end > PluginManager::kMaxMemberBytes ||
            x.total + (end - std::min(end, written)) > PluginManager::kMaxArchiveBytes) {
            out.close();
            std::error_code ec;
            fs::remove(to, ec);
            throw std::runtime_error("the member " + python_str_repr(name) + " unpacks to more than the " +
                                     std::to_string(PluginManager::kMaxMemberBytes >> 20) + " MB allowed per file (" +
                                     std::to_string(PluginManager::kMaxArchiveBytes >> 20) +
                                     " MB per archive); installation stopped");
        }
        if (static_cast<std::uint64_t>(offset) != written) out.seekp(offset);
        out.write(static_cast<const char*>(buf), static_cast<std::streamsize>(size));
        if (!out) throw std::runtime_error("cannot write " + to.string());
        x.total += end - std::min(end, written);
        written = std::max(written, end);
    }
    out.close();
    if (!out) throw std::runtime_error("cannot write " + to.string());
}

// Reads every member of an opened archive into the folder.
void extract(archive* a, Extraction& x) {
    archive_entry* entry = nullptr;
    std::size_t count = 0;
    for (;;) {
        int r = archive_read_next_header(a, &entry);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) throw std::runtime_error(archive_error(a, "damaged archive"));
        if (++count > PluginManager::kMaxMembers)
            throw std::runtime_error("the archive holds more than " + std::to_string(PluginManager::kMaxMembers) +
                                     " members; installation stopped");
        const char* raw = archive_entry_pathname_utf8(entry);
        if (!raw) raw = archive_entry_pathname(entry);
        const std::string name = raw ? raw : "";
        std::optional<fs::path> rel = safe_relative(name);
        if (!rel) {
            skip(name, "its path leads outside the plug-ins folder");
            continue;
        }
        if (!parents_are_plain_folders(x.root, *rel)) {
            skip(name, "it would be written through a link");
            continue;
        }
        const fs::path to = x.root / *rel;
        const mode_t type = archive_entry_filetype(entry);
        const char* hard = archive_entry_hardlink(entry);
        if (hard) {
            // A hard link becomes a copy of a member already written here.
            std::optional<fs::path> target = safe_relative(hard);
            std::error_code ec;
            if (!target || !parents_are_plain_folders(x.root, *target) ||
                !fs::is_regular_file(fs::symlink_status(x.root / *target, ec))) {
                skip(name, "its link target leads outside the plug-ins folder");
                continue;
            }
            fs::create_directories(to.parent_path());
            clear_target(to);
            if (fs::equivalent(x.root / *target, to, ec)) continue;
            fs::copy_file(x.root / *target, to, fs::copy_options::overwrite_existing);
            note_installed(x, name);
            continue;
        }
        if (type == AE_IFDIR) {
            std::error_code ec;
            fs::file_status st = fs::symlink_status(to, ec);
            if (fs::is_symlink(st)) fs::remove(to);
            fs::create_directories(to);
            continue;
        }
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (!target || !link_target_inside(*rel, target)) {
                skip(name, "its link target leads outside the plug-ins folder");
                continue;
            }
            fs::create_directories(to.parent_path());
            std::error_code ec;
            if (fs::is_directory(fs::symlink_status(to, ec))) {
                skip(name, "a folder of that name is in the way");
                continue;
            }
            fs::remove(to, ec);
            fs::create_symlink(target, to);
            note_installed(x, name);
            continue;
        }
        if (type != AE_IFREG) {
            skip(name, "it is not a file, folder or link");
            continue;
        }
        fs::create_directories(to.parent_path());
        clear_target(to);
        write_member_data(a, x, to, name);
        set_mode(to, archive_entry_perm(entry));
        note_installed(x, name);
    }
}

std::vector<std::string> extract_archive(const std::string& filepath, const fs::path& root, bool zip) {
    ArchivePtr a(archive_read_new(), archive_read_free);
    if (!a) throw std::runtime_error("out of memory");
    if (zip) {
        archive_read_support_format_zip(a.get());
    } else {
        archive_read_support_format_tar(a.get());
        archive_read_support_format_gnutar(a.get());
        archive_read_support_filter_none(a.get());
        archive_read_support_filter_gzip(a.get());
        archive_read_support_filter_bzip2(a.get());
        archive_read_support_filter_xz(a.get());
    }
    if (archive_read_open_filename(a.get(), filepath.c_str(), 64 * 1024) != ARCHIVE_OK)
        throw std::runtime_error(archive_error(a.get(), "cannot open " + filepath));
    Extraction x;
    x.root = root;
    extract(a.get(), x);
    return x.installed;
}

}  // namespace

std::vector<std::string> PluginManager::_install_plugin_file(const std::string& filepath) {
    const fs::path src(filepath);
    const std::string base = src.filename().string();
    std::string ext;
    if (std::size_t dot = base.rfind('.'); dot != std::string::npos) {
        ext = base.substr(dot);
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    }
    const bool py = ext == ".py", zip = ext == ".zip", tar = ext == ".tar" || ext == ".gz" || ext == ".tgz";
    if (!py && !zip && !tar) throw std::runtime_error(kPrefix + "Unsupported format: " + filepath);
    const fs::path root(plugin_path);
    fs::create_directories(root);
    if (py) {
        const fs::path dest = root / base;
        clear_target(dest);
        fs::copy_file(src, dest, fs::copy_options::overwrite_existing);
        fs::permissions(dest, fs::status(src).permissions());
        plugin_log(kPrefix + "Copied plugin: " + dest.string());
        return {dest.stem().string()};
    }
    std::vector<std::string> names = extract_archive(filepath, root, zip);
    plugin_log(kPrefix + (zip ? "Extracted ZIP: " : "Extracted TAR: ") + filepath);
    return names;
}

bool PluginManager::install_chosen_file(const std::string& path, const std::function<void()>& on_complete) {
    try {
        std::vector<std::string> installed = _install_plugin_file(path);
        available_plugins = scan_plugins();
        plugin_log(kPrefix + "Plugins updated after import: " + python_list_repr(available_plugins.keys()));
        std::vector<std::string> enabled = config->get_enabled_plugins();
        std::set<std::string> names(enabled.begin(), enabled.end());
        names.insert(installed.begin(), installed.end());
        config->set_enabled_plugins(std::vector<std::string>(names.begin(), names.end()));
        if (on_complete) on_complete();
        return true;
    } catch (const std::exception& e) {
        plugin_log(kPrefix + "Error importing " + path + ": " + e.what());
        return false;
    }
}

}  // namespace vestrel
