// SPDX-License-Identifier: GPL-3.0-or-later
// A playlist's channels against the loaded guides: which guide channel each
// tvg-id names (exactly, else in any letter case), what is on (the channel's
// tvg-shift honoured), how many channels have a guide, which rows of a level
// have none, and tvg-ids proposed for channels by their names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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
    // Adds g, or replaces the guide loaded before from the same location.
    void put(LoadedGuide g);
    void clear() { guides_.clear(); }
    const std::vector<LoadedGuide>& guides() const { return guides_; }
    bool empty() const { return guides_.empty(); }

    // Exact ids in every guide first (in the order the guides were added),
    // then the same in any letter case. An empty id matches nothing.
    GuideMatch match(std::string_view tvg_id) const;
    // shift: the channel's time shift in seconds (channel_shift).
    static NowNext now_next(const GuideMatch& m, std::int64_t at, std::int64_t shift = 0);

private:
    std::vector<LoadedGuide> guides_;
};

// A channel record against the guides: the guide channel its tvg-id names
// and what is on there at `at`, its tvg-shift (else header_shift) honoured.
struct ChannelNow {
    GuideMatch match;
    NowNext now_next;
};
ChannelNow channel_now(const GuideSet& guides, const Map& record, std::int64_t header_shift, std::int64_t at);

// tvg-shift in seconds: hours, whole or not, either sign ("2", "-1.5",
// "+0,5"); nothing for text that is no such number or beyond a day.
std::optional<std::int64_t> parse_tvg_shift(std::string_view text);
// The tvg-shift the root's M3U header gives every channel (0 without one).
std::int64_t header_shift(const Value& root);
// A channel's own tvg-shift, else header_default.
std::int64_t channel_shift(const Map& record, std::int64_t header_default);
// "+1.5" / "-2" / "0": hours as tvg-shift writes them.
std::string tvg_shift_text(double hours);

struct PlaylistChannel {
    std::string group;  // the group path joined with "/" ("" at the top level)
    std::string name, tvg_id;
    std::int64_t shift = 0;  // seconds (channel_shift)
};

// Every channel of the tree, in the order a save writes them level by level.
std::vector<PlaylistChannel> playlist_channels(const Value& root);

struct GuideCoverage {
    std::size_t channels = 0;  // in all
    std::size_t with_id = 0;   // with a tvg-id
    std::size_t matched = 0;   // whose tvg-id names a guide channel
    std::size_t no_guide() const { return channels - matched; }
};
GuideCoverage guide_coverage(const GuideSet& guides, const std::vector<PlaylistChannel>& channels);
// Every channel under the root (as playlist_channels walks it) at once.
GuideCoverage guide_coverage(const GuideSet& guides, const Value& root);

// Which rows of one level lack a guide: its channels whose tvg-id names no
// guide channel, and its groups holding such a channel at any depth. Groups
// by their place among the level's groups (the header entries of the root
// skipped), channels by their place in the level's channel list.
struct NoGuideRows {
    std::vector<char> groups, channels;
    std::size_t count = 0;  // channels without a guide under the level, at any depth
};
NoGuideRows no_guide_rows(const GuideSet& guides, const Value& level, bool at_root);

// The key two channel names are compared by: accents dropped, case folded,
// a leading country or provider tag ("UK: ", "DE | ", "[FR] ") dropped, "&"
// read as "and", punctuation and spaces left out, quality words at the end
// (HD, FHD, 4K, 1080p, ...) left out, a "+1" time shift kept. "" when
// nothing is left.
std::string normalize_channel_name(std::string_view name);

// A tvg-id found for a channel by its names.
struct IdProposal {
    std::size_t index = 0;         // into the names given
    std::vector<std::string> ids;  // one: the match; several: the name fits them all (ambiguous)
};
// names: per channel, its name and tvg-name. Each is compared with the
// guides' display names first, then with their ids read as names
// ("BBCOne.uk" as "BBCOne"); the first that fits gives the proposal.
std::vector<IdProposal> propose_tvg_ids(const GuideSet& guides,
                                        const std::vector<std::pair<std::string, std::string>>& names);

}  // namespace vestrel
