// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editing/import_edit.h"

#include "app/document/group_titles.h"
#include "app/document/item_removal.h"

namespace vestrel {

// Merges the top-level keys of another playlist into one level as a single step. The first redo()
// does the merge and keeps its result; undo() and later redo() calls work from that result, and so
// does the focus.
ImportEdit::ImportEdit(std::vector<std::string> level_path, MapRef imported, std::string source_name)
    : path_(std::move(level_path)), imported_(std::move(imported)), source_name_(std::move(source_name)) {}

bool ImportEdit::redo(Value& root) {
    const Value level = level_at(root, path_);
    if (!applied_once_) {
        if (!imported_) return false;
        merged_ = merge_data_with_recure_names(*imported_, level);
        // Set only once the merge has returned: if it throws, the imported map is still held and
        // the edit still counts as not applied.
        applied_once_ = true;
        imported_.reset();
        for (const Entry& e : merged_.added) kept_ += estimated_bytes(e.value) + e.key().view().size();
        // The first group row the import added (the channel list is no row).
        for (const Entry& e : merged_.added) {
            if (e.key() == kChannelsKey) continue;
            // Looked up after the merge, when the new key has its place in the level.
            first_row_ = group_row(level, level.map()->index_of(e.key().view()));
            break;
        }
        return !merged_.added.empty();
    }
    merge_again(level, merged_);
    return true;
}

void ImportEdit::undo(Value& root) { unmerge(level_at(root, path_), merged_); }

EditFocus ImportEdit::focus_after_undo() const {
    EditFocus f;
    f.level_path = path_;
    f.first_row = first_row_;
    return f;
}

EditFocus ImportEdit::focus_after_redo() const {
    EditFocus f = focus_after_undo();
    for (const Entry& e : merged_.added)
        if (e.key() != kChannelsKey) f.group_keys.push_back(e.key().str());
    return f;
}

std::string ImportEdit::text() const { return source_name_.empty() ? "Import" : "Import " + source_name_; }

}  // namespace vestrel
