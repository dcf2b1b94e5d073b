// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editing/snapshot_edit.h"

#include "app/document/group_titles.h"
#include "app/document/row_identity.h"
#include "app/document/tree_disposal.h"

#include <algorithm>
#include <map>
#include <unordered_set>
#include <utility>

namespace vestrel {

void assign_entries(Map& target, const std::vector<Entry>& entries) {
    // Hold the values while the mapping lets go of them: they may be the
    // only owners of one another.
    const std::vector<Entry> keep = entries;
    target.clear();
    target.reserve(keep.size());
    for (const Entry& e : keep) target.append_new(e.key(), e.value);
}

namespace {

const void* node_of(const Value& v) {
    if (const Map* m = v.map()) return m;
    if (const List* l = v.list()) return l;
    return nullptr;
}

bool is_node(const Value& v) { return v.is_map() || v.is_list(); }

// Equal as the files would write them: texts and number texts byte for
// byte, mappings and sequences by identity (their members are compared as
// nodes of their own).
bool identical(const Value& a, const Value& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case Kind::Null: return true;
    case Kind::Bool: return a.as_bool() == b.as_bool();
    case Kind::Number: return a.number_text() == b.number_text();
    case Kind::String: return a.str() == b.str();
    case Kind::Map:
    case Kind::List: return a.same(b);
    }
    return false;
}

// The list stamps these into the rows of every level it shows (and again
// each time): a run that only showed levels changed no document.
bool is_stamp(std::uint32_t key_id) {
    static const std::uint32_t unique_id = Key(kUniqueIdField).id(), display_name = Key(kDisplayNameField).id();
    return key_id == unique_id || key_id == display_name;
}

// The same keys in the same order with identical values, the stamps aside.
bool same_but_stamps(const Map& x, const Map& y) {
    auto i = x.begin(), j = y.begin();
    const auto x_end = x.end(), y_end = y.end();
    for (;; ++i, ++j) {
        while (i != x_end && is_stamp(i->key_id())) ++i;
        while (j != y_end && is_stamp(j->key_id())) ++j;
        if (i == x_end || j == y_end) return i == x_end && j == y_end;
        if (i->key_id() != j->key_id() || !identical(i->value, j->value)) return false;
    }
}

constexpr std::size_t kNodeBytes = 48;  // a mapping or sequence node, its count inside

// A long text's block (short ones live inside their value).
std::size_t text_bytes(const Value& v) {
    const std::size_t n = v.is_string() ? v.str().size() : v.number_text().size();
    return n > Value::kInlineText ? n + 8 : 0;
}

// A node with its member slots, the members' own blocks aside.
std::size_t slots_bytes(const Value& v) {
    if (const Map* m = v.map()) return kNodeBytes + m->size() * sizeof(Entry);
    if (const List* l = v.list()) return kNodeBytes + l->size() * sizeof(Value);
    return 0;
}

std::size_t own_bytes(const Value& v) {
    std::size_t total = kNodeBytes;
    if (const Map* m = v.map()) {
        total += m->size() * sizeof(Entry);
        for (const Entry& e : *m) total += text_bytes(e.value);
    } else if (const List* l = v.list()) {
        total += l->size() * sizeof(Value);
        for (const Value& item : *l) total += text_bytes(item);
    }
    return total;
}

// The memory of the nodes under roots, each node counted once however many
// places hold it, with an explicit stack (trees may nest without bound).
// Nodes for which stop() holds are neither counted nor entered; reached()
// hears of them.
template <class Stop, class Reached>
std::size_t subtree_bytes(std::vector<Value> stack, Stop stop, Reached reached) {
    std::unordered_set<const void*> seen;
    std::size_t total = 0;
    while (!stack.empty()) {
        const Value v = std::move(stack.back());
        stack.pop_back();
        const void* id = node_of(v);
        if (!id) continue;
        if (stop(id)) {
            reached(id);
            continue;
        }
        if (!seen.insert(id).second) continue;
        total += own_bytes(v);
        if (const Map* m = v.map()) {
            for (const Entry& e : *m)
                if (is_node(e.value)) stack.push_back(e.value);
        } else {
            for (const Value& item : *v.list())
                if (is_node(item)) stack.push_back(item);
        }
    }
    return total;
}

std::size_t tree_bytes(const Value& root) {
    return subtree_bytes(
        {root}, [](const void*) { return false; }, [](const void*) {});
}

}  // namespace

// --- the run's start ---------------------------------------------------------

