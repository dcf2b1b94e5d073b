// vestrel-tool: the command-line companion of the playlist editor.
//   vestrel-tool convert [--plain] SOURCE OUT  convert a playlist (M3U or JSON) by OUT's extension
//   vestrel-tool stats SOURCE     print the numbers of channels, groups and levels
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
#include <QEventLoop>
#include <QFileInfo>
#include <QString>

#include "app/document/emw_file_utils.h"
#include "app/document/file_names.h"
#include "app/editing/playlist_document.h"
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
    QCoreApplication app(argc, argv);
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
