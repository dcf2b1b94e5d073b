// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/document/tree_search.h"

#include "app/document/file_options.h"

#include <QChar>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <thread>

namespace vestrel {

namespace {

// Gathers group names and channel texts from a playlist tree, folds them into one buffer and
// searches it for substrings. SearchGatherer walks the tree in bounded steps into a snapshot of
// chunks; SearchIndex::fold turns that into text_, offsets_ and entries_, which share one
// numbering: the text of entries_[i] runs from offsets_[i] to offsets_[i + 1]. find and
// find_within return such entry numbers, and results turns them into rows. Queries must be folded
// with fold_for_search first, because the buffer is compared byte by byte.
constexpr std::string_view kChannelsKey = "_channels";
constexpr char kFieldSeparator = '\x1f';  // folding drops control characters: a query never holds it
// Folding drops this character too, so a folded query cannot match across two entries.
constexpr char kEntryEnd = '\n';

bool is_dropped_mark(char32_t c) {
    // The accents of Latin, Greek and Cyrillic letters. Marks of other
    // scripts (kana voicing, Indic vowel signs) change the word and stay.
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

// Letters with no decomposition that readers still take for their base letter.
const char32_t* plain_spelling(char32_t c) {
    switch (c) {
    case U'ß': return U"ss";
    case U'ø': return U"o";
    case U'ł': return U"l";
    case U'đ': return U"d";
    case U'ħ': return U"h";
    case U'ı': return U"i";
    case U'æ': return U"ae";
    case U'œ': return U"oe";
    case U'þ': return U"th";
    default: return nullptr;
    }
}

void append_folded(std::string& out, std::string_view s) {
    // Pure ASCII takes a short way with the same outcome as the long one below, lower-case letters
    // and no control characters, but without converting to QString and back.
    const bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        for (char c : s) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) continue;
            out.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
        }
        return;
    }
    // Decomposing separates a letter from its accent, so that the loop can drop the accent alone:
    // "É" becomes "é", then "e" and U+0301, of which "e" is kept.
    const QString folded =
        QString::fromUtf8(s.data(), qsizetype(s.size())).toCaseFolded().normalized(QString::NormalizationForm_KD);
    std::u32string kept;
    kept.reserve(std::size_t(folded.size()));
    for (char32_t c : folded.toUcs4()) {
        if (is_dropped_mark(c) || QChar::category(c) == QChar::Other_Control) continue;
        if (const char32_t* plain = plain_spelling(c)) kept += plain;
        else kept.push_back(c);
    }
    // Composed again: a syllable or a voiced kana is one letter, not its
    // base letter followed by a mark that a shorter query would match.
    out +=
        QString::fromUcs4(kept.data(), qsizetype(kept.size())).normalized(QString::NormalizationForm_C).toStdString();
}

// [0, n) scanned by scan(first, last, out): a big range in slices of about
// 64K on up to 8 threads (the first slice on the caller's); the hits in order.
template <class Scan>
std::vector<std::uint32_t> scan_in_slices(std::size_t n, const Scan& scan) {
    constexpr std::size_t kSlice = 65536;
    // The last bound keeps small ranges on the caller's thread. For n = 100000 it is (100000 +
    // 65535) / 65536 = 2, so at most two slices of 50000; for n = 0 it is 0, and scan is called
    // once with an empty range.
    const std::size_t threads =
        std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()), 8, (n + kSlice - 1) / kSlice});
    std::vector<std::uint32_t> out;
    if (threads <= 1) {
        scan(std::size_t(0), n, out);
        return out;
    }
    std::vector<std::vector<std::uint32_t>> parts(threads);
    std::vector<std::thread> workers;
    workers.reserve(threads - 1);
    // Each slice fills its own part, so no lock is needed, and joining the parts by slice number
    // keeps the hits in order. scan runs on several threads at once and may only read what they
    // share.
    auto slice = [&](std::size_t t) { scan(n * t / threads, n * (t + 1) / threads, parts[t]); };
    for (std::size_t t = 1; t < threads; ++t) workers.emplace_back(slice, t);
    slice(0);
    for (std::thread& w : workers) w.join();
    std::size_t total = 0;
    for (const auto& p : parts) total += p.size();
    out.reserve(total);
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// fn(first, last) over [0, n) in slices of about 64K, on up to 8 threads.
template <class Fn>
void for_slices(std::size_t n, const Fn& fn) {
    constexpr std::size_t kSlice = 65536;
    const std::size_t threads =
        std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()), 8, (n + kSlice - 1) / kSlice});
    if (threads <= 1) {
        fn(std::size_t(0), n);
        return;
    }
    std::vector<std::thread> workers;
    workers.reserve(threads - 1);
    // fn runs on several threads at once, so it may write only to what belongs to its own range.
    auto slice = [&](std::size_t t) { fn(n * t / threads, n * (t + 1) / threads); };
    for (std::size_t t = 1; t < threads; ++t) workers.emplace_back(slice, t);
    slice(0);
    for (std::thread& w : workers) w.join();
}

}  // namespace

