// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editing/bulk_edit_channels_edit.h"

#include "app/document/group_titles.h"
#include "app/document/row_identity.h"

#include <algorithm>
#include <set>
#include <utility>

namespace vestrel {

BulkEditChannelsEdit::BulkEditChannelsEdit(std::vector<std::string> level_path, std::vector<Value> records,
                                           Value fields)
    : hint_path_(std::move(level_path)), records_(std::move(records)), fields_(std::move(fields)) {}

namespace {

// The records of many places, each level looked up once for a run of
// places in the same level (they come grouped: the view shows one level).
class PlaceReader {
public:
    explicit PlaceReader(const Value& root) : root_(root) {}
    Value at(const ChannelPlace& place) {
        if (!path_ || *path_ != place.path) {
            path_ = &place.path;
            list_ = level_channels(level_at(root_, place.path));
        }
        if (!list_ || place.position >= list_->size()) return {};
        return (*list_)[place.position];
    }

private:
    const Value& root_;
    const std::vector<std::string>* path_ = nullptr;
    const List* list_ = nullptr;
};

}  // namespace

bool BulkEditChannelsEdit::redo(Value& root) {
    if (applied_) {
        PlaceReader places(root);
        for (const Changed& c : changed_) redo_edit_channel(places.at(c.place), c.changes);
        update_focus(root);
        return true;
    }
    applied_ = true;
    const Map* fields = fields_.map();
    if (!fields || fields->empty()) return false;
    // Places first, for every record: a write changes no place, but the same
    // record selected twice must be written once. A place holds one record,
    // so a place seen before is a record seen before.
    const std::vector<std::optional<ChannelPlace>> places = find_channel_places(root, records_, hint_path_);
    std::vector<char> seen_in_hint;
    std::set<std::pair<std::vector<std::string>, std::size_t>> seen_elsewhere;
    for (std::size_t i = 0; i < records_.size(); ++i) {
        const std::optional<ChannelPlace>& place = places[i];
        if (!place) continue;
        if (place->path == hint_path_) {
            if (place->position >= seen_in_hint.size()) seen_in_hint.resize(place->position + 1, 0);
            if (seen_in_hint[place->position]) continue;
            seen_in_hint[place->position] = 1;
        } else if (!seen_elsewhere.emplace(place->path, place->position).second) {
            continue;
        }
        std::vector<FieldChange> changes = edit_channel(records_[i], *fields);
        if (!changes.empty()) changed_.push_back({*place, std::move(changes)});
    }
    records_.clear();
    if (changed_.empty()) return false;
    update_focus(root);
    return true;
}

void BulkEditChannelsEdit::undo(Value& root) {
    // Latest first, though writes to different records never overlap.
    PlaceReader places(root);
    for (auto it = changed_.rbegin(); it != changed_.rend(); ++it) undo_edit_channel(places.at(it->place), it->changes);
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
    PlaceReader places(root);
    for (const Changed& c : changed_) {
        if (c.place.path != first.path) continue;  // the view shows one level
        const Value record = places.at(c.place);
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
