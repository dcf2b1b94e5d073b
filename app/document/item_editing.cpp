// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/document/item_editing.h"

#include "app/document/group_titles.h"

#include <algorithm>
#include <unordered_map>

namespace vestrel {

namespace {

// The records whose group-title update_group_title_recursive writes, in the
// order it writes them.
void title_records(const Map& level, std::vector<Map*>& out) {
    // undo_rename_group pairs these records with the saved titles by index, so the order here (own
    // channels first, then child groups) and the skipping of entries that are no mappings must
    // stay the same between saving and restoring.
    if (const Value* chans = level.find(channels_key()); chans && chans->is_list())
        for (const Value& ch : *chans->list())
            if (Map* rec = ch.map()) out.push_back(rec);
    for (const Entry& e : level) {
        // Without this, a _channels that holds a mapping would be walked as if it were a group.
        if (e.key() == channels_key()) continue;
        if (const Map* child = e.value.map()) title_records(*child, out);
    }
}

std::vector<Map*> title_records(const Value& group) {
    std::vector<Map*> out;
    if (const Map* m = group.map()) title_records(*m, out);
    return out;
}

std::vector<std::string> child_path(const std::vector<std::string>& path, std::string_view key) {
    std::vector<std::string> out = path;
    out.emplace_back(key);
    return out;
}

// path is one shared stack: each step down pushes a key and pops it on return, and a removal
// stores a copy of it as it stands.
void remove_equal_channels(const Value& level, const Value& wanted, std::vector<std::string>& path,
                           std::vector<RemovedChannelAt>& out) {
    auto take_first_equal = [&](List& list) {
        const auto& items = list.items();
        for (std::size_t i = 0; i < items.size(); ++i) {
            // Compares by value, not by object, so a separate record with equal contents goes too.
            // The first match ends the search, and further equal records in the same list stay.
            if (items[i] == wanted) {
                out.push_back({path, RemovedChannel{i, items[i]}});
                list.erase(i);
                return;
            }
        }
    };
    // A bare channel list ends the walk on this branch: its entries are records, not levels.
    if (List* bare = level.list()) {
        take_first_equal(*bare);
        return;
    }
    const Map* m = level.map();
    if (!m) return;
    if (const Value* ch = m->find(channels_key()))
        if (List* list = ch->list()) take_first_equal(*list);
    // By position: the walk below removes records, never keys.
    for (std::size_t i = 0; i < m->size(); ++i) {
        const Entry& e = m->at(i);
        if (e.key() == channels_key()) continue;
        path.push_back(e.key().str());
        remove_equal_channels(e.value, wanted, path, out);
        path.pop_back();
    }
}

// Tries the level itself before going down, so with a "News" at the top and another inside an
// earlier group "A", the top one goes. The recursion stops at the first hit.
std::optional<RemovedGroupAt> remove_first_group(const Value& level, std::string_view key,
                                                 std::vector<std::string>& path) {
    const Map* m = level.map();
    if (!m) return std::nullopt;
    if (auto r = remove_group(level, key)) return RemovedGroupAt{path, std::move(*r)};
    for (const Entry& e : *m) {
        if (e.key() == channels_key()) continue;
        path.push_back(e.key().str());
        auto found = remove_first_group(e.value, key, path);
        // Popping before the test is fine for a hit too, because the result already holds its own
        // copy of the path.
        path.pop_back();
        if (found) return found;
    }
    return std::nullopt;
}

bool find_in_level(const Value& level, const Value& record, std::size_t& position) {
    const List* list = level_channels(level);
    if (!list) return false;
    for (std::size_t i = 0; i < list->size(); ++i) {
        // Looks for the very object, so an equal copy elsewhere in the list does not count.
        // position is written on a hit and left alone otherwise.
        if ((*list)[i].same(record)) {
            position = i;
            return true;
        }
    }
    return false;
}

bool find_anywhere(const Value& level, const Value& record, std::vector<std::string>& path, std::size_t& position) {
    if (find_in_level(level, record, position)) return true;
    const Map* m = level.map();
    if (!m) return false;
    for (const Entry& e : *m) {
        if (e.key() == channels_key()) continue;
        path.push_back(e.key().str());
        // On a hit the path is left unpopped, since the caller returns it as the answer. On a miss
        // it is popped back to what it was on entry.
        if (find_anywhere(e.value, record, path, position)) return true;
        path.pop_back();
    }
    return false;
}

// find_anywhere for many records: the walk in the same order, each record
// placed where it is first met. want maps a record's node to the indexes of
// the records it is; left counts those not placed yet.
void place_anywhere(const Value& level, std::unordered_map<const void*, std::vector<std::size_t>>& want,
                    std::vector<std::string>& path, std::vector<std::optional<ChannelPlace>>& out, std::size_t& left) {
    if (const List* list = level_channels(level)) {
        for (std::size_t i = 0; i < list->size() && left > 0; ++i) {
            const Value& v = (*list)[i];
            // The node's address stands for the record's identity, which lets one map look-up
            // replace a same() test against each wanted record.
            const void* node = v.map() ? static_cast<const void*>(v.map()) : static_cast<const void*>(v.list());
            if (!node) continue;
            const auto it = want.find(node);
            if (it == want.end()) continue;
            // The same record may have been asked for several times, and each of those requests
            // gets this place.
            for (std::size_t r : it->second) out[r] = ChannelPlace{path, i};
            left -= it->second.size();
            // Once placed, the node is forgotten, so a second occurrence further on cannot
            // overwrite the first place.
            want.erase(it);
        }
    }
    const Map* m = level.map();
    if (!m) return;
    for (const Entry& e : *m) {
        if (left == 0) return;
        if (e.key() == channels_key()) continue;
        path.push_back(e.key().str());
        place_anywhere(e.value, want, path, out, left);
        path.pop_back();
    }
}

}  // namespace

Value new_channel_record(const Map& fields, const std::vector<std::string>& level_path) {
    Value record = Value::new_map();
    Map& m = *record.map();
    for (const Entry& f : fields) m.set(f.key(), f.value);
    // Written last, so a group-title that came in with the fields is overridden by the level's own
    // path.
    m.set(group_title_key(), Value(join_group_title(level_path)));
    return record;
}

std::optional<AddedChannel> add_channel(const Value& level, const Value& record) {
    if (List* bare = level.list()) {
        bare->push_back(record);
        return AddedChannel{bare->size() - 1, false, record};
    }
    Map* m = level.map();
    if (!m) return std::nullopt;
    bool created = false;
    Value* ch = m->find(channels_key());
    if (!ch) {
        m->set(channels_key(), Value::new_list());
        // Looked up again because ch was null before the key was set.
        ch = m->find(channels_key());
        created = true;
    }
    List* list = ch->list();
    // A _channels of another kind is refused and left as it is. This cannot happen to a list
    // created just above.
    if (!list) return std::nullopt;
    list->push_back(record);
    return AddedChannel{list->size() - 1, created, record};
}

// Erases by position without comparing the record, so the list must be as add_channel or
// redo_add_channel left it; later edits have to be undone first.
void undo_add_channel(const Value& level, const AddedChannel& added) {
    List* list = level_channels(level);
    if (!list || added.position >= list->size()) return;
    list->erase(added.position);
    // The _channels made for this record goes as well, but not while other records are still in
    // it.
    if (added.created_channels && list->empty())
        if (Map* m = level.map()) m->erase(channels_key());
}

// Makes _channels again before asking for the list, as the undo may have erased it. The position
// is capped at the list's size, so a shorter list gets the record at its end.
void redo_add_channel(const Value& level, const AddedChannel& added) {
    if (Map* m = level.map(); m && added.created_channels && !m->contains(kChannelsKey))
        m->set(channels_key(), Value::new_list());
    List* list = level_channels(level);
    if (!list) return;
    list->insert(std::min(added.position, list->size()), added.record);
}

std::vector<FieldChange> edit_channel(const Value& record, const Map& fields) {
    std::vector<FieldChange> changes;
    Map* rec = record.map();
    if (!rec) return changes;
    for (const Entry& f : fields) {
        const Value* old = rec->find(f.key());
        // Equal fields leave no change behind: writing name "B" and url "u" over name "A" and url
        // "u" returns one entry, for name.
        if (old && *old == f.value) continue;
        // The old value is copied before set overwrites what old points to.
        changes.push_back({f.key().str(), old ? std::optional<Value>(*old) : std::nullopt, f.value});
        rec->set(f.key(), f.value);
    }
    return changes;
}

void undo_edit_channel(const Value& record, const std::vector<FieldChange>& changes) {
    Map* rec = record.map();
    if (!rec) return;
    // Latest first; keys that were added go again, the others keep their place.
    for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
        if (it->before) rec->set(it->key, *it->before);
        else rec->erase(it->key);
    }
}

