// SPDX-License-Identifier: GPL-3.0-or-later
// vestrel-tool: the command-line companion of the playlist editor.
//   vestrel-tool convert [--plain] SOURCE OUT  convert a playlist (M3U or JSON) by OUT's extension
//   vestrel-tool stats SOURCE     print the numbers of channels, groups and levels
//   vestrel-tool guide PLAYLIST [GUIDE...] [--at TIME] [--json]  channels against programme guides
//   vestrel-tool refresh PROJECT.json [--output OUT] [--accept-all | --report-only]
//                                 refresh a linked project from its source
// SOURCE is a file, an http(s) address or an Xtream account (xtream+https://...).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#if defined(__linux__)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include "app/document/emw_file_utils.h"
#include "app/document/file_names.h"
#include "app/document/guide_addresses.h"
#include "app/document/json_reader.h"
#include "app/editing/playlist_document.h"
#include "app/guides/guide_match.h"
#include "app/guides/xmltv_time.h"
#include "app/refresh/refresh_engine.h"
#include "app/refresh/source_link.h"
#include "app/settings/config_manager.h"
#include "app/sources/remembered_source.h"
#include "app/sources/source.h"
#include "app/sources/source_fetch.h"
#include "tools/tree_stats.h"

namespace {

constexpr const char* kUsage =
    "Usage:\n"
    "  vestrel-tool convert SOURCE OUT\n"
    "      Read the playlist SOURCE (M3U, M3U8 or JSON, recognised by its content as\n"
    "      the editor does) and write it to OUT in the form that OUT's extension names,\n"
    "      case-insensitive: .json for the JSON layout, .m3u or .m3u8 for extended M3U\n"
    "      (UTF-8). Every line of an M3U file is kept: channel lines as written, the\n"
    "      lines between a channel line and its address (#EXTVLCOPT, #KODIPROP, ...),\n"
    "      comments and other directives, the header. OUT is replaced only when the\n"
    "      whole file has been written.\n"
    "  vestrel-tool convert --plain SOURCE OUT\n"
    "      The same in the plain form: the channel fields and the header's guide\n"
    "      addresses only, every channel line rebuilt in one fixed shape.\n"
    "      (--lossless, the default, is accepted too.)\n"
    "  vestrel-tool stats SOURCE\n"
    "      Print the numbers of channels, of groups (at every depth) and of levels\n"
    "      (how deep groups nest; 0 when there are no groups), one per line.\n"
    "  vestrel-tool guide PLAYLIST [GUIDE...] [--at TIME] [--json]\n"
    "      Check the playlist's channels against XMLTV programme guides (files or\n"
    "      http(s) addresses; gzip and xz are recognised by their first bytes).\n"
    "      Without GUIDE, the guide addresses in the playlist's header (x-tvg-url,\n"
    "      url-tvg, tvg-url) are used. Each channel's tvg-id is looked up among the\n"
    "      guides' channel ids, exactly and then in any letter case. One line per\n"
    "      channel: its group and name, the guide channel it matched (or \"none\"),\n"
    "      and the programme on at TIME (ISO 8601 such as 2024-03-31T20:15 or\n"
    "      2024-03-31T18:15Z, an XMLTV time, or \"now\", the default), shown in the\n"
    "      local time zone; then a summary line with the coverage. --json prints one\n"
    "      JSON object instead. Downloaded guides are kept in the cache folder and\n"
    "      used again while younger than guide_cache_hours of config.cfg (12 h).\n"
    "  vestrel-tool refresh PROJECT.json [--output OUT] [--accept-all | --report-only]\n"
    "      Fetch the source a JSON project is linked to (a playlist converted from\n"
    "      an address, or saved by the editor after opening or linking one), match\n"
    "      the provider's new playlist to the last one, carry the user's edits over\n"
    "      and print a report. Exit status 0: applied (PROJECT.json rewritten, and\n"
    "      OUT, .json, .m3u or .m3u8, written when given); 1: the fetch failed or\n"
    "      the project is not linked (nothing is written); 2: the refresh needs a\n"
    "      review (ambiguous matches, or more channels gone than the project's\n"
    "      warning share): nothing is written. --accept-all applies every row but\n"
    "      the ambiguous ones, even past the warning, and exits 2 when ambiguous\n"
    "      rows were left for the editor's review. --report-only writes nothing.\n"
    "      A password the project does not keep is read from VESTREL_SOURCE_PASSWORD\n"
    "      (VESTREL_XTREAM_PASSWORD for Xtream accounts).\n"
    "  vestrel-tool COMMAND --help, vestrel-tool --help\n"
    "      Show this text.\n"
    "  vestrel-tool --version\n"
    "      Print the version.\n"
    "\n"
    "SOURCE is a file, an http:// or https:// address (https://USER:PASSWORD@HOST/...\n"
    "for basic authentication), or an Xtream Codes account written as\n"
    "xtream+https://USER:PASSWORD@HOST[:PORT] (or xtream+http://); without a\n"
    "password in it, the password is read from VESTREL_XTREAM_PASSWORD. Addresses\n"
    "are downloaded and read as they arrive; on a terminal a progress line goes to\n"
    "standard error.\n"
    "\n"
    "Exit status: 0 on success, 1 when reading, downloading or writing fails (one\n"
    "line on standard error says why, passwords masked), 2 for a wrong command\n"
    "line (and, for refresh, when a review is needed). After \"--\" every argument\n"
    "is a file, also one whose name starts with \"-\".\n";

// Error texts go out as one line.
int fail(std::string msg) {
    for (char& c : msg)
        if (c == '\n' || c == '\r') c = ' ';
    std::fprintf(stderr, "vestrel-tool: %s\n", msg.c_str());
    return 1;
}

int usage_error(const char* what) {
    std::fprintf(stderr, "vestrel-tool: %s\n%s", what, kUsage);
    return 2;
}

bool exists_as_file(const std::string& path, std::string* why) {
    QFileInfo info(QString::fromStdString(path));
    if (!info.exists()) {
        *why = "cannot read \"" + path + "\": no such file";
        return false;
    }
    if (info.isDir()) {
        *why = "cannot read \"" + path + "\": it is a folder";
        return false;
    }
    return true;
}

// The tree is left for the system to reclaim at exit: freeing a million
// records one by one would take longer than the conversion's writing.
void keep_until_exit(std::unique_ptr<vestrel::PlaylistDocument> document) {
    static std::unique_ptr<vestrel::PlaylistDocument>* kept = nullptr;
    if (!kept) kept = new std::unique_ptr<vestrel::PlaylistDocument>;
    *kept = std::move(document);
}

// The same for a tree fetched from an address.
void keep_until_exit(vestrel::MapRef tree) {
    static vestrel::MapRef* kept = nullptr;
    if (!kept) kept = new vestrel::MapRef;
    *kept = std::move(tree);
}

bool is_address(const std::string& in) { return vestrel::Source::is_address(QString::fromStdString(in)); }

// The playlist at an address, downloaded and read as it arrives. A progress
// line on standard error when that is a terminal (nothing otherwise, so logs
// and pipes stay clean). Throws SourceError with the masked message.
vestrel::MapRef fetch_source(const vestrel::Source& source, const vestrel::FileOptions& options) {
    int argc = 1;
    char name[] = "vestrel-tool";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);
    vestrel::FetchOptions fetch_options;
    fetch_options.file_options = options;
    vestrel::SourceFetch fetch(source, fetch_options);
    const bool show_progress = isatty(STDERR_FILENO) == 1;
    vestrel::MapRef tree;
    QString error;
    QEventLoop loop;
    QObject::connect(&fetch, &vestrel::SourceFetch::progress, [&](qint64 bytes, qint64 total, double rate) {
        if (show_progress)
            std::fprintf(stderr, "\r\033[K%s", vestrel::progress_text(bytes, total, rate).toStdString().c_str());
    });
    QObject::connect(&fetch, &vestrel::SourceFetch::loaded, [&](vestrel::MapRef t) {
        tree = std::move(t);
        loop.quit();
    });
    QObject::connect(&fetch, &vestrel::SourceFetch::failed, [&](const QString& message) {
        error = message;
        loop.quit();
    });
    QObject::connect(&fetch, &vestrel::SourceFetch::cancelled, [&] {
        error = "cancelled";
        loop.quit();
    });
    fetch.start();
    loop.exec();
    if (show_progress) std::fputs("\r\033[K", stderr);
    if (!tree) throw vestrel::SourceError(error.toStdString());
    return tree;
}

