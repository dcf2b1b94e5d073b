// SPDX-License-Identifier: GPL-3.0-or-later
// Editing operations on the playlist tree, free of any view.
//
// Each operation changes the tree in place and returns what undoing it
// needs: where it acted and what it took out. The undo functions put exactly
// that back, so an operation followed by its undo leaves the tree as it was,
// the very same objects at the very same places.
#pragma once

#include "app/document/value.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vestrel {

// The level that a level path leads to from root: each key looked up in turn.
// Null when a key is missing or a step is no mapping.
Value level_at(const Value& root, const std::vector<std::string>& path);

// A group taken out of its level: its key, its content and the position the
// key had among the level's keys.
struct RemovedGroup {
    std::size_t position = 0;
    std::string key;
    Value content;
};

// A channel record taken out of a level's _channels (or out of a bare
// channel list): the record itself and its position there.
struct RemovedChannel {
    std::size_t position = 0;
    Value record;
};

// Removes group_key with its whole subtree from level, when level is a group
// level holding that key. The reserved _channels is no group.
std::optional<RemovedGroup> remove_group(const Value& level, std::string_view group_key);

// Removes one channel from level's _channels (or from level itself when it is
// a bare channel list): the record that is channel_data itself; else the
// first one whose _unique_id equals channel_data's non-empty one; else the
// first one whose name and url both equal channel_data's (a key missing on
// both sides counts as equal). Nothing when level has no channel list.
std::optional<RemovedChannel> remove_channel(const Value& level, const Value& channel_data);

// Removes, for each of targets in turn, the channel remove_channel would
// remove from the list the earlier targets left, in one pass over the level
// however many targets there are. Returns the records taken with their
// positions in the list as it was before (ascending). taken, when given, gets
// for each target the position (in the list as it was) of the record it
// took, or Map::npos.
std::vector<RemovedChannel> remove_channels(const Value& level, const std::vector<Value>& targets,
                                            std::vector<std::size_t>* taken = nullptr);

// Removes the groups named in keys from level, as remove_group one after
// the other would, in one pass over the level's keys. Returns them in the
// order of keys, each with its position among the keys as they were.
std::vector<RemovedGroup> remove_groups(const Value& level, const std::vector<std::string>& keys);
// Undo of remove_groups: every key back at its position, in one pass; keys
// the level has again are left as they are.
void restore_groups(const Value& level, const std::vector<RemovedGroup>& removed);
// Redo on the level as restore_groups left it: each key found again by
// name; returns how many went again.
std::size_t remove_groups_again(const Value& level, std::vector<RemovedGroup>& removed);

// The first position of each record in list, the very object, or Map::npos;
// one pass over the list.
std::vector<std::size_t> positions_of(const List& list, const std::vector<Value>& records);

// Undo: the key goes back at its position (or last, when the level has
// shrunk below it since); nothing when the key is there already.
void restore_group(const Value& level, const RemovedGroup& removed);
// Undo: the record goes back at its position in the level's channel list.
void restore_channel(const Value& level, const RemovedChannel& removed);
// Undo of remove_channels: every record back at its position, in one pass
// (positions past the list's end put the records last).
void restore_channels(const Value& level, const std::vector<RemovedChannel>& removed);

// Redo of a recorded removal on the tree as it was right after the undo: the
// entry at the recorded place when it is still the one removed, else the
// same object found elsewhere in the level. False when it is gone.
bool remove_again(const Value& level, RemovedGroup& removed);
bool remove_again(const Value& level, RemovedChannel& removed);
// The same for what remove_channels took, in one pass. Records no longer in
// the level stay in removed as they were; returns how many went again.
std::size_t remove_channels_again(const Value& level, std::vector<RemovedChannel>& removed);

// Row of a group or channel among the rows a level shows (groups first, in
// key order, then channels), Back row not counted.
std::size_t group_row(const Value& level, std::size_t key_position);
std::size_t channel_row(const Value& level, std::size_t channel_position);

// A fair estimate of the memory a subtree holds, for budgets (undo history):
// nodes are counted exactly, the size of channel records is sampled.
std::size_t estimated_bytes(const Value& v);

}  // namespace vestrel
