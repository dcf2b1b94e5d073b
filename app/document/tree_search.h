// SPDX-License-Identifier: GPL-3.0-or-later
// Finding channels and groups by what a user types, free of any view.
//
// Text is folded for matching (case, accents, compatibility forms), and a
// SearchIndex holds the folded text of one level or of the whole tree in one
// buffer. A lookup reads only that buffer, never the tree, so it may run on
// another thread while the tree is being edited; the hits name their level
// path and position, to be looked up in the tree again on the UI thread.
//
// Building an index has two halves. A SearchGatherer walks the tree on the
// thread that owns it, in slices of a bounded size, and takes the texts the
// index needs (shared and never changed, so holding them is cheap and safe);
// folding them into an index (SearchIndex::fold, the costly half) then needs
// no tree and may run on any thread.
#pragma once

#include "app/document/value.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vestrel {

// Folds text for matching: Unicode case folding, compatibility decomposition
// (full-width letters, ligatures) with the Latin, Greek and Cyrillic accents
// dropped, and a few letters without a decomposition (ø, ł, đ, æ, œ) spelled
// plainly. Control characters go. ASCII text costs one pass.
std::string fold_for_search(std::string_view utf8);

// What an index entry is: a group (its key's place among the level's groups)
// or a channel (its position in the level's channel list).
struct SearchEntry {
    std::uint32_t level = 0;  // index into levels()
    bool is_group = false;
    std::size_t position = 0;
};

// The fields of an entry that can hold a query; a group's only field is its
// name (its key).
enum SearchField : std::uint8_t {
    kMatchName = 1,
    kMatchTvgId = 2,
    kMatchGroupTitle = 4,
    kMatchUrl = 8,
};

// A row of the answer over a whole tree. A channel is a row of its own when
// its name, tvg-id or URL holds the query; a group is one when its name
// does, or when the group-title of channels it holds does: once then, not
// once per channel.
struct SearchResult {
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;
    std::uint32_t entry = kNone;      // the channel, or the group's row in its parent level (the root has none)
    std::uint32_t level = kNone;      // a group matched by group-title: its own level, which it opens to
    std::uint32_t title_matches = 0;  // how many of that level's channels have such a group-title
    std::uint8_t fields = 0;          // SearchField bits
};

// The texts an index is folded from, in index order, in chunks of a fixed
// size (growing it never moves what was gathered: no slice pays for a copy).
struct SearchSnapshot {
    // A group's entry holds its key in the first slot; a channel's entry its
    // name, tvg-id, group-title and URL (null where the record has no text).
    static constexpr std::size_t kSlots = 4;
    static constexpr std::size_t kChunkEntries = 16384;
    using Entry = SearchEntry;
    struct Chunk {
        std::vector<Entry> entries;
        std::vector<Value> texts;  // kSlots per entry
    };
    std::vector<std::vector<std::string>> levels;
    // For each level, the entry of the group row that opens it (kNone for
    // the level an index starts from).
    std::vector<std::uint32_t> level_entries;
    std::vector<Chunk> chunks;
    std::size_t size = 0;  // entries in all chunks
};

// Walks one level or the whole tree a slice at a time. Between two steps the
// tree must not change; whoever changes it starts a new gatherer (the levels
// are held, so a stale gatherer still reads memory that exists).
class SearchGatherer {
public:
    static SearchGatherer of_level(const Value& level, std::vector<std::string> level_path);
    static SearchGatherer of_tree(const Value& root);

    // Takes up to max_entries more entries; true when the walk is complete.
    bool step(std::size_t max_entries);
    bool done() const { return pending_.empty() && !current_; }
    std::size_t gathered() const { return snapshot_.size; }
    // What was gathered (call once, after the walk is complete).
    SearchSnapshot take() { return std::move(snapshot_); }

private:
    struct Pending {
        Value level;
        std::vector<std::string> path;
        std::uint32_t group_entry = SearchResult::kNone;  // the row that opens it
    };
    struct Current {
        Value level;
        std::uint32_t level_index = 0;
        bool in_channels = false;
        std::size_t at = 0;          // next map entry, or next channel position
        std::size_t group = 0;       // groups taken so far
        std::size_t next_child = 0;  // pending_ slot past the next group's level (they lie last first)
    };
    SearchSnapshot::Chunk& room();
    bool whole_tree_ = false;
    std::vector<Pending> pending_;
    std::optional<Current> current_;
    SearchSnapshot snapshot_;
};

class SearchIndex {
public:
    using Entry = SearchEntry;

    // The groups and channels of one level (level_path is where it lies).
    static SearchIndex of_level(const Value& level, const std::vector<std::string>& level_path);
    // Every group and channel of the tree, level by level in key order.
    static SearchIndex of_tree(const Value& root);
    // The index of what a gatherer took; any thread. Big snapshots are
    // folded in slices on several threads. cancelled, when given, is polled:
    // a fold that is no longer wanted stops early (its index is incomplete).
    static SearchIndex fold(SearchSnapshot snapshot, const std::atomic<bool>* cancelled = nullptr);

    const std::vector<std::vector<std::string>>& levels() const { return levels_; }
    // The group entry whose row opens level (SearchResult::kNone: none in
    // this index), and the level a group entry opens (kNone: its value is
    // no level).
    std::uint32_t entry_of_level(std::uint32_t level) const {
        return level < level_entries_.size() ? level_entries_[level] : SearchResult::kNone;
    }
    std::uint32_t level_of_entry(std::uint32_t entry) const;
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

    // Which fields of entry hold the folded query (SearchField bits).
    std::uint8_t fields_of(std::uint32_t entry, std::string_view folded_query) const;
    // The rows of the answer for hits (what find gave for the query), in
    // index order: each group at its row's place, the level an index starts
    // from first. Hits of channels whose group-title alone holds the query
    // count towards their level's group. Big answers are sorted out on
    // several threads; cancelled as for find.
    std::vector<SearchResult> results(std::string_view folded_query, const std::vector<std::uint32_t>& hits,
                                      const std::atomic<bool>* cancelled = nullptr) const;

private:
    void find_range(std::string_view query, std::size_t first, std::size_t last, std::vector<std::uint32_t>& out,
                    const std::atomic<bool>* cancelled) const;

    std::vector<std::vector<std::string>> levels_;
    std::vector<std::uint32_t> level_entries_;                     // see SearchSnapshot
    std::vector<std::pair<std::uint32_t, std::uint32_t>> opened_;  // (group entry, level it opens), by entry
    std::vector<Entry> entries_;
    std::string text_;                  // every entry's folded fields, each entry ending in '\n'
    std::vector<std::size_t> offsets_;  // entry i is text_[offsets_[i], offsets_[i + 1])
};

}  // namespace vestrel
