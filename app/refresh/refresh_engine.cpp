// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/refresh/refresh_engine.h"

#include "app/document/file_errors.h"
#include "app/document/group_titles.h"
#include "app/document/json_reader.h"
#include "app/document/m3u_reader.h"
#include "app/document/row_identity.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <span>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace vestrel::refresh {

// Everything build_refreshed_tree needs, worked out by refresh_project.
struct RefreshPlan {
    // A refresh runs in two halves that share this plan. refresh_project walks both trees, matches
    // the snapshot's entries to the provider's channels by hashed keys and lists the differences
    // as review rows, changing neither tree. build_refreshed_tree takes the plan with the rows as
    // ticked, gives every record a level, orders the levels and returns a new tree with a new
    // snapshot. Channels are named by index throughout (snapshot entries, fresh.channels,
    // current.channels), so those lists must keep their order between the halves.
    Value project;  // the tree the plan is for
    std::shared_ptr<const RefreshState> snapshot;
    // The snapshot's settings, or the caller's in their place.
    double drop_warning_share = kDefaultDropWarningShare;
    // Tried in order for a group that is new upstream; the first whose pattern fits decides.
    std::vector<GroupRule> rules;
    ChannelWalk fresh;                    // the provider's new channels
    ChannelWalk current;                  // the project's channels now
    std::vector<std::size_t> new_of_old;  // per snapshot entry: its new channel, or kNone
    // The inverse of new_of_old: where one says i goes with j, the other says j goes with i. Both
    // must be changed together.
    std::vector<std::size_t> old_of_new;
    std::vector<bool> ambiguous_old;  // unresolved: left for the review
    std::vector<bool> held_new;       // a candidate of an unresolved ambiguity
    // Current channels by stamp: those of entry i are
    // records_by_entry[first_record[i] .. first_record[i + 1]).
    std::vector<std::uint32_t> first_record, records_by_entry;
    std::vector<std::size_t> entry_of_current;  // per current channel, or kNone
};

namespace {

const Key& stamp_key() {
    static const Key k(kSourceKeyField);
    return k;
}

// The separator follows each name, so {"a","b"} and {"ab"} give different keys. The top level's
// key is the empty text.
std::string path_key(const std::vector<std::string>& path) {
    std::string out;
    for (const std::string& p : path) {
        out += p;
        out += '\x1f';
    }
    return out;
}

// Good for comparing within one run only; these numbers are not stored with the playlist.
std::uint64_t hash_text(std::string_view s) { return std::hash<std::string_view>{}(s); }

// The keys of one channel for every tier pass (0: no key).
struct ChannelKeys {
    std::array<std::uint64_t, 6> k{};
};
// Six passes for five tiers: the name is tried within its group first and then alone, and both
// count as Tier::Name.
constexpr std::size_t kPasses = 6;
constexpr std::array<Tier, kPasses> kPassTier = {Tier::StreamId,  Tier::UniqueId, Tier::Address,
                                                 Tier::TvgIdName, Tier::Name,     Tier::Name};

// Keys are worked out into the scratch's buffers and hashed there: no text
// per channel and key is made on the heap.
struct KeyBuffers {
    KeyScratch scratch;
    std::string key, name, tvg, joined;
};

// group is the joined group title and takes part in passes 3 and 4 only, so a channel whose group
// changed can still be found by its ids, its address or its name alone.
ChannelKeys keys_of(const Map& r, std::string_view group, KeyBuffers& b) {
    static const Key url("url"), name_key("name"), tvg_id("tvg-id");
    ChannelKeys out;
    auto put = [&](std::size_t pass, const std::string& s) {
        // Zero stands for "no key", so the lowest bit is set to keep a real hash from being zero.
        // An empty text leaves the zero in place and the channel sits that pass out.
        if (!s.empty()) out.k[pass] = hash_text(s) | 1;
    };
    xtream_stream_key(r, b.key);
    put(0, b.key);
    explicit_unique_id(r, b.key);
    put(1, b.key);
    canonical_address(field_text(r, url), b.key, b.scratch);
    put(2, b.key);
    // Name and tvg-id get buffers of their own, because the joined keys below need both at once
    // while b.key is reused.
    plain_name(field_text(r, name_key), b.name, b.scratch);
    plain_tvg_id(field_text(r, tvg_id), b.tvg);
    auto join = [&](std::initializer_list<std::string_view> parts) -> const std::string& {
        b.joined.clear();
        bool first = true;
        for (std::string_view part : parts) {
            // The separator keeps the parts apart: group "A" with name "BC" must not give the same
            // text as group "AB" with name "C".
            if (!first) b.joined += '\x1e';
            first = false;
            b.joined += part;
        }
        return b.joined;
    };
    // A tvg-id counts only together with a name, as several channels may share one id. A record
    // without a name has no key in the last three passes.
    if (!b.tvg.empty() && !b.name.empty()) put(3, join({group, b.tvg, b.name}));
    if (!b.name.empty()) {
        put(4, join({group, b.name}));
        put(5, b.name);
    }
    return out;
}

struct Matching {
    std::vector<std::size_t> new_of_old, old_of_new;
    // Has a meaning only where new_of_old is set; Tier::Name is just the filler.
    std::vector<Tier> tier;
    std::vector<std::vector<std::size_t>> candidates;  // of olds that met an ambiguous key first
};

// Runs the passes from most to least specific. Each pass collects the channels still unmatched on
// both sides, sorts them by key and walks the two lists side by side. A pair is taken only when
// exactly one old and one new channel share the key, and a later pass never undoes it.
Matching match(const std::vector<ChannelKeys>& olds, const std::vector<ChannelKeys>& news) {
    Matching m;
    m.new_of_old.assign(olds.size(), kNone);
    m.old_of_new.assign(news.size(), kNone);
    m.tier.assign(olds.size(), Tier::Name);
    m.candidates.resize(olds.size());
    std::vector<std::pair<std::uint64_t, std::uint32_t>> a, b;
    for (std::size_t pass = 0; pass < kPasses; ++pass) {
        a.clear();
        b.clear();
        for (std::size_t i = 0; i < olds.size(); ++i)
            if (m.new_of_old[i] == kNone && olds[i].k[pass]) a.emplace_back(olds[i].k[pass], std::uint32_t(i));
        // No old channel left with a key of this tier, so the new side need not be collected.
        if (a.empty()) continue;
        for (std::size_t j = 0; j < news.size(); ++j)
            if (m.old_of_new[j] == kNone && news[j].k[pass]) b.emplace_back(news[j].k[pass], std::uint32_t(j));
        // Pairs sort by key and then by index, so equal keys stand together and candidates come
        // out in the provider's order.
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        std::size_t i = 0, j = 0;
        while (i < a.size() && j < b.size()) {
            if (a[i].first < b[j].first) {
                ++i;
                continue;
            }
            if (b[j].first < a[i].first) {
                ++j;
                continue;
            }
            // The runs of this key on both sides are [i, ie) and [j, je). With two olds and one
            // new the run sizes are 2 and 1: nobody is matched, and both olds get that one channel
            // as a candidate.
            const std::uint64_t key = a[i].first;
            std::size_t ie = i, je = j;
            while (ie < a.size() && a[ie].first == key) ++ie;
            while (je < b.size() && b[je].first == key) ++je;
            if (ie - i == 1 && je - j == 1) {
                m.new_of_old[a[i].second] = b[j].second;
                m.old_of_new[b[j].second] = a[i].second;
                m.tier[a[i].second] = kPassTier[pass];
            } else {
                // A key that fits more than one is never taken as it is; a
                // later tier may still tell them apart.
                for (std::size_t x = i; x < ie; ++x) {
                    auto& c = m.candidates[a[x].second];
                    // The first ambiguous pass is the most specific one, so its candidates stay
                    // and later, vaguer passes do not add to them. An old channel matched
                    // afterwards keeps its list, which refresh_project then passes over.
                    if (!c.empty()) continue;
                    for (std::size_t y = j; y < je; ++y) c.push_back(b[y].second);
                }
            }
            i = ie;
            j = je;
        }
    }
    return m;
}

// An absent field reads as an empty Value, so callers can compare two records without asking first
// whether each has the field.
const Value& field_of(const Map& record, const Key& key) {
    static const Value none;
    const Value* v = record.find(key);
    return v ? *v : none;
}

bool same_path(const std::vector<std::string>& a, const std::vector<std::string>& b) { return a == b; }

std::string display_name(const Map* r) {
    if (!r) return {};
    return value_as_text(r->get("name"));
}

}  // namespace