std::string fold_for_search(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    append_folded(out, utf8);
    return out;
}

SearchGatherer SearchGatherer::of_level(const Value& level, std::vector<std::string> level_path) {
    SearchGatherer g;
    g.pending_.push_back({level, std::move(level_path)});
    return g;
}

SearchGatherer SearchGatherer::of_tree(const Value& root) {
    SearchGatherer g;
    g.whole_tree_ = true;
    g.pending_.push_back({root, {}});
    return g;
}

// Counts the new entry and returns the chunk it goes into. The caller must then add one entry and
// exactly kSlots texts: fold finds the texts of entry i of a chunk at i * kSlots.
SearchSnapshot::Chunk& SearchGatherer::room() {
    ++snapshot_.size;
    if (snapshot_.chunks.empty() || snapshot_.chunks.back().entries.size() == SearchSnapshot::kChunkEntries) {
        SearchSnapshot::Chunk& c = snapshot_.chunks.emplace_back();
        c.entries.reserve(SearchSnapshot::kChunkEntries);
        c.texts.reserve(SearchSnapshot::kChunkEntries * SearchSnapshot::kSlots);
    }
    return snapshot_.chunks.back();
}

bool SearchGatherer::step(std::size_t max_entries) {
    // The order here decides the slot of each field, and kBits in fields_of has to list its bits
    // in the same order. The assertion checks only the number of fields.
    static const Key kFields[] = {Key("name"), Key("tvg-id"), Key("group-title"), Key("url")};
    static_assert(std::size(kFields) == SearchSnapshot::kSlots);
    std::size_t taken = 0;
    while (taken < max_entries) {
        if (!current_) {
            if (pending_.empty()) return true;
            Pending next = std::move(pending_.back());
            pending_.pop_back();
            // Depth first in key order, the order in which the levels are listed.
            if (const Map* m = next.level.map(); m && whole_tree_) {
                // Pushed last key first, so that the first key's level is on top of the stack and
                // is taken next, with its own sublevels before its siblings.
                for (std::size_t i = m->size(); i-- > 0;) {
                    const vestrel::Entry& e = m->at(i);
                    // Bare channel lists are levels too.
                    if (e.key().view() == kChannelsKey || !(e.value.is_map() || e.value.is_list())) continue;
                    std::vector<std::string> path = next.path;
                    path.emplace_back(e.key().view());
                    pending_.push_back({e.value, std::move(path)});
                }
            }
            current_ = Current{next.level, std::uint32_t(snapshot_.levels.size())};
            // This level's children now lie just below next_child, the first key's on top. The
            // stack is not pushed to or popped while the level is current, so counting next_child
            // down during the walk over the keys meets each child with its own key. Both places
            // must therefore choose the same keys.
            current_->next_child = pending_.size();
            snapshot_.levels.push_back(std::move(next.path));
            snapshot_.level_entries.push_back(next.group_entry);
        }
        Current& c = *current_;
        const Map* m = c.level.map();
        if (!c.in_channels) {
            if (m) {
                // An empty path stands for the root, the level where the M3U header entry is left
                // out. of_level therefore depends on being given the level's real path.
                const bool at_root = snapshot_.levels[c.level_index].empty();
                // Keys that are passed over count towards max_entries as well, so a step stays
                // bounded even where it gathers nothing.
                for (; c.at < m->size() && taken < max_entries; ++c.at, ++taken) {
                    const vestrel::Entry& e = m->at(c.at);
                    if (e.key().view() == kChannelsKey || is_m3u_header_entry(at_root, e)) continue;
                    SearchSnapshot::Chunk& chunk = room();
                    // The number given to a group counts the gathered keys only, without _channels
                    // and the header entry.
                    chunk.entries.push_back({c.level_index, true, c.group++});
                    chunk.texts.emplace_back(e.key().view());
                    // A group has only a name, but it fills up its remaining slots so that the
                    // texts stay aligned.
                    chunk.texts.resize(chunk.texts.size() + SearchSnapshot::kSlots - 1);
                    // The levels of this level's groups were put on the stack
                    // in reverse key order, as the walk above chose them.
                    if (whole_tree_ && (e.value.is_map() || e.value.is_list()))
                        pending_[--c.next_child].group_entry = std::uint32_t(snapshot_.size - 1);
                }
                // The budget ran out among the keys. current_ keeps the position, and the next
                // call goes on from there.
                if (c.at < m->size()) return false;
            }
            c.in_channels = true;
            c.at = 0;
        }
        // A bare channel list is its own sequence; in a map the sequence is the list under
        // _channels, if there is one.
        const List* channels = c.level.list();
        if (m)
            if (const Value* ch = m->find(kChannelsKey)) channels = ch->list();
        if (channels) {
            const std::vector<Value>& items = channels->items();
            for (; c.at < items.size() && taken < max_entries; ++c.at, ++taken) {
                const Map* record = items[c.at].map();
                if (!record) continue;
                SearchSnapshot::Chunk& chunk = room();
                // Unlike the group number, this is the raw position in the sequence, with items
                // that are no records counted.
                chunk.entries.push_back({c.level_index, false, c.at});
                // One pass over the record's fields picks all four.
                const Value* found[SearchSnapshot::kSlots] = {};
                for (const vestrel::Entry& f : *record)
                    for (std::size_t j = 0; j < SearchSnapshot::kSlots; ++j)
                        if (f.key_id() == kFields[j].id()) found[j] = &f.value;
                // A field that is absent or no text still takes its slot, as an empty value;
                // otherwise the later fields would shift.
                for (const Value* v : found) chunk.texts.push_back(v && v->is_string() ? *v : Value());
            }
            if (c.at < items.size()) return false;
        }
        current_.reset();
    }
    return done();
}