vestrel::MapRef fetch(const std::string& in, const vestrel::FileOptions& options) {
    return fetch_source(vestrel::Source::parse(QString::fromStdString(in)), options);
}

int convert(const std::string& in, const std::string& out, const vestrel::FileOptions& options) {
    const vestrel::SaveForm form =
        vestrel::save_form("." + QFileInfo(QString::fromStdString(out)).suffix().toStdString());
    const bool to_json = form == vestrel::SaveForm::Json;
    if (form == vestrel::SaveForm::None)
        return fail("cannot write \"" + out + "\": unsupported extension (use .json, .m3u or .m3u8)");
    if (is_address(in)) {
        vestrel::MapRef tree = fetch(in, options);
        const vestrel::Value root(tree);
        // A project made from an address can be refreshed from it later.
        if (to_json) vestrel::refresh::link_fetched_playlist(root);
        if (to_json) vestrel::save_json(root, out);
        else vestrel::save_m3u_with(root, out, options);
        keep_until_exit(std::move(tree));
        return 0;
    }
    std::string why;
    if (!exists_as_file(in, &why)) return fail(why);
    auto document = vestrel::PlaylistDocument::open(in, false, options);
    if (to_json) vestrel::save_json(document->root(), out);
    else vestrel::save_m3u_with(document->root(), out, options);
    keep_until_exit(std::move(document));
    return 0;
}

