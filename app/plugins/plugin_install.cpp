// SPDX-License-Identifier: GPL-3.0-or-later
// Installing plug-ins: a single script copied, or a ZIP or tar archive
// unpacked, into the plug-ins folder. Archives come from anywhere, so:
// - everything is unpacked into a fresh folder beside the plug-ins folder
//   and moved into place only when the whole archive passed, so a refused
//   archive leaves nothing behind;
// - a member lands inside the folder by its path, never through a link, and
//   a link only where, followed through the links already there (the
//   folder's and the archive's own), it stays inside; once everything is
//   unpacked, every link is followed again over the final result;
// - every byte written counts against the caps, copies made for hard links
//   included, and a hard link may only name a file of the same archive;
// - names with control characters are refused: they would reach the
//   terminal and config.cfg as they are.
#include "app/plugins/plugin_manager.h"

#include "app/document/row_identity.h"
#include "app/settings/config_manager.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#include <stdlib.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace vestrel {

namespace {

const std::string kPrefix = "[PluginManager] ";

using ArchivePtr = std::unique_ptr<archive, int (*)(archive*)>;

// ---- names ----

// True when text holds a control character (C0, DEL, or C1 written in
// UTF-8): such a name can fake or hide lines on a terminal and in config.cfg.
bool has_control(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F) return true;
        if (c == 0xC2 && i + 1 < s.size()) {
            const unsigned char n = static_cast<unsigned char>(s[i + 1]);
            if (n >= 0x80 && n <= 0x9F) return true;
        }
    }
    return false;
}

// The line with its control characters written as escapes; lines without
// any (every ordinary one) stay as they are.
std::string printable(std::string_view line) {
    if (!has_control(line)) return std::string(line);
    std::string out;
    char buf[8];
    for (std::size_t i = 0; i < line.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else if (c == 0xC2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(line[i + 1]) <= 0x9F) {
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(line[++i]));
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void log_line(const std::string& line) { plugin_log(printable(line)); }

// libarchive can hold no text for an error and then gives a null pointer, which must not be added
// to a std::string.
std::string archive_error(archive* a, const std::string& what) {
    const char* msg = archive_error_string(a);
    return what + ": " + (msg ? msg : "damaged archive");
}

// The member's path inside the folder as its parts, or nothing when it is
// absolute, climbs out with "..", or names nothing.
std::optional<std::vector<std::string>> safe_relative(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
    fs::path p(name);
    if (p.has_root_name() || p.has_root_directory()) return std::nullopt;
    std::vector<std::string> out;
    for (const fs::path& part : p) {
        const std::string s = part.string();
        if (s == "..") return std::nullopt;
        if (s.empty() || s == ".") continue;
        out.push_back(s);
    }
    if (out.empty()) return std::nullopt;
    return out;
}

fs::path joined(const fs::path& base, const std::vector<std::string>& parts, std::size_t n = std::string::npos) {
    fs::path p = base;
    for (std::size_t i = 0; i < parts.size() && i < n; ++i) p /= parts[i];
    return p;
}

std::string shown(const std::vector<std::string>& parts) { return joined({}, parts).string(); }

// ---- the folder as it will be ----

enum class EntryKind { None, File, Folder, Link, Other };

struct Node {
    EntryKind kind = EntryKind::None;
    bool staged = false;  // comes from the archive being installed
};

EntryKind kind_at(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(p, ec);
    if (ec) return EntryKind::None;
    switch (st.type()) {
    case fs::file_type::not_found: return EntryKind::None;
    case fs::file_type::regular: return EntryKind::File;
    case fs::file_type::directory: return EntryKind::Folder;
    case fs::file_type::symlink: return EntryKind::Link;
    default: return EntryKind::Other;
    }
}

// The plug-ins folder as it will look once the staged files are moved into
// it: a staged entry takes the place of the folder's own; folders that are
// in both hold the union. Paths are parts below the root, looked up one
// part at a time so that no lookup goes through a link.
class Overlay {
public:
    Overlay(fs::path root, fs::path stage) : root_(std::move(root)), stage_(std::move(stage)) {}

    Node look(const std::vector<std::string>& parts, std::size_t n = std::string::npos) const {
        n = std::min(n, parts.size());
        bool in_stage = !stage_.empty(), in_root = true;
        Node node{EntryKind::Folder, false};
        for (std::size_t i = 0; i < n; ++i) {
            if (node.kind != EntryKind::Folder) return {};
            const EntryKind s = in_stage ? kind_at(joined(stage_, parts, i + 1)) : EntryKind::None;
            const EntryKind r = in_root ? kind_at(joined(root_, parts, i + 1)) : EntryKind::None;
            if (s != EntryKind::None) {
                node = {s, true};
                // A staged folder replaces a link of the folder's own: what
                // lay behind that link is no part of it.
                in_root = in_root && r == EntryKind::Folder;
            } else {
                node = {r, false};
                in_stage = false;
            }
        }
        return node;
    }

    fs::path where(const std::vector<std::string>& parts, const Node& node) const {
        return joined(node.staged ? stage_ : root_, parts);
    }

private:
    fs::path root_, stage_;
};

enum class Reach { Inside, Outside, Dangling };

// Follows the link target `target` from the folder `at` (parts below the
// root, every one a folder) as the system would, links included. On Inside
// `at` is where it ends. Dangling: a part does not exist (yet); nothing on
// the way led out.
Reach follow(const Overlay& view, std::vector<std::string>& at, const std::string& target, int& hops) {
    if (target.empty() || target.front() == '/') return Reach::Outside;
    const fs::path t(target);
    if (t.has_root_name() || t.has_root_directory()) return Reach::Outside;
    std::vector<std::string> parts;
    for (const fs::path& part : t) {
        const std::string s = part.string();
        if (!s.empty() && s != ".") parts.push_back(s);
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i] == "..") {
            if (at.empty()) return Reach::Outside;
            at.pop_back();
            continue;
        }
        at.push_back(parts[i]);
        const Node node = view.look(at);
        if (node.kind == EntryKind::None) return Reach::Dangling;
        if (node.kind == EntryKind::Link) {
            // The system gives up after 40 links; so does this.
            if (++hops > 40) return Reach::Dangling;
            std::error_code ec;
            const fs::path to = fs::read_symlink(view.where(at, node), ec);
            if (ec) return Reach::Dangling;
            at.pop_back();
            const Reach r = follow(view, at, to.string(), hops);
            if (r != Reach::Inside) return r;
            if (i + 1 < parts.size() && view.look(at).kind != EntryKind::Folder) return Reach::Dangling;
            continue;
        }
        if (i + 1 < parts.size() && node.kind != EntryKind::Folder) return Reach::Dangling;
    }
    return Reach::Inside;
}