void redo_edit_channel(const Value& record, const std::vector<FieldChange>& changes) {
    Map* rec = record.map();
    if (!rec) return;
    // Goes forward, so keys that the edit had appended come back in the order they were first
    // added.
    for (const FieldChange& c : changes) rec->set(c.key, c.after);
}

// The first failing test decides the answer: an empty name is reported as Empty even when the
// level could not hold a group at all.
GroupNameRefusal check_new_group_name(const Value& level, std::string_view name) {
    if (name.empty()) return GroupNameRefusal::Empty;
    const Map* m = level.map();
    if (!m) return GroupNameRefusal::NotAGroupLevel;
    if (name == kChannelsKey) return GroupNameRefusal::Reserved;
    if (m->contains(name)) return GroupNameRefusal::Exists;
    return GroupNameRefusal::None;
}

std::optional<AddedGroup> add_group(const Value& level, std::string_view name) {
    if (check_new_group_name(level, name) != GroupNameRefusal::None) return std::nullopt;
    Map* m = level.map();
    Value content = Value::new_map();
    content.map()->set(channels_key(), Value::new_list());
    m->set(name, content);
    // The name was checked to be absent, so set appended it and the last index is its position.
    return AddedGroup{m->size() - 1, std::string(name), content};
}

// Goes by key, not by position, so reordered neighbours do not matter. Whatever the group holds by
// then leaves with it.
void undo_add_group(const Value& level, const AddedGroup& added) {
    if (Map* m = level.map()) m->erase(added.key);
}