std::string_view row_kind_name(RowKind k) {
    switch (k) {
    case RowKind::Added: return "added";
    case RowKind::Gone: return "gone";
    case RowKind::RenamedUpstream: return "renamed upstream";
    case RowKind::MovedUpstream: return "moved upstream";
    case RowKind::AddressChanged: return "address changed";
    case RowKind::Ambiguous: return "ambiguous";
    }
    return "?";
}

// ---------------------------------------------------------------------------
// Group placement: where the user keeps each provider group now.

namespace {

struct GroupMap {
    // per snapshot path index: the current path, or nothing when removed
    std::vector<std::optional<std::vector<std::string>>> of_snapshot;
    // per new level (fresh.level_paths index): where its new channels go
    std::vector<std::optional<std::vector<std::string>>> of_new;
};

// Works from the plan alone. refresh_project and build_refreshed_tree both call it, so the groups
// shown in the review are the ones the tree is built with.
GroupMap place_groups(const RefreshPlan& p) {
    GroupMap g;
    const RefreshState& s = *p.snapshot;
    std::unordered_set<std::string> current_levels;
    for (const auto& lp : p.current.level_paths) current_levels.insert(path_key(lp));
    // Where the stamped records of each snapshot path sit now.
    std::vector<std::unordered_map<std::size_t, std::size_t>> sits(s.paths.size());
    for (std::size_t c = 0; c < p.current.channels.size(); ++c) {
        const std::size_t e = p.entry_of_current[c];
        // sits[path][level] counts how many records that came from a snapshot path are now at each
        // level of the tree.
        if (e != kNone) ++sits[s.entries[e].path][p.current.channels[c].level];
    }
    g.of_snapshot.resize(s.paths.size());
    for (std::size_t i = 0; i < s.paths.size(); ++i) {
        // A group that still exists under its old path counts as kept there, even if its channels
        // were moved elsewhere.
        if (current_levels.count(path_key(s.paths[i]))) {
            g.of_snapshot[i] = s.paths[i];
            continue;
        }
        // The path is gone from the tree, so the level holding most of its records stands in for
        // it. If the user renamed "Sport" to "My Sport" and 10 of its channels are there and 2 in
        // "Favourites", "My Sport" wins. A tie goes to the lower level index, so the map's order
        // plays no part. With no records left the group counts as removed.
        std::size_t best = kNone, most = 0;
        for (const auto& [level, n] : sits[i])
            if (n > most || (n == most && level < best)) best = level, most = n;
        if (best != kNone) g.of_snapshot[i] = p.current.level_paths[best];
    }
    std::unordered_map<std::string, std::size_t> snapshot_index;
    for (std::size_t i = 0; i < s.paths.size(); ++i) snapshot_index.emplace(path_key(s.paths[i]), i);
    std::unordered_set<std::string> new_levels;
    for (const auto& lp : p.fresh.level_paths) new_levels.insert(path_key(lp));
    // An upstream group of a new name whose channels mostly came from one
    // group that is no more upstream: that group renamed.
    std::vector<std::unordered_map<std::size_t, std::size_t>> came_from(p.fresh.level_paths.size());
    std::vector<std::size_t> matched_on(p.fresh.level_paths.size(), 0);
    for (std::size_t j = 0; j < p.fresh.channels.size(); ++j) {
        const std::size_t o = p.old_of_new[j];
        if (o == kNone) continue;
        const std::size_t lv = p.fresh.channels[j].level;
        ++matched_on[lv];
        ++came_from[lv][s.entries[o].path];
    }
    g.of_new.resize(p.fresh.level_paths.size());
    for (std::size_t lv = 0; lv < p.fresh.level_paths.size(); ++lv) {
        const auto& path = p.fresh.level_paths[lv];
        // A group the snapshot knows goes where the user keeps it; if they removed it, this is
        // empty and its new channels are hidden.
        if (auto it = snapshot_index.find(path_key(path)); it != snapshot_index.end()) {
            g.of_new[lv] = g.of_snapshot[it->second];
            continue;
        }
        // Only groups that are no longer upstream can have been renamed. One still listed has
        // merely lost channels to this one.
        std::size_t best = kNone, most = 0;
        for (const auto& [sp, n] : came_from[lv])
            if (!new_levels.count(path_key(s.paths[sp])) && (n > most || (n == most && sp < best))) best = sp, most = n;
        // At least half of the matched channels must come from that one group. With 10 matched, 5
        // from "News" make this a rename of "News", 4 do not. Channels without a match do not
        // count either way.
        if (best != kNone && 2 * most >= matched_on[lv]) {
            // Where the user keeps that group; under the provider's new name
            // when the user had left it where it was.
            const auto& kept = g.of_snapshot[best];
            g.of_new[lv] = (kept && *kept == s.paths[best]) ? std::optional(path) : kept;
            continue;
        }
        // A new group: the rules decide.
        const std::string title = join_group_title(path);
        // Without a fitting rule a new group keeps the provider's own path.
        g.of_new[lv] = path;
        for (const GroupRule& r : p.rules) {
            if (!wildcard_match(r.pattern, title)) continue;
            if (r.action == GroupRule::Action::Hide) {
                g.of_new[lv].reset();
            } else {
                // The rule's target goes in front and the group keeps its own path below it:
                // target {"TV"} and group {"News"} give {"TV","News"}.
                std::vector<std::string> to = r.to;
                to.insert(to.end(), path.begin(), path.end());
                g.of_new[lv] = std::move(to);
            }
            break;
        }
    }
    return g;
}

}  // namespace