SearchIndex SearchIndex::of_level(const Value& level, const std::vector<std::string>& level_path) {
    SearchGatherer g = SearchGatherer::of_level(level, level_path);
    // The largest possible budget, so a single step gathers everything.
    g.step(std::size_t(-1));
    return fold(g.take());
}

SearchIndex SearchIndex::of_tree(const Value& root) {
    SearchGatherer g = SearchGatherer::of_tree(root);
    g.step(std::size_t(-1));
    return fold(g.take());
}

SearchIndex SearchIndex::fold(SearchSnapshot snapshot, const std::atomic<bool>* cancelled) {
    SearchIndex index;
    index.levels_ = std::move(snapshot.levels);
    index.level_entries_ = std::move(snapshot.level_entries);
    for (std::uint32_t l = 0; l < index.level_entries_.size(); ++l)
        if (index.level_entries_[l] != SearchResult::kNone) index.opened_.emplace_back(index.level_entries_[l], l);
    // Levels are numbered depth first, while a level's groups get their entries together, so the
    // pairs are not in entry order yet. With root groups A and B and a group S inside A, the
    // entries are A 0, B 1, S 2 but the levels A 1, S 2, B 3. level_of_entry needs them sorted for
    // its binary search.
    std::sort(index.opened_.begin(), index.opened_.end());
    std::vector<SearchSnapshot::Chunk>& chunks = snapshot.chunks;
    struct Part {
        std::string text;
        std::vector<std::size_t> offsets;  // from the part's start
    };
    auto fold_chunks = [&](std::size_t first, std::size_t last, Part& part) {
        for (std::size_t c = first; c < last; ++c) {
            // Polled once per chunk. A thread that stops here leaves its part short, which is why
            // a cancelled fold throws all parts away below.
            if (cancelled && cancelled->load(std::memory_order_relaxed)) return;
            SearchSnapshot::Chunk& chunk = chunks[c];
            for (std::size_t i = 0; i < chunk.entries.size(); ++i) {
                // A group is stored as its name and the end mark, a channel as four fields with
                // separators between them. Name "One", tvg-id "one.id", group-title "News" and url
                // "u" take 3 + 1 + 6 + 1 + 4 + 1 + 1 + 1 = 18 bytes, so the next entry starts at
                // 18.
                part.offsets.push_back(part.text.size());
                const Value* fields = &chunk.texts[i * SearchSnapshot::kSlots];
                append_folded(part.text, fields[0].str());
                if (!chunk.entries[i].is_group) {
                    for (std::size_t f = 1; f < SearchSnapshot::kSlots; ++f) {
                        part.text.push_back(kFieldSeparator);
                        append_folded(part.text, fields[f].str());
                    }
                }
                part.text.push_back(kEntryEnd);
            }
            std::vector<Value>().swap(chunk.texts);  // done with them
        }
    };
    // Big snapshots are folded in slices on several threads.
    const std::size_t threads = std::min<std::size_t>(
        {std::max(1u, std::thread::hardware_concurrency()), 8, std::max<std::size_t>(1, chunks.size())});
    std::vector<Part> parts(threads);
    std::vector<std::thread> workers;
    workers.reserve(threads - 1);
    const std::size_t n_chunks = chunks.size();
    // Slices are whole chunks, so each thread reads and frees only its own.
    auto slice = [&](std::size_t t) { fold_chunks(n_chunks * t / threads, n_chunks * (t + 1) / threads, parts[t]); };
    for (std::size_t t = 1; t < threads; ++t) workers.emplace_back(slice, t);
    slice(0);
    for (std::thread& w : workers) w.join();
    if (cancelled && cancelled->load()) {
        // Unwanted and incomplete: an empty index, still safe to search.
        index = SearchIndex();
        index.offsets_.push_back(0);
        return index;
    }
    // Chunks are appended in the order in which the slices cover them, so entries_[i] and
    // offsets_[i] belong to the same entry.
    index.entries_.reserve(snapshot.size);
    for (const SearchSnapshot::Chunk& chunk : chunks)
        index.entries_.insert(index.entries_.end(), chunk.entries.begin(), chunk.entries.end());
    if (threads == 1) {
        index.text_ = std::move(parts[0].text);
        index.offsets_ = std::move(parts[0].offsets);
    } else {
        std::size_t bytes = 0;
        for (const Part& p : parts) bytes += p.text.size();
        index.text_.reserve(bytes);
        index.offsets_.reserve(snapshot.size + 1);
        for (Part& p : parts) {
            // Offsets in a part count from its own start. After a first part of 18 bytes, offset 0
            // of the second becomes 18.
            const std::size_t base = index.text_.size();
            index.text_ += p.text;
            for (std::size_t o : p.offsets) index.offsets_.push_back(base + o);
            std::string().swap(p.text);
        }
    }
    // One offset more than there are entries: it ends the last entry, so offsets_[i + 1] exists
    // for each of them.
    index.offsets_.push_back(index.text_.size());
    return index;
}

