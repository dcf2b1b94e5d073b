// SPDX-License-Identifier: GPL-3.0-or-later
// The undo/redo history of one playlist.
//
// A line of edits with a position: edits before it are applied, edits after
// it can be redone. Pushing a new edit drops those after the position. The
// clean index is the position at which the tree equals the file (set when
// the file is read and at every successful save); the playlist is modified
// whenever the position is elsewhere. When the clean state itself has been
// dropped (by a new edit after undoing past it, or from the budget) no
// position is clean any more until the next save.
//
// The history is bounded by memory, not by a number of steps: when what the
// edits keep goes over the budget, the oldest edits go first. The newest edit
// always stays, however large, so the last change can always be taken back.
#pragma once

#include "app/editing/edit.h"

#include <cstddef>
#include <deque>
#include <memory>

namespace vestrel {

class EditHistory {
public:
    static constexpr std::size_t kDefaultBudget = 64u << 20;  // 64 MiB

    explicit EditHistory(std::size_t budget_bytes = kDefaultBudget) : budget_(budget_bytes) {}

    // Records an edit that has just been applied.
    void push(std::unique_ptr<Edit> edit);

    bool can_undo() const { return position_ > 0; }
    bool can_redo() const { return position_ < edits_.size(); }
    // Undoes / redoes one edit on root; returns it (null when there was none).
    const Edit* undo(Value& root);
    const Edit* redo(Value& root);

    void set_clean() { clean_ = std::ptrdiff_t(position_); }
    bool is_clean() const { return clean_ == std::ptrdiff_t(position_); }
    // Forgets every edit; the current state becomes the clean one.
    void clear();

    std::size_t size() const { return edits_.size(); }
    std::size_t position() const { return position_; }
    std::size_t kept_bytes() const { return kept_; }
    std::size_t budget() const { return budget_; }
    void set_budget(std::size_t bytes);

    // Hands every edit over, emptying the history (as clear()).
    std::deque<std::unique_ptr<Edit>> take_all();

    // An edit dropped from the history that keeps at least this much is freed
    // off the UI thread (it may hold a whole tree); smaller ones at once.
    static constexpr std::size_t kFreeElsewhereBytes = 1u << 20;

private:
    void trim();
    void drop(std::unique_ptr<Edit> edit);

    std::deque<std::unique_ptr<Edit>> edits_;
    std::size_t position_ = 0;
    std::ptrdiff_t clean_ = 0;  // -1: the clean state is no longer in the history
    std::size_t kept_ = 0;
    std::size_t budget_;
};

}  // namespace vestrel