// ---------------------------------------------------------------------------

RefreshResult refresh_project(const Value& project_tree, const Value& new_provider_tree,
                              const RefreshOptions& options) {
    // Failures are returned as text in error and leave the plan unset, which build_refreshed_tree
    // refuses.
    RefreshResult r;
    std::shared_ptr<const RefreshState> state;
    try {
        state = shared_state(project_tree);
    } catch (const std::exception& e) {
        r.error = e.what();
        return r;
    }
    if (!state) {
        r.error = "the playlist is not linked to a source";
        return r;
    }
    auto plan = std::make_shared<RefreshPlan>();
    RefreshPlan& p = *plan;
    p.project = project_tree;
    p.snapshot = std::move(state);
    p.drop_warning_share = options.drop_warning_share.value_or(p.snapshot->drop_warning_share);
    p.rules = options.rules ? *options.rules : p.snapshot->rules;
    r.drop_warning_share = p.drop_warning_share;
    r.rules = p.rules;
    p.fresh = walk_channels(new_provider_tree);
    // Without this check every channel of the project would count as gone.
    if (p.fresh.channels.empty()) {
        r.error = "the provider's answer holds no channels; nothing was changed";
        return r;
    }
    p.current = walk_channels(project_tree);
    const RefreshState& s = *p.snapshot;
    const std::size_t n_old = s.entries.size(), n_new = p.fresh.channels.size();

    // Stamps of the records now in the tree, then the records of each entry
    // in walk order (counted, then placed: no list per entry).
    const std::size_t n_current = p.current.channels.size();
    p.entry_of_current.assign(n_current, kNone);
    p.first_record.assign(n_old + 1, 0);
    for (std::size_t c = 0; c < n_current; ++c) {
        // A record without a readable stamp, or with one past the snapshot's end, counts as the
        // user's own channel. Several records may carry the same stamp, for instance after one was
        // copied, which is why each entry has a range of records.
        const std::optional<std::size_t> e = read_index(p.current.channels[c].record->find(stamp_key()));
        if (!e || *e >= n_old) continue;
        p.entry_of_current[c] = *e;
        // Counted one slot further on, so that the sums below turn counts into starts: counts 2,
        // 0, 1 give first_record 0, 2, 2, 3, and entry 1 has an empty range.
        ++p.first_record[*e + 1];
    }
    for (std::size_t i = 0; i < n_old; ++i) p.first_record[i + 1] += p.first_record[i];
    p.records_by_entry.resize(p.first_record[n_old]);
    {
        // The next free slot of each entry. Records are placed in walk order, so recs[0] in the
        // review is the first one met in the tree.
        std::vector<std::uint32_t> next(p.first_record.begin(), p.first_record.end() - 1);
        for (std::size_t c = 0; c < n_current; ++c)
            if (const std::size_t e = p.entry_of_current[c]; e != kNone)
                p.records_by_entry[next[e]++] = std::uint32_t(c);
    }

    // Keys, then the match.
    std::vector<std::string> group_titles(s.paths.size());
    for (std::size_t i = 0; i < s.paths.size(); ++i) group_titles[i] = join_group_title(s.paths[i]);
    std::vector<ChannelKeys> ok(n_old), nk(n_new);
    KeyBuffers buffers;
    // Old keys come from the snapshot's record and group, not from the user's copy, so a channel
    // the user renamed or moved is still recognised.
    for (std::size_t i = 0; i < n_old; ++i)
        ok[i] = keys_of(*s.entries[i].record, group_titles[s.entries[i].path], buffers);
    std::vector<std::string> new_titles(p.fresh.level_paths.size());
    for (std::size_t i = 0; i < new_titles.size(); ++i) new_titles[i] = join_group_title(p.fresh.level_paths[i]);
    for (std::size_t j = 0; j < n_new; ++j) {
        const ChannelAt& c = p.fresh.channels[j];
        nk[j] = keys_of(*c.record, new_titles[c.level], buffers);
    }
    Matching m = match(ok, nk);
    p.new_of_old = std::move(m.new_of_old);
    p.old_of_new = std::move(m.old_of_new);
    p.ambiguous_old.assign(n_old, false);
    p.held_new.assign(n_new, false);
    for (std::size_t i = 0; i < n_old; ++i) {
        if (p.new_of_old[i] != kNone) {
            ++r.tier_counts[std::size_t(m.tier[i])];
            continue;
        }
        auto& c = m.candidates[i];
        // Candidates that a later pass gave to another old channel are no longer open.
        c.erase(std::remove_if(c.begin(), c.end(), [&](std::size_t j) { return p.old_of_new[j] != kNone; }), c.end());
        // With no candidate left the channel is treated as gone, not as ambiguous.
        if (c.empty()) continue;
        p.ambiguous_old[i] = true;
        // Held channels get no Added row, because each may turn out to be one of the old channels.
        for (std::size_t j : c) p.held_new[j] = true;
    }

    const GroupMap groups = place_groups(p);
    auto level_path_of_current = [&](std::size_t c) -> const std::vector<std::string>& {
        return p.current.level_paths[p.current.channels[c].level];
    };

    // The review.
    static const Key name_key("name"), url_key("url");
    std::string address_before, address_after;
    KeyScratch key_scratch;
    r.new_channels = n_new;
    for (std::size_t i = 0; i < n_old; ++i) {
        const SnapshotEntry& e = s.entries[i];
        const std::span<const std::uint32_t> recs(p.records_by_entry.data() + p.first_record[i],
                                                  p.first_record[i + 1] - p.first_record[i]);
        // Entries already gone before this refresh are left out of the total that the drop warning
        // is measured against.
        if (!e.gone) ++r.old_channels;
        const std::size_t j = p.new_of_old[i];
        const std::vector<std::string>& old_path = s.paths[e.path];
        if (p.ambiguous_old[i]) {
            ReviewRow row;
            row.kind = RowKind::Ambiguous;
            // Needs a choice among the candidates first, so it starts unticked.
            row.tick = false;
            row.old_index = i;
            row.candidates = m.candidates[i];
            // The user's own name and place are shown when the record is still in the tree, the
            // snapshot's otherwise.
            row.name =
                recs.empty() ? display_name(e.record.get()) : display_name(p.current.channels[recs[0]].record.get());
            row.group_path = recs.empty() ? old_path : level_path_of_current(recs[0]);
            for (std::size_t x = 0; x < row.candidates.size(); ++x) {
                const ChannelAt& c = p.fresh.channels[row.candidates[x]];
                if (x) row.after += "; ";
                row.after += display_name(c.record.get()) + " (" + new_titles[c.level] + ")";
            }
            r.rows.push_back(std::move(row));
            continue;
        }
        if (j == kNone) {
            // Counts every channel the provider dropped, also those the user had already removed;
            // rows below are made only for records in the tree.
            if (!e.gone) ++r.gone_channels;
            if (!e.gone && !recs.empty()) {
                // One row per record, told apart by current_index, so copies of a channel can be
                // kept or dropped one by one.
                for (std::size_t c : recs) {
                    ReviewRow row;
                    row.kind = RowKind::Gone;
                    row.old_index = i;
                    row.current_index = c;
                    row.name = display_name(p.current.channels[c].record.get());
                    row.group_path = level_path_of_current(c);
                    r.rows.push_back(std::move(row));
                }
            }
            continue;
        }
        // Matched: what changed upstream, for the records the user has.
        const Map& up = *p.fresh.channels[j].record;
        const std::vector<std::string>& new_path = p.fresh.level_paths[p.fresh.channels[j].level];
        std::vector<KeptRecord> returning;
        // The provider lists a channel again that an earlier refresh had found gone; e.kept holds
        // the user's records taken out at that time.
        if (e.gone) {
            returning = e.kept;
            if (returning.empty()) continue;  // the user had removed it: it stays removed
            ++r.returned;
            ReviewRow row;
            row.kind = RowKind::Added;
            row.returned = true;
            row.old_index = i;
            row.new_index = j;
            row.name = display_name(returning[0].record.get());
            row.group_path = returning[0].path;
            r.rows.push_back(std::move(row));
        }
        if (recs.empty() && returning.empty()) continue;  // removed by the user
        // Several copies are judged by the first one alone, so a change upstream gives one row and
        // not one per copy.
        const Map* cur = recs.empty() ? returning[0].record.get() : p.current.channels[recs[0]].record.get();
        const std::vector<std::string>& cur_path = recs.empty() ? returning[0].path : level_path_of_current(recs[0]);
        // A row of the channel as the user has it, changed upstream from before to after.
        auto change_row = [&](RowKind kind, std::string before, std::string after) {
            ReviewRow row;
            row.kind = kind;
            row.old_index = i;
            row.new_index = j;
            row.name = display_name(cur);
            row.group_path = cur_path;
            row.before = std::move(before);
            row.after = std::move(after);
            r.rows.push_back(std::move(row));
        };
        // Compares three states of a field: the snapshot's, the provider's new one and the user's.
        // A row is made only if the provider changed the value and the user's record still has the
        // old one.
        auto field_row = [&](RowKind kind, const Key& field) {
            const Value& before = field_of(*e.record, field);
            const Value& after = field_of(up, field);
            if (before == after) return;
            if (field_of(*cur, field) != before) return;  // the user's own value wins anyway
            // A rotated token is no change of address worth a row.
            if (kind == RowKind::AddressChanged) {
                canonical_address(before.str(), address_before, key_scratch);
                canonical_address(after.str(), address_after, key_scratch);
                if (address_before == address_after) return;
            }
            change_row(kind, value_as_text(before), value_as_text(after));
        };
        field_row(RowKind::RenamedUpstream, name_key);
        field_row(RowKind::AddressChanged, url_key);
        // The paths compared are the provider's before and after. Where the user keeps the channel
        // is left to target_of when the tree is built.
        if (!same_path(old_path, new_path))
            change_row(RowKind::MovedUpstream, join_group_title(old_path), join_group_title(new_path));
    }
    for (std::size_t j = 0; j < n_new; ++j) {
        if (p.old_of_new[j] != kNone || p.held_new[j]) continue;
        const ChannelAt& c = p.fresh.channels[j];
        ReviewRow row;
        row.kind = RowKind::Added;
        row.new_index = j;
        row.name = display_name(c.record.get());
        const auto& to = groups.of_new[c.level];
        row.hidden_by_group = !to.has_value();
        // Channels of a hidden or removed group are listed but start unticked, under the
        // provider's path as they have no place in the tree.
        row.tick = to.has_value();
        row.group_path = to ? *to : p.fresh.level_paths[c.level];
        r.rows.push_back(std::move(row));
    }
    for (const ReviewRow& row : r.rows) ++r.kind_counts[std::size_t(row.kind)];
    // Strictly more than the share: with 100 channels before and a share of 0.5, 50 gone give no
    // warning and 51 do. Ambiguous channels do not count as gone.
    r.drop_warning = r.old_channels > 0 && double(r.gone_channels) > p.drop_warning_share * double(r.old_channels);
    r.exit =
        (r.kind_counts[std::size_t(RowKind::Ambiguous)] || r.drop_warning) ? ExitKind::NeedsReview : ExitKind::Applied;
    // Set last, so only a refresh that got this far can be applied.
    r.plan = std::move(plan);
    return r;
}