void redo_add_group(const Value& level, const AddedGroup& added) {
    Map* m = level.map();
    // A key that has come back in the meantime is kept, and the redo does nothing.
    if (!m || m->contains(added.key)) return;
    m->insert_at(std::min(added.position, m->size()), added.key, added.content);
}

GroupNameRefusal check_group_rename(const Value& level, std::string_view old_key, std::string_view new_key) {
    if (new_key.empty() || new_key == old_key) return GroupNameRefusal::Empty;
    const Map* m = level.map();
    // The level's own _channels is an entry but no group, so trying to rename it is answered like
    // a missing group.
    if (!m || !m->contains(old_key) || old_key == kChannelsKey) return GroupNameRefusal::NotAGroupLevel;
    if (new_key == kChannelsKey) return GroupNameRefusal::Reserved;
    if (m->contains(new_key)) return GroupNameRefusal::Exists;
    return GroupNameRefusal::None;
}

std::optional<RenamedGroup> rename_group(const Value& level, const std::vector<std::string>& level_path,
                                         std::string_view old_key, std::string_view new_key) {
    if (check_group_rename(level, old_key, new_key) != GroupNameRefusal::None) return std::nullopt;
    Map* m = level.map();
    RenamedGroup out;
    out.old_position = m->index_of(old_key);
    out.old_key = std::string(old_key);
    out.new_key = std::string(new_key);
    const Value content = m->at(out.old_position).value;
    // The titles have to be collected before redo_rename_group below rewrites them. A record
    // without one is stored as nothing, so that the indexes still line up.
    for (Map* rec : title_records(content)) {
        const Value* t = rec->find(group_title_key());
        out.old_titles.push_back(t ? std::optional<Value>(*t) : std::nullopt);
    }
    // The first rename and its redo share this one path, so both leave the same tree.
    redo_rename_group(level, level_path, out);
    return out;
}

