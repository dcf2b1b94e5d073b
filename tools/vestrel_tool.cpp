// vestrel-tool: the command-line companion of the playlist editor.
//   vestrel-tool convert [--plain] SOURCE OUT  convert a playlist (M3U or JSON) by OUT's extension
//   vestrel-tool stats SOURCE     print the numbers of channels, groups and levels
//   vestrel-tool guide PLAYLIST [GUIDE...] [--at TIME] [--json]  channels against programme guides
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
#include "app/editing/playlist_document.h"
#include "app/guides/guide_match.h"
#include "app/guides/xmltv_time.h"
#include "app/settings/config_manager.h"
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
    "line. After \"--\" every argument is a file, also one whose name starts with\n"
    "\"-\".\n";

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
vestrel::MapRef fetch(const std::string& in, const vestrel::FileOptions& options) {
    int argc = 1;
    char name[] = "vestrel-tool";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);
    const vestrel::Source source = vestrel::Source::parse(QString::fromStdString(in));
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

int convert(const std::string& in, const std::string& out, const vestrel::FileOptions& options) {
    const vestrel::SaveForm form =
        vestrel::save_form("." + QFileInfo(QString::fromStdString(out)).suffix().toStdString());
    const bool to_json = form == vestrel::SaveForm::Json;
    if (form == vestrel::SaveForm::None)
        return fail("cannot write \"" + out + "\": unsupported extension (use .json, .m3u or .m3u8)");
    if (is_address(in)) {
        vestrel::MapRef tree = fetch(in, options);
        const vestrel::Value root(tree);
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

QJsonValue programme_json(const vestrel::GuideProgramme* p) {
    if (!p) return QJsonValue::Null;
    QJsonObject o;
    o["title"] = QString::fromUtf8(p->title.data(), qsizetype(p->title.size()));
    if (!p->sub_title.empty()) o["sub_title"] = QString::fromUtf8(p->sub_title.data(), qsizetype(p->sub_title.size()));
    o["start"] = vestrel::utc_iso_text(p->start);
    o["stop"] = vestrel::utc_iso_text(p->stop);
    o["start_local"] = vestrel::local_time_text(p->start, true);
    o["stop_local"] = vestrel::local_time_text(p->stop, true);
    return o;
}

std::string programme_text(const vestrel::GuideProgramme* p) {
    if (!p) return "nothing on";
    return (vestrel::local_clock_text(p->start) + "-" + vestrel::local_clock_text(p->stop)).toStdString() + " " +
           std::string(p->title.empty() ? std::string_view("(no title)") : p->title);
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
    vestrel::GuideCoverage coverage;
    QJsonArray rows;
    std::string text;
    for (const vestrel::PlaylistChannel& c : channels) {
        ++coverage.channels;
        if (!c.tvg_id.empty()) ++coverage.with_id;
        const vestrel::GuideMatch m = set.match(c.tvg_id);
        if (m) ++coverage.matched;
        const vestrel::NowNext nn = vestrel::GuideSet::now_next(m, at);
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
            o["now"] = programme_json(nn.now);
            o["next"] = programme_json(nn.next);
            rows.append(o);
        } else {
            text += (c.group.empty() ? std::string() : c.group + " / ") + c.name + "\t";
            if (!m) {
                text += c.tvg_id.empty() ? "none (no tvg-id)" : "none (tvg-id " + c.tvg_id + ")";
            } else {
                text += m.channel->id;
                if (!m.channel->display_names.empty()) text += " (" + m.channel->display_names.front() + ")";
                if (!m.exact) text += " [other letter case]";
                text += "\t" + programme_text(nn.now);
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
        cov["no_guide"] = qint64(coverage.channels - coverage.matched);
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
