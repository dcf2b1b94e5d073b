// SPDX-License-Identifier: GPL-3.0-or-later
// One press of the toolbar's up or down button: the selected rows of a level
// move one place as a block, channels and groups in one edit.
#pragma once

#include "app/document/tree_reorder.h"
#include "app/editing/edit.h"

#include <string>
#include <vector>

namespace vestrel {

class ReorderItemsEdit : public Edit {
public:
    // Channels by their _unique_id, groups by key.
    ReorderItemsEdit(std::vector<std::string> level_path, std::vector<std::string> channel_ids,
                     std::vector<std::string> group_keys, MoveDirection direction);

    bool redo(Value& root) override;
    void undo(Value& root) override;
    std::size_t kept_bytes() const override;
    EditFocus focus_after_undo() const override;
    EditFocus focus_after_redo() const override;
    std::string text() const override;
    bool tells_row_changes() const override { return true; }

private:
    std::vector<std::string> path_;
    std::vector<std::string> channel_ids_;
    std::vector<std::string> group_keys_;
    MoveDirection direction_;
    ReorderResult done_;
};

}  // namespace vestrel