// Where the link at `link` (parts below the root) with `target` ends up.
Reach reach_of(const Overlay& view, const std::vector<std::string>& link, const std::string& target) {
    std::vector<std::string> at(link.begin(), link.end() - 1);
    int hops = 0;
    return follow(view, at, target, hops);
}

// ---- extraction into the stage ----

struct Extraction {
    fs::path root;   // the plug-ins folder (resolved)
    fs::path stage;  // the fresh folder beside it
    std::vector<std::string> installed;
    std::uint64_t total = 0;
    std::vector<std::vector<std::string>> links;  // staged links, for the last check
};

std::runtime_error too_big(const std::string& name) {
    return std::runtime_error("the member " + python_str_repr(name) + " unpacks to more than the " +
                              std::to_string(PluginManager::kMaxMemberBytes >> 20) + " MB allowed per file (" +
                              std::to_string(PluginManager::kMaxArchiveBytes >> 20) +
                              " MB per archive); installation stopped");
}

void skip(const std::string& name, const std::string& why) {
    log_line(kPrefix + "Skipped " + python_str_repr(name) + ": " + why);
}

// The stem is the name the scan uses as its key, so "tools/clean.py" is noted as "clean". Other
// files are unpacked but not noted.
void note_installed(Extraction& x, const std::string& name) {
    if (name.size() < 3 || name.compare(name.size() - 3, 3, ".py") != 0 || name.rfind("__", 0) == 0) return;
    x.installed.push_back(fs::path(name).stem().string());
}

// The owner can read and write the result whatever the archive says, so a scan can read it and a
// later installation can overwrite it: a member stored as 0444 ends as 0644. A failure is ignored,
// since the content is already in place.
void set_mode(const fs::path& to, mode_t mode) {
    std::error_code ec;
    // Read, write and run bits only: no set-user-id from an archive.
    fs::permissions(to, static_cast<fs::perms>(mode & 0777) | fs::perms::owner_read | fs::perms::owner_write, ec);
}

// Makes the folders on the way to parts' last one in the stage.
void make_parents(const Extraction& x, const std::vector<std::string>& parts) {
    fs::create_directories(joined(x.stage, parts, parts.size() - 1));
}

