// SPDX-License-Identifier: GPL-3.0-or-later
// Copying and moving rows of one level into a destination group: the tree
// half of the copy/move menu. Groups go as deep copies under a free name at
// the destination; every title below them and the channels' own titles
// follow the destination (the group-title rule).
#pragma once

#include "app/document/item_removal.h"
#include "app/document/value.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vestrel {

// A row as copy and move see it: its kind, its entry record and whether it
// was built from one (the Back row and rows without a record take no part).
struct SelectedRow {
    std::string item_type;
    MapRef data;
    bool has_node = true;
};

// One thing to copy or move: "channel" with the row's copy of the record, or
// "group" with the group's entry record (name, children).
struct WorkItem {
    std::string kind;
    MapRef data;
};

// The work items of the rows, in their order; other rows are passed over.
std::vector<WorkItem> collect_items(const std::vector<SelectedRow>& selected_items);

// desired_name when parent_dict has no such key, else the first free
// "{desired_name} ({i})", i = 1, 2, ...
std::string _ensure_unique_group_name(const Map& parent_dict, std::string_view desired_name);

// Where copied or moved rows go.
struct Destination {
    Value ref;  // the destination level, a reference into the tree
    std::vector<std::string> path;
    std::string current_name;  // last name of path, or empty
    std::string parent_name;   // next-to-last name, or empty
    std::string parent_path;   // the names before the last joined with "/", or empty
};
// The destination record of a path (ref: null when the path leads nowhere).
Destination make_destination(const Value& root, const std::vector<std::string>& path);

// The title channels get at a destination: parent_path and current_name
// joined with "/", leaving out whichever is empty.
std::string destination_title(const Destination& dest);
// The level path a group copied there under new_key is re-titled from: the
// non-empty names of parent_path split at "/", current_name when not empty,
// then new_key.
std::vector<std::string> destination_group_path(const Destination& dest, const std::string& new_key);

// Why a move or a copy to `dest_path` cannot be made, or nothing when it can:
// a destination that is no group level, and for a move a destination inside
// a group the move takes away (it would be taken with it).
std::optional<std::string> copy_move_refusal(const Value& root, const std::vector<std::string>& source_path,
                                             const std::vector<WorkItem>& items,
                                             const std::vector<std::string>& dest_path, bool move);

// One step of a copy or a move, in the order made.
struct CopyMoveStep {
    enum class Kind {
        AddChannelsKey,
        AppendRecord,
        AppendRecords,
        AddGroup,
        RemoveGroup,
        RemoveChannel,
        RemoveChannels,
        RemoveGroups
    } kind;
    Value value;                     // AppendRecord: the record; AddGroup: the copy
    std::string key;                 // AddGroup
    RemovedGroup removed_group;      // RemoveGroup
    RemovedChannel removed_channel;  // RemoveChannel
    // RemoveChannels: the moved records taken from the source in one pass
    // (see remove_channels), by position there.
    std::vector<RemovedChannel> removed_channels;
    // AppendRecords: the records appended to the destination, in order.
    std::vector<Value> values;
    // RemoveGroups: the moved groups taken from the source in one pass (see
    // remove_groups).
    std::vector<RemovedGroup> removed_groups;
};

// What a copy or a move did, for its undo and redo.
struct CopyMoveResult {
    std::vector<CopyMoveStep> steps;
    bool changed = false;  // false: the tree is as it was (channels moved into their own level)
    // The new keys of the groups and the ids of the channels at the
    // destination, for the view.
    std::vector<std::string> added_keys;
};

// Copies (move false) or moves the work items from the level at source_path
// to the destination at dest_path, in the order given (the rows' order:
// groups, then channels). Check copy_move_refusal first; a refused destination changes
// nothing here either.
CopyMoveResult copy_move_items(const Value& root, const std::vector<std::string>& source_path,
                               const std::vector<WorkItem>& items, const std::vector<std::string>& dest_path,
                               bool move);
// Undo and redo on the tree exactly as the other one left it.
void undo_copy_move(const Value& root, const std::vector<std::string>& source_path,
                    const std::vector<std::string>& dest_path, const CopyMoveResult& done);
void redo_copy_move(const Value& root, const std::vector<std::string>& source_path,
                    const std::vector<std::string>& dest_path, CopyMoveResult& done);

}  // namespace vestrel
