// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editing/item_edits.h"

#include "app/document/row_identity.h"

namespace vestrel {

namespace {

// Turns adding, editing, renaming and removing channels and groups into undoable edits. The first
// redo() of each edit runs the operation and keeps what it returned; undo() and later redo() calls
// pass that same result on, so they act on the same items without searching or choosing again.
// Levels are looked up from the root by path on each call. Positions in the results also give the
// rows and steps that the focus reports to the view.
std::string id_of(const Value& record, const std::vector<std::string>& path) {
    const Map* m = record.map();
    return m ? channel_unique_id(*m, path) : std::string();
}

EditFocus at_row(const std::vector<std::string>& path, std::size_t row) {
    EditFocus f;
    f.level_path = path;
    f.first_row = row;
    return f;
}

}  // namespace

// --- add a channel ---------------------------------------------------------

AddChannelEdit::AddChannelEdit(std::vector<std::string> level_path, Value record)
    : path_(std::move(level_path)), record_(std::move(record)) {}

bool AddChannelEdit::redo(Value& root) {
    const Value level = level_at(root, path_);
    // Filled only by a successful first run, so it also tells a later redo from the first
    // application.
    if (added_) {
        redo_add_channel(level, *added_);
        return true;
    }
    added_ = add_channel(level, record_);
    if (!added_) return false;
    row_ = channel_row(level, added_->position);
    return true;
}

void AddChannelEdit::undo(Value& root) {
    if (added_) undo_add_channel(level_at(root, path_), *added_);
}

std::size_t AddChannelEdit::kept_bytes() const { return estimated_bytes(record_); }

// A channel list made for the record comes and goes with it: the level's
// rows then change more than by one.
EditFocus AddChannelEdit::focus_after_undo() const {
    EditFocus f = at_row(path_, row_);
    // For a record added at position 5, undo reports 5 to npos (taken out) and redo reports npos
    // to 5 (put in).
    if (added_ && !added_->created_channels) f.channel_step = EditFocus::ChannelStep{added_->position, EditFocus::npos};
    return f;
}

EditFocus AddChannelEdit::focus_after_redo() const {
    EditFocus f = at_row(path_, row_);
    f.channel_ids.push_back(id_of(record_, path_));
    if (added_ && !added_->created_channels) f.channel_step = EditFocus::ChannelStep{EditFocus::npos, added_->position};
    return f;
}

// --- edit a channel --------------------------------------------------------

EditChannelEdit::EditChannelEdit(std::vector<std::string> level_path, Value record, Value fields)
    : hint_path_(std::move(level_path)), record_(std::move(record)), fields_(std::move(fields)) {}

bool EditChannelEdit::redo(Value& root) {
    if (place_) {
        // The stored place still fits, because redo meets the tree exactly as undo left it: same
        // path, same position, with the old field values back.
        redo_edit_channel(channel_at(root, *place_), changes_);
        update_focus(root);
        return true;
    }
    const Map* fields = fields_.map();
    // The place is a path and a position. It has to be found while record_ is still held, since
    // the search goes by that record.
    place_ = find_channel_place(root, record_, hint_path_);
    if (!place_ || !fields) return false;
    changes_ = edit_channel(record_, *fields);
    record_ = {};  // from now on the record is found by its place
    // No changed field means there is nothing to undo, so the edit is dropped.
    if (changes_.empty()) return false;
    update_focus(root);
    return true;
}

void EditChannelEdit::undo(Value& root) {
    if (!place_) return;
    undo_edit_channel(channel_at(root, *place_), changes_);
    update_focus(root);
}

// Has to run after the fields are written, on redo and on undo: both focus methods return this one
// focus_, so it must describe the tree as it stands now. For a channel at position 3 of its list,
// changed_in_place becomes {3}, while first_row is what channel_row makes of that position in the
// whole level.
void EditChannelEdit::update_focus(const Value& root) {
    // The row's identity follows its name and url: select it under the
    // identity it has now.
    focus_ = at_row(place_->path, channel_row(level_at(root, place_->path), place_->position));
    focus_.channel_ids.push_back(id_of(channel_at(root, *place_), place_->path));
    focus_.changed_in_place = {place_->position};
}

std::size_t EditChannelEdit::kept_bytes() const {
    std::size_t n = 0;
    // An estimate per changed field: its key, its new value and a flat 48 bytes.
    for (const FieldChange& c : changes_) n += c.key.size() + estimated_bytes(c.after) + 48;
    return n;
}

// --- add a group -----------------------------------------------------------

AddGroupEdit::AddGroupEdit(std::vector<std::string> level_path, std::string name)
    : path_(std::move(level_path)), name_(std::move(name)) {}

bool AddGroupEdit::redo(Value& root) {
    const Value level = level_at(root, path_);
    if (added_) {
        redo_add_group(level, *added_);
        return true;
    }
    added_ = add_group(level, name_);
    if (!added_) return false;
    // The position counts the level's keys, and the channel list is a key but no row, so group_row
    // has to convert it.
    row_ = group_row(level, added_->position);
    return true;
}

void AddGroupEdit::undo(Value& root) {
    if (added_) undo_add_group(level_at(root, path_), *added_);
}

// No key is named here, because the group is gone after undo; the row alone tells the view where
// to scroll.
EditFocus AddGroupEdit::focus_after_undo() const { return at_row(path_, row_); }

EditFocus AddGroupEdit::focus_after_redo() const {
    EditFocus f = at_row(path_, row_);
    f.group_keys.push_back(name_);
    return f;
}

// --- rename a group --------------------------------------------------------

RenameGroupEdit::RenameGroupEdit(std::vector<std::string> level_path, std::string old_key, std::string new_key)
    : path_(std::move(level_path)), old_key_(std::move(old_key)), new_key_(std::move(new_key)) {}

bool RenameGroupEdit::redo(Value& root) {
    const Value level = level_at(root, path_);
    if (renamed_) {
        redo_rename_group(level, path_, *renamed_);
        return true;
    }
    renamed_ = rename_group(level, path_, old_key_, new_key_);
    if (!renamed_) return false;
    row_ = group_row(level, renamed_->old_position);
    return true;
}

void RenameGroupEdit::undo(Value& root) {
    if (renamed_) undo_rename_group(level_at(root, path_), *renamed_);
}

std::size_t RenameGroupEdit::kept_bytes() const {
    // Both names plus a flat 32 bytes for each old title kept: names of 3 and 5 bytes with 100
    // titles count as 3 + 5 + 3200 = 3208.
    return old_key_.size() + new_key_.size() + (renamed_ ? renamed_->old_titles.size() * 32 : 0);
}

// Either way the group stands on the same row, selected under its name then.
EditFocus RenameGroupEdit::focus_after_undo() const {
    EditFocus f = at_row(path_, row_);
    f.group_keys.push_back(old_key_);
    // This is a place among the level's keys, not the row in row_. One value serves undo and redo,
    // as the rename leaves the group where it stands.
    if (renamed_) f.group_changed_in_place = renamed_->old_position;
    return f;
}

EditFocus RenameGroupEdit::focus_after_redo() const {
    EditFocus f = at_row(path_, row_);
    f.group_keys.push_back(new_key_);
    if (renamed_) f.group_changed_in_place = renamed_->old_position;
    return f;
}

// --- remove equal channels everywhere ---------------------------------------

RemoveChannelRecursiveEdit::RemoveChannelRecursiveEdit(std::vector<std::string> view_path, Value channel_data)
    : view_path_(std::move(view_path)), channel_data_(std::move(channel_data)) {}

bool RemoveChannelRecursiveEdit::redo(Value& root) {
    if (applied_once_) {
        redo_remove_channel_recursive(root, removed_);
        return true;
    }
    // A flag is needed here because an empty removed_ could mean either that the edit has not run
    // or that nothing matched.
    applied_once_ = true;
    removed_ = remove_channel_recursive(root, channel_data_);
    bool first = true;
    for (const RemovedChannelAt& r : removed_) {
        kept_ += estimated_bytes(r.removed.record);
        // Records from other levels count towards the memory but not the row. If the level shown
        // lost none, first_row_ stays 0.
        if (first && r.path == view_path_) {
            first_row_ = channel_row(level_at(root, view_path_), r.removed.position);
            first = false;
        }
    }
    // The removed records carry what undo and redo need, so the pattern to compare with is let go.
    channel_data_ = {};
    return !removed_.empty();
}

void RemoveChannelRecursiveEdit::undo(Value& root) { undo_remove_channel_recursive(root, removed_); }

EditFocus RemoveChannelRecursiveEdit::focus_after_undo() const {
    // Same level and row as after redo, plus the ids of the records that came back to the level
    // shown. Those restored elsewhere are left out, since the view does not go there.
    EditFocus f = focus_after_redo();
    for (const RemovedChannelAt& r : removed_)
        if (r.path == view_path_) f.channel_ids.push_back(id_of(r.removed.record, view_path_));
    return f;
}

EditFocus RemoveChannelRecursiveEdit::focus_after_redo() const { return at_row(view_path_, first_row_); }

// --- remove the first group of a name anywhere --------------------------------

RemoveGroupRecursiveEdit::RemoveGroupRecursiveEdit(std::string group_key) : key_(std::move(group_key)) {}

bool RemoveGroupRecursiveEdit::redo(Value& root) {
    if (removed_) {
        // Goes to the level found the first time instead of searching by name again, so the same
        // group is taken out.
        remove_again(level_at(root, removed_->path), removed_->removed);
        return true;
    }
    std::optional<RemovedGroupAt> r = remove_group_recursive(root, key_);
    if (!r) return false;
    removed_ = std::move(r);
    row_ = group_row(level_at(root, removed_->path), removed_->removed.position);
    // Measured once, on the first run: the removed content stays with the edit as long as the edit
    // lives.
    kept_ = estimated_bytes(removed_->removed.content) + key_.size();
    return true;
}

void RemoveGroupRecursiveEdit::undo(Value& root) {
    if (removed_) restore_group(level_at(root, removed_->path), removed_->removed);
}

EditFocus RemoveGroupRecursiveEdit::focus_after_undo() const {
    EditFocus f = focus_after_redo();
    f.group_keys.push_back(key_);
    return f;
}

EditFocus RemoveGroupRecursiveEdit::focus_after_redo() const {
    // The view goes to the level where the group was found, which can be anywhere in the tree.
    // Until a group has been removed, the path is empty.
    return at_row(removed_ ? removed_->path : std::vector<std::string>{}, row_);
}

}  // namespace vestrel
