// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/document/tree_copy_move.h"

#include "app/document/group_titles.h"

#include <algorithm>

namespace vestrel {

// Copies or moves selected channels and groups from one level of a tree to another, editing the
// tree in place and recording the insertions and removals as an ordered list of steps.
// copy_move_items asks copy_move_refusal first, then fills the destination and takes moved
// originals out of the source. undo_copy_move walks the steps backwards and redo_copy_move
// forwards; both find the two levels again by path and expect the tree as the previous run left
// it. The steps keep the inserted nodes themselves, because undo recognises appended records by
// identity.
std::vector<WorkItem> collect_items(const std::vector<SelectedRow>& selected_items) {
    std::vector<WorkItem> out;
    for (const SelectedRow& row : selected_items) {
        // Rows without a node or with an empty record are dropped here; the next test drops every
        // other kind, such as the Back row.
        if (!row.has_node || !row.data || row.data->empty()) continue;
        if (row.item_type == "channel" || row.item_type == "group") out.push_back({row.item_type, row.data});
    }
    return out;
}

std::string _ensure_unique_group_name(const Map& parent_dict, std::string_view desired_name) {
    std::string name(desired_name);
    // The suffix goes on the desired name, not on the last try: with "News" and "News (1)" taken,
    // the tries run to "News (2)". A free name comes back unchanged.
    for (int i = 1; parent_dict.contains(name); ++i) name = std::string(desired_name) + " (" + std::to_string(i) + ")";
    return name;
}

// For the path {"A", "B", "C"}, current_name is "C", parent_name is "B" and parent_path is the
// joined title of {"A", "B"}. With one key both parent fields stay unset, and at the root
// current_name does too.
Destination make_destination(const Value& root, const std::vector<std::string>& path) {
    Destination d;
    d.ref = level_at(root, path);
    d.path = path;
    if (!path.empty()) d.current_name = path.back();
    if (path.size() >= 2) {
        d.parent_name = path[path.size() - 2];
        d.parent_path = join_group_title({path.begin(), path.end() - 1});
    }
    return d;
}

// A parent_path "A/B" with current_name "C" gives "A/B/C". The root gives an empty title, without
// a stray slash.
std::string destination_title(const Destination& dest) {
    if (dest.parent_path.empty()) return dest.current_name;
    if (dest.current_name.empty()) return dest.parent_path;
    return dest.parent_path + "/" + dest.current_name;
}

std::vector<std::string> destination_group_path(const Destination& dest, const std::string& new_key) {
    std::vector<std::string> path;
    std::string_view rest = dest.parent_path;
    // Splits parent_path at its slashes and skips empty pieces, so "A//B" gives "A" and "B".
    // Without a further slash, substr(0, npos) takes all that is left and the loop ends.
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view name = rest.substr(0, slash);
        if (!name.empty()) path.emplace_back(name);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    if (!dest.current_name.empty()) path.push_back(dest.current_name);
    path.push_back(new_key);
    return path;
}

namespace {

std::string group_name(const WorkItem& item) {
    const Value* name = item.data->find("name");
    return name ? std::string(name->str()) : std::string();
}

// The removal and restore functions work on group levels; a bare channel
// list is seen through a mapping that holds that very list as _channels.
Value channel_holder(const Value& level) {
    // A group level passes through as the same mapping, so it can be compared with the destination
    // by address. The holder made for a bare list is a new mapping and therefore never equals the
    // destination's.
    if (!level.is_list()) return level;
    MapRef holder = Map::make();
    holder->set(kChannelsKey, level);
    return Value(std::move(holder));
}

// Null when dest is no mapping, has no channel list yet or holds something else under that key;
// callers test for it.
List* destination_channels(const Value& dest) {
    const Map* m = dest.map();
    const Value* ch = m ? m->find(kChannelsKey) : nullptr;
    return ch ? ch->list() : nullptr;
}

}  // namespace

std::optional<std::string> copy_move_refusal(const Value& root, const std::vector<std::string>& source_path,
                                             const std::vector<WorkItem>& items,
                                             const std::vector<std::string>& dest_path, bool move) {
    const char* verb = move ? "move" : "copy";
    const Value dest = level_at(root, dest_path);
    const std::string where = dest_path.empty() ? std::string("the top level") : "\"" + dest_path.back() + "\"";
    if (!dest.is_map())
        return std::string("Cannot ") + verb + " into " + where + ": only a group can receive channels and groups.";
    // A missing channel list is no reason to refuse, since copy_move_items creates one.
    if (const Value* ch = dest.map()->find(kChannelsKey); ch && !ch->is_list())
        return std::string("Cannot ") + verb + " into " + where + ": its channel list is not a list.";
    if (!move) return std::nullopt;
    // A group moved to a place inside itself would be taken away with the
    // very copy that was just put there.
    for (const WorkItem& item : items) {
        if (item.kind != "group") continue;
        const std::string key = group_name(item);
        const std::size_t n = source_path.size();
        // The size test comes first and keeps both std::equal and dest_path[n] in range. Moving
        // "G" out of {"A"}: {"A", "G"} is refused as the group itself, {"A", "G", "H"} as a
        // sub-group, while {"A", "X"} passes.
        if (dest_path.size() <= n || !std::equal(source_path.begin(), source_path.end(), dest_path.begin()) ||
            dest_path[n] != key)
            continue;
        if (dest_path.size() == n + 1) return "Cannot move \"" + key + "\" into itself.";
        return "Cannot move \"" + key + "\" into one of its own sub-groups.";
    }
    return std::nullopt;
}

CopyMoveResult copy_move_items(const Value& root, const std::vector<std::string>& source_path,
                               const std::vector<WorkItem>& items, const std::vector<std::string>& dest_path,
                               bool move) {
    CopyMoveResult out;
    // A refusal leaves the tree untouched and returns no steps. Past this line the destination is
    // known to be a mapping, which the dereference of dest.ref.map() below relies on.
    if (copy_move_refusal(root, source_path, items, dest_path, move)) return out;
    const Destination dest = make_destination(root, dest_path);
    Map& target = *dest.ref.map();
    const Value source = channel_holder(level_at(root, source_path));
    using K = CopyMoveStep::Kind;

    // Done even when only groups arrive. It has to precede the comparison of the two channel lists
    // below, and as the first step it is the last one undone.
    if (!target.contains(kChannelsKey)) {
        target.set(kChannelsKey, Value::new_list());
        out.steps.push_back({K::AddChannelsKey, {}, {}, {}, {}, {}, {}, {}});
        out.changed = true;
    }
    const std::string title = destination_title(dest);
    // Channels moved out of another list than the one they go to leave their
    // level all at once, after the loop: neither list touches the other, nor
    // do the groups' steps. Into their own list they go one by one (a
    // record just appended may be the one taken away). Appends are recorded
    // as one step whenever no removal from the same list comes between them.
    const List* source_list = level_channels(source);
    const bool batched = move && source_list && source_list != destination_channels(dest.ref);
    const bool one_append_step = !move || batched;
    std::vector<Value> moved;
    std::vector<Value> appended;
    // Groups moved to another level leave theirs all at once too; into
    // their own level one by one, as a key taken away frees its name for
    // the next group's copy.
    const bool groups_batched = source.map() != dest.ref.map();
    std::vector<std::string> moved_keys;
    for (const WorkItem& item : items) {
        if (item.kind == "group") {
            const std::string key = group_name(item);
            // For a move within one level the original still holds its key at this point: "News"
            // becomes "News (1)" before "News" is taken away.
            const std::string new_key = _ensure_unique_group_name(target, key);
            // Copied before it is put anywhere: a group copied into its own
            // sub-group lands there as it was.
            const Value copy = item.data->get("children").deep_copy();
            target.set(new_key, copy);
            out.steps.push_back({K::AddGroup, copy, new_key, {}, {}, {}, {}, {}});
            out.added_keys.push_back(new_key);
            out.changed = true;
            if (move && groups_batched) {
                moved_keys.push_back(key);
            } else if (move) {
                if (auto r = remove_group(source, key))
                    out.steps.push_back({K::RemoveGroup, {}, {}, std::move(*r), {}, {}, {}, {}});
            }
            // The tree, the recorded step and copy share one node, so titles written now show in
            // the tree and redo puts the retitled group back.
            update_group_title_recursive(copy, destination_group_path(dest, new_key));
        } else if (item.kind == "channel") {
            List* channels = destination_channels(dest.ref);
            if (!channels) continue;
            MapRef record = item.data;
            // A copy gets a record of its own, so the title set below does not reach the original.
            // A move passes on the very record that was selected.
            if (!move) {
                record = Map::make();
                for (const Entry& e : *item.data) record->set(e.key(), e.value);
            }
            record->set("group-title", Value(title));
            channels->push_back(Value(record));
            // In a batched move both vectors grow together, so moved[i] and appended[i] belong to
            // the same item; the check after the loop depends on that. Whether such a move changed
            // anything is decided there.
            if (one_append_step) {
                appended.emplace_back(record);
                if (move) moved.emplace_back(item.data);
                else out.changed = true;
                continue;
            }
            out.steps.push_back({K::AppendRecord, Value(record), {}, {}, {}, {}, {}, {}});
            // Stays true when nothing is removed, because the append then stands alone.
            bool net_change = true;
            if (move) {
                if (auto r = remove_channel(source, Value(item.data))) {
                    // Moved into its own level: the record just appended is
                    // the one taken away again.
                    net_change = !r->record.same(Value(record));
                    out.steps.push_back({K::RemoveChannel, {}, {}, {}, std::move(*r), {}, {}, {}});
                }
            }
            out.changed = out.changed || net_change;
        }
    }
    // Keys that remove_groups did not find leave no trace; if none was found, no step is recorded.
    if (!moved_keys.empty()) {
        CopyMoveStep step{K::RemoveGroups, {}, {}, {}, {}, {}, {}, remove_groups(source, moved_keys)};
        if (!step.removed_groups.empty()) out.steps.push_back(std::move(step));
    }
    if (!appended.empty()) out.steps.push_back({K::AppendRecords, {}, {}, {}, {}, {}, appended, {}});
    if (!moved.empty()) {
        std::vector<std::size_t> taken;
        CopyMoveStep step{K::RemoveChannels, {}, {}, {}, {}, remove_channels(source, moved, &taken), {}, {}};
        const std::vector<RemovedChannel>& gone = step.removed_channels;
        // Stops at the first item that proves a change, and does not run at all if an earlier step
        // already set changed.
        for (std::size_t i = 0; i < moved.size() && !out.changed; ++i) {
            // As one by one: a record taken that is the one appended changed nothing.
            if (taken[i] == Map::npos) {
                out.changed = true;
                continue;
            }
            // The search needs gone in ascending order of position. With taken = {5, 2}, gone
            // holds 2 and then 5, so moved[0] finds the second entry. The result is dereferenced
            // unchecked, so every position in taken must occur in gone.
            const auto it = std::lower_bound(gone.begin(), gone.end(), taken[i],
                                             [](const RemovedChannel& r, std::size_t p) { return r.position < p; });
            out.changed = !it->record.same(appended[i]);
        }
        // gone refers into step, so step may be moved away only now that the loop is done with it.
        if (!gone.empty()) out.steps.push_back(std::move(step));
    }
    return out;
}

void undo_copy_move(const Value& root, const std::vector<std::string>& source_path,
                    const std::vector<std::string>& dest_path, const CopyMoveResult& done) {
    const Value dest = level_at(root, dest_path);
    const Value source = channel_holder(level_at(root, source_path));
    using K = CopyMoveStep::Kind;
    // Backwards, because each step was recorded against the state its predecessors had left. The
    // channel list is looked up for each step, as the key that holds it can itself be erased.
    for (auto it = done.steps.rbegin(); it != done.steps.rend(); ++it) {
        switch (it->kind) {
        case K::AddChannelsKey:
            if (Map* m = dest.map()) m->erase(kChannelsKey);
            break;
        case K::AppendRecord:
            // The last record is removed only if it is the appended one by identity; anything else
            // at the end stays.
            if (List* ch = destination_channels(dest); ch && !ch->empty() && ch->items().back().same(it->value))
                ch->erase(ch->size() - 1);
            break;
        case K::AppendRecords:
            if (List* ch = destination_channels(dest)) {
                // Latest first, each one only while it is still the last.
                std::size_t n = ch->size();
                // n shrinks over the matching tail and the list is cut once. For [x, a, b] and
                // values [a, b], n goes from 3 to 1 and x stays. For [x, a, c], neither b nor a
                // matches c and nothing is cut.
                for (auto r = it->values.rbegin(); r != it->values.rend() && n > 0; ++r)
                    if (ch->items()[n - 1].same(*r)) --n;
                ch->items().resize(n);
            }
            break;
        case K::AddGroup:
            // The step still holds the group after this, so redo can put the same node back.
            if (Map* m = dest.map()) m->erase(it->key);
            break;
        case K::RemoveGroup: restore_group(source, it->removed_group); break;
        case K::RemoveChannel: restore_channel(source, it->removed_channel); break;
        case K::RemoveChannels: restore_channels(source, it->removed_channels); break;
        case K::RemoveGroups: restore_groups(source, it->removed_groups); break;
        }
    }
}

void redo_copy_move(const Value& root, const std::vector<std::string>& source_path,
                    const std::vector<std::string>& dest_path, CopyMoveResult& done) {
    const Value dest = level_at(root, dest_path);
    const Value source = channel_holder(level_at(root, source_path));
    Map* target = dest.map();
    // Returns before any step, so nothing is taken from the source when the destination cannot
    // receive it.
    if (!target) return;
    using K = CopyMoveStep::Kind;
    for (CopyMoveStep& step : done.steps) {
        switch (step.kind) {
        case K::AddChannelsKey: target->set(kChannelsKey, Value::new_list()); break;
        case K::AppendRecord:
            // Appends the recorded node and not a new copy; a later undo would not recognise a
            // copy.
            if (List* ch = destination_channels(dest)) ch->push_back(step.value);
            break;
        case K::AppendRecords:
            if (List* ch = destination_channels(dest)) {
                ch->reserve(ch->size() + step.values.size());
                for (const Value& v : step.values) ch->push_back(v);
            }
            break;
        // Uses the recorded key without looking for a free name again, so a group that took this
        // key in the meantime would be replaced.
        case K::AddGroup: target->set(step.key, step.value); break;
        case K::RemoveGroup: remove_again(source, step.removed_group); break;
        case K::RemoveChannel: remove_again(source, step.removed_channel); break;
        case K::RemoveChannels: remove_channels_again(source, step.removed_channels); break;
        case K::RemoveGroups: remove_groups_again(source, step.removed_groups); break;
        }
    }
}

}  // namespace vestrel