int stats(const std::string& in) {
    vestrel::TreeStats s;
    if (is_address(in)) {
        vestrel::MapRef tree = fetch(in, vestrel::FileOptions{});
        s = vestrel::tree_stats(vestrel::Value(tree));
        keep_until_exit(std::move(tree));
    } else {
        std::string why;
        if (!exists_as_file(in, &why)) return fail(why);
        auto document = vestrel::PlaylistDocument::open(in, false);
        s = vestrel::tree_stats(document->root());
        keep_until_exit(std::move(document));
    }
    std::printf("channels: %zu\ngroups: %zu\nlevels: %zu\n", s.channels, s.groups, s.levels);
    return std::fflush(stdout) == 0 ? 0 : fail("cannot write to standard output");
}

vestrel::MapRef read_playlist(const std::string& in, std::unique_ptr<vestrel::PlaylistDocument>* document) {
    if (is_address(in)) return fetch(in, vestrel::FileOptions{});
    std::string why;
    if (!exists_as_file(in, &why)) throw vestrel::SourceError(why);
    *document = vestrel::PlaylistDocument::open(in, false);
    return {};
}

// shift: the channel's tvg-shift (seconds), added to the times shown.
QJsonValue programme_json(const vestrel::GuideProgramme* p, std::int64_t shift) {
    if (!p) return QJsonValue::Null;
    QJsonObject o;
    o["title"] = QString::fromUtf8(p->title.data(), qsizetype(p->title.size()));
    if (!p->sub_title.empty()) o["sub_title"] = QString::fromUtf8(p->sub_title.data(), qsizetype(p->sub_title.size()));
    o["start"] = vestrel::utc_iso_text(p->start + shift);
    o["stop"] = vestrel::utc_iso_text(p->stop + shift);
    o["start_local"] = vestrel::local_time_text(p->start + shift, true);
    o["stop_local"] = vestrel::local_time_text(p->stop + shift, true);
    return o;
}

std::string programme_text(const vestrel::GuideProgramme* p, std::int64_t shift) {
    if (!p) return "nothing on";
    return (vestrel::local_clock_text(p->start + shift) + "-" + vestrel::local_clock_text(p->stop + shift))
               .toStdString() +
           " " + std::string(p->title.empty() ? std::string_view("(no title)") : p->title);
}