// Looks at the first characters before any parsing, so an empty answer or an error page gets a
// message of its own. What the parsers throw is turned into an error text as well.
RefreshResult refresh_project_from_text(const Value& project_tree, std::string_view fetched,
                                        const RefreshOptions& options) {
    std::string_view t = fetched;
    if (t.starts_with("\xEF\xBB\xBF")) t.remove_prefix(3);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
    RefreshResult failed;
    if (t.empty()) {
        failed.error = "the provider's answer is empty; nothing was changed";
        return failed;
    }
    if (t.front() == '<') {
        failed.error = "the provider answered with a web page, not a playlist; nothing was changed";
        return failed;
    }
    Value tree;
    try {
        if (t.front() == '{' || t.front() == '[') {
            tree = parse_json_text(t);
        } else {
            // A list may lack its header line, so starting with a first channel line is accepted
            // too.
            if (!t.starts_with("#EXTM3U") && !t.starts_with("#EXTINF")) {
                failed.error = "the provider's answer is no M3U playlist; nothing was changed";
                return failed;
            }
            tree = Value(parse_m3u_text(t));
        }
    } catch (const std::exception& e) {
        failed.error = std::string("the provider's answer cannot be read: ") + e.what() + "; nothing was changed";
        return failed;
    }
    return refresh_project(project_tree, tree, options);
}