void SearchIndex::find_range(std::string_view query, std::size_t first, std::size_t last,
                             std::vector<std::uint32_t>& out, const std::atomic<bool>* cancelled) const {
    // One scan of the buffer: each hit names its entry, and the scan goes on
    // at the next entry's start.
    const char* base = text_.data();
    std::size_t at = offsets_[first];
    const std::size_t end = offsets_[last];
    std::size_t entry = first;
    std::size_t polled = 0;
    while (at < end) {
        const void* hit = memmem(base + at, end - at, query.data(), query.size());
        if (!hit) break;
        const std::size_t pos = std::size_t(static_cast<const char*>(hit) - base);
        // The entry is the last one starting at or before the hit. With offsets 0, 18, 23 and a
        // hit at 20, upper_bound finds 23 at index 2, so the entry is 1. Starting from the current
        // entry keeps the searched range shrinking.
        entry = std::size_t(std::upper_bound(offsets_.begin() + std::ptrdiff_t(entry),
                                             offsets_.begin() + std::ptrdiff_t(last) + 1, pos) -
                            offsets_.begin()) -
                1;
        out.push_back(std::uint32_t(entry));
        // Skips the rest of the entry, so one that matches several times is reported once.
        at = offsets_[entry + 1];
        ++entry;
        // Looks at the flag every 4096 hits. A cancelled scan returns the hits found so far, so
        // its result is incomplete.
        if (cancelled && (++polled & 0xfff) == 0 && cancelled->load(std::memory_order_relaxed)) return;
    }
}

