// SPDX-License-Identifier: GPL-3.0-or-later
// M3U reading, plain and lossless: any bytes either read or fail with
// FileError, what is read survives JSON unchanged, and written as M3U it reads
// back as what writes the same bytes again.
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
#include "app/document/group_titles.h"

using namespace vestrel;

namespace {

std::string m3u_text(const Value& root, const FileOptions& options) {
    StringSink out;
    write_m3u_header(root, out, options);
    write_m3u_recursive(root, out, options);
    return out.text();
}

// Every channel's name and address, sorted (a writing regroups channels).
void collect(const Map& level, std::vector<std::string>& out, bool* attribute_text_in_a_name) {
    for (const Entry& e : level) {
        if (e.key() == kChannelsKey) {
            for (const Value& ch : *e.value.list()) {
                const std::string name(ch.map()->get("name").str());
                if (name.find("=\"") != std::string::npos) *attribute_text_in_a_name = true;
                out.push_back(name + '\n' + std::string(ch.map()->get("url").str()));
            }
        } else if (const Map* group = e.value.map()) {  // (not the lossless header's text)
            collect(*group, out, attribute_text_in_a_name);
        }
    }
}

std::vector<std::string> channels_of(const Value& root, bool* attribute_text_in_a_name) {
    std::vector<std::string> out;
    collect(*root.map(), out, attribute_text_in_a_name);
    std::sort(out.begin(), out.end());
    return out;
}

// Both forms: the plain one and the lossless one, which keeps the line's own
// attributes, duration, option lines and header.
void check(std::string_view text, const FileOptions& options) {
    MapRef parsed;
    try {
        parsed = parse_m3u_text(text, options);
    } catch (const FileError&) {
        return;
    }
    const Value root(parsed);
    // The JSON form holds everything the reader made.
    if (parse_json_text(to_json_text(root)) != root) std::abort();
    const std::string once = m3u_text(root, options);
    const Value again(parse_m3u_text(once, options));
    const std::string twice = m3u_text(again, options);
    if (once == twice) return;
    // The settling step, and only it.
    bool attribute_text = false, ignored = false;
    if (channels_of(root, &attribute_text) != channels_of(again, &ignored) || !attribute_text) std::abort();
    if (m3u_text(Value(parse_m3u_text(twice, options)), options) != twice) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check(text, FileOptions{});
    FileOptions lossless;
    lossless.lossless = true;
    check(text, lossless);
    return 0;
}
