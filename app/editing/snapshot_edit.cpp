#include "app/editing/snapshot_edit.h"

#include "app/document/item_removal.h"

namespace vestrel {

void assign_entries(Map& target, const std::vector<Entry>& entries) {
    // Hold the values while the mapping lets go of them: they may be the
    // only owners of one another.
    const std::vector<Entry> keep = entries;
    target.clear();
    target.reserve(keep.size());
    for (const Entry& e : keep) target.append_new(e.key(), e.value);
}

SnapshotEdit::SnapshotEdit(Value before_root, Value before_copy, const Value& after_root,
                           std::vector<std::string> level_path)
    : before_root_(std::move(before_root)),
      before_copy_(std::move(before_copy)),
      after_root_(after_root),
      path_(std::move(level_path)) {
    if (const Map* m = after_root_.map()) after_entries_ = m->entry_list();
    kept_ = estimated_bytes(before_copy_);
}

bool SnapshotEdit::redo(Value& root) {
    if (!applied_once_) {
        // The run itself was the first application.
        applied_once_ = true;
        return true;
    }
    if (Map* m = after_root_.map()) assign_entries(*m, after_entries_);
    root = after_root_;
    return true;
}

void SnapshotEdit::undo(Value& root) {
    Map* old_root = before_root_.map();
    const Map* copy = before_copy_.map();
    if (old_root && copy) {
        assign_entries(*old_root, copy->entry_list());
        root = before_root_;
    } else {
        root = before_copy_;
    }
}

EditFocus SnapshotEdit::focus_after_undo() const {
    EditFocus f;
    f.level_path = path_;
    return f;
}

ReplaceRootEdit::ReplaceRootEdit(Value old_root, Value new_root)
    : old_(std::move(old_root)), new_(std::move(new_root)), kept_(estimated_bytes(old_)) {}

bool ReplaceRootEdit::redo(Value& root) {
    if (root.same(new_)) return false;
    root = new_;
    return true;
}

}  // namespace vestrel
