// SPDX-License-Identifier: GPL-3.0-or-later
// The program's command line, read before any window exists: --version and
// --help print and end the run, a wrong command line is refused with exit
// status 2, and what is left (the file to open, --no-plugins) goes to the
// start-up. Qt's own options (-platform, -style, ...) are let through for Qt.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vestrel {

// What the command line asks of a run that starts.
struct StartOptions {
    std::string file;  // the playlist to open; empty when none is named
    bool no_plugins = false;
};

// The text of `vestrel --help`.
const char* command_line_help();

// Reads argv (up to a "--", after which every argument is a file). Holds the
// exit status when the run ends here: 0 after --version or --help, 2 after a
// message on standard error for an unknown option, a Qt option without its
// value or a second file. Otherwise holds the options of the start.
struct CommandLine {
    std::optional<int> exit_status;
    StartOptions start;
};
// The texts it prints go through translate(context, source) when given (the
// user's language, looked up before Qt starts); "%1", "%2" in them are the
// option or file names.
using TranslateText = std::function<std::string(const char* context, const char* source)>;
CommandLine read_command_line(int argc, char** argv, const TranslateText& translate = {});

}  // namespace vestrel
