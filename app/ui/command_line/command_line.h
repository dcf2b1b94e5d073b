// The program's command line as far as it is answered before any window
// exists: --version and --help print and end the run; everything else is
// left for the start-up (and for Qt's own options).
#pragma once

#include <optional>

namespace vestrel {

// The text of `vestrel --help`.
const char* command_line_help();

// Answers --version and -h/--help (up to a "--", after which every argument is
// a file). Returns the exit status when the run ends here, nothing when the
// program should start.
std::optional<int> answer_info_options(int argc, char** argv);

}  // namespace vestrel
