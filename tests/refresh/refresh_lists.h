// SPDX-License-Identifier: GPL-3.0-or-later
// What the refresh tests serve and compare, with no test framework in it:
// a provider's list as it changes from one fetch to the next, and the tree
// written out as one line per channel.
#pragma once

#include "app/document/group_titles.h"
#include "app/document/row_identity.h"
#include "app/document/value.h"

#include <string>

namespace vestrel::refresh::testing {

// The provider's list as first fetched.
inline constexpr const char* kOlder =
    "#EXTM3U\n"
    "#EXTINF:-1 tvg-id=\"one.de\" group-title=\"News\",One\nhttp://cdn.example/one.m3u8?token=a1\n"
    "#EXTINF:-1 tvg-id=\"two.de\" group-title=\"News\",Two\nhttp://cdn.example/two.m3u8?token=a1\n"
    "#EXTINF:-1 tvg-id=\"three.de\" group-title=\"Sport\",Three\nhttp://cdn.example/three.m3u8?token=a1\n";
// A day later: tokens rotated, Two renamed upstream, Four added.
inline constexpr const char* kNewer =
    "#EXTM3U\n"
    "#EXTINF:-1 tvg-id=\"one.de\" group-title=\"News\",One\nhttp://cdn.example/one.m3u8?token=b2\n"
    "#EXTINF:-1 tvg-id=\"two.de\" group-title=\"News\",Two International\nhttp://cdn.example/two.m3u8?token=b2\n"
    "#EXTINF:-1 tvg-id=\"three.de\" group-title=\"Sport\",Three\nhttp://cdn.example/three.m3u8?token=b2\n"
    "#EXTINF:-1 tvg-id=\"four.de\" group-title=\"Sport\",Four\nhttp://cdn.example/four.m3u8?token=b2\n";
// The same name twice where there was one, at new addresses: no key says which.
inline constexpr const char* kAmbiguous =
    "#EXTM3U\n"
    "#EXTINF:-1 group-title=\"News\",One\nhttp://cdn2.example/one-a.m3u8\n"
    "#EXTINF:-1 group-title=\"News\",One\nhttp://cdn2.example/one-b.m3u8\n"
    "#EXTINF:-1 tvg-id=\"two.de\" group-title=\"News\",Two\nhttp://cdn.example/two.m3u8?token=c3\n"
    "#EXTINF:-1 tvg-id=\"three.de\" group-title=\"Sport\",Three\nhttp://cdn.example/three.m3u8?token=c3\n";

// One line per channel in walk order: "title | name | url", then any of
// tvg-id and tvg-logo that are set.
inline std::string render(const Value& root) {
    std::string out;
    const ChannelWalk w = walk_channels(root);
    for (const ChannelAt& c : w.channels) {
        const Map& r = *c.record;
        out += join_group_title(w.level_paths[c.level]) + " | " + value_as_text(r.get("name")) + " | " +
               value_as_text(r.get("url"));
        for (const char* k : {"tvg-id", "tvg-logo"})
            if (!r.get(k).is_empty_text()) out += std::string(" | ") + k + "=" + value_as_text(r.get(k));
        out += "\n";
    }
    return out;
}

}  // namespace vestrel::refresh::testing