void undo_rename_group(const Value& level, const RenamedGroup& renamed) {
    Map* m = level.map();
    if (!m) return;
    const std::size_t pos = m->index_of(renamed.new_key);
    // When the new key is gone or the old one cannot be given back, the titles stay untouched as
    // well.
    if (pos == Map::npos || !m->rename_at(pos, renamed.old_key)) return;
    const std::vector<Map*> records = title_records(m->at(pos).value);
    // Title i belongs to record i of the walk, so channels must not have been added or removed
    // below the group since the rename. The double bound keeps a mismatch from reading past either
    // list.
    for (std::size_t i = 0; i < records.size() && i < renamed.old_titles.size(); ++i) {
        if (renamed.old_titles[i]) records[i]->set(group_title_key(), *renamed.old_titles[i]);
        else records[i]->erase(group_title_key());
    }
}

void redo_rename_group(const Value& level, const std::vector<std::string>& level_path, const RenamedGroup& renamed) {
    Map* m = level.map();
    if (!m) return;
    // In place: a renamed group keeps its row among the level's groups.
    const std::size_t pos = m->index_of(renamed.old_key);
    if (pos == Map::npos || !m->rename_at(pos, renamed.new_key)) return;
    // With level_path {"TV"} and the new key "News", the group's own channels get "TV/News" and
    // those of a subgroup "HD" get "TV/News/HD".
    update_group_title_recursive(m->at(pos).value, child_path(level_path, renamed.new_key));
}

std::vector<RemovedChannelAt> remove_channel_recursive(const Value& root, const Value& channel_data) {
    std::vector<RemovedChannelAt> out;
    std::vector<std::string> path;
    remove_equal_channels(root, channel_data, path, out);
    return out;
}

void undo_remove_channel_recursive(const Value& root, const std::vector<RemovedChannelAt>& removed) {
    // A path that no longer exists gives a null level, on which restore_channel does nothing.
    for (auto it = removed.rbegin(); it != removed.rend(); ++it) restore_channel(level_at(root, it->path), it->removed);
}

void redo_remove_channel_recursive(const Value& root, std::vector<RemovedChannelAt>& removed) {
    // remove_again may update the stored position, which is why removed is not const here: the
    // next undo uses the position found now.
    for (RemovedChannelAt& r : removed) remove_again(level_at(root, r.path), r.removed);
}

std::optional<RemovedGroupAt> remove_group_recursive(const Value& root, std::string_view group_key) {
    if (group_key == kChannelsKey) return std::nullopt;
    std::vector<std::string> path;
    return remove_first_group(root, group_key, path);
}

std::optional<ChannelPlace> find_channel_place(const Value& root, const Value& record,
                                               const std::vector<std::string>& hint_path) {
    ChannelPlace place;
    // A stale hint does no harm: a missing level or a list without the record falls through to the
    // walk of the whole tree.
    if (find_in_level(level_at(root, hint_path), record, place.position)) {
        place.path = hint_path;
        return place;
    }
    if (find_anywhere(root, record, place.path, place.position)) return place;
    return std::nullopt;
}

std::vector<std::optional<ChannelPlace>> find_channel_places(const Value& root, const std::vector<Value>& records,
                                                             const std::vector<std::string>& hint_path) {
    std::vector<std::optional<ChannelPlace>> out(records.size());
    std::unordered_map<const void*, std::vector<std::size_t>> want;
    std::size_t left = 0;
    const List* hint = level_channels(level_at(root, hint_path));
    const std::vector<std::size_t> at =
        hint ? positions_of(*hint, records) : std::vector<std::size_t>(records.size(), Map::npos);
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (at[i] != Map::npos) {
            out[i] = ChannelPlace{hint_path, at[i]};
            continue;
        }
        // A null record would be found as a null entry by find_channel_place;
        // only mappings and sequences are looked for further.
        const Value& r = records[i];
        const void* node = r.map() ? static_cast<const void*>(r.map()) : static_cast<const void*>(r.list());
        if (!node) {
            // Values without a node cannot be keys of want, so they take the one-by-one search.
            out[i] = find_channel_place(root, r, hint_path);
            continue;
        }
        // left counts requests, not distinct nodes, matching the way place_anywhere subtracts the
        // size of each index list.
        want[node].push_back(i);
        ++left;
    }
    if (left > 0) {
        std::vector<std::string> path;
        place_anywhere(root, want, path, out, left);
    }
    return out;
}

Value channel_at(const Value& root, const ChannelPlace& place) {
    const List* list = level_channels(level_at(root, place.path));
    if (!list || place.position >= list->size()) return {};
    return (*list)[place.position];
}

}  // namespace vestrel
