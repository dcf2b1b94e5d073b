// SPDX-License-Identifier: GPL-3.0-or-later
// Removing rows of one level: groups by key, channels by the record a row
// shows (matched as remove_channel matches). One edit for the whole set, so
// one undo brings every row back.
#pragma once

#include "app/document/item_removal.h"
#include "app/editing/edit.h"

#include <string>
#include <vector>

namespace vestrel {

class RemoveItemsEdit : public Edit {
public:
    // What to remove, in the order given (the rows' display order).
    struct Target {
        bool is_group = false;
        std::string group_key;  // groups
        Value channel_data;     // channels: the row's entry record (or the record itself)
    };

    RemoveItemsEdit(std::vector<std::string> level_path, std::vector<Target> targets);

    bool redo(Value& root) override;
    void undo(Value& root) override;
    std::size_t kept_bytes() const override { return kept_; }
    EditFocus focus_after_undo() const override;
    EditFocus focus_after_redo() const override;
    std::string text() const override;
    bool tells_row_changes() const override { return true; }

private:
    std::vector<std::string> path_;
    std::vector<Target> targets_;           // until the first apply
    std::vector<RemovedGroup> groups_;      // in the order they were taken
    std::vector<RemovedChannel> channels_;  // by position in the level as it was
    std::size_t first_row_ = 0;
    std::size_t kept_ = 0;
    bool applied_once_ = false;
};

}  // namespace vestrel
