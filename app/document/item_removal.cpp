// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/document/item_removal.h"

#include "app/document/group_titles.h"
#include "app/document/record_prefetch.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace vestrel {

namespace {

// Takes groups and channel records out of one level of the tree and puts them back, one at a time
// or in bulk. Single removals scan the list, while bulk ones use ChannelMatcher, which marks
// positions as taken through hash indexes and compacts the list once at the end. Both choose a
// record by the same three rules: the same object, then an equal _unique_id, then equal name and
// url. Each removal returns positions and contents that the matching restore needs, and the again
// functions refresh these for the next undo. At the end are the row numbers of groups and channels
// and a size estimate.
bool same_field(const Map& a, const Map& b, std::string_view key) {
    const Value* x = a.find(key);
    const Value* y = b.find(key);
    if (!x || !y) return !x && !y;
    return *x == *y;
}

std::size_t find_channel(const List& list, const Value& channel_data) {
    const auto& items = list.items();
    // Each rule gets a full pass of its own, so the very object wins even when an earlier record
    // has the same id or the same name and url.
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].same(channel_data)) return i;
    const Map* wanted = channel_data.map();
    if (!wanted) return Map::npos;
    // A null or empty id says nothing about which record is meant: many records could share it.
    // Such a target goes straight on to name and url.
    if (const Value* id = wanted->find("_unique_id"); id && !id->is_null() && !id->is_empty_text()) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Map* rec = items[i].map();
            const Value* other = rec ? rec->find("_unique_id") : nullptr;
            if (other && *other == *id) return i;
        }
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Map* rec = items[i].map();
        if (rec && same_field(*rec, *wanted, "name") && same_field(*rec, *wanted, "url")) return i;
    }
    return Map::npos;
}

// A hash consistent with Value's ==: numbers by value (1 and 1.0 are
// equal), mappings and sequences by kind alone (== then decides).
std::size_t hash_value(const Value* v) {
    if (!v) return 0x2545f491;  // a field that is missing
    switch (v->kind()) {
    case Kind::Null: return 0x9e3779b9;
    case Kind::Bool: return v->as_bool() ? 3 : 5;
    case Kind::String: return std::hash<std::string_view>{}(v->str());
    case Kind::Number: {
        const double d = v->as_double();
        return std::hash<double>{}(d == 0 ? 0.0 : d) ^ 0x51ed27;  // -0 is 0
    }
    case Kind::Map: return 7;
    case Kind::List: return 11;
    }
    return 0;
}

// The positions of a channel list grouped by a key of each entry, each
// group ascending and walked past the positions already taken, so that
// "the first entry with this key still there" costs amortised O(1) and the
// whole matching O(n + k). Open addressing: one allocation for the table,
// one for the chains, none per key. A level's records lie all over the
// heap, so the loops below ask for what they will read a few steps ahead.
class PositionIndex {
public:
    // Marks both an empty slot and the end of a chain, so a real position must stay below it.
    // Callers check this with fits_index.
    static constexpr std::uint32_t kEnd = UINT32_MAX;
    static constexpr std::size_t kAhead = 8;

    // hashes[pos]: the hash of the key of pos, for the positions with
    // has_key[pos]; same_key(a, b): the keys of two positions are equal.
    template <class SameKey>
    void build(const std::vector<std::size_t>& hashes, const std::vector<char>& has_key, SameKey same_key) {
        const std::size_t n = hashes.size();
        // The capacity is a power of two, so that a mask can replace the modulo, and it exceeds
        // the number of positions, so that an empty slot remains to end each probe. 100 positions
        // need 150 and get 256 slots.
        std::size_t cap = 16;
        while (cap < n + n / 2) cap <<= 1;
        mask_ = cap - 1;
        slots_.assign(cap, Slot{});
        next_.assign(n, kEnd);
        for (std::size_t pos = 0; pos < n; ++pos) {
            if (pos + kAhead < n && has_key[pos + kAhead]) prefetch(hashes[pos + kAhead]);
            if (!has_key[pos]) continue;
            // The same 32 bits give the starting slot and the stored hash; take must derive them
            // in the same way to find the group.
            const std::uint32_t h32 = std::uint32_t(mix(hashes[pos]));
            for (std::size_t i = h32 & mask_;; i = (i + 1) & mask_) {
                Slot& s = slots_[i];
                if (s.first == kEnd) {
                    // A new group starts with this position as its first, its last and its cursor.
                    s = Slot{h32, std::uint32_t(pos), std::uint32_t(pos), std::uint32_t(pos)};
                    break;
                }
                // The stored hash is compared first because it is cheap. Equal hashes prove
                // nothing by themselves, so same_key has the final word.
                if (s.hash == h32 && same_key(s.first, pos)) {
                    // Appending at the tail of an ascending walk keeps each chain in ascending
                    // order, which is what makes take return the earliest position.
                    next_[s.last] = std::uint32_t(pos);
                    s.last = std::uint32_t(pos);
                    break;
                }
            }
        }
    }

