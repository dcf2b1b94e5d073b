// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editing/place_items_edit.h"

#include "app/document/item_removal.h"

namespace vestrel {

// Moves the chosen channels and groups of one level to new gaps as one step. Unlike an edit that
// replays a stored result, redo() works the placement out again each time from the ids, keys and
// gaps, and keeps the outcome in done_. undo() reverses that outcome, and the focus and memory
// figure read it too, so redo() has to come first.
PlaceItemsEdit::PlaceItemsEdit(std::vector<std::string> level_path, std::vector<std::string> channel_ids,
                               std::vector<std::string> group_keys, std::size_t channel_gap, std::size_t group_gap)
    : path_(std::move(level_path)),
      channel_ids_(std::move(channel_ids)),
      group_keys_(std::move(group_keys)),
      channel_gap_(channel_gap),
      group_gap_(group_gap) {}

bool PlaceItemsEdit::redo(Value& root) {
    // Redo meets the level exactly as it was before the first apply, so the
    // same gaps name the same places.
    done_ = place_block(level_at(root, path_), channel_ids_, group_keys_, channel_gap_, group_gap_);
    // False on the first run means the drop changed nothing, and the edit is not recorded.
    return done_.changed;
}

void PlaceItemsEdit::undo(Value& root) { undo_place_block(level_at(root, path_), done_); }

std::size_t PlaceItemsEdit::kept_bytes() const {
    std::size_t n = done_.channels_from.size() * sizeof(std::size_t);
    for (const std::string& s : channel_ids_) n += s.size() + sizeof(std::string);
    for (const std::string& s : group_keys_) n += s.size() + sizeof(std::string);
    for (const std::string& s : done_.keys_before) n += s.size() + sizeof(std::string);
    return n;
}

namespace {

// One channel put elsewhere, and nothing else moved: where from, where to.
std::optional<EditFocus::ChannelStep> one_channel_step(const PlaceResult& done) {
    // A step holds one pair of positions, so two moved channels, or any kept key order, give none.
    if (done.channels_from.size() != 1 || !done.keys_before.empty()) return {};
    return EditFocus::ChannelStep{done.channels_from.front(), done.channels_at};
}

}  // namespace

EditFocus PlaceItemsEdit::focus_after_undo() const {
    EditFocus f;
    f.level_path = path_;
    f.group_keys = group_keys_;
    f.channel_ids = channel_ids_;
    // Undo tells the step backwards: a channel moved from 7 to 2 is reported as 2 to 7.
    if (auto step = one_channel_step(done_)) f.channel_step = EditFocus::ChannelStep{step->to, step->from};
    return f;
}

EditFocus PlaceItemsEdit::focus_after_redo() const {
    EditFocus f = focus_after_undo();
    f.channel_step = one_channel_step(done_);
    return f;
}

}  // namespace vestrel
