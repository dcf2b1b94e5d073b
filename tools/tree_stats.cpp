// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/tree_stats.h"

#include "app/document/file_options.h"

#include <utility>
#include <vector>

namespace vestrel {

namespace {

// Items that are not maps are no channel records and are skipped.
std::size_t count_records(const List& l) {
    std::size_t n = 0;
    for (const Value& v : l)
        if (v.is_map()) ++n;
    return n;
}

}  // namespace

TreeStats tree_stats(const Value& root) {
    TreeStats s;
    // An explicit stack: a tree read from M3U can nest as deep as its
    // longest group-title.
    std::vector<std::pair<const Map*, std::size_t>> todo;
    // A root that is a bare list yields channels only; groups and levels stay 0.
    if (const Map* m = root.map()) todo.emplace_back(m, 0);
    else if (const List* l = root.list()) s.channels += count_records(*l);
    while (!todo.empty()) {
        auto [level, depth] = todo.back();
        todo.pop_back();
        if (depth > s.levels) s.levels = depth;
        for (const Entry& e : *level) {
            if (e.key() == "_channels") {
                if (const List* l = e.value.list()) s.channels += count_records(*l);
                continue;
            }
            if (is_m3u_header_entry(depth == 0, e)) continue;
            ++s.groups;
            // A group counts as a level even without a child map: a key in the root gives 1.
            if (depth + 1 > s.levels) s.levels = depth + 1;
            if (const Map* child = e.value.map()) todo.emplace_back(child, depth + 1);
            else if (const List* l = e.value.list()) s.channels += count_records(*l);
        }
    }
    return s;
}

}  // namespace vestrel