    void prefetch(std::size_t hash) const { prefetch_line(&slots_[std::uint32_t(mix(hash)) & mask_]); }

    // The first position not yet taken whose key matches (is_key(first
    // position of a group)); it is marked taken. Map::npos when none is left.
    template <class IsKey>
    std::size_t take(std::size_t hash, IsKey is_key, std::vector<char>& taken) {
        const std::uint32_t h32 = std::uint32_t(mix(hash));
        for (std::size_t i = h32 & mask_;; i = (i + 1) & mask_) {
            Slot& s = slots_[i];
            if (s.first == kEnd) return Map::npos;
            if (s.hash != h32 || !is_key(s.first)) continue;
            // Positions may have been taken through another index, since the three indexes of a
            // matcher share one taken list. They are skipped here, and the cursor remembers how
            // far the skipping got, so no later call walks them again.
            std::uint32_t p = s.cursor;
            while (p != kEnd && taken[p]) p = next_[p];
            s.cursor = p;
            // All positions with one key are in one group, so an exhausted group ends the search
            // without more probing.
            if (p == kEnd) return Map::npos;
            taken[p] = 1;
            return p;
        }
    }

    // Slots use the low bits alone, and a pointer's hash may be the address itself, whose low bits
    // are alike through alignment. The shifts bring the high bits down into them.
    static std::size_t mix(std::size_t h) {
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        return h;
    }

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t first = kEnd;  // kEnd: an empty slot
        std::uint32_t last = kEnd;
        std::uint32_t cursor = kEnd;  // no position before it is left
    };
    std::vector<Slot> slots_;
    std::vector<std::uint32_t> next_;  // the next position of the same key
    std::size_t mask_ = 0;
};

// Strings, numbers and bools also end up at the last return, but they enter no identity index
// because has_identity is false for them.
std::size_t identity_hash(const Value& v) {
    if (const Map* m = v.map()) return std::hash<const void*>{}(m);
    if (const List* l = v.list()) return std::hash<const void*>{}(l);
    return 0x7f4a7c15;  // null: same() holds between nulls
}

bool has_identity(const Value& v) { return v.is_map() || v.is_list() || v.is_null(); }

// Equal as Value's == says; texts compared without going through the values.
bool same_value(const Value* a, const Value* b) {
    if (a->is_string() && b->is_string()) return a->str() == b->str();
    return *a == *b;
}

const Key& unique_id_key() {
    static const Key k("_unique_id");
    return k;
}
const Key& name_key() {
    static const Key k("name");
    return k;
}
const Key& url_key() {
    static const Key k("url");
    return k;
}

// The id a target is looked for by (remove_channel's second rule), or null.
const Value* wanted_id(const Value& target) {
    const Map* wanted = target.map();
    const Value* id = wanted ? wanted->find(unique_id_key()) : nullptr;
    return id && !id->is_null() && !id->is_empty_text() ? id : nullptr;
}

