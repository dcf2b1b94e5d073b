// SPDX-License-Identifier: GPL-3.0-or-later
// Adding, editing, renaming and removing items of the playlist tree, free of
// any view.
//
// Like the removals of item_removal.h, each operation changes the tree in
// place and returns what undoing it needs, with the target found by level
// path and position, so the undo works on the tree exactly as the operation
// left it even when a later undo has swapped in copies of the levels.
#pragma once

#include "app/document/item_removal.h"
#include "app/document/value.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vestrel {

// The ten fields of a channel record that the channel dialog edits, in order.
inline constexpr std::array<std::string_view, 10> kChannelFields = {
    "name", "tvg-id", "tvg-name", "tvg-logo", "tvg-country", "tvg-language", "tvg-url", "tvg-rec", "tvg-chno", "url"};

// The record a new channel of the level at level_path gets: the dialog's
// fields, then group-title, the level path joined with "/".
Value new_channel_record(const Map& fields, const std::vector<std::string>& level_path);

// A record appended to a level's channel list.
struct AddedChannel {
    std::size_t position = 0;       // in the channel list
    bool created_channels = false;  // the group level got its _channels for it
    Value record;
};

// Appends record to level: at the end of a group level's _channels (made as an
// empty sequence first when missing) or of a bare channel list. Nothing when
// level is neither, or its _channels is no sequence.
std::optional<AddedChannel> add_channel(const Value& level, const Value& record);
// Undo: the record leaves the list again (and the _channels made for it).
void undo_add_channel(const Value& level, const AddedChannel& added);
// Redo on the tree as the undo left it: the same record object goes back.
void redo_add_channel(const Value& level, const AddedChannel& added);

// A field write of edit_channel: the key, and what it held before (nothing
// when the record lacked it).
struct FieldChange {
    std::string key;
    std::optional<Value> before;
    Value after;
};

// Writes each field of fields into record in place: keys the record has keep
// their place, missing ones go after its last key, every other key stays.
// Returns the writes that changed something (empty: nothing changed).
std::vector<FieldChange> edit_channel(const Value& record, const Map& fields);
void undo_edit_channel(const Value& record, const std::vector<FieldChange>& changes);
void redo_edit_channel(const Value& record, const std::vector<FieldChange>& changes);

// Why add_group or rename_group made no change.
enum class GroupNameRefusal {
    None,
    Empty,           // blank name (or, renaming, the old name again)
    Exists,          // another entry of the level has that key
    Reserved,        // _channels, where the level keeps its own channels
    NotAGroupLevel,  // the level is a bare channel list (or no level at all)
};

struct AddedGroup {
    std::size_t position = 0;
    std::string key;
    Value content;
};

// Checks a name for a new group of level (trimmed by the caller).
GroupNameRefusal check_new_group_name(const Value& level, std::string_view name);
// Adds name as the level's last key, holding a new group level whose only key
// is _channels with an empty sequence. Nothing unless check_new_group_name
// accepts the name.
std::optional<AddedGroup> add_group(const Value& level, std::string_view name);
void undo_add_group(const Value& level, const AddedGroup& added);
void redo_add_group(const Value& level, const AddedGroup& added);

// A group renamed in its level, with the group-titles of its subtree as they
// were, in the walk order of update_group_title_recursive (nothing: the record
// had no group-title).
struct RenamedGroup {
    std::size_t old_position = 0;  // the group's place in the key order, before and after
    std::string old_key;
    std::string new_key;
    std::vector<std::optional<Value>> old_titles;
};

// Checks a new name for the group old_key of level. Empty also when it is the
// old name; Exists / Reserved when taking the key would replace another
// entry of the level.
GroupNameRefusal check_group_rename(const Value& level, std::string_view old_key, std::string_view new_key);
// Gives the group old_key of level (at level_path) the key new_key where it
// stands (same content, same place in the key order), then rewrites the
// group-title of every channel below it from level_path + new_key. Nothing
// unless check_group_rename accepts.
std::optional<RenamedGroup> rename_group(const Value& level, const std::vector<std::string>& level_path,
                                         std::string_view old_key, std::string_view new_key);
void undo_rename_group(const Value& level, const RenamedGroup& renamed);
void redo_rename_group(const Value& level, const std::vector<std::string>& level_path, const RenamedGroup& renamed);

// One channel taken out of the channel list of the level at path (a group
// level's _channels, or a bare channel list at path).
struct RemovedChannelAt {
    std::vector<std::string> path;
    RemovedChannel removed;
};

// From every level of the tree under root, the first record of its channel
// list equal to channel_data (same keys, equal values) goes: at most one per
// level. Levels are walked depth first in key order; values that are neither
// mappings nor sequences end the walk there.
std::vector<RemovedChannelAt> remove_channel_recursive(const Value& root, const Value& channel_data);
void undo_remove_channel_recursive(const Value& root, const std::vector<RemovedChannelAt>& removed);
void redo_remove_channel_recursive(const Value& root, std::vector<RemovedChannelAt>& removed);

struct RemovedGroupAt {
    std::vector<std::string> path;  // of the level that held the group
    RemovedGroup removed;
};

// The first group named group_key in the tree under root, looking at a level's
// own keys before walking into its groups in key order, goes with its
// subtree. Only group levels are searched; _channels is no group.
std::optional<RemovedGroupAt> remove_group_recursive(const Value& root, std::string_view group_key);

// Where a channel record lies: the level path of the level whose channel list
// holds that very object, and its position there. The level at hint_path is
// looked at first, then the whole tree.
struct ChannelPlace {
    std::vector<std::string> path;
    std::size_t position = 0;
};
std::optional<ChannelPlace> find_channel_place(const Value& root, const Value& record,
                                               const std::vector<std::string>& hint_path);
// find_channel_place for each of records, in one walk of the hint level and,
// only for records not found there, one walk of the whole tree.
std::vector<std::optional<ChannelPlace>> find_channel_places(const Value& root, const std::vector<Value>& records,
                                                             const std::vector<std::string>& hint_path);
// The record at a place (null when there is none).
Value channel_at(const Value& root, const ChannelPlace& place);

}  // namespace vestrel
