#include "app/ui/command_line/command_line.h"

#include <cstdio>
#include <string_view>

namespace vestrel {

namespace {

constexpr const char* kHelp =
    "Usage: vestrel [OPTION...] [FILE]\n"
    "An editor for IPTV channel playlists (extended M3U, M3U8 and JSON).\n"
    "\n"
    "  FILE           open the playlist FILE in the editor\n"
    "                 (or an http(s):// or xtream+http(s)://USER:PASSWORD@HOST address)\n"
    "  --no-plugins   start without loading any plug-in\n"
    "  -h, --help     show this text and exit\n"
    "  --version      print the version and exit\n";

// Written at once and flushed: a full disc or a closed pipe is an error
// status, not a silent success.
int print(const char* text) {
    const bool ok = std::fputs(text, stdout) >= 0;
    return ok && std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

const char* command_line_help() { return kHelp; }

std::optional<int> answer_info_options(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") break;
        if (arg == "--version") return print("vestrel " VESTREL_VERSION "\n");
        if (arg == "--help" || arg == "-h") return print(kHelp);
    }
    return std::nullopt;
}

}  // namespace vestrel
