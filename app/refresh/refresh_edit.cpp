// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/refresh/refresh_edit.h"

#include "app/editing/snapshot_edit.h"

namespace vestrel::refresh {

// Swaps the top-level entries of a playlist between two lists taken when the edit is made, one
// from the tree before and one from the refreshed tree. redo and undo assign them to the root map
// they are given and rebuild nothing. make_refresh_edit does the costly work up front by building
// the refreshed tree.
RefreshEdit::RefreshEdit(const Value& root, Value refreshed, std::size_t changed_rows) : rows_(changed_rows) {
    if (const Map* m = root.map()) before_ = m->entry_list();
    if (const Map* m = refreshed.map()) after_ = m->entry_list();
    // A rough count: the new records and levels the refresh made.
    kept_ = 64 * (before_.size() + after_.size()) + 256 * changed_rows;
    // The new snapshot, kept parsed until it is saved.
    if (const std::shared_ptr<const RefreshState> s = shared_state(refreshed))
        kept_ += s->entries.size() * sizeof(SnapshotEntry);
}

bool RefreshEdit::redo(Value& root) {
    Map* m = root.map();
    if (!m) return false;
    assign_entries(*m, after_);
    return true;
}

void RefreshEdit::undo(Value& root) {
    if (Map* m = root.map()) assign_entries(*m, before_);
}

std::string RefreshEdit::text() const { return "Refresh from source"; }

std::unique_ptr<Edit> make_refresh_edit(const Value& root, const RefreshResult& result,
                                        const std::vector<ReviewRow>& rows) {
    Value refreshed = build_refreshed_tree(root, result, rows);
    std::size_t ticked = 0;
    // tick counts as 0 or 1, so this sums the ticked rows for the size estimate.
    for (const ReviewRow& r : rows) ticked += r.tick;
    return std::make_unique<RefreshEdit>(root, std::move(refreshed), ticked);
}

}  // namespace vestrel::refresh
