// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/command_line/command_line.h"

#include <QtGlobal>

#include <array>
#include <cstdio>
#include <string_view>

namespace vestrel {

namespace {

// Reads the arguments from left to right and decides whether the program starts or ends at once.
// Each argument is either handled here, passed over because Qt will read it, or taken as the file
// to open; the first one that cannot be placed stops the reading with a message. Messages are
// looked up through the translation function and then have their placeholders filled. A set exit
// status tells the caller to end the run, and the start options matter only when it is unset.
constexpr const char* kHelp =
    QT_TRANSLATE_NOOP("vestrel::CommandLine",
                      "Usage: vestrel [OPTION...] [FILE]\n"
                      "An editor for IPTV channel playlists (extended M3U, M3U8 and JSON).\n"
                      "\n"
                      "  FILE           open the playlist FILE in the editor\n"
                      "                 (or an http(s):// or xtream+http(s)://USER:PASSWORD@HOST address)\n"
                      "  --no-plugins   start without loading any plug-in\n"
                      "  -h, --help     show this text and exit\n"
                      "  --version      print the version and exit\n");

// The options Qt's application object reads itself (QGuiApplication,
// QApplication and the X11 platform plug-in), with one dash or two.
constexpr std::array<std::string_view, 16> kQtOptionsWithValue = {
    "platform",     "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
    "qwindowtitle", "qwindowicon",        "session",       "style",  "stylesheet",
    "display",      "geometry",           "title",         "icon",   "name",
    "qmljsdebugger"};
// These take no value, so the argument after one is read on its own, unlike after an option from
// the list above.
constexpr std::array<std::string_view, 6> kQtFlags = {"reverse", "widgetcount", "nograb",
                                                      "dograb",  "sync",        "testability"};

// Written at once and flushed: a full disc or a closed pipe is an error
// status, not a silent success.
int print(const char* text) {
    // fputs may only fill the buffer, so a write error can first show when flushing; both results
    // are needed.
    const bool ok = std::fputs(text, stdout) >= 0;
    return ok && std::fflush(stdout) == 0 ? 0 : 1;
}

// The text in the user's language, with %1 and %2 filled in.
std::string text(const TranslateText& translate, const char* source, std::string_view first = {},
                 std::string_view second = {}) {
    // An empty function object means no translation, and the source text serves as the pattern.
    const std::string pattern = translate ? translate("vestrel::CommandLine", source) : std::string(source);
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // One pass over the pattern only, so a "%2" inside a file name put in for "%1" stays as it
        // is. The index steps over the digit; a lone "%" or a "%3" is copied unchanged.
        if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == '1' || pattern[i + 1] == '2')) {
            out += pattern[++i] == '1' ? first : second;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

int refuse(const TranslateText& translate, const std::string& why) {
    const std::string hint =
        text(translate, QT_TRANSLATE_NOOP("vestrel::CommandLine", "Try \"vestrel --help\" for the options."));
    // The message is an argument and not the format, as it may contain percent signs from what the
    // user typed.
    std::fprintf(stderr, "vestrel: %s\n%s\n", why.c_str(), hint.c_str());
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

CommandLine read_command_line(int argc, char** argv, const TranslateText& translate) {
    CommandLine result;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Only the first "--" is a separator; a later one is taken as a file name, like anything
        // else after it.
        if (options && arg == "--") {
            options = false;
            continue;
        }
        // A single "-" is too short to be an option and is taken as a file name.
        if (options && arg.size() > 1 && arg.front() == '-') {
            if (arg == "--version") {
                // Reading ends here, so in "--version --bad" the second option is never looked at,
                // while "--bad --version" is refused.
                result.exit_status = print("vestrel " VESTREL_VERSION "\n");
                return result;
            }
            if (arg == "--help" || arg == "-h") {
                result.exit_status = print(text(translate, kHelp).c_str());
                return result;
            }
            if (arg == "--no-plugins") {
                result.start.no_plugins = true;
                continue;
            }
            // Strips one dash or two, then anything from "=" on: "-style=fusion" and "--style"
            // both become "style".
            std::string_view name = arg.substr(arg.starts_with("--") ? 2 : 1);
            const std::size_t equals = name.find('=');
            const bool value_given = equals != std::string_view::npos;
            if (value_given) name = name.substr(0, equals);
            if (among(kQtOptionsWithValue, name)) {
                if (value_given) continue;
                if (i + 1 >= argc) {
                    result.exit_status = refuse(
                        translate,
                        text(translate, QT_TRANSLATE_NOOP("vestrel::CommandLine", "option \"%1\" needs a value"), arg));
                    return result;
                }
                // Skips the value as well; otherwise "xcb" in "-platform xcb list.m3u" would be
                // taken for the file and the real one refused as a second.
                ++i;
                continue;
            }
            // A flag given a value, such as "--sync=1", is not passed over and ends as an unknown
            // option.
            if (!value_given && among(kQtFlags, name)) continue;
            result.exit_status = refuse(
                translate, text(translate, QT_TRANSLATE_NOOP("vestrel::CommandLine", "unknown option \"%1\""), arg));
            return result;
        }
        if (!result.start.file.empty()) {
            result.exit_status = refuse(
                translate,
                text(translate,
                     QT_TRANSLATE_NOOP("vestrel::CommandLine", "one FILE at a time: \"%1\" and \"%2\" are named"),
                     result.start.file, arg));
            return result;
        }
        result.start.file = arg;
    }
    return result;
}

}  // namespace vestrel
