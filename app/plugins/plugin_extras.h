// SPDX-License-Identifier: GPL-3.0-or-later
// What the host module gives plug-ins beyond the tree and the managers: a
// settings store of each plug-in's own (vestrel.settings) and a log file
// (vestrel.log) that the program can show. Includes no Python headers.
#pragma once

#include <filesystem>
#include <string>

namespace pybind11 {
class module_;
}

namespace vestrel::python {

// Adds settings, log, Settings and log_file to the host module.
void bind_plugin_extras(pybind11::module_& m);

// The file vestrel.log writes (older parts beside it as .1, .2, ...).
std::filesystem::path plugin_log_file();
// The folder of the settings stores, one "{name}.json" each.
std::filesystem::path plugin_settings_dir();

// Writes one record through vestrel.log, at the error level or the info
// level; a log that cannot be written is passed over. Takes the lock.
void log_plugin_line(const std::string& text, bool error);

}  // namespace vestrel::python
