// SPDX-License-Identifier: GPL-3.0-or-later
// The same field values written into several channel records at once, as
// one undoable edit (the channel dialog's "set for all" form).
#pragma once

#include "app/document/item_editing.h"
#include "app/editing/edit.h"

#include <string>
#include <vector>

namespace vestrel {

class BulkEditChannelsEdit : public Edit {
public:
    // records: channels in the tree; fields: only the values to set, by key
    // (every other key of each record stays as it is). level_path: where the
    // view shows them, looked at first.
    BulkEditChannelsEdit(std::vector<std::string> level_path, std::vector<Value> records, Value fields);

    bool redo(Value& root) override;
    void undo(Value& root) override;
    std::size_t kept_bytes() const override;
    EditFocus focus_after_undo() const override { return focus_; }
    EditFocus focus_after_redo() const override { return focus_; }
    std::string text() const override { return "Edit channels"; }

private:
    void update_focus(const Value& root);

    struct Changed {
        ChannelPlace place;
        std::vector<FieldChange> changes;
    };
    std::vector<std::string> hint_path_;
    std::vector<Value> records_;  // until the first apply; then found by place
    Value fields_;
    std::vector<Changed> changed_;
    bool applied_ = false;
    EditFocus focus_;
};

}  // namespace vestrel