// Asks for a record a few steps ahead: its mapping, then its slots.
void prefetch_record(const std::vector<Value>& items, std::size_t i) {
    // Two stages, since the slots can be located after the mapping itself has been read. At i = 0
    // this asks for the mapping of entry 16 and the slots of entry 8, whose mapping was the one to
    // ask for eight steps earlier.
    if (i + 2 * PositionIndex::kAhead < items.size()) prefetch_line(items[i + 2 * PositionIndex::kAhead].map());
    if (i + PositionIndex::kAhead < items.size())
        if (const Map* m = items[i + PositionIndex::kAhead].map()) m->prefetch_slots();
}

// remove_channel's three rules over a whole list at once, each index made
// the first time a target needs it.
class ChannelMatcher {
public:
    // The list is held by reference and the indexes keep pointers into its records, so the list
    // must not change until the last take is done. Removal happens afterwards, through compact.
    explicit ChannelMatcher(const std::vector<Value>& items) : items_(items), taken_(items.size(), 0) {}

    // Works out what take() will look up for each target, ahead of it.
    void prepare(const std::vector<Value>& targets) {
        // take reads these arrays by target index once there are more than kFewTargets targets, so
        // prepare must have run on the same targets, and they must outlive the matcher's use of
        // the pointers.
        target_ids_.assign(targets.size(), nullptr);
        target_id_hashes_.assign(targets.size(), 0);
        for (std::size_t i = 0; i < targets.size(); ++i) {
            prefetch_record(targets, i);
            if (i + PositionIndex::kAhead / 2 < targets.size())
                if (const Map* m = targets[i + PositionIndex::kAhead / 2].map())
                    if (const Value* id = m->find(unique_id_key())) id->prefetch_text();
            if (const Value* id = wanted_id(targets[i])) {
                target_ids_[i] = id;
                target_id_hashes_[i] = hash_value(id);
            }
        }
    }

    // The position remove_channel would take for targets[i] from the list
    // as the earlier calls left it (now marked taken), or Map::npos.
    std::size_t take(const std::vector<Value>& targets, std::size_t i) {
        // For a few targets the plain scan applies the same rules without building an index, and
        // needs no prepare.
        if (targets.size() <= kFewTargets) return take_by_scan(targets[i]);
        if (i + PositionIndex::kAhead < targets.size()) {
            const std::size_t j = i + PositionIndex::kAhead;
            if (identity_built_ && has_identity(targets[j])) by_object_.prefetch(identity_hash(targets[j]));
            // Just a hint for the processor: an index not built yet or a target without an id is
            // passed over with no effect on the result.
            if (ids_built_ && target_ids_[j]) by_id_.prefetch(target_id_hashes_[j]);
        }
        const Value& target = targets[i];
        // The rules run in the order of find_channel. Each one that finds nothing, or finds its
        // matches already taken, hands over to the next.
        if (has_identity(target)) {
            build_identity();
            const std::size_t p = by_object_.take(
                identity_hash(target), [&](std::size_t first) { return items_[first].same(target); }, taken_);
            if (p != Map::npos) return p;
        }
        const Map* wanted = target.map();
        if (!wanted) return Map::npos;
        if (const Value* id = target_ids_[i]) {
            build_ids();
            const std::size_t p = by_id_.take(
                target_id_hashes_[i], [&](std::size_t first) { return same_value(ids_[first], id); }, taken_);
            if (p != Map::npos) return p;
        }
        build_names();
        const Value* name = wanted->find(name_key());
        const Value* url = wanted->find(url_key());
        return by_name_.take(
            name_hash(name, url),
            [&](std::size_t first) { return same(names_[first].name, name) && same(names_[first].url, url); }, taken_);
    }

    // For a record known to be the very one (a redo): its recorded place
    // when the record is still there, else its first place not taken.
    std::size_t take_object(const Value& record, std::size_t hint) {
        // An undo normally puts a record back where it was, so this test usually avoids building
        // the index. It still checks the object, as the list may have shifted.
        if (hint < items_.size() && !taken_[hint] && items_[hint].same(record)) {
            taken_[hint] = 1;
            return hint;
        }
        build_identity();
        return by_object_.take(
            identity_hash(record), [&](std::size_t first) { return items_[first].same(record); }, taken_);
    }

    const std::vector<char>& taken() const { return taken_; }

