// SPDX-License-Identifier: GPL-3.0-or-later
// Merging an imported playlist's top level into a level of the tree.
//
// Nothing in the level is overwritten: a key that is taken already gets the
// first free "{key}_{n}" (n = 1, 2, ...), where keys added earlier in the same
// merge count as taken. The imported values are taken over as they are (the
// very objects, not copies) and no group-title is rewritten: the imported
// channels keep the titles of the file they came from.
#pragma once

#include "app/document/value.h"

#include <string>
#include <vector>

namespace vestrel {

// What a merge added: the keys, in the order they were appended as the
// level's last keys, each with the value put under it.
struct MergedKeys {
    std::vector<Entry> added;
};

// Merges imported_data into current_data in place and returns what it added.
// Throws std::invalid_argument when current_data is no group level (a bare
// channel list or a value of another kind) and imported_data has a key: the
// merge then fails at its first key, before anything changed.
MergedKeys merge_data_with_recure_names(const Map& imported_data, const Value& current_data);

// Undo: takes the added keys out of level again (they are its last keys when
// the level is as the merge left it). Redo: puts them back, last, in order.
void unmerge(const Value& level, const MergedKeys& merged);
void merge_again(const Value& level, const MergedKeys& merged);

}  // namespace vestrel
