// SPDX-License-Identifier: GPL-3.0-or-later
// Reading JSON files into the playlist tree's value type.
#pragma once

#include <string>
#include <string_view>

#include "app/document/value.h"

namespace vestrel {

// Plain JSON reading: the file's value, whatever its kind, keys in file order
// (a key given twice keeps its first place and its later value). Throws FileError.
Value read_json_file(const std::string& file_path);

// The same over text in memory. Throws FileError.
Value parse_json_text(std::string_view text);

}  // namespace vestrel