std::vector<std::uint32_t> SearchIndex::find(std::string_view query, const std::atomic<bool>* cancelled) const {
    std::vector<std::uint32_t> out;
    const std::size_t n = entries_.size();
    // An empty query matches every entry.
    if (query.empty()) {
        out.resize(n);
        for (std::size_t i = 0; i < n; ++i) out[i] = std::uint32_t(i);
        return out;
    }
    // Big indexes are scanned in slices on several threads.
    return scan_in_slices(n, [&](std::size_t first, std::size_t last, std::vector<std::uint32_t>& part) {
        find_range(query, first, last, part, cancelled);
    });
}

std::vector<std::uint32_t> SearchIndex::find_within(std::string_view query,
                                                    const std::vector<std::uint32_t>& candidates,
                                                    const std::atomic<bool>* cancelled) const {
    if (query.empty()) return candidates;
    // Only the candidates are tested, so they must include every possible match, such as the hits
    // of a shorter query that this one extends. The result keeps their order.
    auto scan = [&](std::size_t first, std::size_t last, std::vector<std::uint32_t>& out) {
        for (std::size_t k = first; k < last; ++k) {
            const std::uint32_t i = candidates[k];
            if (i + 1 >= offsets_.size()) continue;
            const std::size_t at = offsets_[i];
            if (memmem(text_.data() + at, offsets_[i + 1] - at, query.data(), query.size())) out.push_back(i);
            if (cancelled && (k & 0xfff) == 0 && cancelled->load(std::memory_order_relaxed)) return;
        }
    };
    // A short first query leaves most of a big index as candidates: those
    // are narrowed on several threads, like a full scan.
    return scan_in_slices(candidates.size(), scan);
}

std::uint32_t SearchIndex::level_of_entry(std::uint32_t entry) const {
    // Level 0 is the smallest second value, so this finds the first pair of the entry if it has
    // one. Channels have none and get kNone.
    const auto it = std::lower_bound(opened_.begin(), opened_.end(), std::make_pair(entry, std::uint32_t(0)));
    return it != opened_.end() && it->first == entry ? it->second : SearchResult::kNone;
}

