// SPDX-License-Identifier: GPL-3.0-or-later
// Reordering the rows of one level: the toolbar's block move of the selected
// rows and the single steps plug-ins use. Only the order of the level's
// channel sequence and of its keys changes; no record, key or value is made,
// dropped or altered.
#pragma once

#include "app/document/value.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vestrel {

enum class MoveDirection { Up, Down };

// What a block move did, for its undo: the positions whose entries were
// swapped with their neighbour on the side of the move (ascending), and the
// level's key order before the group pass (empty when it had none).
struct ReorderResult {
    std::vector<std::size_t> moved_channels;
    std::vector<std::size_t> moved_groups;
    std::vector<std::string> keys_before;
    bool changed = false;  // the tree differs from before
};

// The block move on a sequence of n entries whose selected positions are
// given ascending: the positions that move (all of them) or none, when the
// first selected (up) or the last selected (down) already stands at the
// end. Shared by the channel and the group pass.
std::vector<std::size_t> block_move_positions(const std::vector<std::size_t>& selected, std::size_t n, MoveDirection d);
// Swaps each position with its neighbour on the side of the move, in the
// order that moves a block (ascending up, descending down); undo runs the
// same swaps the other way round.
template <class Sequence>
void swap_positions(Sequence& seq, const std::vector<std::size_t>& positions, MoveDirection d, bool undo = false) {
    const bool ascending = (d == MoveDirection::Up) != undo;
    const auto step = [&](std::size_t p) {
        const std::size_t q = d == MoveDirection::Up ? p - 1 : p + 1;
        std::swap(seq[p], seq[q]);
    };
    if (ascending)
        for (std::size_t p : positions) step(p);
    else
        for (auto it = positions.rbegin(); it != positions.rend(); ++it) step(*it);
}

// The toolbar's move: channels whose _unique_id is one of channel_ids move
// within the level's channel sequence (a bare channel list included), groups
// named in group_keys within the level's keys. When any group is selected the
// level's keys are laid out again, _channels first, whether or not one moved.
// At the root (at_root) the M3U header text is no group: groups move past it
// and it keeps its place among the other keys.
ReorderResult reorder_block(const Value& level, const std::vector<std::string>& channel_ids,
                            const std::vector<std::string>& group_keys, MoveDirection d, bool at_root = false);
// Undo of reorder_block on the level exactly as it left it.
void undo_reorder_block(const Value& level, const ReorderResult& done, MoveDirection d);

// What a block placed at a gap did, for its undo: the positions its
// channels stood at (ascending) and where the block of them starts now, and
// the level's key order before (empty when the keys were not laid out again).
struct PlaceResult {
    std::vector<std::size_t> channels_from;
    std::size_t channels_at = 0;
    std::vector<std::string> keys_before;
    bool changed = false;
};

// A drag's drop between rows: channels whose _unique_id is one of
// channel_ids leave their places and stand, in their order, at channel_gap
// (0 ... size, counted in the sequence as it is before the move); groups
// named in group_keys likewise at group_gap among the level's groups
// (_channels not counted). Everything else keeps its order. As with the block
// move, selected groups lay the level's keys out again, _channels first.
PlaceResult place_block(const Value& level, const std::vector<std::string>& channel_ids,
                        const std::vector<std::string>& group_keys, std::size_t channel_gap, std::size_t group_gap);
// Undo of place_block on the level exactly as it left it.
void undo_place_block(const Value& level, const PlaceResult& done);

// One channel one place: the entry that is channel_data itself, else the
// first with channel_data's _unique_id. Nothing at the end of the sequence.
// True when it moved.
bool move_channel(const Value& level, const Value& channel_data, MoveDirection d);
// One key one place among all the level's keys, _channels counted as one.
// True when it moved.
bool move_group(const Value& level, std::string_view group_key, MoveDirection d);

// Lays the level's keys out in `order` (every key of the level, once), values
// unchanged; the level stays the same mapping.
void set_key_order(Map& level, const std::vector<std::string>& order);

}  // namespace vestrel