    // Up to this many targets, scans of the list cost less than its indexes.
    static constexpr std::size_t kFewTargets = 8;

private:
    std::size_t take_by_scan(const Value& target) {
        // Runs one rule over the whole list, skipping what earlier targets took, and marks the hit
        // before returning it.
        const auto first = [&](auto is_it) {
            for (std::size_t p = 0; p < items_.size(); ++p)
                if (!taken_[p] && is_it(p)) {
                    taken_[p] = 1;
                    return p;
                }
            return Map::npos;
        };
        std::size_t p = first([&](std::size_t q) { return items_[q].same(target); });
        if (p != Map::npos) return p;
        const Map* wanted = target.map();
        if (!wanted) return Map::npos;
        if (const Value* id = wanted_id(target)) {
            p = first([&](std::size_t q) {
                const Map* rec = items_[q].map();
                const Value* other = rec ? rec->find(unique_id_key()) : nullptr;
                return other && same_value(other, id);
            });
            if (p != Map::npos) return p;
        }
        const Value* name = wanted->find(name_key());
        const Value* url = wanted->find(url_key());
        return first([&](std::size_t q) {
            const Map* rec = items_[q].map();
            return rec && same(rec->find(name_key()), name) && same(rec->find(url_key()), url);
        });
    }

    struct NameUrl {
        const Value* name = nullptr;
        const Value* url = nullptr;
    };

    // same_field: equal when missing on both sides.
    static bool same(const Value* a, const Value* b) { return a && b ? *a == *b : !a && !b; }
    static std::size_t name_hash(const Value* name, const Value* url) {
        // Multiplying one side makes the order count, so that swapped texts for name and url do
        // not share a hash as they would with a plain sum.
        return hash_value(name) * 0x9e3779b97f4a7c15ULL + hash_value(url);
    }

    void build_identity() {
        if (identity_built_) return;
        // Set once and never cleared: the index stays valid because taking marks positions and
        // does not move entries.
        identity_built_ = true;
        std::vector<std::size_t> hashes(items_.size());
        std::vector<char> has(items_.size());
        for (std::size_t p = 0; p < items_.size(); ++p) {
            has[p] = has_identity(items_[p]);
            hashes[p] = identity_hash(items_[p]);
        }
        by_object_.build(hashes, has, [&](std::size_t a, std::size_t b) { return items_[a].same(items_[b]); });
    }

    void build_ids() {
        if (ids_built_) return;
        ids_built_ = true;
        const std::size_t n = items_.size();
        ids_.assign(n, nullptr);
        for (std::size_t p = 0; p < n; ++p) {
            prefetch_record(items_, p);
            // Null and empty ids are indexed along with the rest, which is harmless because
            // wanted_id never lets one be looked for.
            if (const Map* rec = items_[p].map()) ids_[p] = rec->find(unique_id_key());
        }
        std::vector<std::size_t> hashes(n);
        std::vector<char> has(n);
        for (std::size_t p = 0; p < n; ++p) {
            // The ids are gathered in a loop of their own so that here the text of a later id can
            // be requested before it is hashed.
            if (p + PositionIndex::kAhead < n && ids_[p + PositionIndex::kAhead])
                ids_[p + PositionIndex::kAhead]->prefetch_text();
            if (!ids_[p]) continue;
            has[p] = 1;
            hashes[p] = hash_value(ids_[p]);
        }
        by_id_.build(hashes, has, [&](std::size_t a, std::size_t b) { return same_value(ids_[a], ids_[b]); });
    }

    void build_names() {
        if (names_built_) return;
        names_built_ = true;
        const std::size_t n = items_.size();
        names_.assign(n, NameUrl{});
        std::vector<std::size_t> hashes(n);
        std::vector<char> has(n);
        for (std::size_t p = 0; p < n; ++p) {
            prefetch_record(items_, p);
            const Map* rec = items_[p].map();
            // An entry that is no mapping stays out of the index. Otherwise it would look like a
            // record lacking both fields and match a target that lacks them too.
            if (!rec) continue;
            names_[p] = {rec->find(name_key()), rec->find(url_key())};
            has[p] = 1;
            hashes[p] = name_hash(names_[p].name, names_[p].url);
        }
        by_name_.build(hashes, has, [&](std::size_t a, std::size_t b) {
            return same(names_[a].name, names_[b].name) && same(names_[a].url, names_[b].url);
        });
    }

