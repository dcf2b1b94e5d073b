// Finding channels and groups by what a user types, free of any view.
//
// Text is folded for matching (case, accents, compatibility forms), and a
// SearchIndex holds the folded text of one level or of the whole tree in one
// buffer. A lookup reads only that buffer, never the tree, so it may run on
// another thread while the tree is being edited; the hits name their level
// path and position, to be looked up in the tree again on the UI thread.
#pragma once

#include "app/document/value.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vestrel {

// Folds text for matching: Unicode case folding, compatibility decomposition
// (full-width letters, ligatures) with the Latin, Greek and Cyrillic accents
// dropped, and a few letters without a decomposition (ø, ł, đ, æ, œ) spelled
// plainly. Control characters go. ASCII text costs one pass.
std::string fold_for_search(std::string_view utf8);

class SearchIndex {
public:
    // What a hit is: a group (its key's place among the level's groups) or a
    // channel (its position in the level's channel list).
    struct Entry {
        std::uint32_t level = 0;  // index into levels()
        bool is_group = false;
        std::size_t position = 0;
    };

    // The groups and channels of one level (level_path is where it lies).
    static SearchIndex of_level(const Value& level, const std::vector<std::string>& level_path);
    // Every group and channel of the tree, level by level in key order.
    static SearchIndex of_tree(const Value& root);

    const std::vector<std::vector<std::string>>& levels() const { return levels_; }
    const std::vector<Entry>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }

    // Entries whose name, tvg-id, group-title or URL (groups: their name)
    // holds the folded query, in index order. An empty query finds all.
    // cancelled, when given, is polled: a search that is no longer wanted
    // stops early (its answer is then incomplete and should be dropped).
    std::vector<std::uint32_t> find(std::string_view folded_query, const std::atomic<bool>* cancelled = nullptr) const;
    // The same, looking only at candidates (an earlier answer for a query
    // that this one contains: typing on narrows it).
    std::vector<std::uint32_t> find_within(std::string_view folded_query, const std::vector<std::uint32_t>& candidates,
                                           const std::atomic<bool>* cancelled = nullptr) const;

private:
    void add_level(const Value& level, const std::vector<std::string>& path);
    void find_range(std::string_view query, std::size_t first, std::size_t last, std::vector<std::uint32_t>& out,
                    const std::atomic<bool>* cancelled) const;

    std::vector<std::vector<std::string>> levels_;
    std::vector<Entry> entries_;
    std::string text_;                  // every entry's folded fields, each entry ending in '\n'
    std::vector<std::size_t> offsets_;  // entry i is text_[offsets_[i], offsets_[i + 1])
};

}  // namespace vestrel
