// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editing/copy_move_items_edit.h"

#include "app/document/row_identity.h"

namespace vestrel {

// Copies or moves groups and channels from one level to another as an undoable edit. The first
// redo does the work through copy_move_items and keeps the resulting steps in done_, which undo
// and later redos replay. That run also gathers the row identities that the focus methods and
// text() read, so their answers are complete only after it.
CopyMoveItemsEdit::CopyMoveItemsEdit(std::vector<std::string> source_path, std::vector<WorkItem> items,
                                     std::vector<std::string> dest_path, bool move)
    : source_path_(std::move(source_path)), dest_path_(std::move(dest_path)), items_(std::move(items)), move_(move) {}

bool CopyMoveItemsEdit::redo(Value& root) {
    if (applied_once_) {
        redo_copy_move(root, source_path_, dest_path_, done_);
        return true;
    }
    applied_once_ = true;
    // Must run before items_ is cleared below. A non-group item without a string id is left out,
    // so it is neither selected nor counted in text().
    for (const WorkItem& item : items_) {
        if (item.kind == "group") {
            source_keys_.emplace_back(item.data->get("name").str());
        } else if (const Value* id = item.data->find(kUniqueIdField); id && id->is_string()) {
            source_ids_.emplace_back(id->str());
        }
    }
    done_ = copy_move_items(root, source_path_, items_, dest_path_, move_);
    using K = CopyMoveStep::Kind;
    for (const CopyMoveStep& s : done_.steps) {
        if (s.kind == K::AppendRecord) {
            // The id is built with the destination path, because focus_after_redo() selects these
            // rows there.
            if (const Map* rec = s.value.map()) dest_ids_.push_back(channel_unique_id(*rec, dest_path_));
            kept_ += estimated_bytes(s.value);
        } else if (s.kind == K::AppendRecords) {
            for (const Value& v : s.values) {
                if (const Map* rec = v.map()) dest_ids_.push_back(channel_unique_id(*rec, dest_path_));
                kept_ += estimated_bytes(v);
            }
        } else if (s.kind == K::AddGroup) {
            kept_ += estimated_bytes(s.value) + s.key.size();
        }
    }
    items_.clear();  // the steps hold what redo needs
    return done_.changed;
}

void CopyMoveItemsEdit::undo(Value& root) { undo_copy_move(root, source_path_, dest_path_, done_); }

EditFocus CopyMoveItemsEdit::focus_after_undo() const {
    EditFocus f;
    f.level_path = source_path_;
    f.group_keys = source_keys_;
    f.channel_ids = source_ids_;
    return f;
}

EditFocus CopyMoveItemsEdit::focus_after_redo() const {
    // After a copy the source rows stay selected; only a move shows the destination.
    if (!move_) return focus_after_undo();
    EditFocus f;
    f.level_path = dest_path_;
    f.group_keys = done_.added_keys;
    f.channel_ids = dest_ids_;
    return f;
}

std::string CopyMoveItemsEdit::text() const {
    // Two groups and one channel with an id give n = 3, so a move reads "Move 3 items".
    const std::size_t n = source_keys_.size() + source_ids_.size();
    return std::string(move_ ? "Move " : "Copy ") + std::to_string(n) + (n == 1 ? " item" : " items");
}

}  // namespace vestrel
