// SPDX-License-Identifier: GPL-3.0-or-later
// Adding, editing, renaming and removing items, each as one undoable edit
// over the operations of app/document/item_editing.h.
//
// Every edit finds its level by level path at each redo and undo, and the
// channel it edits by its place there, never only by a held reference.
#pragma once

#include "app/document/item_editing.h"
#include "app/editing/edit.h"

#include <optional>
#include <string>
#include <vector>

namespace vestrel {

// A new channel record at the end of the level at level_path.
class AddChannelEdit : public Edit {
public:
    AddChannelEdit(std::vector<std::string> level_path, Value record);

    bool redo(Value& root) override;
    void undo(Value& root) override;
    std::size_t kept_bytes() const override;
    EditFocus focus_after_undo() const override;
    EditFocus focus_after_redo() const override;
    std::string text() const override { return "Add channel"; }
    bool tells_row_changes() const override { return true; }

private:
    std::vector<std::string> path_;
    Value record_;
    std::optional<AddedChannel> added_;
    std::size_t row_ = 0;
};

// The ten dialog fields written into a channel record of the tree in place.
class EditChannelEdit : public Edit {
public:
    // record: the channel in the tree; fields: the new values by key.
    // level_path: where the view shows it (looked at first).
    EditChannelEdit(std::vector<std::string> level_path, Value record, Value fields);

    bool redo(Value& root) override;
    void undo(Value& root) override;
    std::size_t kept_bytes() const override;
    EditFocus focus_after_undo() const override { return focus_; }
    EditFocus focus_after_redo() const override { return focus_; }
    std::string text() const override { return "Edit channel"; }
    bool tells_row_changes() const override { return true; }

private:
    void update_focus(const Value& root);

    std::vector<std::string> hint_path_;
    Value record_;  // until the first apply
    Value fields_;
    std::optional<ChannelPlace> place_;
    std::vector<FieldChange> changes_;
    EditFocus focus_;
};

// A new empty group at the end of the level at level_path.
class AddGroupEdit : public Edit {
public:
    AddGroupEdit(std::vector<std::string> level_path, std::string name);

    bool redo(Value& root) override;
    void undo(Value& root) override;
    std::size_t kept_bytes() const override { return name_.size(); }
    EditFocus focus_after_undo() const override;
    EditFocus focus_after_redo() const override;
    std::string text() const override { return "Add group"; }

private:
    std::vector<std::string> path_;
    std::string name_;
    std::optional<AddedGroup> added_;
    std::size_t row_ = 0;
};

// A group of the level at level_path under a new name, its channels'
// group-titles following.
class RenameGroupEdit : public Edit {
public:
    RenameGroupEdit(std::vector<std::string> level_path, std::string old_key, std::string new_key);

    bool redo(Value& root) override;
    void undo(Value& root) override;
    std::size_t kept_bytes() const override;
    EditFocus focus_after_undo() const override;
    EditFocus focus_after_redo() const override;
    std::string text() const override { return "Rename group"; }
    bool tells_row_changes() const override { return true; }

private:
    std::vector<std::string> path_;
    std::string old_key_, new_key_;
    std::optional<RenamedGroup> renamed_;
    std::size_t row_ = 0;  // the group's row in the level, which the rename keeps
};

// Records equal to channel_data removed from every level of the tree (at most
// one per level). view_path is the level shown, where the view goes after
// undo and redo.
class RemoveChannelRecursiveEdit : public Edit {
public:
    RemoveChannelRecursiveEdit(std::vector<std::string> view_path, Value channel_data);

    bool redo(Value& root) override;
    void undo(Value& root) override;
    std::size_t kept_bytes() const override { return kept_; }
    EditFocus focus_after_undo() const override;
    EditFocus focus_after_redo() const override;
    std::string text() const override { return "Remove channel everywhere"; }

private:
    std::vector<std::string> view_path_;
    Value channel_data_;
    std::vector<RemovedChannelAt> removed_;
    std::size_t first_row_ = 0;
    std::size_t kept_ = 0;
    bool applied_once_ = false;
};

// The first group of a name anywhere in the tree removed with its subtree.
class RemoveGroupRecursiveEdit : public Edit {
public:
    explicit RemoveGroupRecursiveEdit(std::string group_key);

    bool redo(Value& root) override;
    void undo(Value& root) override;
    std::size_t kept_bytes() const override { return kept_; }
    EditFocus focus_after_undo() const override;
    EditFocus focus_after_redo() const override;
    std::string text() const override { return "Remove group"; }

private:
    std::string key_;
    std::optional<RemovedGroupAt> removed_;
    std::size_t row_ = 0;
    std::size_t kept_ = 0;
};

}  // namespace vestrel