// Takes a staged entry away before another takes its place.
void clear_staged(const Overlay& view, const Extraction& x, const std::vector<std::string>& parts) {
    const Node n = view.look(parts);
    if (n.staged && n.kind != EntryKind::Folder) fs::remove(joined(x.stage, parts));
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
        if (r < ARCHIVE_WARN) throw std::runtime_error(archive_error(a, "cannot read " + name));
        // Sparse members report holes through the offset.
        const std::uint64_t end = static_cast<std::uint64_t>(offset) + size;
        if (end > PluginManager::kMaxMemberBytes ||
            x.total + (end - std::min(end, written)) > PluginManager::kMaxArchiveBytes)
            throw too_big(name);
        if (static_cast<std::uint64_t>(offset) != written) out.seekp(offset);
        out.write(static_cast<const char*>(buf), static_cast<std::streamsize>(size));
        if (!out) throw std::runtime_error("cannot write " + to.string());
        x.total += end - std::min(end, written);
        written = std::max(written, end);
    }
    out.close();
    if (!out) throw std::runtime_error("cannot write " + to.string());
}

// Reads every member of an opened archive into the stage.
void extract(archive* a, Extraction& x) {
    const Overlay view(x.root, x.stage);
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
        if (has_control(name)) {
            skip(name, "its name holds control characters");
            continue;
        }
        std::optional<std::vector<std::string>> rel = safe_relative(name);
        if (!rel) {
            skip(name, "its path leads outside the plug-ins folder");
            continue;
        }
        const std::vector<std::string>& parts = *rel;
        // Every folder on the way is a folder, or not there yet.
        bool blocked = false, through_link = false;
        for (std::size_t i = 1; i < parts.size() && !blocked; ++i) {
            const EntryKind k = view.look(parts, i).kind;
            through_link = k == EntryKind::Link;
            blocked = k != EntryKind::Folder && k != EntryKind::None;
        }
        if (blocked) {
            skip(name, through_link ? "it would be written through a link" : "a file of that name is in the way");
            continue;
        }
        const Node here = view.look(parts);
        const fs::path to = joined(x.stage, parts);
        const mode_t type = archive_entry_filetype(entry);

        if (const char* hard = archive_entry_hardlink(entry)) {
            // A hard link becomes a copy of a file this archive wrote: no
            // other file may be read into the folder this way.
            std::optional<std::vector<std::string>> target = safe_relative(hard);
            const Node source = target ? view.look(*target) : Node{};
            if (!target || has_control(hard) || source.kind != EntryKind::File || !source.staged) {
                skip(name, "its link target is no file of this archive");
                continue;
            }
            if (here.kind == EntryKind::Folder) {
                skip(name, "a folder of that name is in the way");
                continue;
            }
            const fs::path from = joined(x.stage, *target);
            if (*target == parts) continue;
            const std::uint64_t size = fs::file_size(from);
            if (x.total + size > PluginManager::kMaxArchiveBytes) throw too_big(name);
            make_parents(x, parts);
            clear_staged(view, x, parts);
            fs::copy_file(from, to, fs::copy_options::overwrite_existing);
            x.total += size;
            note_installed(x, name);
            continue;
        }
        if (type == AE_IFDIR) {
            if (here.kind != EntryKind::Folder && here.kind != EntryKind::None && here.kind != EntryKind::Link)
                throw std::runtime_error("cannot replace the file " + python_str_repr(name) + " with a folder");
            clear_staged(view, x, parts);
            fs::create_directories(to);
            continue;
        }
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (!target || has_control(target)) {
                skip(name, "its link target holds control characters");
                continue;
            }
            if (here.kind == EntryKind::Folder) {
                skip(name, "a folder of that name is in the way");
                continue;
            }
            // Followed through what is there now; the last check follows it
            // again once everything is unpacked.
            if (reach_of(view, parts, target) == Reach::Outside) {
                skip(name, "its link target leads outside the plug-ins folder");
                continue;
            }
            make_parents(x, parts);
            clear_staged(view, x, parts);
            fs::create_symlink(target, to);
            x.links.push_back(parts);
            note_installed(x, name);
            continue;
        }
        if (type != AE_IFREG) {
            skip(name, "it is not a file, folder or link");
            continue;
        }
        if (here.kind == EntryKind::Folder)
            throw std::runtime_error("cannot replace the folder " + python_str_repr(name) + " with a file");
        make_parents(x, parts);
        clear_staged(view, x, parts);
        write_member_data(a, x, to, name);
        set_mode(to, archive_entry_perm(entry));
        note_installed(x, name);
    }
}

// ---- the last check and the move into place ----

