#include "app/editing/bulk_edit_channels_edit.h"

#include "app/document/row_identity.h"

#include <algorithm>

namespace vestrel {

BulkEditChannelsEdit::BulkEditChannelsEdit(std::vector<std::string> level_path, std::vector<Value> records,
                                           Value fields)
    : hint_path_(std::move(level_path)), records_(std::move(records)), fields_(std::move(fields)) {}

bool BulkEditChannelsEdit::redo(Value& root) {
    if (applied_) {
        for (const Changed& c : changed_) redo_edit_channel(channel_at(root, c.place), c.changes);
        update_focus(root);
        return true;
    }
    applied_ = true;
    const Map* fields = fields_.map();
    if (!fields || fields->empty()) return false;
    // Places first, for every record: a write changes no place, but the same
    // record selected twice must be written once.
    for (const Value& record : records_) {
        std::optional<ChannelPlace> place = find_channel_place(root, record, hint_path_);
        if (!place) continue;
        const bool seen = std::any_of(changed_.begin(), changed_.end(), [&](const Changed& c) {
            return c.place.path == place->path && c.place.position == place->position;
        });
        if (seen) continue;
        std::vector<FieldChange> changes = edit_channel(record, *fields);
        if (!changes.empty()) changed_.push_back({std::move(*place), std::move(changes)});
    }
    records_.clear();
    if (changed_.empty()) return false;
    update_focus(root);
    return true;
}

void BulkEditChannelsEdit::undo(Value& root) {
    // Latest first, though writes to different records never overlap.
    for (auto it = changed_.rbegin(); it != changed_.rend(); ++it)
        undo_edit_channel(channel_at(root, it->place), it->changes);
    update_focus(root);
}

void BulkEditChannelsEdit::update_focus(const Value& root) {
    // The rows are selected under the identity they have now (it follows
    // name and url).
    focus_ = {};
    if (changed_.empty()) return;
    const ChannelPlace& first = changed_.front().place;
    focus_.level_path = first.path;
    focus_.first_row = channel_row(level_at(root, first.path), first.position);
    for (const Changed& c : changed_) {
        if (c.place.path != first.path) continue;  // the view shows one level
        const Value record = channel_at(root, c.place);
        if (const Map* m = record.map()) focus_.channel_ids.push_back(channel_unique_id(*m, c.place.path));
    }
}

std::size_t BulkEditChannelsEdit::kept_bytes() const {
    std::size_t n = 0;
    for (const Changed& c : changed_) {
        n += 64;
        for (const FieldChange& f : c.changes) n += f.key.size() + estimated_bytes(f.after) + 48;
    }
    return n;
}

}  // namespace vestrel
