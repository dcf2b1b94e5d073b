// SPDX-License-Identifier: GPL-3.0-or-later
// File names as the save and the import look at them.
#pragma once

#include <string>
#include <string_view>

namespace vestrel {

// The extension of path's last component: the text from its last dot on,
// where dots at the start of the component do not count. ".m3u" and "..m3u"
// have none (empty), "list." has ".", "a.b.JSON" has ".JSON".
std::string path_extension(std::string_view path);

// The file a save writes for the path typed and the pattern the type
// selector shows: a path without extension gets the pattern's (every "*"
// removed), or ".m3u" when the pattern is empty or "*.*".
struct SaveTarget {
    std::string path;       // extension included
    std::string extension;  // as found or appended, case as typed
};
SaveTarget save_target(std::string_view typed_path, std::string_view filter);

// The form a save writes for an extension (any case): JSON for ".json",
// extended M3U in UTF-8 for ".m3u" and ".m3u8", None for anything else.
enum class SaveForm { None, M3u, Json };
SaveForm save_form(std::string_view extension);

// The extension in lower case (ASCII letters only: the extensions that mean
// something are ASCII).
std::string lower_extension(std::string_view extension);

}  // namespace vestrel