int guide(const std::vector<std::string>& args) {
    std::vector<std::string> guides;
    std::string playlist, at_text;
    bool json = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--json") json = true;
        else if (args[i] == "--at") {
            if (i + 1 >= args.size()) return usage_error("--at needs a TIME");
            at_text = args[++i];
        } else if (args[i].rfind("--at=", 0) == 0) at_text = args[i].substr(5);
        else if (args[i].size() > 1 && args[i][0] == '-') return usage_error(("unknown option " + args[i]).c_str());
        else if (playlist.empty()) playlist = args[i];
        else guides.push_back(args[i]);
    }
    if (playlist.empty()) return usage_error("guide needs a PLAYLIST");
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    std::int64_t at = now;
    if (!at_text.empty()) {
        const auto t = vestrel::parse_user_time(QString::fromStdString(at_text), now);
        if (!t) return usage_error(("cannot read the time \"" + at_text + "\"").c_str());
        at = *t;
    }
    int argc = 1;
    char name[] = "vestrel-tool";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);
    std::unique_ptr<vestrel::PlaylistDocument> document;
    vestrel::MapRef fetched = read_playlist(playlist, &document);
    const vestrel::Value root = document ? document->root() : vestrel::Value(fetched);
    if (guides.empty()) {
        // A header's file name is relative to the playlist's folder.
        for (const std::string& g : vestrel::guide_addresses(root)) {
            const QString q = QString::fromStdString(g);
            if (vestrel::Source::is_address(q) || QFileInfo(q).isAbsolute() || is_address(playlist))
                guides.push_back(g);
            else guides.push_back(QFileInfo(QString::fromStdString(playlist)).dir().filePath(q).toStdString());
        }
    }
    if (guides.empty())
        return fail("\"" + playlist + "\" names no guide in its header (x-tvg-url): give GUIDE files or addresses");
    vestrel::GuideLoadOptions options;
    const vestrel::ConfigManager config;
    options.cache_hours = vestrel::guide_cache_hours(&config);
    vestrel::GuideSet set;
    for (const std::string& g : guides) set.add(vestrel::load_guide_blocking(QString::fromStdString(g), options));
    const std::vector<vestrel::PlaylistChannel> channels = vestrel::playlist_channels(root);
    const vestrel::GuideCoverage coverage = vestrel::guide_coverage(set, channels);
    QJsonArray rows;
    std::string text;
    for (const vestrel::PlaylistChannel& c : channels) {
        const vestrel::GuideMatch m = set.match(c.tvg_id);
        const vestrel::NowNext nn = vestrel::GuideSet::now_next(m, at, c.shift);
        if (json) {
            QJsonObject o;
            o["group"] = QString::fromStdString(c.group);
            o["name"] = QString::fromStdString(c.name);
            o["tvg_id"] = QString::fromStdString(c.tvg_id);
            if (m) {
                QJsonObject g;
                g["id"] = QString::fromStdString(m.channel->id);
                QJsonArray names;
                for (const std::string& n : m.channel->display_names) names.append(QString::fromStdString(n));
                g["display_names"] = names;
                g["exact"] = m.exact;
                o["guide_channel"] = g;
            } else {
                o["guide_channel"] = QJsonValue::Null;
            }
            if (c.shift) o["tvg_shift_hours"] = double(c.shift) / 3600.0;
            o["now"] = programme_json(nn.now, nn.shift);
            o["next"] = programme_json(nn.next, nn.shift);
            rows.append(o);
        } else {
            text += (c.group.empty() ? std::string() : c.group + " / ") + c.name + "\t";
            if (!m) {
                text += c.tvg_id.empty() ? "none (no tvg-id)" : "none (tvg-id " + c.tvg_id + ")";
            } else {
                text += m.channel->id;
                if (!m.channel->display_names.empty()) text += " (" + m.channel->display_names.front() + ")";
                if (!m.exact) text += " [other letter case]";
                text += "\t" + programme_text(nn.now, nn.shift);
            }
            text += "\n";
        }
    }
    const double share = coverage.channels ? 100.0 * double(coverage.matched) / double(coverage.channels) : 0.0;
    if (json) {
        QJsonObject out;
        out["at"] = vestrel::utc_iso_text(at);
        out["at_local"] = vestrel::local_time_text(at, true);
        QJsonArray gs;
        for (const vestrel::LoadedGuide& g : set.guides()) {
            QJsonObject o;
            o["location"] = g.location;
            o["channels"] = qint64(g.guide->channels().size());
            o["programmes"] = qint64(g.guide->programmes().size());
            o["fetched_at"] = vestrel::utc_iso_text(g.fetched_at);
            o["from_cache"] = g.from_cache;
            gs.append(o);
        }
        out["guides"] = gs;
        out["channels"] = rows;
        QJsonObject cov;
        cov["channels"] = qint64(coverage.channels);
        cov["with_tvg_id"] = qint64(coverage.with_id);
        cov["matched"] = qint64(coverage.matched);
        cov["no_guide"] = qint64(coverage.no_guide());
        out["coverage"] = cov;
        text = QJsonDocument(out).toJson(QJsonDocument::Indented).toStdString();
    } else {
        char line[256];
        std::snprintf(line, sizeof line,
                      "coverage: %zu of %zu channels have a guide (%.1f%%); %zu without a tvg-id; at %s\n",
                      coverage.matched, coverage.channels, share, coverage.channels - coverage.with_id,
                      vestrel::local_time_text(at, true).toStdString().c_str());
        text += line;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    keep_until_exit(std::move(document));
    if (fetched) keep_until_exit(std::move(fetched));
    return std::fflush(stdout) == 0 ? 0 : fail("cannot write to standard output");
}

