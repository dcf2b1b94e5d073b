// SPDX-License-Identifier: GPL-3.0-or-later
// JSON reading: any bytes either read or fail with FileError, and what is read
// writes out as text that reads back as the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/document/emw_file_utils.h"

using namespace vestrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Value v;
    try {
        v = parse_json_text(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const FileError&) {
        return 0;
    }
    const std::string text = to_json_text(v);
    if (parse_json_text(text) != v) std::abort();
    if (to_json_text(parse_json_text(text)) != text) std::abort();
    return 0;
}
