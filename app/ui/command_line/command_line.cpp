// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/command_line/command_line.h"

#include <array>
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

// The options Qt's application object reads itself (QGuiApplication,
// QApplication and the X11 platform plug-in), with one dash or two.
constexpr std::array<std::string_view, 16> kQtOptionsWithValue = {
    "platform",     "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
    "qwindowtitle", "qwindowicon",        "session",       "style",  "stylesheet",
    "display",      "geometry",           "title",         "icon",   "name",
    "qmljsdebugger"};
constexpr std::array<std::string_view, 6> kQtFlags = {"reverse", "widgetcount", "nograb",
                                                      "dograb",  "sync",        "testability"};

// Written at once and flushed: a full disc or a closed pipe is an error
// status, not a silent success.
int print(const char* text) {
    const bool ok = std::fputs(text, stdout) >= 0;
    return ok && std::fflush(stdout) == 0 ? 0 : 1;
}

int refuse(const std::string& why) {
    std::fprintf(stderr, "vestrel: %s\nTry \"vestrel --help\" for the options.\n", why.c_str());
    return 2;
}

template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view name) {
    for (std::string_view n : names)
        if (n == name) return true;
    return false;
}

}  // namespace

const char* command_line_help() { return kHelp; }

CommandLine read_command_line(int argc, char** argv) {
    CommandLine result;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (options && arg == "--") {
            options = false;
            continue;
        }
        if (options && arg.size() > 1 && arg.front() == '-') {
            if (arg == "--version") {
                result.exit_status = print("vestrel " VESTREL_VERSION "\n");
                return result;
            }
            if (arg == "--help" || arg == "-h") {
                result.exit_status = print(kHelp);
                return result;
            }
            if (arg == "--no-plugins") {
                result.start.no_plugins = true;
                continue;
            }
            std::string_view name = arg.substr(arg.starts_with("--") ? 2 : 1);
            const std::size_t equals = name.find('=');
            const bool value_given = equals != std::string_view::npos;
            if (value_given) name = name.substr(0, equals);
            if (among(kQtOptionsWithValue, name)) {
                if (value_given) continue;
                if (i + 1 >= argc) {
                    result.exit_status = refuse("option \"" + std::string(arg) + "\" needs a value");
                    return result;
                }
                ++i;
                continue;
            }
            if (!value_given && among(kQtFlags, name)) continue;
            result.exit_status = refuse("unknown option \"" + std::string(arg) + "\"");
            return result;
        }
        if (!result.start.file.empty()) {
            result.exit_status =
                refuse("one FILE at a time: \"" + result.start.file + "\" and \"" + std::string(arg) + "\" are named");
            return result;
        }
        result.start.file = arg;
    }
    return result;
}

}  // namespace vestrel