std::vector<ReviewRow> accept_all(const std::vector<ReviewRow>& rows) {
    std::vector<ReviewRow> out = rows;
    // An ambiguous row needs a choice as well as a tick, so it stays unticked.
    for (ReviewRow& r : out) r.tick = r.kind != RowKind::Ambiguous;
    return out;
}

// ---------------------------------------------------------------------------
// Building the refreshed tree.

namespace {

// Fields the playlist keeps for itself. They are never merged from either side; merge_record
// writes the group title and the source stamp anew at the end.
bool is_dropped_key(const Key& k) {
    static const Key a(kSourceKeyField), b(kUniqueIdField), c(kDisplayNameField), d("group-title");
    return k == a || k == b || k == c || k == d;
}

// The provider's new record with the user's changes since the snapshot put
// back on it: a field the user changed (set, cleared, added) keeps the
// user's value, the others take the provider's.
MapRef merge_record(const Map* snap, const Map* cur, const Map& up, const Map* keep_old, std::string_view title,
                    std::size_t stamp) {
    MapRef out = Map::make();
    // Room for the two fields set at the end besides the provider's own.
    out->reserve(up.size() + 2);
    static const Key group_title("group-title");
    // When the user declined a change, keep_old holds the snapshot's value for that field and
    // takes the place of the provider's.
    auto upstream = [&](const Entry& e) -> const Value& {
        if (keep_old)
            if (const Value* v = keep_old->find(e.key())) return *v;
        return e.value;
    };
    for (const Entry& e : up) {
        if (is_dropped_key(e.key())) continue;
        // No record of the user's to merge with: the channel is new, and every field is the
        // provider's.
        if (!cur) {
            out->append_new(e.key(), upstream(e));
            continue;
        }
        const Value* s = snap ? snap->find(e.key()) : nullptr;
        const Value* c = cur->find(e.key());
        // Untouched means absent in both the snapshot and the user's record, or equal in both.
        // With "A" in the snapshot and "B" from the provider, a user's "A" becomes "B", a user's
        // "My A" stays, and a field the user removed stays away.
        const bool untouched = (!s && !c) || (s && c && *s == *c);
        if (untouched) out->append_new(e.key(), upstream(e));
        else if (c) out->append_new(e.key(), *c);
        // else: the user took the field out
    }
    if (cur) {
        // Now the fields the provider does not send. What is left after the checks was added or
        // changed by the user and follows the provider's fields.
        for (const Entry& e : *cur) {
            if (is_dropped_key(e.key()) || up.find(e.key())) continue;
            const Value* s = snap ? snap->find(e.key()) : nullptr;
            if (s && *s == e.value) continue;  // the provider dropped it and the user had not touched it
            out->append_new(e.key(), e.value);
        }
    }
    out->set(group_title, Value(title));
    // The stamp is the index of the record's entry in the new snapshot; the next refresh finds the
    // entry by it.
    out->set(stamp_key(), Value::integer(std::int64_t(stamp)));
    return out;
}

// A record on its way to a level. new_index and old_index are both kNone for the user's own
// channel; a kept record without a match has only old_index, a brand-new one only new_index.
struct Placed {
    MapRef record;
    bool existing = false;  // was at this level already
    std::size_t seq = 0;    // its position there, or arrival order
    std::size_t new_index = kNone;
    std::size_t old_index = kNone;
};

struct BuildLevel {
    std::vector<Placed> items;
    std::vector<std::string> path;
};

}  // namespace