    const std::vector<Value>& items_;
    std::vector<char> taken_;
    PositionIndex by_object_, by_id_, by_name_;
    std::vector<const Value*> ids_;
    std::vector<NameUrl> names_;
    std::vector<const Value*> target_ids_;
    std::vector<std::size_t> target_id_hashes_;
    bool identity_built_ = false, ids_built_ = false, names_built_ = false;
};

// Lists this long cannot be held in memory; the positions above fit 32 bits.
bool fits_index(const List& list) { return list.size() < PositionIndex::kEnd; }

// The entries not taken, in their order, kept; the taken ones handed to
// gone (position, entry) in their order.
template <class Gone>
void compact(std::vector<Value>& items, const std::vector<char>& taken, Gone gone) {
    std::size_t w = 0;
    for (std::size_t r = 0; r < items.size(); ++r) {
        if (taken[r]) gone(r, std::move(items[r]));
        else if (w++ != r) items[w - 1] = std::move(items[r]);
    }
    items.resize(w);
}

}  // namespace

Value level_at(const Value& root, const std::vector<std::string>& path) {
    // Callers edit the tree through the Value returned here, so it has to share its mapping or
    // list with the tree. An empty path gives the root itself, a missing key a null Value.
    Value level = root;
    for (const std::string& key : path) {
        const Map* m = level.map();
        const Value* next = m ? m->find(key) : nullptr;
        if (!next) return {};
        level = *next;
    }
    return level;
}

std::optional<RemovedGroup> remove_group(const Value& level, std::string_view group_key) {
    Map* m = level.map();
    if (!m || group_key == kChannelsKey) return std::nullopt;
    const std::size_t pos = m->index_of(group_key);
    if (pos == Map::npos) return std::nullopt;
    // The content is kept before erase_at, after which the position belongs to the next key.
    RemovedGroup out{pos, std::string(group_key), m->at(pos).value};
    m->erase_at(pos);
    return out;
}

std::optional<RemovedChannel> remove_channel(const Value& level, const Value& channel_data) {
    List* list = level_channels(level);
    if (!list) return std::nullopt;
    const std::size_t pos = find_channel(*list, channel_data);
    if (pos == Map::npos) return std::nullopt;
    // Copied first, because erase shifts the later records onto this position.
    RemovedChannel out{pos, (*list)[pos]};
    list->erase(pos);
    return out;
}

std::vector<RemovedChannel> remove_channels(const Value& level, const std::vector<Value>& targets,
                                            std::vector<std::size_t>* taken) {
    std::vector<RemovedChannel> out;
    // Filled per target with positions in the list as it was before the call, npos meaning not
    // found.
    if (taken) taken->assign(targets.size(), Map::npos);
    List* list = level_channels(level);
    if (!list || targets.empty()) return out;
    if (!fits_index(*list)) {
        // Not reached in practice; the one-by-one way gives the same result.
        for (std::size_t i = 0; i < targets.size(); ++i)
            if (auto r = remove_channel(level, targets[i])) out.push_back(std::move(*r));
        return out;
    }
    std::vector<Value>& items = list->items();
    ChannelMatcher matcher(items);
    if (targets.size() > ChannelMatcher::kFewTargets) matcher.prepare(targets);
    std::size_t found = 0;
    // Nothing leaves the list during this loop, so all positions refer to the original list. Later
    // targets see earlier ones as taken, so two equal targets remove two records.
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const std::size_t p = matcher.take(targets, i);
        if (p == Map::npos) continue;
        ++found;
        if (taken) (*taken)[i] = p;
    }
    out.reserve(found);
    // The result is ordered by position, not by target: targets found at 4 and then 1 come back as
    // 1, 4. restore_channels relies on this ascending order.
    compact(items, matcher.taken(), [&](std::size_t pos, Value&& v) { out.push_back({pos, std::move(v)}); });
    return out;
}