RunSnapshot::RunSnapshot(Value root) : root_(std::move(root)) {
    std::vector<Value> stack{root_};
    while (!stack.empty()) {
        const Value v = std::move(stack.back());
        stack.pop_back();
        const void* id = node_of(v);
        if (!id || !index_.emplace(id, static_cast<std::uint32_t>(nodes_.size())).second) continue;
        Value copy = v.shallow_copy();
        if (const Map* m = copy.map()) {
            for (const Entry& e : *m)
                if (is_node(e.value)) stack.push_back(e.value);
        } else {
            for (const Value& item : *copy.list())
                if (is_node(item)) stack.push_back(item);
        }
        nodes_.push_back({v, std::move(copy)});
    }
}

RunSnapshot::~RunSnapshot() {
    // The copies of every node of a big playlist: many heap blocks.
    if (nodes_.size() > 10'000) dispose_later(std::move(nodes_));
}

// --- the run's end: group titles that follow the tree ----------------------

namespace {

// Level paths met in a walk, numbered, so that records carry a number.
class PathIds {
public:
    std::uint32_t id(const std::vector<std::string>& path) {
        return ids_.emplace(path, static_cast<std::uint32_t>(ids_.size())).first->second;
    }

private:
    std::map<std::vector<std::string>, std::uint32_t> ids_;
};

// Walks the group levels under root as the writers do (every mapping entry
// but _channels is a group) and visits each level's _channels. members(node) gives a node's members as they count for
// this walk (the run's start or now); each level node is entered once.
template <class Members, class Visit>
void walk_levels(const Value& root, Members members, Visit visit) {
    struct Item {
        Value level;
        std::vector<std::string> path;
    };
    std::vector<Item> stack{{root, {}}};
    std::unordered_set<const void*> entered;
    while (!stack.empty()) {
        Item item = std::move(stack.back());
        stack.pop_back();
        if (!entered.insert(node_of(item.level)).second) continue;
        // A bare channel list is left alone, as the editor's moves leave it.
        const Map* m = members(item.level).map();
        if (!m) continue;
        // Children pushed in reverse: levels are met in file order.
        for (std::size_t i = m->size(); i-- > 0;) {
            const Entry& e = m->at(i);
            if (e.key() == channels_key()) {
                if (const Value& chans = members(e.value); chans.is_list()) visit(e.value, *chans.list(), item.path);
                continue;
            }
            if (!e.value.is_map()) continue;
            std::vector<std::string> path = item.path;
            path.push_back(e.key().str());
            stack.push_back({e.value, std::move(path)});
        }
    }
}

}  // namespace

std::size_t RunSnapshot::retitle_moved_channels(const Value& root_now) {
    auto noted = [&](const Value& node) -> const Noted* {
        auto it = index_.find(node_of(node));
        return it == index_.end() ? nullptr : &nodes_[it->second];
    };
    PathIds ids;
    // Where each channel list and each record was at the start, by the
    // noted copies (the nodes themselves may have changed since).
    std::unordered_map<const void*, std::vector<std::uint32_t>> list_places;
    std::unordered_map<const void*, std::uint32_t> record_place;
    bool records_known = false;
    auto as_found = [&](const Value& node) -> const Value& {
        const Noted* n = noted(node);
        return n ? n->before : node;
    };
    auto note_records = [&] {
        if (records_known) return;
        records_known = true;
        walk_levels(root_, as_found, [&](const Value&, const List& chans, const std::vector<std::string>& path) {
            const std::uint32_t id = ids.id(path);
            for (const Value& ch : chans)
                if (const Map* rec = ch.map()) record_place.emplace(rec, id);
        });
    };
    walk_levels(root_, as_found, [&](const Value& node, const List&, const std::vector<std::string>& path) {
        list_places[node_of(node)].push_back(ids.id(path));
    });

    std::size_t retitled = 0;
    auto same_as_found = [&](const Value& node, const List& chans) {
        const Noted* n = noted(node);
        if (!n) return false;
        const List& was = *n->before.list();
        if (was.size() != chans.size()) return false;
        for (std::size_t i = 0; i < was.size(); ++i)
            if (!was[i].same(chans[i])) return false;
        return true;
    };
    auto now = [](const Value& node) -> const Value& { return node; };
    walk_levels(root_now, now, [&](const Value& node, const List& chans, const std::vector<std::string>& path) {
        const std::uint32_t id = ids.id(path);
        // A list that kept its records and its place moved nothing.
        if (auto it = list_places.find(node_of(node));
            it != list_places.end() && same_as_found(node, chans) &&
            std::find(it->second.begin(), it->second.end(), id) != it->second.end())
            return;
        note_records();
        Value title;
        for (const Value& ch : chans) {
            Map* rec = ch.map();
            if (!rec) continue;
            if (auto it = record_place.find(rec); it != record_place.end() && it->second == id) continue;
            if (title_reads_back_at(*rec, path)) continue;
            if (title.is_null()) title = Value(join_group_title(path));
            rec->set(group_title_key(), title);
            ++retitled;
        }
    });
    return retitled;
}

// --- the run's end: what changed ---------------------------------------------

std::unique_ptr<SnapshotEdit> RunSnapshot::finish(const Value& root_now, std::vector<std::string> level_path) {
    std::unique_ptr<SnapshotEdit> edit(new SnapshotEdit);
    SnapshotEdit& e = *edit;
    bool differs = !root_now.same(root_);

    // What each side holds that the other may not: long texts, and nodes
    // that left or joined the tree (their memory is the edit's while the
    // tree is in the other state).
    std::size_t before_texts = 0, after_texts = 0, overhead = 0;
    std::vector<Value> left_nodes, joined_nodes;
    auto note_pair = [&](const Value& before, const Value& after) {
        before_texts += text_bytes(before);
        after_texts += text_bytes(after);
        if (is_node(before)) left_nodes.push_back(before);
        if (is_node(after)) joined_nodes.push_back(after);
    };

    std::vector<std::uint32_t> changed;  // positions, reused node after node
    for (Noted& n : nodes_) {
        changed.clear();
        if (const Map* now = n.node.map()) {
            const Map& was = *n.before.map();
            bool same_keys = now->size() == was.size();
            if (same_keys) {
                std::uint32_t pos = 0;
                for (auto i = now->begin(), j = was.begin(); i != now->end(); ++i, ++j, ++pos) {
                    if (i->key_id() != j->key_id()) {
                        same_keys = false;
                        break;
                    }
                    if (!identical(i->value, j->value)) changed.push_back(pos);
                }
            }
            if (same_keys) {
                if (changed.empty()) continue;
                for (std::uint32_t pos : changed) {
                    const Entry& before = was.at(pos);
                    if (!is_stamp(before.key_id())) differs = true;
                    note_pair(before.value, now->at(pos).value);
                    e.members_.push_back({n.node, before.value, pos});
                }
                continue;
            }
            if (!same_but_stamps(*now, was)) differs = true;
            // Keys came or went: when the keys on both sides keep their order,
            // only the keys that differ are kept.
            std::vector<std::uint32_t> common_was, common_now;
            for (const Entry& x : was)
                if (now->find(x.key())) common_was.push_back(x.key_id());
            for (const Entry& x : *now)
                if (was.find(x.key())) common_now.push_back(x.key_id());
            if (common_was == common_now) {
                std::uint32_t pos = 0;
                for (auto i = was.begin(); i != was.end(); ++i, ++pos) {
                    if (now->find(i->key())) continue;
                    note_pair(i->value, Value());
                    e.keys_.push_back({n.node, i->value, i->key_id(), pos, SnapshotEdit::kAbsent});
                }
                pos = 0;
                for (auto i = now->begin(); i != now->end(); ++i, ++pos) {
                    const Value* old = was.find(i->key());
                    if (!old) {
                        note_pair(Value(), i->value);
                        e.keys_.push_back({n.node, Value(), i->key_id(), SnapshotEdit::kAbsent, pos});
                    } else if (!identical(*old, i->value)) {
                        note_pair(*old, i->value);
                        e.keys_.push_back({n.node, *old, i->key_id(), 0, pos});
                    }
                }
                continue;
            }
            for (const Entry& x : was) note_pair(x.value, Value());
            for (const Entry& x : *now) note_pair(Value(), x.value);
            overhead += slots_bytes(n.before);
            e.wholes_.push_back({n.node, std::move(n.before)});
            continue;
        }
        const List& now = *n.node.list();
        const List& was = *n.before.list();
        if (now.size() == was.size()) {
            for (std::uint32_t i = 0; i < now.size(); ++i)
                if (!identical(now[i], was[i])) changed.push_back(i);
            if (changed.empty()) continue;
        }
        differs = true;
        // A few places changed: those; most of them (a sort): the whole list.
        if (now.size() == was.size() && changed.size() * sizeof(SnapshotEdit::MemberSlot) <
                                            kNodeBytes + now.size() * sizeof(Value) + sizeof(SnapshotEdit::WholeSlot)) {
            for (std::uint32_t pos : changed) {
                note_pair(was[pos], now[pos]);
                e.members_.push_back({n.node, was[pos], pos});
            }
            continue;
        }
        for (const Value& x : was) note_pair(x, Value());
        for (const Value& x : now) note_pair(Value(), x);
        overhead += slots_bytes(n.before);
        e.wholes_.push_back({n.node, std::move(n.before)});
    }
    if (!differs) return nullptr;

    if (!root_now.same(root_)) {
        left_nodes.push_back(root_);
        joined_nodes.push_back(root_now);
    }
    // Nodes the run made are under the joined ones, down to nodes it found:
    // those are still in the tree, whatever place they left.
    std::unordered_set<const void*> still_in;
    for (const Value& v : joined_nodes)
        if (index_.count(node_of(v))) still_in.insert(node_of(v));
    const std::size_t made = subtree_bytes(
        std::move(joined_nodes), [&](const void* id) { return index_.count(id) > 0; },
        [&](const void* id) { still_in.insert(id); });
    std::vector<Value> gone;
    for (Value& v : left_nodes)
        if (!still_in.count(node_of(v))) gone.push_back(std::move(v));
    const std::size_t dropped = subtree_bytes(
        std::move(gone), [](const void*) { return false; }, [](const void*) {});

    e.before_root_ = root_;
    e.after_root_ = root_now;
    e.path_ = std::move(level_path);
    e.kept_ = sizeof(SnapshotEdit) + overhead + e.members_.size() * sizeof(SnapshotEdit::MemberSlot) +
              e.keys_.size() * sizeof(SnapshotEdit::KeySlot) + e.wholes_.size() * sizeof(SnapshotEdit::WholeSlot) +
              std::max(before_texts + dropped, after_texts + made);
    return edit;
}

// --- undo and redo -------------------------------------------------------------

void SnapshotEdit::swap_states(bool to_before) {
    // Each value slot holds what the tree does not: swapping it with the
    // tree's moves the tree to the other state and keeps the one it left.
    for (MemberSlot& s : members_) {
        if (Map* m = s.node.map()) {
            if (s.pos < m->size()) std::swap(m->at(s.pos).value, s.held);
        } else if (List* l = s.node.list()) {
            if (s.pos < l->size()) std::swap((*l)[s.pos], s.held);
        }
    }
    for (std::size_t first = 0; first < keys_.size();) {
        std::size_t end = first + 1;
        while (end < keys_.size() && keys_[end].node.same(keys_[first].node)) ++end;
        Map& m = *keys_[first].node.map();
        auto to_pos = [&](const KeySlot& k) { return to_before ? k.before_pos : k.after_pos; };
        auto from_pos = [&](const KeySlot& k) { return to_before ? k.after_pos : k.before_pos; };
        // Keys the target state lacks leave, keys both have swap values,
        // then the target's missing keys come back at their places (those
        // slots are in ascending order of their places).
        for (std::size_t i = first; i < end; ++i) {
            KeySlot& k = keys_[i];
            const Key key = Key::from_id(k.key_id);
            if (to_pos(k) == kAbsent) {
                const std::size_t p = m.index_of(key.view());
                if (p == Map::npos) continue;
                k.held = m.at(p).value;
                m.erase_at(p);
            } else if (from_pos(k) != kAbsent) {
                if (Value* v = m.find(key)) std::swap(*v, k.held);
            }
        }
        for (std::size_t i = first; i < end; ++i) {
            KeySlot& k = keys_[i];
            if (from_pos(k) != kAbsent) continue;
            m.insert_at(to_pos(k), Key::from_id(k.key_id).view(), std::move(k.held));
            k.held = Value();
        }
        first = end;
    }
    for (WholeSlot& s : wholes_) {
        if (Map* m = s.node.map()) {
            Map& other = *s.held.map();
            const std::vector<Entry> now = m->entry_list();
            assign_entries(*m, other.entry_list());
            assign_entries(other, now);
        } else if (List* l = s.node.list()) {
            std::swap(l->items(), s.held.list()->items());
        }
    }
}

bool SnapshotEdit::redo(Value& root) {
    if (!applied_once_) {
        // The run itself was the first application.
        applied_once_ = true;
        return true;
    }
    swap_states(false);
    root = after_root_;
    return true;
}

void SnapshotEdit::undo(Value& root) {
    swap_states(true);
    root = before_root_;
}

EditFocus SnapshotEdit::focus_after_undo() const {
    EditFocus f;
    f.level_path = path_;
    return f;
}

ReplaceRootEdit::ReplaceRootEdit(Value old_root, Value new_root)
    : old_(std::move(old_root)), new_(std::move(new_root)), kept_(tree_bytes(old_)) {}

bool ReplaceRootEdit::redo(Value& root) {
    if (root.same(new_)) return false;
    root = new_;
    return true;
}

}  // namespace vestrel
