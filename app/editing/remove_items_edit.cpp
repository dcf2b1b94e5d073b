// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editing/remove_items_edit.h"

#include "app/document/group_titles.h"

#include <algorithm>

namespace vestrel {

namespace {

// What the records taken keep alive; many records are sampled, as
// estimated_bytes samples a long channel list.
std::size_t estimated_records_bytes(const std::vector<RemovedChannel>& removed) {
    constexpr std::size_t kSample = 64;
    const std::size_t n = removed.size();
    std::size_t total = 0;
    if (n <= kSample) {
        for (const RemovedChannel& r : removed) total += estimated_bytes(r.record);
        return total;
    }
    for (std::size_t i = 0; i < kSample; ++i) total += estimated_bytes(removed[i * n / kSample].record);
    return total * n / kSample;
}

}  // namespace

RemoveItemsEdit::RemoveItemsEdit(std::vector<std::string> level_path, std::vector<Target> targets)
    : path_(std::move(level_path)), targets_(std::move(targets)) {}

bool RemoveItemsEdit::redo(Value& root) {
    const Value level = level_at(root, path_);
    if (!applied_once_) {
        applied_once_ = true;
        first_row_ = SIZE_MAX;
        // Channels and groups each go in one pass over the level, matched
        // target after target as one removal after the other would match
        // them. They never touch each other: one is the channel list, the
        // other the level's keys.
        std::vector<Value> wanted;
        std::vector<std::string> keys;
        for (Target& t : targets_) {
            if (t.is_group) keys.push_back(std::move(t.group_key));
            else wanted.push_back(std::move(t.channel_data));
        }
        targets_.clear();
        // The first row touched, counted in the level as it was.
        if (const Map* m = level.map())
            for (const std::string& key : keys)
                if (const std::size_t pos = m->index_of(key); pos != Map::npos && key != kChannelsKey)
                    first_row_ = std::min(first_row_, group_row(level, pos));
        channels_ = remove_channels(level, wanted);
        if (!channels_.empty()) first_row_ = std::min(first_row_, channel_row(level, channels_.front().position));
        groups_ = remove_groups(level, keys);
        kept_ += estimated_records_bytes(channels_);
        for (const RemovedGroup& g : groups_) kept_ += estimated_bytes(g.content) + g.key.size();
        if (first_row_ == SIZE_MAX) first_row_ = 0;
        return !groups_.empty() || !channels_.empty();
    }
    remove_groups_again(level, groups_);
    remove_channels_again(level, channels_);
    return true;
}

void RemoveItemsEdit::undo(Value& root) {
    const Value level = level_at(root, path_);
    // Each group and each channel back at its place, in one pass each.
    restore_groups(level, groups_);
    restore_channels(level, channels_);
}

EditFocus RemoveItemsEdit::focus_after_undo() const {
    EditFocus f;
    f.level_path = path_;
    f.first_row = first_row_;
    for (const RemovedGroup& g : groups_) f.group_keys.push_back(g.key);
    for (const RemovedChannel& c : channels_) {
        if (const Map* rec = c.record.map()) {
            const Value* id = rec->find("_unique_id");
            if (id && id->is_string()) f.channel_ids.emplace_back(id->str());
        }
    }
    if (groups_.empty() && channels_.size() == 1)
        f.channel_step = EditFocus::ChannelStep{EditFocus::npos, channels_.front().position};
    return f;
}

EditFocus RemoveItemsEdit::focus_after_redo() const {
    // The rows are gone again: nothing to select, the place where they were.
    EditFocus f;
    f.level_path = path_;
    f.first_row = first_row_;
    if (groups_.empty() && channels_.size() == 1)
        f.channel_step = EditFocus::ChannelStep{channels_.front().position, EditFocus::npos};
    return f;
}

std::string RemoveItemsEdit::text() const {
    const std::size_t n = groups_.size() + channels_.size();
    return n == 1 ? "Remove 1 item" : "Remove " + std::to_string(n) + " items";
}

}  // namespace vestrel