std::vector<std::size_t> positions_of(const List& list, const std::vector<Value>& records) {
    std::vector<std::size_t> out(records.size(), Map::npos);
    if (records.size() <= ChannelMatcher::kFewTargets || !fits_index(list)) {
        for (std::size_t i = 0; i < records.size(); ++i)
            for (std::size_t p = 0; p < list.size() && out[i] == Map::npos; ++p)
                if (list[p].same(records[i])) out[i] = p;
        return out;
    }
    PositionIndex index;
    // The index is built here directly rather than through ChannelMatcher, as this question is
    // about the very object and the other two rules must not apply.
    const std::vector<Value>& items = list.items();
    std::vector<std::size_t> hashes(items.size());
    std::vector<char> has(items.size());
    for (std::size_t p = 0; p < items.size(); ++p) {
        has[p] = has_identity(items[p]);
        hashes[p] = identity_hash(items[p]);
    }
    index.build(hashes, has, [&](std::size_t a, std::size_t b) { return items[a].same(items[b]); });
    // Nothing is ever marked: every look-up gives the first position.
    std::vector<char> none(items.size(), 0);
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i + PositionIndex::kAhead < records.size() && has_identity(records[i + PositionIndex::kAhead]))
            index.prefetch(identity_hash(records[i + PositionIndex::kAhead]));
        const Value& r = records[i];
        // A string, number or bool has no identity to look for and keeps npos.
        if (!has_identity(r)) continue;
        out[i] = index.take(
            identity_hash(r), [&](std::size_t first) { return items[first].same(r); }, none);
        // take marks what it returns, so the mark is removed again. The cursor still stands on
        // that position, and asking for the same record twice gives the same answer.
        if (out[i] != Map::npos) none[out[i]] = 0;
    }
    return out;
}

namespace {

// Lays the level's keys out again without the positions marked gone.
void drop_keys(Map& m, const std::vector<char>& gone) {
    // Held while the mapping lets go of them: values may be the only owners
    // of one another.
    std::vector<Entry> kept;
    kept.reserve(m.size());
    for (std::size_t i = 0; i < m.size(); ++i)
        if (!gone[i]) kept.push_back(std::as_const(m).at(i));
    m.clear();
    // The room for the remaining keys is made once, and the whole level is laid out in one pass
    // instead of shifting its tail for each removed key.
    m.reserve(kept.size());
    for (Entry& e : kept) m.append_new(e.key(), std::move(e.value));
}

}  // namespace

std::vector<RemovedGroup> remove_groups(const Value& level, const std::vector<std::string>& keys) {
    std::vector<RemovedGroup> out;
    Map* m = level.map();
    if (!m || keys.empty()) return out;
    // Keys are just marked in the loop, so index_of keeps answering for the untouched level and
    // the stored positions are those from before any removal. out follows the order of keys, not
    // of positions.
    std::vector<char> gone(m->size(), 0);
    for (const std::string& key : keys) {
        if (key == kChannelsKey) continue;
        const std::size_t pos = m->index_of(key);
        if (pos == Map::npos || gone[pos]) continue;  // the second time a key is named it is gone already
        gone[pos] = 1;
        out.push_back({pos, key, m->at(pos).value});
    }
    if (!out.empty()) drop_keys(*m, gone);
    return out;
}

void restore_groups(const Value& level, const std::vector<RemovedGroup>& removed) {
    Map* m = level.map();
    if (!m || removed.empty()) return;
    // The length the level had if nothing else changed, which makes the stored positions slots of
    // the full level. With A, B, C, D and B, D removed, slots 1 and 3 go to them and A, C fill
    // slots 0 and 2.
    const std::size_t total = m->size() + removed.size();
    std::vector<const RemovedGroup*> at(total, nullptr);
    std::vector<const RemovedGroup*> past_end;
    for (const RemovedGroup& r : removed) {
        // A key that exists again is left as it is, and the removed group is not restored over it.
        if (m->contains(r.key)) continue;
        // A position beyond the end, or one already claimed by another group, sends the group to
        // the end of the level instead of losing it.
        if (r.position < total && !at[r.position]) at[r.position] = &r;
        else past_end.push_back(&r);
    }
    // Copied out before clear, because the mapping is rebuilt from this list.
    std::vector<Entry> entries = m->entry_list();
    m->clear();
    m->reserve(total);
    std::size_t next = 0;
    for (std::size_t pos = 0; pos < total; ++pos) {
        if (at[pos]) {
            m->append_new(Key(at[pos]->key), at[pos]->content);
        } else if (next < entries.size()) {
            m->append_new(entries[next].key(), std::move(entries[next].value));
            ++next;
        }
    }
    for (; next < entries.size(); ++next) m->append_new(entries[next].key(), std::move(entries[next].value));
    for (const RemovedGroup* r : past_end)
        if (!m->contains(r->key)) m->append_new(Key(r->key), r->content);
}