// The refreshed tree goes to path in the form its extension names.
void write_tree(const vestrel::Value& root, const std::string& path) {
    const vestrel::SaveForm form =
        vestrel::save_form("." + QFileInfo(QString::fromStdString(path)).suffix().toStdString());
    if (form == vestrel::SaveForm::Json) vestrel::save_json(root, path);
    else vestrel::save_m3u_with(root, path, vestrel::FileOptions{});
}

enum class RefreshMode { Default, AcceptAll, ReportOnly };

// Exit status: 0 applied, 1 failed fetch or no link (nothing written), 2 a
// review is needed (nothing written; with --accept-all: written, ambiguous
// rows left).
int refresh(const std::string& project, const std::string& out, RefreshMode mode) {
    using namespace vestrel::refresh;
    std::string why;
    if (!exists_as_file(project, &why)) return fail(why);
    if (!out.empty() && vestrel::save_form("." + QFileInfo(QString::fromStdString(out)).suffix().toStdString()) ==
                            vestrel::SaveForm::None)
        return fail("cannot write \"" + out + "\": unsupported extension (use .json, .m3u or .m3u8)");
    auto document = vestrel::PlaylistDocument::open(project, false);
    const vestrel::Value& root = document->root();
    const std::string address = linked_address(root);
    if (address.empty())
        return fail("\"" + project + "\" is not linked to a source: make it with vestrel-tool convert ADDRESS " +
                    project + ", or open it in the editor and link it");
    const QString remembered = QString::fromStdString(address);
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    vestrel::MapRef fetched;
    RefreshResult result;
    try {
        const vestrel::Source source =
            vestrel::source_from_remembered(remembered, env.value(vestrel::kSourcePasswordVariable), env);
        fetched = fetch_source(source, vestrel::FileOptions{});
        result = refresh_project(root, vestrel::Value(fetched));
    } catch (const vestrel::SourceError& e) {
        result.exit = ExitKind::Failed;
        result.error = e.what();
    }
    keep_until_exit(std::move(fetched));
    std::fputs(result.report().c_str(), stdout);
    if (result.exit == ExitKind::Failed) {
        std::fprintf(stdout, "Nothing was changed.\n");
        std::fflush(stdout);
        fail("refresh of \"" + project + "\" failed: " + result.error);
        return 1;
    }
    std::vector<ReviewRow> rows = result.rows;
    std::size_t left = 0;
    if (mode == RefreshMode::AcceptAll) {
        rows = accept_all(rows);
        for (const ReviewRow& r : rows) left += r.kind == RowKind::Ambiguous;
    }
    const bool apply =
        mode == RefreshMode::AcceptAll || (mode == RefreshMode::Default && result.exit == ExitKind::Applied);
    if (!apply) {
        std::fputs(mode == RefreshMode::ReportOnly
                       ? "Report only: nothing was written.\n"
                       : "Needs review: nothing was written (open the project in the editor and refresh there, or "
                         "run again with --accept-all).\n",
                   stdout);
        return std::fflush(stdout) == 0 ? (result.exit == ExitKind::Applied ? 0 : 2)
                                        : fail("cannot write to standard output");
    }
    const vestrel::Value refreshed = build_refreshed_tree(root, result, rows);
    // The project last: OUT failing leaves the project as it was, so the
    // same refresh can run again.
    if (!out.empty()) write_tree(refreshed, out);
    vestrel::save_json(refreshed, project);
    std::fprintf(stdout, "Applied: %s written%s%s.\n", project.c_str(), out.empty() ? "" : ", and ", out.c_str());
    if (left)
        std::fprintf(stdout, "%zu ambiguous row%s left as they were, for the review in the editor.\n", left,
                     left == 1 ? "" : "s");
    keep_until_exit(std::move(document));
    return std::fflush(stdout) == 0 ? (left ? 2 : 0) : fail("cannot write to standard output");
}

// A tree of a million channels is hundreds of MiB touched once: with the C
// library's heap on huge pages the kernel spends a fraction of the time
// faulting it in. The setting is read only at start-up, so the tool starts
// itself again once with it (if that fails it simply runs as it is). Starting
// again costs about as much as huge pages save on a tree of a few MiB: files
// smaller than this are read as the tool was started.
constexpr long long kHugePagesFrom = 4ll << 20;

