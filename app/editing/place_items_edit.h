// SPDX-License-Identifier: GPL-3.0-or-later
// One drop of dragged rows between other rows of their level: channels take
// their new place in the channel sequence, groups in the key order, in one
// edit.
#pragma once

#include "app/document/tree_reorder.h"
#include "app/editing/edit.h"

#include <cstddef>
#include <string>
#include <vector>

namespace vestrel {

class PlaceItemsEdit : public Edit {
public:
    // Channels by their _unique_id, groups by key; the gaps are counted in the
    // level as it is before the move (see place_block).
    PlaceItemsEdit(std::vector<std::string> level_path, std::vector<std::string> channel_ids,
                   std::vector<std::string> group_keys, std::size_t channel_gap, std::size_t group_gap);

    bool redo(Value& root) override;
    void undo(Value& root) override;
    std::size_t kept_bytes() const override;
    // The level with the moved rows selected, after undo and after redo.
    EditFocus focus_after_undo() const override;
    EditFocus focus_after_redo() const override;
    std::string text() const override { return "Move items"; }
    bool tells_row_changes() const override { return true; }

private:
    std::vector<std::string> path_;
    std::vector<std::string> channel_ids_;
    std::vector<std::string> group_keys_;
    std::size_t channel_gap_;
    std::size_t group_gap_;
    PlaceResult done_;
};

}  // namespace vestrel
