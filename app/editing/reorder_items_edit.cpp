// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editing/reorder_items_edit.h"

#include "app/document/item_removal.h"

namespace vestrel {

// Moves the selected channels and groups of one level by handing them to reorder_block, and keeps
// its result in done_. Undo, the size estimate and both focuses read done_, so they describe the
// latest redo and need one to have run first.
ReorderItemsEdit::ReorderItemsEdit(std::vector<std::string> level_path, std::vector<std::string> channel_ids,
                                   std::vector<std::string> group_keys, MoveDirection direction)
    : path_(std::move(level_path)),
      channel_ids_(std::move(channel_ids)),
      group_keys_(std::move(group_keys)),
      direction_(direction) {}

bool ReorderItemsEdit::redo(Value& root) {
    // Redo meets the tree exactly as it was before the first apply, so the
    // same selection moves the same entries again.
    done_ = reorder_block(level_at(root, path_), channel_ids_, group_keys_, direction_, path_.empty());
    // False makes PlaylistDocument::apply drop the edit, so a press that moved nothing leaves no
    // undo step.
    return done_.changed;
}

// Works from the result redo stored, so it must meet the level as that redo left it.
void ReorderItemsEdit::undo(Value& root) { undo_reorder_block(level_at(root, path_), done_, direction_); }

std::size_t ReorderItemsEdit::kept_bytes() const {
    std::size_t n = (done_.moved_channels.size() + done_.moved_groups.size()) * sizeof(std::size_t);
    for (const std::string& s : channel_ids_) n += s.size() + sizeof(std::string);
    for (const std::string& s : group_keys_) n += s.size() + sizeof(std::string);
    for (const std::string& s : done_.keys_before) n += s.size() + sizeof(std::string);
    return n;
}

namespace {

// One channel one place up or down, and nothing else moved: the step it took.
std::optional<EditFocus::ChannelStep> one_channel_step(const ReorderResult& done, MoveDirection d) {
    if (done.moved_channels.size() != 1 || !done.moved_groups.empty() || !done.keys_before.empty()) return {};
    const std::size_t p = done.moved_channels.front();
    // Positions are unsigned, so p - 1 at 0 would wrap to a huge row.
    if (d == MoveDirection::Up && p == 0) return {};
    // p is the place before the move: 5 going up gives {5, 4}, which undo reports as {4, 5}.
    return EditFocus::ChannelStep{p, d == MoveDirection::Up ? p - 1 : p + 1};
}

}  // namespace

EditFocus ReorderItemsEdit::focus_after_undo() const {
    EditFocus f;
    f.level_path = path_;
    f.group_keys = group_keys_;
    f.channel_ids = channel_ids_;
    if (auto step = one_channel_step(done_, direction_)) f.channel_step = EditFocus::ChannelStep{step->to, step->from};
    return f;
}

EditFocus ReorderItemsEdit::focus_after_redo() const {
    EditFocus f = focus_after_undo();
    // The same rows stay selected either way; only the step is replaced, by the forward one.
    f.channel_step = one_channel_step(done_, direction_);
    return f;
}

std::string ReorderItemsEdit::text() const {
    return direction_ == MoveDirection::Up ? "Move items up" : "Move items down";
}

}  // namespace vestrel