void use_huge_pages_for_the_heap(char** argv, const char* input) {
#if defined(__linux__) && defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    if (std::getenv("VESTREL_TOOL_HEAP_SET")) return;
    struct stat st;
    // An address's size is not known before: its tree may be big.
    if (!input) return;
    if (!is_address(input) && (::stat(input, &st) != 0 || st.st_size < kHugePagesFrom)) return;
    std::string tunables = "glibc.malloc.hugetlb=1";
    if (const char* old = std::getenv("GLIBC_TUNABLES"); old && *old) tunables = std::string(old) + ":" + tunables;
    if (setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0 || setenv("VESTREL_TOOL_HEAP_SET", "1", 1) != 0) return;
    execv("/proc/self/exe", argv);
#else
    (void)argv, (void)input;
#endif
}

// A command and its arguments as the command line gives them: options first
// (only convert has any), then the files; "--" ends the options, so that a
// file whose name starts with "-" can be named.
struct Arguments {
    std::string_view command;
    vestrel::FileOptions options;
    std::vector<const char*> files;
    bool help = false;
    std::string error;  // set for an option the command does not know
};

Arguments read_arguments(int argc, char** argv) {
    Arguments a;
    a.command = argv[1];
    bool options = true;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && arg.size() > 1 && arg.front() == '-') {
            if (arg == "--help" || arg == "-h") {
                a.help = true;
            } else if (a.command == "convert" && (arg == "--plain" || arg == "--lossless")) {
                a.options.lossless = arg != "--plain";
            } else if (a.error.empty()) {
                a.error = "unknown option \"" + std::string(arg) + "\" for " + std::string(a.command);
            }
        } else {
            a.files.push_back(argv[i]);
        }
    }
    return a;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(SIGXFSZ)
    // Under a file-size limit a write past it fails with "File too large"
    // and the command reports it, instead of the process being killed.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    if (argc < 2) return usage_error("no command given");
    const std::string_view cmd = argv[1];
    try {
        if (cmd == "--help" || cmd == "-h" || cmd == "help") {
            std::fputs(kUsage, stdout);
            return std::fflush(stdout) == 0 ? 0 : fail("cannot write to standard output");
        }
        if (cmd == "--version") {
            std::fputs("vestrel-tool " VESTREL_VERSION "\n", stdout);
            return std::fflush(stdout) == 0 ? 0 : fail("cannot write to standard output");
        }
        if (cmd == "guide") return guide(std::vector<std::string>(argv + 2, argv + argc));
        if (cmd == "refresh") {
            std::string project, out;
            RefreshMode mode = RefreshMode::Default;
            for (int i = 2; i < argc; ++i) {
                const std::string_view a = argv[i];
                if (a == "--output" || a == "-o") {
                    if (++i >= argc) return usage_error("--output needs a file");
                    out = argv[i];
                } else if (a == "--accept-all" || a == "--report-only") {
                    const RefreshMode m = a == "--accept-all" ? RefreshMode::AcceptAll : RefreshMode::ReportOnly;
                    if (mode != RefreshMode::Default && mode != m)
                        return usage_error("--accept-all and --report-only exclude each other");
                    mode = m;
                } else if (a.size() > 1 && a[0] == '-') {
                    return usage_error(("unknown option \"" + std::string(a) + "\"").c_str());
                } else if (project.empty()) {
                    project = argv[i];
                } else {
                    return usage_error("refresh takes one PROJECT.json");
                }
            }
            if (project.empty()) return usage_error("refresh needs PROJECT.json");
            return refresh(project, out, mode);
        }
        if (cmd != "convert" && cmd != "stats") {
            const char* what = cmd.starts_with("-") ? "unknown option \"" : "unknown command \"";
            return usage_error((what + std::string(cmd) + "\"").c_str());
        }
        const Arguments a = read_arguments(argc, argv);
        if (!a.error.empty()) return usage_error(a.error.c_str());
        if (a.help) {
            std::fputs(kUsage, stdout);
            return std::fflush(stdout) == 0 ? 0 : fail("cannot write to standard output");
        }
        if (cmd == "convert") {
            if (a.files.size() != 2) return usage_error("convert needs SOURCE and OUT");
            use_huge_pages_for_the_heap(argv, a.files[0]);
            return convert(a.files[0], a.files[1], a.options);
        }
        if (a.files.size() != 1) return usage_error("stats needs SOURCE");
        use_huge_pages_for_the_heap(argv, a.files[0]);
        return stats(a.files[0]);
    } catch (const std::bad_alloc&) {
        return fail("not enough memory");
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}
