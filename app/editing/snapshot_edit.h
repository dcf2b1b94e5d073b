// SPDX-License-Identifier: GPL-3.0-or-later
// Whatever a plug-in function did to the tree, as one edit.
//
// Plug-in code changes the tree through live proxies, in ways no operation
// describes, so the run is recorded by comparing the tree before and after
// it. RunSnapshot notes, when the run starts, the members of every mapping
// and sequence of the tree (one shallow copy per node, however many places
// hold it: a tree that shares nodes is noted once per node, not once per
// path). When the run ends it compares each node with its note, node by
// node without recursion, and the edit keeps only what changed: per changed
// value of a record or a sequence that kept its layout, the one value that
// is not in the tree at that moment; per mapping whose keys changed, the keys
// that came or went; a node's whole member list only where its order changed.
//
// Undo puts the noted contents back into the very nodes that held them
// (the root object included), so a script's own reference, the window's
// data and the rows still point into the tree; redo puts back what the run
// left, the very objects it made or changed.
#pragma once

#include "app/editing/edit.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace vestrel {

class SnapshotEdit;

// The tree as a run found it.
class RunSnapshot {
public:
    explicit RunSnapshot(Value root);
    RunSnapshot(const RunSnapshot&) = delete;
    RunSnapshot& operator=(const RunSnapshot&) = delete;
    ~RunSnapshot();

    // The run's edit when the tree under root_now differs from the start
    // (the list's row stamps aside), else null. Ends the snapshot's use.
    std::unique_ptr<SnapshotEdit> finish(const Value& root_now, std::vector<std::string> level_path);

    // Channels the run put at another group path than the one it found them
    // at (or made) get the group-title the editor's own move gives them,
    // unless theirs already reads back at their place; channels that stayed
    // keep theirs untouched. Call before finish(), so the titles are part of
    // the run's edit. Returns how many records were given a title.
    std::size_t retitle_moved_channels(const Value& root_now);

    std::size_t nodes() const { return nodes_.size(); }

private:
    struct Noted {
        Value node;    // in the tree
        Value before;  // its shallow copy, made at the start
    };
    Value root_;
    std::vector<Noted> nodes_;
    std::unordered_map<const void*, std::uint32_t> index_;  // node -> its place in nodes_
};

class SnapshotEdit : public Edit {
public:
    bool redo(Value& root) override;
    void undo(Value& root) override;
    std::size_t kept_bytes() const override { return kept_; }
    EditFocus focus_after_undo() const override;
    std::string text() const override { return "Plug-in function"; }

private:
    friend class RunSnapshot;
    SnapshotEdit() = default;
    void swap_states(bool to_before);

    static constexpr std::uint32_t kAbsent = ~std::uint32_t{0};
    // A value at a position of a node whose layout the run kept.
    struct MemberSlot {
        Value node;
        Value held;  // the value the tree does not hold now
        std::uint32_t pos;
    };
    // A key of a mapping whose keys changed (their order kept): came, went
    // or got another value.
    struct KeySlot {
        Value node;
        Value held;  // the key's value in the state the tree is not in
        std::uint32_t key_id;
        std::uint32_t before_pos, after_pos;  // kAbsent: not there in that state
    };
    // A node whose members changed order: its other member list.
    struct WholeSlot {
        Value node;
        Value held;  // a node of the same kind with the other members
    };
    std::vector<MemberSlot> members_;
    std::vector<KeySlot> keys_;  // a node's slots side by side, removed keys before added ones
    std::vector<WholeSlot> wholes_;
    Value before_root_, after_root_;
    std::vector<std::string> path_;
    std::size_t kept_ = 0;
    bool applied_once_ = false;
};

// Puts another tree in the place of the root (a script assigning a new tree
// to the window's data or the list's data_root outside a plug-in run).
class ReplaceRootEdit : public Edit {
public:
    ReplaceRootEdit(Value old_root, Value new_root);

    bool redo(Value& root) override;
    void undo(Value& root) override { root = old_; }
    std::size_t kept_bytes() const override { return kept_; }
    EditFocus focus_after_undo() const override { return {}; }
    std::string text() const override { return "Replace playlist"; }

private:
    Value old_, new_;
    std::size_t kept_ = 0;
};

// Replaces the contents of a mapping with entries, keeping the mapping.
void assign_entries(Map& target, const std::vector<Entry>& entries);

}  // namespace vestrel