std::size_t remove_groups_again(const Value& level, std::vector<RemovedGroup>& removed) {
    Map* m = level.map();
    if (!m || removed.empty()) return 0;
    std::vector<char> gone(m->size(), 0);
    std::size_t n = 0;
    for (RemovedGroup& r : removed) {
        const std::size_t pos = m->index_of(r.key);
        if (pos == Map::npos || gone[pos]) continue;
        gone[pos] = 1;
        r.position = pos;
        // Position and content are read afresh, so that the next undo restores the group as it was
        // at this redo and not as it was at the first removal.
        r.content = m->at(pos).value;
        ++n;
    }
    if (n > 0) drop_keys(*m, gone);
    return n;
}

void restore_group(const Value& level, const RemovedGroup& removed) {
    Map* m = level.map();
    // An entry that has taken the key in the meantime wins, and the restore does nothing.
    if (!m || m->contains(removed.key)) return;
    m->insert_at(std::min(removed.position, m->size()), removed.key, removed.content);
}

void restore_channel(const Value& level, const RemovedChannel& removed) {
    List* list = level_channels(level);
    if (!list) return;
    // Capped at the list's size, so a list that has become shorter gets the record at its end.
    list->insert(std::min(removed.position, list->size()), removed.record);
}

void restore_channels(const Value& level, const std::vector<RemovedChannel>& removed) {
    List* list = level_channels(level);
    if (!list || removed.empty()) return;
    std::vector<Value>& items = list->items();
    std::vector<Value> out;
    out.reserve(items.size() + removed.size());
    std::size_t rest = 0;
    // Merges two ordered sequences, so removed must be ascending by position. From a, c, e with b
    // at 1 and d at 3, a goes first, then b, c, d, and the loop below adds e. One pass replaces an
    // insertion with shifting for each record.
    for (const RemovedChannel& r : removed) {
        while (out.size() < r.position && rest < items.size()) out.push_back(std::move(items[rest++]));
        out.push_back(r.record);
    }
    while (rest < items.size()) out.push_back(std::move(items[rest++]));
    items.swap(out);
}

bool remove_again(const Value& level, RemovedGroup& removed) {
    Map* m = level.map();
    if (!m) return false;
    const std::size_t pos = m->index_of(removed.key);
    if (pos == Map::npos) return false;
    removed.position = pos;
    removed.content = m->at(pos).value;
    m->erase_at(pos);
    return true;
}

bool remove_again(const Value& level, RemovedChannel& removed) {
    List* list = level_channels(level);
    if (!list) return false;
    std::size_t pos = removed.position;
    // The recorded place is tried first, and the bounds test must come before the access. When the
    // record has moved, the whole list is searched for the same object.
    if (pos >= list->size() || !(*list)[pos].same(removed.record)) {
        const auto& items = list->items();
        const auto it =
            std::find_if(items.begin(), items.end(), [&](const Value& v) { return v.same(removed.record); });
        if (it == items.end()) return false;
        pos = std::size_t(it - items.begin());
    }
    // Stored before the erase, so that the next undo puts the record back where it was found this
    // time.
    removed.position = pos;
    list->erase(pos);
    return true;
}

