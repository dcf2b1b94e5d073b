// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/document/tree_reorder.h"

#include "app/document/group_titles.h"
#include "app/document/file_options.h"
#include "app/document/row_identity.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>

namespace vestrel {

// Changes the order of channels and groups within one level and undoes it again. Block moves shift
// the selected rows one place by swaps, or none of them when the leading one is at the end; drops
// take the selected entries out and insert them as one block. Channels are reordered directly in
// their sequence, while groups are first reordered in a list of names that set_key_order then
// applies to the map. The result records carry the positions and the old key order, and each undo
// relies on the level being as the operation left it.
std::vector<std::size_t> block_move_positions(const std::vector<std::size_t>& selected, std::size_t n,
                                              MoveDirection d) {
    if (selected.empty()) return {};
    if (d == MoveDirection::Up ? selected.front() == 0 : selected.back() + 1 >= n) return {};
    return selected;
}

// The entries are copied out before the level is cleared, so a refused order leaves it untouched.
// The check compares only counts, so the caller must name each key once.
void set_key_order(Map& level, const std::vector<std::string>& order) {
    std::vector<Entry> entries;
    entries.reserve(order.size());
    for (const std::string& key : order) {
        const std::size_t pos = level.index_of(key);
        if (pos != Map::npos) entries.push_back(level.at(pos));
    }
    if (entries.size() != level.size()) return;  // not a layout of this level's keys
    level.clear();
    for (Entry& e : entries) level.append_new(e.key(), std::move(e.value));
}

namespace {

// The positions of the records whose id is one of `ids`: records sharing a
// selected row's id count as selected too.
std::vector<std::size_t> positions_with_ids(const List& channels, const std::vector<std::string>& ids) {
    // The set holds views into ids, which must outlive it; no id text is copied.
    const std::unordered_set<std::string_view> wanted(ids.begin(), ids.end());
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const Map* rec = channels[i].map();
        const Value* id = rec ? rec->find(kUniqueIdField) : nullptr;
        if (id && id->is_string() && wanted.count(id->str())) out.push_back(i);
    }
    return out;
}

std::vector<std::string> keys_of(const Map& m) {
    std::vector<std::string> keys;
    keys.reserve(m.size());
    for (const Entry& e : m) keys.emplace_back(e.key().view());
    return keys;
}

}  // namespace

ReorderResult reorder_block(const Value& level, const std::vector<std::string>& channel_ids,
                            const std::vector<std::string>& group_keys, MoveDirection d, bool at_root) {
    ReorderResult out;
    if (List* channels = level_channels(level); channels && !channel_ids.empty()) {
        // Selected positions 1 and 2 of a b c d moved up: swapping 1 with 0 gives b a c d, then 2
        // with 1 gives b c a d. With 0 and 2 selected nothing moves, as the first has no place to
        // go.
        out.moved_channels = block_move_positions(positions_with_ids(*channels, channel_ids), channels->size(), d);
        swap_positions(channels->items(), out.moved_channels, d);
    }
    Map* m = level.map();
    if (!m || group_keys.empty()) {
        out.changed = !out.moved_channels.empty();
        return out;
    }
    const std::unordered_set<std::string_view> wanted(group_keys.begin(), group_keys.end());
    // Taken before the groups are touched: this is both the source of the new layout and what undo
    // puts back.
    out.keys_before = keys_of(*m);
    auto is_header = [&](const std::string& key) {
        const Value* v = at_root ? m->find(key) : nullptr;
        return v && is_root_record_text(key, *v);
    };
    std::vector<std::string> groups;
    std::vector<std::size_t> selected;
    for (const std::string& key : out.keys_before) {
        if (key == kChannelsKey || is_header(key)) continue;
        // The position counts groups only, not places among the level's keys, because the swaps
        // below run on the groups list.
        if (wanted.count(key)) selected.push_back(groups.size());
        groups.push_back(key);
    }
    // No name in group_keys is a group of this level, so the keys are left alone; an empty
    // keys_before tells undo the same.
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
    // The header text keeps its turn and the other places are filled from the moved groups. With
    // keys header, _channels, A, B and B moved up, groups becomes B, A and the order _channels,
    // header, B, A.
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
    // The recorded positions are swapped in the opposite order: a block moved up by the swaps 1, 2
    // goes back by 2, 1.
    if (List* channels = level_channels(level)) swap_positions(channels->items(), done.moved_channels, d, true);
    if (Map* m = level.map(); m && !done.keys_before.empty()) set_key_order(*m, done.keys_before);
}

