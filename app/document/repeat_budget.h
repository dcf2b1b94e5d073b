// SPDX-License-Identifier: GPL-3.0-or-later
// Bounds a writer's walk over a tree that holds one node in several places.
//
// A plug-in can store the same mapping or sequence under several keys; the
// files have no such sharing, so a writer writes such a node out again each
// time it meets it, which is what reading the file back gives. Nested sharing
// multiplies, though: forty levels of {"l": x, "r": x} are 2^40 paths. The
// walk therefore counts what it writes again and refuses once that outgrows
// the tree's own size (plus a floor): the output stays linear in the tree.
//
// Only nodes held more than once are remembered: a node with one owner is met
// again only under a shared ancestor that is met again first, so for the
// usual playlist the cost is one reference-count read per node.
#pragma once

#include <cstddef>
#include <unordered_set>

#include "app/document/value.h"

namespace vestrel {

class RepeatBudget {
public:
    // Counts the mapping or sequence v the walk enters. Returns true when v
    // starts a repeat; pass that to leave() when the walk leaves v. Throws
    // SaveError once the repeats outgrow the budget.
    bool enter(const Value& v);
    void leave(bool started_repeat) noexcept {
        if (started_repeat) in_repeat_ = false;
    }

    // For a walk cut into pieces walked with budgets of their own: a piece
    // that met no node held more than once counts only its distinct members,
    // which add() carries over as if this walk had written it.
    bool in_repeat() const noexcept { return in_repeat_; }
    bool met_shared() const noexcept { return !shared_.empty(); }
    std::size_t distinct() const noexcept { return distinct_; }
    void add(std::size_t distinct_members) noexcept { distinct_ += distinct_members; }

    // Members written again beyond the tree's own size before a save is refused.
    static constexpr std::size_t kFloor = 100'000;

private:
    std::unordered_set<const void*> shared_;
    std::size_t distinct_ = 0;  // members of nodes met for the first time
    std::size_t repeated_ = 0;  // members written again
    bool in_repeat_ = false;
};

// Leaves the node on every way out of a scope.
class RepeatScope {
public:
    RepeatScope(RepeatBudget& budget, const Value& v) : budget_(budget), started_(budget.enter(v)) {}
    ~RepeatScope() { budget_.leave(started_); }
    RepeatScope(const RepeatScope&) = delete;
    RepeatScope& operator=(const RepeatScope&) = delete;

private:
    RepeatBudget& budget_;
    bool started_;
};

}  // namespace vestrel
