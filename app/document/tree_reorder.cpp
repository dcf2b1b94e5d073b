#include "app/document/tree_reorder.h"

#include "app/document/emw_items_utils.h"
#include "app/document/file_options.h"
#include "app/document/row_identity.h"

#include <unordered_set>

namespace vestrel {

std::vector<std::size_t> block_move_positions(const std::vector<std::size_t>& selected, std::size_t n,
                                              MoveDirection d) {
    if (selected.empty()) return {};
    if (d == MoveDirection::Up ? selected.front() == 0 : selected.back() + 1 >= n) return {};
    return selected;
}

void set_key_order(Map& level, const std::vector<std::string>& order) {
    std::vector<Entry> entries;
    entries.reserve(order.size());
    for (const std::string& key : order) {
        const std::size_t pos = level.index_of(key);
        if (pos != Map::npos) entries.push_back(level.at(pos));
    }
    if (entries.size() != level.size()) return;  // not a layout of this level's keys
    level.clear();
    for (Entry& e : entries) level.append_new(e.key, std::move(e.value));
}

namespace {

std::vector<std::string> keys_of(const Map& m) {
    std::vector<std::string> keys;
    keys.reserve(m.size());
    for (const Entry& e : m) keys.emplace_back(e.key.view());
    return keys;
}

}  // namespace

ReorderResult reorder_block(const Value& level, const std::vector<std::string>& channel_ids,
                            const std::vector<std::string>& group_keys, MoveDirection d, bool at_root) {
    ReorderResult out;
    if (List* channels = level_channels(level); channels && !channel_ids.empty()) {
        // Records sharing a selected row's id count as selected too.
        const std::unordered_set<std::string_view> ids(channel_ids.begin(), channel_ids.end());
        std::vector<std::size_t> selected;
        for (std::size_t i = 0; i < channels->size(); ++i) {
            const Map* rec = (*channels)[i].map();
            const Value* id = rec ? rec->find(kUniqueIdField) : nullptr;
            if (id && id->is_string() && ids.count(id->str())) selected.push_back(i);
        }
        out.moved_channels = block_move_positions(selected, channels->size(), d);
        swap_positions(channels->items(), out.moved_channels, d);
    }
    Map* m = level.map();
    if (!m || group_keys.empty()) {
        out.changed = !out.moved_channels.empty();
        return out;
    }
    const std::unordered_set<std::string_view> wanted(group_keys.begin(), group_keys.end());
    out.keys_before = keys_of(*m);
    const Value* header = at_root ? m->find(kM3uHeaderKey) : nullptr;
    auto is_header = [&](const std::string& key) { return header && header->is_string() && key == kM3uHeaderKey; };
    std::vector<std::string> groups;
    std::vector<std::size_t> selected;
    for (const std::string& key : out.keys_before) {
        if (key == kChannelsKey || is_header(key)) continue;
        if (wanted.count(key)) selected.push_back(groups.size());
        groups.push_back(key);
    }
    if (selected.empty()) {
        out.keys_before.clear();
        out.changed = !out.moved_channels.empty();
        return out;
    }
    out.moved_groups = block_move_positions(selected, groups.size(), d);
    swap_positions(groups, out.moved_groups, d);
    // Laid out again whether or not a group moved: _channels first.
    std::vector<std::string> order;
    order.reserve(out.keys_before.size());
    if (m->contains(kChannelsKey)) order.emplace_back(kChannelsKey);
    std::size_t next_group = 0;
    for (const std::string& key : out.keys_before) {
        if (key == kChannelsKey) continue;
        order.push_back(is_header(key) ? key : groups[next_group++]);
    }
    const bool keys_changed = order != out.keys_before;
    if (keys_changed) set_key_order(*m, order);
    else out.keys_before.clear();  // nothing to put back
    out.changed = keys_changed || !out.moved_channels.empty();
    return out;
}

void undo_reorder_block(const Value& level, const ReorderResult& done, MoveDirection d) {
    if (List* channels = level_channels(level)) swap_positions(channels->items(), done.moved_channels, d, true);
    if (Map* m = level.map(); m && !done.keys_before.empty()) set_key_order(*m, done.keys_before);
}

bool move_channel(const Value& level, const Value& channel_data, MoveDirection d) {
    const Map* m = level.map();
    const Value* ch = m ? m->find(kChannelsKey) : nullptr;
    List* channels = ch ? ch->list() : nullptr;
    if (!channels) return false;
    const Map* wanted = channel_data.map();
    const Value* wanted_id = wanted ? wanted->find(kUniqueIdField) : nullptr;
    std::size_t pos = Map::npos;
    for (std::size_t i = 0; i < channels->size() && pos == Map::npos; ++i) {
        const Value& entry = (*channels)[i];
        if (entry.same(channel_data)) pos = i;
        else if (const Map* rec = entry.map(); rec && wanted_id) {
            const Value* id = rec->find(kUniqueIdField);
            if (id && *id == *wanted_id) pos = i;
        }
    }
    if (pos == Map::npos) return false;
    if (d == MoveDirection::Up ? pos == 0 : pos + 1 >= channels->size()) return false;
    swap_positions(channels->items(), {pos}, d);
    return true;
}

bool move_group(const Value& level, std::string_view group_key, MoveDirection d) {
    Map* m = level.map();
    if (!m) return false;
    const std::size_t pos = m->index_of(group_key);
    if (pos == Map::npos) return false;
    if (d == MoveDirection::Up ? pos == 0 : pos + 1 >= m->size()) return false;
    m->move(pos, d == MoveDirection::Up ? pos - 1 : pos + 1);
    return true;
}

}  // namespace vestrel