namespace {

// The selected entries of seq (positions ascending), in their order, put at
// gap among the others. Returns where the block starts afterwards; false in
// moved when the selection already stood there (seq is then unchanged).
template <class T>
std::size_t place_selected(std::vector<T>& seq, const std::vector<std::size_t>& selected, std::size_t gap,
                           bool& moved) {
    std::vector<char> is_selected(seq.size(), 0);
    for (std::size_t p : selected) is_selected[p] = 1;
    std::size_t at = 0;
    // The gap is counted with the selected entries still in place, so it is turned into the number
    // of unselected entries before it. In a b c d e with 1 and 3 selected, gap 5 gives at = 3, and
    // the result is a c e b d.
    for (std::size_t i = 0; i < gap && i < seq.size(); ++i) at += is_selected[i] ? 0 : 1;
    moved = false;
    // The block would occupy at, at + 1 and so on; if the selected entries are exactly there,
    // nothing has to move. Positions 1 and 2 dropped at gap 2 give at = 1 and stay.
    for (std::size_t k = 0; k < selected.size() && !moved; ++k) moved = selected[k] != at + k;
    if (!moved) return at;
    std::vector<T> out;
    out.reserve(seq.size());
    std::size_t rest = 0;  // unselected entries taken so far
    std::size_t i = 0;
    for (; i < seq.size() && rest < at; ++i)
        if (!is_selected[i]) {
            out.push_back(std::move(seq[i]));
            ++rest;
        }
    for (std::size_t p : selected) out.push_back(std::move(seq[p]));
    // Goes on from where the first loop stopped. Selected entries are skipped, since they have
    // already been moved out.
    for (; i < seq.size(); ++i)
        if (!is_selected[i]) out.push_back(std::move(seq[i]));
    seq = std::move(out);
    return at;
}

}  // namespace

PlaceResult place_block(const Value& level, const std::vector<std::string>& channel_ids,
                        const std::vector<std::string>& group_keys, std::size_t channel_gap, std::size_t group_gap) {
    PlaceResult out;
    if (List* channels = level_channels(level); channels && !channel_ids.empty()) {
        // Records sharing a dragged row's id go with it, as in the block move.
        std::vector<std::size_t> selected = positions_with_ids(*channels, channel_ids);
        if (!selected.empty()) {
            std::vector<Value>& items = channels->items();
            bool moved = false;
            out.channels_at = place_selected(items, selected, std::min(channel_gap, items.size()), moved);
            // channels_from stays empty when the drop changed nothing, which is how the code below
            // and the undo tell that no channel moved.
            if (moved) out.channels_from = std::move(selected);
        }
    }
    Map* m = level.map();
    if (!m || group_keys.empty()) {
        out.changed = !out.channels_from.empty();
        return out;
    }
    const std::unordered_set<std::string_view> wanted(group_keys.begin(), group_keys.end());
    out.keys_before = keys_of(*m);
    std::vector<std::string> groups;
    std::vector<std::size_t> selected;
    for (const std::string& key : out.keys_before) {
        if (key == kChannelsKey) continue;
        if (wanted.count(key)) selected.push_back(groups.size());
        groups.push_back(key);
    }
    if (selected.empty()) {
        out.keys_before.clear();
        out.changed = !out.channels_from.empty();
        return out;
    }
    bool moved = false;  // the key order below tells whether anything changed
    place_selected(groups, selected, std::min(group_gap, groups.size()), moved);
    std::vector<std::string> order;
    order.reserve(out.keys_before.size());
    if (m->contains(kChannelsKey)) order.emplace_back(kChannelsKey);
    // Placing ran on the groups without _channels, so that key is put in front again. This alone
    // can change the order, even if the groups kept theirs.
    order.insert(order.end(), groups.begin(), groups.end());
    if (order == out.keys_before) out.keys_before.clear();  // nothing to put back
    else set_key_order(*m, order);
    out.changed = !out.keys_before.empty() || !out.channels_from.empty();
    return out;
}

void undo_place_block(const Value& level, const PlaceResult& done) {
    if (List* channels = level_channels(level); channels && !done.channels_from.empty()) {
        std::vector<Value>& items = channels->items();
        const std::size_t k = done.channels_from.size();
        // Guards the iterators below: a sequence too short to hold the block where it was placed
        // is left as it is.
        if (done.channels_at + k <= items.size()) {
            std::vector<Value> block(std::make_move_iterator(items.begin() + std::ptrdiff_t(done.channels_at)),
                                     std::make_move_iterator(items.begin() + std::ptrdiff_t(done.channels_at + k)));
            items.erase(items.begin() + std::ptrdiff_t(done.channels_at),
                        items.begin() + std::ptrdiff_t(done.channels_at + k));
            std::vector<Value> out;
            out.reserve(items.size() + k);
            std::size_t next_block = 0, next_rest = 0;
            // Rebuilds the old sequence by position: a place listed in channels_from takes the
            // next block entry, any other the next of the rest. From a c e b d with channels_from
            // 1, 3 and channels_at 3, the block is b d, the rest a c e, and the result a b c d e.
            for (std::size_t i = 0; i < items.size() + k; ++i) {
                if (next_block < k && done.channels_from[next_block] == i)
                    out.push_back(std::move(block[next_block++]));
                else out.push_back(std::move(items[next_rest++]));
            }
            items = std::move(out);
        }
    }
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
    // The braces make a list with the single position pos, not a vector of pos entries.
    swap_positions(channels->items(), {pos}, d);
    return true;
}

bool move_group(const Value& level, std::string_view group_key, MoveDirection d) {
    Map* m = level.map();
    if (!m) return false;
    const std::size_t pos = m->index_of(group_key);
    if (pos == Map::npos) return false;
    if (d == MoveDirection::Up ? pos == 0 : pos + 1 >= m->size()) return false;
    // One step among the raw keys: unlike the block move, this does not lay the keys out again, so
    // a group can end up before _channels.
    m->move(pos, d == MoveDirection::Up ? pos - 1 : pos + 1);
    return true;
}

}  // namespace vestrel