std::size_t remove_channels_again(const Value& level, std::vector<RemovedChannel>& removed) {
    List* list = level_channels(level);
    if (!list || removed.empty()) return 0;
    if (!fits_index(*list)) {
        std::size_t n = 0;
        for (RemovedChannel& r : removed) n += remove_again(level, r) ? 1 : 0;
        return n;
    }
    std::vector<Value>& items = list->items();
    ChannelMatcher matcher(items);
    std::size_t n = 0;
    bool moved = false;
    for (RemovedChannel& r : removed) {
        // Records are marked and not yet removed, so each position found here counts in the list
        // as it stands before the redo, which is the form restore_channels expects.
        const std::size_t p = matcher.take_object(r.record, r.position);
        if (p == Map::npos) continue;
        ++n;
        moved = moved || p != r.position;
        r.position = p;
    }
    compact(items, matcher.taken(), [](std::size_t, Value&&) {});
    // Found elsewhere: the undo merges by position, ascending.
    if (moved)
        std::stable_sort(removed.begin(), removed.end(),
                         [](const RemovedChannel& a, const RemovedChannel& b) { return a.position < b.position; });
    return n;
}

std::size_t group_row(const Value& level, std::size_t key_position) {
    const Map* m = level.map();
    if (!m) return 0;
    const std::size_t ch = m->index_of(kChannelsKey);
    // Rows leave out _channels, so a key behind it moves up by one. With the keys _channels, A, B,
    // the group B at position 2 is row 1.
    return key_position - (ch != Map::npos && ch < key_position ? 1 : 0);
}

// Channels are numbered after the level's groups. With the keys _channels, A, B there are two
// groups, so channel 3 is row 5. A bare channel list has no groups, and there row and position are
// equal.
std::size_t channel_row(const Value& level, std::size_t channel_position) {
    const Map* m = level.map();
    const std::size_t groups = m ? m->size() - (m->contains(kChannelsKey) ? 1 : 0) : 0;
    return groups + channel_position;
}

namespace {

constexpr std::size_t kNodeBytes = 48;              // a map or list node, its count inside
constexpr std::size_t kEntryBytes = sizeof(Entry);  // key + value slot of a mapping entry

std::size_t scalar_bytes(const Value& v) {
    const std::size_t n = v.is_string() ? v.str().size() : v.number_text().size();
    return n > Value::kInlineText ? n : 0;  // short texts live inside the value slot
}

// Declared ahead because map_bytes and node_bytes call each other.
std::size_t node_bytes(const Value& v, int depth);

std::size_t map_bytes(const Map& m, int depth) {
    std::size_t total = kNodeBytes + m.size() * kEntryBytes;
    for (const Entry& e : m)
        total += e.value.map() || e.value.list() ? node_bytes(e.value, depth + 1) : scalar_bytes(e.value);
    return total;
}

std::size_t node_bytes(const Value& v, int depth) {
    if (depth > 10000) return kNodeBytes;  // bounded walk; the estimate needs no exactness there
    if (const Map* m = v.map()) return map_bytes(*m, depth);
    if (const List* l = v.list()) {
        const std::size_t n = l->size();
        std::size_t total = kNodeBytes + n * 24;
        // Channel lists are long and uniform: measure a sample and scale it.
        constexpr std::size_t kSample = 16;
        if (n <= kSample) {
            for (const Value& item : *l) total += node_bytes(item, depth + 1) + scalar_bytes(item);
        } else {
            std::size_t sampled = 0;
            for (std::size_t i = 0; i < kSample; ++i) {
                // The sample is spread evenly over the list instead of taken from its front. For
                // 100 entries the indexes are 0, 6, 12, 18 and so on up to 93.
                const Value& item = (*l)[i * n / kSample];
                sampled += node_bytes(item, depth + 1) + scalar_bytes(item);
            }
            // Multiplied before dividing, to keep the rounding small: 1600 bytes sampled from a
            // list of 100 scale to 10000.
            total += sampled * n / kSample;
        }
        return total;
    }
    return 0;
}

}  // namespace

// A node reached by several ways is counted each time, as the walk keeps no record of what it has
// visited.
std::size_t estimated_bytes(const Value& v) { return node_bytes(v, 0) + scalar_bytes(v); }

}  // namespace vestrel