Value build_refreshed_tree(const Value& project_tree, const RefreshResult& result, const std::vector<ReviewRow>& rows) {
    // The plan is missing exactly when refresh_project returned an error, so the caller has to
    // check that first.
    if (!result.plan) throw std::logic_error("a failed refresh has nothing to apply");
    const RefreshPlan& p = *result.plan;
    const RefreshState& s = *p.snapshot;
    const std::size_t n_old = s.entries.size(), n_new = p.fresh.channels.size();
    const GroupMap groups = place_groups(p);

    // The choices of the review.
    std::vector<std::size_t> new_of_old = p.new_of_old;
    // Copies, because resolving ambiguities changes them while the plan is shared and may be built
    // from again with other ticks.
    std::vector<std::size_t> old_of_new = p.old_of_new;
    std::vector<bool> ambiguous = p.ambiguous_old, held = p.held_new;
    // True unless a row says otherwise: a change without a row, such as a rotated token, is taken
    // over. New channels below are the other way round and need a ticked row.
    std::vector<bool> take_name(n_old, true), take_url(n_old, true), take_move(n_old, true);
    std::vector<bool> add_new(n_new, false);
    // Gone rows ticked: those records leave the tree as orphans.
    std::vector<bool> gone_ticked(p.current.channels.size(), false);
    for (const ReviewRow& row : rows) {
        switch (row.kind) {
        case RowKind::Added:
            // Only for channels without a match; matched ones are placed through their old entry.
            if (row.new_index < n_new && old_of_new[row.new_index] == kNone) add_new[row.new_index] = row.tick;
            break;
        case RowKind::Gone:
            if (row.current_index < gone_ticked.size()) gone_ticked[row.current_index] = row.tick;
            break;
        case RowKind::RenamedUpstream:
            if (row.old_index < n_old) take_name[row.old_index] = row.tick;
            break;
        case RowKind::AddressChanged:
            if (row.old_index < n_old) take_url[row.old_index] = row.tick;
            break;
        case RowKind::MovedUpstream:
            if (row.old_index < n_old) take_move[row.old_index] = row.tick;
            break;
        case RowKind::Ambiguous:
            // A choice counts only if it is one of the row's candidates and no earlier row took
            // it. When two rows choose the same channel, the first gets it and the second stays
            // ambiguous.
            if (row.tick && row.old_index < n_old && ambiguous[row.old_index] && row.choice < n_new &&
                old_of_new[row.choice] == kNone &&
                std::find(row.candidates.begin(), row.candidates.end(), row.choice) != row.candidates.end()) {
                new_of_old[row.old_index] = row.choice;
                old_of_new[row.choice] = row.old_index;
                ambiguous[row.old_index] = false;
            }
            break;
        }
    }
    // Candidates of resolved ambiguities that no one took are new channels.
    std::vector<bool> still_held(n_new, false);
    // An unresolved old channel goes on holding its free candidates. If A and B both had X and Y
    // as candidates and A took X, then Y stays held for B. The candidates are read from the
    // result's own rows, so they count even if the caller passed fewer rows.
    for (std::size_t i = 0; i < n_old; ++i)
        if (ambiguous[i])
            for (const ReviewRow& row : result.rows)
                if (row.kind == RowKind::Ambiguous && row.old_index == i)
                    for (std::size_t j : row.candidates)
                        if (old_of_new[j] == kNone) still_held[j] = true;
    // These never had a row of their own in the review, so the group decides: added where it has a
    // place, left out where it is hidden.
    for (std::size_t j = 0; j < n_new; ++j)
        if (held[j] && !still_held[j] && old_of_new[j] == kNone)
            add_new[j] = groups.of_new[p.fresh.channels[j].level].has_value();

    // The new snapshot: the provider's new channels (those not held back),
    // then the entries carried over (gone, ambiguous).
    auto new_state = std::make_shared<RefreshState>();
    RefreshState& ns = *new_state;
    ns.source = s.source;
    ns.drop_warning_share = p.drop_warning_share;
    ns.rules = p.rules;
    // The provider's paths come first and unchanged, so a new channel's level index is also its
    // path index in the snapshot. intern_path only appends after them.
    ns.paths = p.fresh.level_paths;
    std::unordered_map<std::string, std::uint32_t> path_index;
    for (std::size_t i = 0; i < ns.paths.size(); ++i) path_index.emplace(path_key(ns.paths[i]), std::uint32_t(i));
    auto intern_path = [&](const std::vector<std::string>& path) {
        auto [it, fresh] = path_index.emplace(path_key(path), std::uint32_t(ns.paths.size()));
        if (fresh) ns.paths.push_back(path);
        return it->second;
    };
    std::vector<std::size_t> entry_of_new(n_new, kNone);
    ns.entries.reserve(n_new + n_old / 8);
    for (std::size_t j = 0; j < n_new; ++j) {
        // A held channel stays out of the snapshot. Once recorded it could match itself at the
        // next refresh, and the open question would be lost.
        if (still_held[j]) continue;
        // Taken before the push, so it is the index the entry is about to get; the stamps are
        // written from it.
        entry_of_new[j] = ns.entries.size();
        // The provider's record itself: nothing changes it once read, and
        // the snapshot's text passes its group-title by.
        ns.entries.push_back({std::uint32_t(p.fresh.channels[j].level), p.fresh.channels[j].record, false, {}});
    }
    // For each old channel without a match, the index of its entry in the new snapshot.
    std::vector<std::size_t> carried(n_old, kNone);
    for (std::size_t i = 0; i < n_old; ++i) {
        if (new_of_old[i] != kNone) continue;
        const SnapshotEntry& e = s.entries[i];
        carried[i] = ns.entries.size();
        // An ambiguous entry keeps the gone mark it had; any other unmatched one is gone from now
        // on. Orphans stored with it travel along.
        SnapshotEntry c{intern_path(s.paths[e.path]), e.record, ambiguous[i] ? e.gone : true, e.kept};
        ns.entries.push_back(std::move(c));
    }

    // Every record's level.
    std::unordered_map<std::string, BuildLevel> levels;
    std::vector<std::string> new_level_order;  // levels the tree does not have yet, in arrival order
    std::unordered_set<std::string> current_levels;
    for (const auto& lp : p.current.level_paths) current_levels.insert(path_key(lp));
    // The returned reference stays good when more levels are added, as unordered_map does not move
    // its elements. The first call for a path the tree lacks also notes it in new_level_order.
    auto level_for = [&](const std::vector<std::string>& path) -> BuildLevel& {
        const std::string k = path_key(path);
        auto [it, fresh] = levels.try_emplace(k);
        if (fresh) {
            it->second.path = path;
            if (!current_levels.count(k)) new_level_order.push_back(k);
        }
        return it->second;
    };
    std::size_t arrival = 0;
    // Decides the level of record i matched to j that now sits, or last sat, at the path given.
    auto target_of = [&](std::size_t i, std::size_t j, const std::vector<std::string>& at) -> std::vector<std::string> {
        const auto& old_path = s.paths[s.entries[i].path];
        const auto& new_path = p.fresh.level_paths[p.fresh.channels[j].level];
        if (old_path == new_path || !take_move[i]) return at;
        const auto& expected = groups.of_snapshot[s.entries[i].path];
        const auto& goes = groups.of_new[p.fresh.channels[j].level];
        // The provider's new group has no place in the tree, so the record stays and is not lost.
        if (!goes) return at;
        // The move is followed only when the record still sits where its old group is kept, or
        // when that group is gone. Moved upstream from "News" to "World", a record in "News" goes
        // to "World", while one the user put in "Favourites" stays there.
        if (!expected || *expected == at) return *goes;
        return at;  // the user had put it somewhere of their own
    };
    auto merged = [&](std::size_t i, std::size_t j, const Map* cur, const std::vector<std::string>& to) {
        const Map* keep_old = nullptr;
        MapRef old_fields;
        // For a declined rename or address the snapshot's old value stands in for the provider's.
        // The new snapshot holds the provider's value all the same, so at the next refresh the
        // record differs from it and is treated as the user's own choice.
        if (!take_name[i] || !take_url[i]) {
            old_fields = Map::make();
            if (!take_name[i]) old_fields->set("name", s.entries[i].record->get("name"));
            if (!take_url[i]) old_fields->set("url", s.entries[i].record->get("url"));
            keep_old = old_fields.get();
        }
        return merge_record(s.entries[i].record.get(), cur, *p.fresh.channels[j].record, keep_old, join_group_title(to),
                            entry_of_new[j]);
    };

    // The records in the tree now, level by level in their order.
    for (std::size_t c = 0; c < p.current.channels.size(); ++c) {
        const ChannelAt& at = p.current.channels[c];
        const auto& at_path = p.current.level_paths[at.level];
        const std::size_t i = p.entry_of_current[c];
        if (i == kNone) {  // the user's own channel
            // Shared with the old tree as it is; it has no stamp to renew.
            level_for(at_path).items.push_back({at.record, true, at.position, kNone, kNone});
            continue;
        }
        const std::size_t j = new_of_old[i];
        if (j == kNone) {
            if (!ambiguous[i] && gone_ticked[c]) {
                // The record leaves the tree but is stored in its carried entry with its path, so
                // it can come back with the user's changes if the provider lists the channel
                // again.
                ns.entries[carried[i]].kept.push_back({at_path, snapshot_record(*at.record)});
                continue;
            }
            // Kept as it is, its stamp pointing at the carried entry.
            MapRef copy = Map::make();
            // Copied without the old stamp and not changed in place: the tree before still holds
            // this record, and undo has to give it back as it was.
            for (const Entry& e : *at.record)
                if (e.key() != stamp_key()) copy->append_new(e.key(), e.value);
            copy->set(stamp_key(), Value::integer(std::int64_t(carried[i])));
            level_for(at_path).items.push_back({copy, true, at.position, kNone, i});
            continue;
        }
        const std::vector<std::string> to = target_of(i, j, at_path);
        MapRef rec = merged(i, j, at.record.get(), to);
        // A record that stays keeps its position there; one that moves is ordered among the
        // arrivals.
        const bool stays = to == at_path;
        level_for(to).items.push_back({rec, stays, stays ? at.position : arrival++, j, i});
    }
    // Orphans coming back, and new channels, in the provider's order.
    for (std::size_t j = 0; j < n_new; ++j) {
        const std::size_t i = old_of_new[j];
        if (i != kNone) {
            // Entries that were not gone had their records placed in the loop above. One without
            // any record in the tree was removed by the user and is not added again.
            if (!s.entries[i].gone) continue;
            for (const KeptRecord& k : s.entries[i].kept) {
                const std::vector<std::string> to = target_of(i, j, k.path);
                level_for(to).items.push_back({merged(i, j, k.record.get(), to), false, arrival++, j, i});
            }
            continue;
        }
        if (!add_new[j]) continue;
        const auto& to = groups.of_new[p.fresh.channels[j].level];
        // Reached when a row of a hidden group was ticked, as accept_all does; without a place the
        // channel still stays out.
        if (!to) continue;
        level_for(*to).items.push_back({merge_record(nullptr, nullptr, *p.fresh.channels[j].record, nullptr,
                                                     join_group_title(*to), entry_of_new[j]),
                                        false, arrival++, j, kNone});
    }

    // Order within each level: the user's when they arranged it, else the
    // provider's, the user's own channels after the provider's.
    for (auto& [k, level] : levels) {
        auto& items = level.items;
        std::vector<Placed*> existing;
        for (Placed& x : items)
            if (x.existing) existing.push_back(&x);
        std::sort(existing.begin(), existing.end(), [](const Placed* a, const Placed* b) { return a->seq < b->seq; });
        // The user arranged a level if one of their own channels stands before a provider's, or if
        // the old indexes fall. Old indexes 0, 2, 5 and then an own channel are the provider's
        // order; 0, 5, 2 or an own channel before 3 are not. Copies with equal indexes do not
        // count as arranged.
        bool arranged = false;
        std::size_t last_old = 0;
        bool seen_own = false;
        for (const Placed* x : existing) {
            if (x->old_index == kNone) {
                seen_own = true;
                continue;
            }
            if (seen_own || x->old_index < last_old) {
                arranged = true;
                break;
            }
            last_old = x->old_index;
        }
        // Sort keys: (group, key, seq).
        std::vector<std::tuple<int, std::size_t, std::size_t, Placed*>> order;
        order.reserve(items.size());
        if (arranged) {
            // An arranged level is left in its order, and newcomers follow in the provider's.
            for (Placed& x : items) order.emplace_back(x.existing ? 0 : 1, x.existing ? x.seq : x.new_index, x.seq, &x);
        } else {
            // A record kept though gone upstream has no new index and takes the key of the one
            // before it, so it stays behind its neighbour. New indexes 4, none, 6 give keys 4, 4,
            // 6, and a newcomer with index 5 lands before the last.
            std::size_t key = 0;
            for (Placed* x : existing) {
                if (x->old_index == kNone) {
                    // Group 1 sorts after every provider channel; among themselves the user's own
                    // channels keep their positions.
                    order.emplace_back(1, 0, x->seq, x);
                    continue;
                }
                if (x->new_index != kNone) key = x->new_index;
                order.emplace_back(0, key, x->seq, x);
            }
            // The large offset puts a newcomer behind an existing record with the same key,
            // whatever their sequence numbers are.
            for (Placed& x : items)
                if (!x.existing) order.emplace_back(0, x.new_index, kNone / 2 + x.seq, &x);
        }
        std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
            return std::tie(std::get<0>(a), std::get<1>(a), std::get<2>(a)) <
                   std::tie(std::get<0>(b), std::get<1>(b), std::get<2>(b));
        });
        // order holds pointers into items, so the records are moved to a second list and items is
        // replaced only after the last one.
        std::vector<Placed> sorted;
        sorted.reserve(items.size());
        for (auto& o : order) sorted.push_back(std::move(*std::get<3>(o)));
        items = std::move(sorted);
    }

    // The tree: the levels as the user has them, new ones after.
    std::unordered_set<std::string> had_channels;
    // Levels that held channels before the refresh, to tell a group emptied by it from one that
    // was empty already.
    for (const ChannelAt& c : p.current.channels) had_channels.insert(path_key(p.current.level_paths[c.level]));
    std::function<Value(const Value&, std::vector<std::string>&)> rebuild;
    auto channels_of = [&](const std::vector<std::string>& path) {
        Value list = Value::new_list();
        if (auto it = levels.find(path_key(path)); it != levels.end()) {
            list.list()->reserve(it->second.items.size());
            for (Placed& x : it->second.items) list.list()->push_back(Value(x.record));
        }
        return list;
    };
    // Copies one level into a new map, keeping the order of its entries, and puts the lists worked
    // out above in place of the old channel lists. path names the level; the recursion adds to it
    // and takes off again.
    rebuild = [&](const Value& level, std::vector<std::string>& path) -> Value {
        const Map* m = level.map();
        if (!m) return channels_of(path);  // a bare channel list
        Value out = Value::new_map();
        bool wrote_channels = false;
        for (const Entry& e : *m) {
            // The old snapshot is left behind; store_state adds the new one at the end.
            if (path.empty() && e.key() == kRefreshStateKey) continue;
            if (e.key() == channels_key()) {
                Value list = channels_of(path);
                out.map()->append_new(e.key(), list);
                wrote_channels = true;
                continue;
            }
            if (!e.value.is_map() && !e.value.is_list()) {
                out.map()->append_new(e.key(), e.value);
                continue;
            }
            path.emplace_back(e.key().view());
            Value child = rebuild(e.value, path);
            // A provider group that lost every channel upstream goes with them.
            const bool emptied = had_channels.count(path_key(path)) && child.is_map() && child.map()->size() == 1 &&
                                 child.map()->get(kChannelsKey).is_list() &&
                                 child.map()->get(kChannelsKey).list()->empty();
            path.pop_back();
            // Only a map with nothing but an empty channel list is dropped, and only if it had
            // channels before. A group with sub-groups or other fields stays, as does one the user
            // made and never filled.
            if (!emptied) out.map()->append_new(e.key(), child);
        }
        // A level without a channel list of its own may have received channels; they go in front
        // of its other entries.
        if (!wrote_channels) {
            if (auto it = levels.find(path_key(path)); it != levels.end() && !it->second.items.empty())
                out.map()->insert_at(0, kChannelsKey, channels_of(path));
        }
        return out;
    };
    std::vector<std::string> path;
    Value root = rebuild(project_tree, path);
    // Levels the tree did not have: made along their paths.
    for (const std::string& k : new_level_order) {
        BuildLevel& lv = levels[k];
        if (lv.items.empty()) continue;
        // The walk goes down through Values that refer to the same maps as root, so what is set on
        // them shows up in the returned tree.
        Value at = root;
        for (const std::string& name : lv.path) {
            Map* m = at.map();
            if (!m) break;
            Value* next = m->find(name);
            if (!next || !next->is_map()) {
                m->set(name, Value::new_map());
                next = m->find(name);
            }
            at = *next;
        }
        if (Map* m = at.map()) {
            Value list = Value::new_list();
            for (Placed& x : lv.items) list.list()->push_back(Value(x.record));
            // A list already at that level is added to, not replaced.
            if (Value* ch = m->find(channels_key()); ch && ch->list()) {
                for (const Value& v : *list.list()) ch->list()->push_back(v);
            } else {
                m->insert_at(0, kChannelsKey, list);
            }
        }
    }
    // Comes after all entries and orphans are in, as the stamps in the records are indexes into
    // this state's entries.
    store_state(root, std::move(new_state));
    return root;
}