std::uint8_t SearchIndex::fields_of(std::uint32_t entry, std::string_view query) const {
    if (std::size_t(entry) + 1 >= offsets_.size()) return 0;
    static constexpr std::uint8_t kBits[SearchSnapshot::kSlots] = {kMatchName, kMatchTvgId, kMatchGroupTitle,
                                                                   kMatchUrl};
    const char* p = text_.data() + offsets_[entry];
    const char* const end = text_.data() + offsets_[entry + 1] - 1;  // at the entry's end mark
    std::uint8_t out = 0;
    // A group has no separator: its single field reaches to the end mark, and p then passes end,
    // which stops the loop. p == end is still allowed, as that is an empty last field.
    for (std::size_t f = 0; f < SearchSnapshot::kSlots && p <= end; ++f) {
        const auto* sep = static_cast<const char*>(std::memchr(p, kFieldSeparator, std::size_t(end - p)));
        const char* field_end = sep ? sep : end;
        // For a channel stored as "one", "one.id", "news" and "u", the query "new" is found in the
        // third field only and gives kMatchGroupTitle.
        if (memmem(p, std::size_t(field_end - p), query.data(), query.size())) out |= kBits[f];
        p = field_end + 1;
    }
    return out;
}

std::vector<SearchResult> SearchIndex::results(std::string_view query, const std::vector<std::uint32_t>& hits,
                                               const std::atomic<bool>* cancelled) const {
    // Filled by several threads, each writing its own range of bytes. After a cancel the rest
    // stays 0, and those channels yield no row.
    std::vector<std::uint8_t> fields(hits.size());
    for_slices(hits.size(), [&](std::size_t first, std::size_t last) {
        for (std::size_t k = first; k < last; ++k) {
            fields[k] = fields_of(hits[k], query);
            if (cancelled && (k & 0xfff) == 0 && cancelled->load(std::memory_order_relaxed)) return;
        }
    });
    std::vector<SearchResult> out;
    std::vector<std::uint32_t> titled(levels_.size(), 0);  // per level: channels matched by group-title
    for (std::size_t k = 0; k < hits.size(); ++k) {
        const std::uint32_t i = hits[k];
        if (i >= entries_.size()) continue;
        const Entry& e = entries_[i];
        if (e.is_group) {
            out.push_back({i, SearchResult::kNone, 0, kMatchName});
            continue;
        }
        // A group-title match is counted for the channel's level instead of giving the channel a
        // row; the channel gets one only if another field matched too.
        if (fields[k] & kMatchGroupTitle) ++titled[e.level];
        if (const std::uint8_t own = fields[k] & ~kMatchGroupTitle) out.push_back({i, SearchResult::kNone, 0, own});
    }
    // Each level whose channels' group-titles matched becomes its group's
    // row, or joins it when the group's name matched as well.
    std::vector<SearchResult> groups;
    for (std::uint32_t l = 0; l < titled.size(); ++l) {
        if (!titled[l]) continue;
        const std::uint32_t entry = entry_of_level(l);
        if (entry != SearchResult::kNone) {
            // This binary search needs out ascending by entry, so hits must be ascending, as find
            // returns them.
            const auto it = std::lower_bound(out.begin(), out.end(), entry,
                                             [](const SearchResult& r, std::uint32_t at) { return r.entry < at; });
            if (it != out.end() && it->entry == entry) {
                it->level = l;
                it->title_matches = titled[l];
                it->fields |= kMatchGroupTitle;
                continue;
            }
        }
        // entry is kNone here for the level the search started from, which has no group row of its
        // own.
        groups.push_back({entry, l, titled[l], kMatchGroupTitle});
    }
    if (groups.empty()) return out;
    // In index order, the starting level (no row of its own) first.
    auto place = [](const SearchResult& r) { return r.entry == SearchResult::kNone ? -1 : std::int64_t(r.entry); };
    // Collected by level number, which is not entry order: in a depth-first walk a nested group's
    // level comes before that of its parent's next sibling, though its entry comes later.
    std::sort(groups.begin(), groups.end(),
              [&](const SearchResult& a, const SearchResult& b) { return place(a) < place(b); });
    std::vector<SearchResult> merged;
    merged.reserve(out.size() + groups.size());
    // Both lists are ascending by now, and no entry is in both, since a group that already had a
    // row was joined to it above.
    std::merge(out.begin(), out.end(), groups.begin(), groups.end(), std::back_inserter(merged),
               [&](const SearchResult& a, const SearchResult& b) { return place(a) < place(b); });
    return merged;
}

}  // namespace vestrel
