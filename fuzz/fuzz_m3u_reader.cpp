// M3U reading: any bytes either read or fail with FileError, and what is read
// writes out as M3U and JSON in forms that read back as the same tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/document/emw_file_utils.h"

using namespace vestrel;

namespace {

std::string m3u_text(const Value& root) {
    StringSink out;
    out.write("#EXTM3U");
    out.write(kLineEnd);
    write_m3u_recursive(root, out);
    return out.text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    MapRef parsed;
    try {
        parsed = parse_m3u_text(text);
    } catch (const FileError&) {
        return 0;
    }
    const Value root(parsed);
    // The JSON form holds everything the reader made.
    if (parse_json_text(to_json_text(root)) != root) std::abort();
    // Written once, the M3U form is what the reader makes of it: a second
    // round gives the same bytes.
    const std::string once = m3u_text(root);
    const std::string twice = m3u_text(Value(parse_m3u_text(once)));
    if (once != twice) std::abort();
    return 0;
}