// Every link of the result: the staged ones, and the folder's own that the
// archive's entries may have given a new meaning (a link that led inside,
// or nowhere, must not lead out now).
void check_links(const Extraction& x) {
    const Overlay after(x.root, x.stage), before(x.root, {});
    for (const std::vector<std::string>& link : x.links) {
        const Node n = after.look(link);
        if (n.kind != EntryKind::Link || !n.staged) continue;  // replaced later in the archive
        std::error_code ec;
        const std::string target = fs::read_symlink(after.where(link, n), ec).string();
        if (reach_of(after, link, target) == Reach::Outside)
            throw std::runtime_error("the link " + python_str_repr(shown(link)) +
                                     " leads outside the plug-ins folder through the archive's other members");
    }
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(x.root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_symlink(ec)) continue;
        std::vector<std::string> parts;
        for (const fs::path& p : it->path().lexically_relative(x.root)) parts.push_back(p.string());
        const Node n = after.look(parts);
        if (n.kind != EntryKind::Link || n.staged) continue;
        const std::string target = fs::read_symlink(it->path(), ec).string();
        if (ec) break;
        if (reach_of(before, parts, target) != Reach::Outside && reach_of(after, parts, target) == Reach::Outside)
            throw std::runtime_error("the archive would make the link " + python_str_repr(shown(parts)) +
                                     " lead outside the plug-ins folder");
    }
    if (ec) throw std::runtime_error("cannot read the plug-ins folder " + x.root.string() + ": " + ec.message());
}

// Puts from in the place of to (a file, a link, or a folder where none is).
void move_entry(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec) return;
    if (ec != std::errc::cross_device_link) throw fs::filesystem_error("cannot move into place", from, to, ec);
    // The plug-ins folder is a mount point of its own: copy instead.
    fs::remove(to, ec);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// Moves the staged entries below `parts` into the plug-ins folder, merging
// folders with the folder's own.
void move_into_place(const Extraction& x, const std::vector<std::string>& parts) {
    std::vector<fs::path> entries;
    for (const fs::directory_entry& e : fs::directory_iterator(joined(x.stage, parts))) entries.push_back(e.path());
    std::sort(entries.begin(), entries.end());
    for (const fs::path& from : entries) {
        std::vector<std::string> sub = parts;
        sub.push_back(from.filename().string());
        const fs::path to = joined(x.root, sub);
        const EntryKind staged = kind_at(from), there = kind_at(to);
        if (staged == EntryKind::Folder && there == EntryKind::Folder) {
            move_into_place(x, sub);
            continue;
        }
        if (there == EntryKind::Folder)
            throw std::runtime_error("cannot replace the folder " + to.string() + " with a file");
        if (staged == EntryKind::Folder && there != EntryKind::None) fs::remove(to);  // a link or file in its way
        move_entry(from, to);
    }
}

// A fresh folder beside the plug-ins folder, on the same file system so that
// moving out of it is a rename; removed with what is left in it.
class Stage {
public:
    explicit Stage(const fs::path& root) {
        std::string pattern = (root.parent_path() / ".vestrel-install-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a folder beside " + root.string() + ": " + std::strerror(errno));
        dir_ = pattern;
    }
    ~Stage() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;
    const fs::path& dir() const { return dir_; }

private:
    fs::path dir_;
};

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
    const Stage stage(root);
    Extraction x;
    x.root = root;
    x.stage = stage.dir();
    extract(a.get(), x);
    check_links(x);
    move_into_place(x, {});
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
    const fs::path folder(plugin_path);
    fs::create_directories(folder);
    // Work on the folder itself: the stage beside a link to it would lie on
    // another file system, perhaps.
    const fs::path root = fs::canonical(folder);
    if (py) {
        if (has_control(base)) throw std::runtime_error("the file name holds control characters");
        const fs::path dest = folder / base;
        if (kind_at(root / base) == EntryKind::Folder)
            throw std::runtime_error("cannot replace the folder " + dest.string() + " with a file");
        const Stage stage(root);
        const fs::path copy = stage.dir() / base;
        fs::copy_file(src, copy);
        // The permission bits, but no set-user-id, set-group-id or sticky bit.
        fs::permissions(copy, fs::status(src).permissions() & fs::perms::all);
        move_entry(copy, root / base);
        log_line(kPrefix + "Copied plugin: " + dest.string());
        return {dest.stem().string()};
    }
    std::vector<std::string> names = extract_archive(filepath, root, zip);
    log_line(kPrefix + (zip ? "Extracted ZIP: " : "Extracted TAR: ") + filepath);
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
        log_line(kPrefix + "Error importing " + path + ": " + e.what());
        return false;
    }
}

}  // namespace vestrel
