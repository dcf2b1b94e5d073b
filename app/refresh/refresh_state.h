// SPDX-License-Identifier: GPL-3.0-or-later
// What a source-linked playlist keeps of its provider: the source, the last
// fetched snapshot, the orphans and the group rules. It lives in the project
// tree, under reserved keys that the views and the M3U writer pass by:
//   - at the root, kRefreshStateKey: the state as compact JSON text (a text,
//     so that every walk of the tree takes it for neither a group nor
//     channels, and an M3U save writes the channels only);
//   - in each channel record that came from the provider, kSourceKeyField:
//     the index of its snapshot entry (an integer).
#pragma once

#include "app/document/file_options.h"
#include "app/document/value.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vestrel::refresh {

inline constexpr std::string_view kSourceKeyField = "_source_key";
inline constexpr double kDefaultDropWarningShare = 0.30;

// New upstream groups whose title ("A/B") matches pattern (a wildcard
// pattern: * and ?, case ignored) are hidden, or go below the group `to`.
struct GroupRule {
    enum class Action : std::uint8_t { Hide, SendTo };
    std::string pattern;
    Action action = Action::Hide;
    std::vector<std::string> to;
};
bool wildcard_match(std::string_view pattern, std::string_view text);

// A user's record of a channel gone upstream, kept out of the tree.
struct KeptRecord {
    std::vector<std::string> path;
    MapRef record;
};

struct SnapshotEntry {
    std::uint32_t path = 0;        // into RefreshState::paths
    MapRef record;                 // the provider's fields (stamps and group-title, if any, are passed by)
    bool gone = false;             // not in the last fetch
    std::vector<KeptRecord> kept;  // gone: the user's records (orphans)
};

struct RefreshState {
    Value source;  // where the playlist comes from, as the fetcher describes it
    double drop_warning_share = kDefaultDropWarningShare;
    std::vector<GroupRule> rules;
    std::vector<std::vector<std::string>> paths;  // group paths, shared by entries
    std::vector<SnapshotEntry> entries;
};

// An index as the project file writes it (an entry's path, a record's
// stamp): a whole number from 0 up that fits; nothing for anything else,
// however large or odd (never throws).
std::optional<std::size_t> read_index(const Value* v);

// True when the tree is source-linked (holds a refresh state, readable or
// not); cheap: for a toolbar that shows Refresh only then.
bool is_source_linked(const Value& project_tree);

// The project's state; nothing when the tree is not source-linked. Throws
// std::runtime_error for a state text that cannot be read.
std::optional<RefreshState> read_state(const Value& project_tree);
// The state as the text kept under kRefreshStateKey.
std::string state_to_text(const RefreshState& state);
RefreshState state_from_text(std::string_view text);

// The same, kept parsed: a text is read once and its state kept while the
// text is in use (in a tree, an undo step), so a refresh does not read its
// own snapshot back. Nothing when the tree is not source-linked; throws as
// read_state.
std::shared_ptr<const RefreshState> shared_state(const Value& project_tree);
// Puts state under kRefreshStateKey of root. The tree holds a short text in
// its place until it is written: a JSON save (and to_json_text) writes the
// state's whole text there. The state must not change afterwards.
void store_state(const Value& root, std::shared_ptr<const RefreshState> state);
// The state's text as a save of the tree writes it; empty when the tree is
// not source-linked.
std::string saved_state_text(const Value& project_tree);
// Drops every parsed state read from a text: the next refresh reads its
// text again. States not written out yet stay.
void forget_parsed_states();

// Links a tree just read from the provider to its source: every channel
// record gets its stamp, and the tree as it is becomes the snapshot. An
// earlier link is replaced. Changes the tree in place (made for a tree
// before it is opened as a document).
void link_to_source(const Value& root, const Value& source, const std::vector<GroupRule>& rules = {},
                    double drop_warning_share = kDefaultDropWarningShare);

// A channel record as the snapshot keeps it: the provider's fields without
// the editor's stamps and the group-title (the entry's path says it).
MapRef snapshot_record(const Map& record);

// Every channel record under a tree in walk order (depth first, key order),
// with its level path; the root's reserved texts are passed by.
struct ChannelAt {
    MapRef record;
    std::size_t level;     // into ChannelWalk::level_paths
    std::size_t position;  // in the level's channel list
};
struct ChannelWalk {
    std::vector<std::vector<std::string>> level_paths;  // every level, in walk order
    std::vector<ChannelAt> channels;
};
ChannelWalk walk_channels(const Value& root);

}  // namespace vestrel::refresh