// Lists the records that left the tree but wait in the snapshot, in the order of its entries.
// Unlike refresh_project it catches nothing, so an exception from reading the snapshot reaches the
// caller.
std::vector<OrphanInfo> list_orphans(const Value& project_tree) {
    std::vector<OrphanInfo> out;
    const std::shared_ptr<const RefreshState> s = shared_state(project_tree);
    if (!s) return out;
    for (const SnapshotEntry& e : s->entries)
        for (const KeptRecord& k : e.kept) out.push_back({display_name(k.record.get()), k.path});
    return out;
}

std::string RefreshResult::report() const {
    std::string out;
    if (exit == ExitKind::Failed) return "Refresh failed: " + error + "\n";
    out += "Provider channels: " + std::to_string(old_channels) + " before, " + std::to_string(new_channels) +
           " now; " + std::to_string(gone_channels) + " gone, " + std::to_string(returned) + " came back.\n";
    out += "Matched by:";
    // Counts up and casts to Tier, so the enum's values must run from 0 without gaps; the same
    // holds for RowKind below.
    for (std::size_t t = 0; t < kTierCount; ++t)
        out += std::string(t ? ", " : " ") + std::string(tier_name(Tier(t))) + " " + std::to_string(tier_counts[t]);
    out += "\nReview:";
    for (std::size_t k = 0; k < kRowKindCount; ++k)
        out +=
            std::string(k ? ", " : " ") + std::string(row_kind_name(RowKind(k))) + " " + std::to_string(kind_counts[k]);
    out += "\n";
    if (drop_warning)
        out += "Warning: " + std::to_string(gone_channels) + " of " + std::to_string(old_channels) +
               " channels are gone, more than " + std::to_string(int(std::lround(drop_warning_share * 100))) +
               " %: check the source before accepting.\n";
    // One line per row as the result holds it, with the ticks refresh_project set; changes made in
    // a copy of the rows do not show here.
    for (const ReviewRow& r : rows) {
        out += "  [";
        out += r.tick ? 'x' : ' ';
        out += "] " + std::string(row_kind_name(r.kind)) + ": " + r.name + " (" +
               (r.group_path.empty() ? std::string("top level") : join_group_title(r.group_path)) + ")";
        if (!r.before.empty() || !r.after.empty()) out += ": " + r.before + " -> " + r.after;
        if (r.returned) out += " [came back]";
        if (r.hidden_by_group) out += " [group hidden]";
        out += "\n";
    }
    return out;
}

}  // namespace vestrel::refresh
