// M3U reading: any bytes either read or fail with FileError, what is read
// survives JSON unchanged, and written as M3U it reads back as what writes the
// same bytes again.
//
// One settling step is allowed: a channel line whose last comma stands inside
// a quoted value has a name holding attribute text that the reading matched
// across that comma (or not at all). Written out, the name stands after the
// writer's own comma and its attribute text is read as attributes (the later
// value counts). Names and addresses stay; the next writing is the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/document/emw_file_utils.h"
#include "app/document/emw_items_utils.h"

using namespace vestrel;

namespace {

std::string m3u_text(const Value& root) {
    StringSink out;
    out.write("#EXTM3U");
    out.write(kLineEnd);
    write_m3u_recursive(root, out);
    return out.text();
}

// Every channel's name and address, sorted (a writing regroups channels).
void collect(const Map& level, std::vector<std::string>& out, bool* attribute_text_in_a_name) {
    for (const Entry& e : level) {
        if (e.key == kChannelsKey) {
            for (const Value& ch : *e.value.list()) {
                const std::string name(ch.map()->get("name").str());
                if (name.find("=\"") != std::string::npos) *attribute_text_in_a_name = true;
                out.push_back(name + '\n' + std::string(ch.map()->get("url").str()));
            }
        } else {
            collect(*e.value.map(), out, attribute_text_in_a_name);
        }
    }
}

std::vector<std::string> channels_of(const Value& root, bool* attribute_text_in_a_name) {
    std::vector<std::string> out;
    collect(*root.map(), out, attribute_text_in_a_name);
    std::sort(out.begin(), out.end());
    return out;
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
    const std::string once = m3u_text(root);
    const Value again(parse_m3u_text(once));
    const std::string twice = m3u_text(again);
    if (once == twice) return 0;
    // The settling step, and only it.
    bool attribute_text = false, ignored = false;
    if (channels_of(root, &attribute_text) != channels_of(again, &ignored) || !attribute_text) std::abort();
    if (m3u_text(Value(parse_m3u_text(twice))) != twice) std::abort();
    return 0;
}
