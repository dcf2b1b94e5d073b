/*
 * Removes chosen groups and channels from one level as a single edit. The first redo turns the
 * targets into removal records in done_; undo walks these backwards and later redos walk them
 * forwards, because each stored position belongs to the level as it stood at that step. The focus
 * and the text are also built from done_.
 */
#include "app/editing/remove_items_edit.h"

#include <algorithm>

namespace vestrel {

RemoveItemsEdit::RemoveItemsEdit(std::vector<std::string> level_path, std::vector<Target> targets)
    : path_(std::move(level_path)), targets_(std::move(targets)) {}

bool RemoveItemsEdit::redo(Value& root) {
    const Value level = level_at(root, path_);
    if (!applied_once_) {
        applied_once_ = true;
        // Larger than any real row, so the first removal always sets the minimum: rows 7 and then
        // 3 leave 3.
        first_row_ = SIZE_MAX;
        for (const Target& t : targets_) {
            // Rows are counted before each removal changes the level.
            if (t.is_group) {
                // A target that is not found leaves no record and does not stop the others.
                if (auto r = remove_group(level, t.group_key)) {
                    first_row_ = std::min(first_row_, group_row(level, r->position));
                    kept_ += estimated_bytes(r->content) + r->key.size();
                    done_.emplace_back(std::move(*r));
                }
            } else if (auto r = remove_channel(level, t.channel_data)) {
                first_row_ = std::min(first_row_, channel_row(level, r->position));
                kept_ += estimated_bytes(r->record);
                done_.emplace_back(std::move(*r));
            }
        }
        // Nothing was removed, so the marker must not get out as a row number.
        if (first_row_ == SIZE_MAX) first_row_ = 0;
        targets_.clear();
        return !done_.empty();
    }
    for (Removal& r : done_) std::visit([&](auto& removal) { remove_again(level, removal); }, r);
    return true;
}

void RemoveItemsEdit::undo(Value& root) {
    const Value level = level_at(root, path_);
    // Latest first: each goes back into the level as it was when it was taken.
    for (auto it = done_.rbegin(); it != done_.rend(); ++it) {
        // Taking B and then C out of A, B, C stores position 1 for both. Putting C back first and
        // then B gives A, B, C; the other order would give A, C, B.
        if (const auto* g = std::get_if<RemovedGroup>(&*it)) restore_group(level, *g);
        else restore_channel(level, std::get<RemovedChannel>(*it));
    }
}

EditFocus RemoveItemsEdit::focus_after_undo() const {
    EditFocus f;
    f.level_path = path_;
    f.first_row = first_row_;
    for (const Removal& r : done_) {
        if (const auto* g = std::get_if<RemovedGroup>(&r)) {
            f.group_keys.push_back(g->key);
        } else if (const Map* rec = std::get<RemovedChannel>(r).record.map()) {
            const Value* id = rec->find("_unique_id");
            // A record without a string id is still restored, just not selected.
            if (id && id->is_string()) f.channel_ids.emplace_back(id->str());
        }
    }
    return f;
}

EditFocus RemoveItemsEdit::focus_after_redo() const {
    // The rows are gone again: nothing to select, the place where they were.
    EditFocus f;
    f.level_path = path_;
    f.first_row = first_row_;
    return f;
}

std::string RemoveItemsEdit::text() const {
    // Counts what was removed, not what was asked for: five targets with four found read as 4
    // items.
    const std::size_t n = done_.size();
    return n == 1 ? "Remove 1 item" : "Remove " + std::to_string(n) + " items";
}

}  // namespace vestrel
