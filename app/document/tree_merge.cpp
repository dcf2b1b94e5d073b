// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/document/tree_merge.h"

#include <stdexcept>
#include <string_view>

namespace vestrel {

namespace {

// Adds one map's entries to a level of the tree under free names, and takes them out or puts them
// back for undo and redo. The merge returns the keys it really used with their values; unmerge and
// merge_again go by that record alone, so both need the level the merge ran on. level_kind only
// words the error for a level that is no map.
const char* level_kind(const Value& v) {
    switch (v.kind()) {
    case Kind::List: return "a channel list";
    case Kind::Null: return "missing";
    case Kind::String: return "text";
    case Kind::Number: return "a number";
    case Kind::Bool: return "true/false";
    case Kind::Map: return "a group level";
    }
    return "a value";
}

}  // namespace

MergedKeys merge_data_with_recure_names(const Map& imported_data, const Value& current_data) {
    MergedKeys merged;
    if (imported_data.empty()) return merged;
    Map* level = current_data.map();
    if (!level)
        throw std::invalid_argument(std::string("cannot add \"") + imported_data.at(0).key().str() +
                                    "\" here: the level shown is " + level_kind(current_data) + ", not a group level");
    merged.added.reserve(imported_data.size());
    for (const Entry& e : imported_data) {
        std::string name = e.key().str();
        // With "News" and "News_1" taken, an imported "News" tries "News_1" and ends up as
        // "News_2".
        if (level->contains(name)) {
            // The first free "{key}_{n}"; keys this merge added count as taken.
            for (std::size_t suffix = 1;; ++suffix) {
                name = e.key().str() + "_" + std::to_string(suffix);
                if (!level->contains(name)) break;
            }
        }
        level->set(name, e.value);
        merged.added.push_back(Entry{Key(name), e.value});
    }
    return merged;
}

void unmerge(const Value& level, const MergedKeys& merged) {
    Map* m = level.map();
    if (!m) return;
    for (auto it = merged.added.rbegin(); it != merged.added.rend(); ++it) {
        const std::size_t pos = m->index_of(it->key().view());
        if (pos == Map::npos) continue;
        // Only the very value the merge put there goes.
        const Value& v = m->at(pos).value;
        // Maps and lists are compared by identity, so an equal one put under the key since then
        // stays; plain values have only their content to go by.
        const bool container = it->value.is_map() || it->value.is_list();
        if (container ? v.same(it->value) : v == it->value) m->erase_at(pos);
    }
}

void merge_again(const Value& level, const MergedKeys& merged) {
    Map* m = level.map();
    if (!m) return;
    for (const Entry& e : merged.added)
        if (!m->contains(e.key().view())) m->set(e.key(), e.value);
}

}  // namespace vestrel
