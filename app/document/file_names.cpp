// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/document/file_names.h"

namespace vestrel {

namespace {

#ifdef _WIN32
constexpr std::string_view kSeparators = "/\\";
#else
// Here a backslash is an ordinary character of a name, so "a.b\c" has the extension ".b\c".
constexpr std::string_view kSeparators = "/";
#endif

}  // namespace

std::string path_extension(std::string_view path) {
    const std::size_t sep = path.find_last_of(kSeparators);
    std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
    // Leading dots belong to the name (".m3u" is a hidden file, not a type).
    const std::size_t start = name.find_first_not_of('.');
    // Also the way out for an empty name, as when path ends in a separator.
    if (start == std::string_view::npos) return {};
    const std::size_t dot = name.rfind('.');
    // In "..m3u" the last dot is at 1 and start is 2, so that dot is still a leading one.
    if (dot == std::string_view::npos || dot < start) return {};
    return std::string(name.substr(dot));
}

SaveTarget save_target(std::string_view typed_path, std::string_view filter) {
    SaveTarget t{std::string(typed_path), path_extension(typed_path)};
    // "list." yields ".", which is not empty, so nothing is appended and save_form() gives None
    // for it.
    if (t.extension.empty()) {
        if (!filter.empty() && filter != "*.*") {
            // Only the stars go, so filter must be a single pattern: "*.json" gives ".json".
            for (char c : filter)
                if (c != '*') t.extension += c;
        } else {
            t.extension = ".m3u";
        }
        t.path += t.extension;
    }
    return t;
}

std::string lower_extension(std::string_view extension) {
    std::string s(extension);
    // Bytes outside A to Z, those of UTF-8 sequences included, pass unchanged whatever the locale.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

SaveForm save_form(std::string_view extension) {
    const std::string ext = lower_extension(extension);
    if (ext == ".json") return SaveForm::Json;
    if (ext == ".m3u" || ext == ".m3u8") return SaveForm::M3u;
    return SaveForm::None;
}

}  // namespace vestrel
