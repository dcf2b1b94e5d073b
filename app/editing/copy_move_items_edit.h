// SPDX-License-Identifier: GPL-3.0-or-later
// One accepted copy or move: every selected row of a level into one
// destination group, as one edit.
#pragma once

#include "app/document/tree_copy_move.h"
#include "app/editing/edit.h"

#include <string>
#include <vector>

namespace vestrel {

class CopyMoveItemsEdit : public Edit {
public:
    CopyMoveItemsEdit(std::vector<std::string> source_path, std::vector<WorkItem> items,
                      std::vector<std::string> dest_path, bool move);

    bool redo(Value& root) override;
    void undo(Value& root) override;
    std::size_t kept_bytes() const override { return kept_; }
    // After undo the level the rows came from, with them selected; after
    // redo that level again for a copy, the destination with the rows that
    // arrived for a move (they left the level shown).
    EditFocus focus_after_undo() const override;
    EditFocus focus_after_redo() const override;
    std::string text() const override;

private:
    std::vector<std::string> source_path_;
    std::vector<std::string> dest_path_;
    std::vector<WorkItem> items_;  // the rows' records as they were chosen
    bool move_;
    bool applied_once_ = false;
    CopyMoveResult done_;
    std::vector<std::string> source_keys_, source_ids_, dest_ids_;
    std::size_t kept_ = 0;
};

}  // namespace vestrel
