// SPDX-License-Identifier: GPL-3.0-or-later
// A playlist's channels against the loaded guides: which guide channel each
// tvg-id names (exactly, else in any letter case, as the shipped matcher
// compares them), what is on, and how many channels have a guide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/document/value.h"
#include "app/guides/guide.h"
#include "app/guides/guide_load.h"

namespace vestrel {

struct GuideMatch {
    const Guide* guide = nullptr;
    const GuideChannel* channel = nullptr;  // nullptr: no guide channel
    bool exact = true;                      // false: found in another letter case
    explicit operator bool() const { return channel != nullptr; }
};

class GuideSet {
public:
    void add(LoadedGuide g) { guides_.push_back(std::move(g)); }
    const std::vector<LoadedGuide>& guides() const { return guides_; }
    bool empty() const { return guides_.empty(); }

    // Exact ids in every guide first (in the order the guides were added),
    // then the same in any letter case. An empty id matches nothing.
    GuideMatch match(std::string_view tvg_id) const;
    static NowNext now_next(const GuideMatch& m, std::int64_t at);

private:
    std::vector<LoadedGuide> guides_;
};

struct PlaylistChannel {
    std::string group;  // the group path joined with "/" ("" at the top level)
    std::string name, tvg_id;
};

// Every channel of the tree, in the order a save writes them level by level.
std::vector<PlaylistChannel> playlist_channels(const Value& root);

struct GuideCoverage {
    std::size_t channels = 0;  // in all
    std::size_t with_id = 0;   // with a tvg-id
    std::size_t matched = 0;   // whose tvg-id names a guide channel
};

}  // namespace vestrel
